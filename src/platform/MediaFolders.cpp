/*
 * Builds each event's paths step by step from the documents folder, passing an empty result on as
 * empty, so that a missing documents folder never yields a path such as /events at the root.
 */
#include "platform/MediaFolders.h"

#include "platform/FileRemoval.h"
#include "platform/UuidText.h"

#include <QDir>
#include <QStandardPaths>

namespace qm {

namespace {

QString documentsFolder()
{
    // Qt's test mode does not redirect the documents location itself, so without this branch tests
    // would work in the user's real documents.
    if (QStandardPaths::isTestModeEnabled())
        return QDir::homePath() + QStringLiteral("/.qttest/Documents");
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

} // namespace

QString eventsMediaRoot()
{
    const QString documents = documentsFolder();
    if (documents.isEmpty()) return {};
    return documents + QStringLiteral("/events");
}

namespace {

QString eventFolder(const QUuid& eventID)
{
    const QString root = eventsMediaRoot();
    if (root.isEmpty()) return {};
    return root + u'/' + uuidText(eventID);
}

} // namespace

QString eventPhotosDirectory(const QUuid& eventID)
{
    const QString folder = eventFolder(eventID);
    if (folder.isEmpty()) return {};
    return folder + QStringLiteral("/photos");
}

void deleteEventMediaFolder(const QUuid& eventID)
{
    const QString folder = eventFolder(eventID);
    // Never a relative path: with no documents folder there is nothing to remove.
    if (folder.isEmpty()) return;
    removeWithoutFollowingLinks(folder);
}

} // namespace qm
