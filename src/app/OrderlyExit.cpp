#include "app/OrderlyExit.h"

#include "app/Onscreen.h"
#include "platform/LogCategories.h"
#include "platform/store/ModelContext.h"
#include "views/kit/NotificationCenter.h"

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QInputMethod>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>
#include <csignal>

namespace qm {

OrderlyExit::OrderlyExit(ModelContext* context, std::function<QWidget*()> dialogParent, QObject* parent)
    : QObject(parent), context_(context), dialogParent_(std::move(dialogParent))
{
}

QString OrderlyExit::failureTitle() { return tr("Your changes could not be saved"); }

QString OrderlyExit::failureText()
{
    return tr("Quillmere keeps running so that nothing is lost. Try again, or quit without saving the changes "
              "made since the last save.");
}

void OrderlyExit::commitEditors()
{
    // Text an input method is still composing is what the field shows: it
    // goes in now, and with it into the record (editors write every change).
    if (QInputMethod* input = QGuiApplication::inputMethod()) input->commit();
    // Editors that keep their text until an edit is done write it now.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(commitEditsNotification));
}

bool OrderlyExit::prepare()
{
    if (quitWithoutSaving_) return true;
    if (preparing_) return false; // a second request while the dialog is open or the save waits
    preparing_ = true;
    commitEditors();
    bool mayEnd = true;
    bool waitedForLock = false;
    while (context_) {
        // Nothing more is written to a damaged store: the run ends without
        // saving, or, when the user is asked about the damage, once answered.
        if (context_->isStoreDamaged()) {
            if (damageAsked_) {
                qCWarning(lcData, "Not ending yet: the store is damaged, and what happens is put to the user");
                mayEnd = false;
            } else {
                qCCritical(lcData, "Ending without saving: the store is damaged");
            }
            break;
        }
        QString error;
        // An import being written is finished first, then every change is saved.
        if (context_->saveWaitingForWriters(&error)) break;
        // Another program holds the store: the save is tried again once it
        // lets go, or after the context's patience, with the loop running
        // meanwhile (the window and the MCP server answer), before anyone is
        // asked.
        if (!waitedForLock && context_->isWriteLockHeldElsewhere()) {
            qCWarning(lcData, "Saving before the end waits for another program to let go of the store: %s",
                      qPrintable(error));
            waitedForLock = true;
            waitForWriteLock();
            continue;
        }
        waitedForLock = false; // Try Again waits for it again
        qCCritical(lcData, "Saving before the end failed: %s", qPrintable(error));
        Q_EMIT saveFailed(error);
        // Failed on a damaged store: no later try can succeed, so nobody is asked to try.
        if (context_->isStoreDamaged()) continue;
        if (!ask_ && !windowsAreSeen()) {
            // A dialog there would hold the run for ever.
            qCCritical(lcData, "Nobody can see the question on the platform \"%s\": ending without saving",
                       qPrintable(QGuiApplication::platformName()));
            quitWithoutSaving_ = true;
            status_ = EndedUnsavedUnasked;
            break;
        }
        withdrawn_ = false;
        asking_ = true;
        const Choice choice = ask_ ? ask_(error) : askWithDialog(error);
        asking_ = false;
        // Found damaged while the question waited: its answer no longer matters.
        if (context_->isStoreDamaged()) continue;
        if (withdrawn_) { // logged by quitOnSignal()
            quitWithoutSaving_ = true;
            status_ = EndedUnsavedOnSecondSignal;
            break;
        }
        if (choice == Choice::TryAgain) continue;
        mayEnd = quitWithoutSaving_ = choice == Choice::QuitWithoutSaving;
        if (mayEnd) qCCritical(lcData, "Ending without saving, as the user chose");
        break;
    }
    preparing_ = false;
    return mayEnd;
}

void OrderlyExit::waitForWriteLock()
{
    QEventLoop loop;
    bool over = false;
    context_->afterWriteLockWait(&loop, [&] {
        over = true;
        loop.quit();
    });
    if (!over) loop.exec();
}

void OrderlyExit::endLoop()
{
    // exit(), not quit(): the windows are not asked to close again.
    if (endLoop_) endLoop_();
    else QCoreApplication::exit(status_);
}

void OrderlyExit::quit()
{
    if (!prepare()) return;
    endLoop();
}

void OrderlyExit::quitOnSignal(int signal)
{
    if (damageAsked_ && context_ && context_->isStoreDamaged() && !quitWithoutSaving_) {
        // The question about the damage decides how the run ends; a signal is its answer Quit.
        qCWarning(lcData, "Signal %d while the store is damaged: ending as if the user chose to quit", signal);
        Q_EMIT endRequestedOnDamagedStore();
        return;
    }
    if (!asking_) {
        quit();
        return;
    }
    if (signal != SIGTERM && signal != SIGINT) {
        qCInfo(lcData, "Signal %d while the question about the failed save waits: it still waits", signal);
        return;
    }
    if (withdrawn_) return;
    qCCritical(lcData, "Signal %d while the question about the failed save waited: ending without saving", signal);
    withdrawn_ = true;
    Q_EMIT questionWithdrawn();
}

void OrderlyExit::storeDamaged()
{
    if (!asking_ || withdrawn_) return;
    qCCritical(lcData, "The store was found damaged while the question about the failed save waited: it is withdrawn");
    withdrawn_ = true;
    Q_EMIT questionWithdrawn();
}

void OrderlyExit::endForDamage()
{
    qCCritical(lcData, "Ending without saving: the store is damaged, and the user chose to quit");
    quitWithoutSaving_ = true;
    status_ = Ended;
    endLoop();
}

OrderlyExit::Choice OrderlyExit::askWithDialog(const QString& error) const
{
    QMessageBox box(QMessageBox::Warning, failureTitle(), failureTitle(), QMessageBox::NoButton,
                    dialogParent_ ? dialogParent_() : nullptr);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(failureText());
    box.setDetailedText(error);
    QPushButton* again = box.addButton(tr("Try Again"), QMessageBox::AcceptRole);
    QPushButton* keep = box.addButton(tr("Keep Running"), QMessageBox::RejectRole);
    QPushButton* quit = box.addButton(tr("Quit Without Saving"), QMessageBox::DestructiveRole);
    box.setDefaultButton(again);
    box.setEscapeButton(keep);
    connect(this, &OrderlyExit::questionWithdrawn, &box, [&box] { box.reject(); });
    box.exec();
    if (box.clickedButton() == quit) return Choice::QuitWithoutSaving;
    if (box.clickedButton() == again) return Choice::TryAgain;
    return Choice::KeepRunning;
}

} // namespace qm
