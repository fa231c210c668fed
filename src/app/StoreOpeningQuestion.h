// Start-up's question about a store it cannot open (StoreRecovery's
// chooser), shown by StoreProblemDialog. A store that may be sound but
// cannot be read or used now (Problem::triesAgainBySelf: a network home not
// mounted yet, a disk waking up or full, another program holding it) is
// tried again by itself while the question waits, on a growing interval
// (first after firstMsec, doubling up to maxMsec: by default the interval on
// which the views read again). The question stays shown with its buttons
// meanwhile: the event loop it waits in ends with the answer "try again",
// StoreRecovery makes the same attempt the button makes, and when that fails
// the same way, the same question waits again, its words brought up to date.
// The question answers throughout, during the attempts too: their steps
// that may block (the look at the file, its opening) run on a thread of
// their own while this thread's event loop turns (runAside), and an answer
// given meanwhile is kept. One attempt at a time: a press of Try Again
// during an attempt is taken up once it has failed; Quit, or a quit signal,
// ends the run once the step under way is over, with nothing opened and
// nothing more tried. When the store opens, the question is closed by its
// owner once StoreRecovery::open() has returned, when nothing runs in a loop
// of the question any more.
// A store found damaged or of another format is asked about as before, and
// never tried again by itself. The user may quit at any moment (closing the
// question, as a quit signal does at start, answers Quit).
#pragma once

#include "app/StoreRecovery.h"
#include "platform/store/ModelContext.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QEventLoop;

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
    // is due (TryAgain; the question stays shown). An answer given during
    // the attempt before is the answer at once.
    StoreRecovery::Choice ask(const StoreRecovery::Problem& problem);
    // Closes the question left shown (after an attempt by itself opened the store).
    void close();

    // StoreRecovery's Aside: runs step on a thread of its own while this
    // thread's event loop turns, so that the question shown answers, and
    // returns once step is over. step writes only into what outlives this
    // call. Not run, and false, once the run is to end (ending()); false
    // too when it came to end while step ran.
    bool runAside(const std::function<void()>& step);
    // Whether the run is to end: the question was answered Quit while no
    // ask() waited (during an attempt), or a quit signal came (SignalQuit).
    bool ending() const;

    // The question shown while the store is tried again by itself; null otherwise.
    StoreProblemDialog* dialog() const { return dialog_.get(); }
    // How many attempts were made by itself since the question first showed.
    int triesBySelf() const { return triesBySelf_; }
    // The intervals after which those attempts came, in order.
    const std::vector<int>& intervalsBySelf() const { return intervalsBySelf_; }

private:
    // The question was answered (a button, or closed): noted, and the wait ends.
    void answered();

    Intervals intervals_;
    std::unique_ptr<StoreProblemDialog> dialog_;
    std::optional<StoreRecovery::Choice> answer_; // given, and not taken up yet
    QEventLoop* waiting_ = nullptr;               // the loop ask() waits in
    int nextMsec_ = 0;
    int triesBySelf_ = 0;
    std::vector<int> intervalsBySelf_;
};

} // namespace qm
