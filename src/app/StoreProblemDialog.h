// The dialog shown when the store cannot be opened: why, where the file is,
// and the ways on that the problem allows: quit; start with an empty store,
// the file that cannot be read kept under the dated name the dialog gives
// (a damaged store, or one of another format); or try again (a store that
// may be sound but cannot be used now; the text then says whether start-up
// tries again by itself meanwhile). The same dialog tells of a store
// found damaged while in use, in words of its own. It only shows the
// problem and returns the choice; what the choices do is StoreRecovery's
// (or, for damage found while in use, the application's). Start-up asks it
// through StoreOpeningQuestion.
#pragma once

#include "app/StoreRecovery.h"

#include <QMessageBox>

namespace qm {

class StoreProblemDialog : public QMessageBox {
    Q_OBJECT
public:
    // When the problem was met: opening the store at start, or using it.
    enum class Occasion { Opening, FoundDamagedInUse };

    explicit StoreProblemDialog(const StoreRecovery::Problem& problem, QWidget* parent = nullptr);
    StoreProblemDialog(const StoreRecovery::Problem& problem, Occasion occasion, QWidget* parent = nullptr);

    QAbstractButton* quitButton() const { return quit_; }
    // Null when starting with an empty store is not offered.
    QAbstractButton* startEmptyButton() const { return startEmpty_; }
    // Null when trying again is not offered.
    QAbstractButton* tryAgainButton() const { return tryAgain_; }
    // The choice the buttons made (Quit when the dialog was closed otherwise).
    StoreRecovery::Choice choice() const;
    // Brings the words up to date with problem, one of the same kind (the
    // same buttons), while the dialog shows.
    void showProblem(const StoreRecovery::Problem& problem);
    // What the dialog says of problem.
    static QString describe(const StoreRecovery::Problem& problem, Occasion occasion);

private:
    Occasion occasion_;
    QAbstractButton* quit_ = nullptr;
    QAbstractButton* startEmpty_ = nullptr;
    QAbstractButton* tryAgain_ = nullptr;
};

} // namespace qm
