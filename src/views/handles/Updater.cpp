/*
 * Runs a check as a short cycle around one flag: start() raises it, checkForUpdates() lowers it,
 * and a zero timer raises it again from the event loop before the result text goes out. A check
 * asked for before start() is ignored. The automatic-check setting is only stored and read here,
 * and counts as on until it is set.
 */
#include "views/handles/Updater.h"

#include "platform/AppSettings.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTimer>

namespace qm {

QString UpdaterDelegate::feedURLString(const Updater&) const
{
    return QStringLiteral("https://www.quillmere.com/appcast.xml");
}

Updater::Updater(UpdaterDelegate* delegate, QObject* parent) : QObject(parent), delegate_(delegate) {}

void Updater::start()
{
    if (started_) return;
    started_ = true;
    setCanCheck(true);
}

void Updater::setCanCheck(bool canCheck)
{
    if (canCheck_ == canCheck) return;
    canCheck_ = canCheck;
    Q_EMIT canCheckForUpdatesChanged(canCheck);
}

void Updater::checkForUpdates()
{
    if (!canCheck_) return;
    setCanCheck(false);
    const QString feed = feedURLString();
    // The feed was read beforehand and is captured by value, so the delegate is not asked again
    // later. The flag is raised before checkFinished(), so a receiver may start another check at
    // once.
    QTimer::singleShot(0, this, [this, feed] {
        setCanCheck(true);
        Q_EMIT checkFinished(QCoreApplication::translate(
                                 "Updater", "This build does not install updates itself. New versions are listed at %1.")
                                 .arg(feed));
    });
}

bool Updater::automaticallyChecksForUpdates() const
{
    return AppSettings::shared().store().value(QLatin1String(automaticChecksKey), true).toBool();
}

void Updater::setAutomaticallyChecksForUpdates(bool on) {
    AppSettings::shared().store().setValue(QLatin1String(automaticChecksKey), on);
}

QString Updater::feedURLString() const
{
    static const UpdaterDelegate fallback;
    return (delegate_ ? delegate_ : &fallback)->feedURLString(*this);
}

UpdaterController::UpdaterController(bool startingUpdater, UpdaterDelegate* delegate) : updater_(delegate)
{
    if (startingUpdater) updater_.start();
}

} // namespace qm
