// Start-up's question about a store it cannot open (StoreRecovery's
// chooser), shown by StoreProblemDialog. A store that may be sound but
// cannot be read or used now (Problem::triesAgainBySelf: a network home not
// mounted yet, a disk waking up, another program holding it) is tried again
// by itself while the question waits, on a growing interval (first after
// firstMsec, doubling up to maxMsec: by default the interval on which the
// views read again). The question stays shown with its buttons meanwhile:
// the event loop it waits in ends with the answer "try again", StoreRecovery
// makes the same attempt the button makes, and when that fails the same
// way, the same question waits again, its words brought up to date. One
// attempt at a time: a press of Try Again during an attempt is taken up
// once it has failed. When the store opens, the question is closed by its
// owner once StoreRecovery::open() has returned, when nothing runs in a loop
// of the question any more.
// A store found damaged or of another format is asked about as before, and
// never tried again by itself. The user may quit at any moment (closing the
// question, as a quit signal does at start, answers Quit).
#pragma once

#include "app/StoreRecovery.h"
#include "platform/store/ModelContext.h"

#include <memory>

namespace qm {

class StoreProblemDialog;

class StoreOpeningQuestion {
public:
    struct Intervals {
        int firstMsec = ModelContext::defaultRetryFirstMsec;
        int maxMsec = ModelContext::defaultRetryMaxMsec;
    };

    StoreOpeningQuestion(); // on the default intervals
    explicit StoreOpeningQuestion(Intervals intervals);
    // Closes the question still shown.
    ~StoreOpeningQuestion();
    StoreOpeningQuestion(const StoreOpeningQuestion&) = delete;
    StoreOpeningQuestion& operator=(const StoreOpeningQuestion&) = delete;

    // Shows the question about problem and waits for the user's answer, or,
    // for a problem that is tried again by itself, until the next attempt
    // is due (TryAgain; the question stays shown).
    StoreRecovery::Choice ask(const StoreRecovery::Problem& problem);
    // Closes the question left shown (after an attempt by itself opened the store).
    void close();

    // The question shown while the store is tried again by itself; null otherwise.
    StoreProblemDialog* dialog() const { return dialog_.get(); }
    // How many attempts were made by itself since the question first showed.
    int triesBySelf() const { return triesBySelf_; }

private:
    Intervals intervals_;
    std::unique_ptr<StoreProblemDialog> dialog_;
    int nextMsec_ = 0;
    int triesBySelf_ = 0;
};

} // namespace qm
