// The application's updater: the small layer behind "Check for Updates…"
// and the automatic-check setting. It knows the feed address its delegate
// gives and whether a check can start now. It never downloads or runs
// anything: a check reports where new versions are published.
#pragma once

#include <QObject>
#include <QString>

class QSettings;

namespace qm {

class Updater;

// Answers the updater's question for the feed address.
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;
    virtual QString feedURLString(const Updater& updater) const;
};

class Updater : public QObject {
    Q_OBJECT
public:
    static constexpr const char* automaticChecksKey = "automaticallyChecksForUpdates";

    explicit Updater(UpdaterDelegate* delegate, QObject* parent = nullptr);

    void start();
    bool isStarted() const { return started_; }
    bool canCheckForUpdates() const { return canCheck_; }
    // Starts a check now; ignored while one cannot start.
    void checkForUpdates();

    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool on);

    QString feedURLString() const;

Q_SIGNALS:
    // May be emitted on any thread.
    void canCheckForUpdatesChanged(bool canCheck);
    // The outcome of a check, as a text for the user.
    void checkFinished(const QString& message);

protected:
    void setCanCheck(bool canCheck);

private:
    UpdaterDelegate* delegate_;
    bool started_ = false;
    bool canCheck_ = false;
};

// The framework's standard controller: makes the updater, optionally
// started at once, with the given delegate.
class UpdaterController {
public:
    UpdaterController(bool startingUpdater, UpdaterDelegate* delegate);
    Updater& updater() { return updater_; }

private:
    Updater updater_;
};

} // namespace qm
