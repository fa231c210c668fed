/*
 * Checks where an event's photos folder lies, that deleting one event's media leaves other events
 * alone, and that removing a tree unlinks symbolic links instead of following them. The fixture
 * points HOME at a temporary folder before each of its tests and restores it afterwards, so the
 * paths built from the event ids land there. The removal test does without the fixture and uses
 * two temporary folders, one holding the tree to remove and one whose files must outlast the links
 * to them.
 */
#include "platform/FileRemoval.h"
#include "platform/MediaFolders.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

using namespace qm;

namespace {

// Points HOME at a temporary folder for the test, so that the documents
// folder (Qt's test-mode one) starts empty.
class MediaFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.isValid());
        savedHome_ = qgetenv("HOME");
        qputenv("HOME", home_.path().toUtf8());
    }
    void TearDown() override { qputenv("HOME", savedHome_); }

    // Returns void because the ASSERT macros need it. A failure here leaves only this helper, not
    // the test that called it.
    static void writeFile(const QString& path)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("jpeg");
    }

    QTemporaryDir home_;
    QByteArray savedHome_;
    // Fixed and in lower case, so that the path test can spell out the folder name, which uses
    // upper case.
    const QUuid eventID = QUuid::fromString(QStringLiteral("{3f2504e0-4f89-41d3-9a0c-0305e82c3301}"));
};

TEST_F(MediaFolders, PhotosFolderIsOnlyAPath)
{
    const QString photos = eventPhotosDirectory(eventID);
    EXPECT_TRUE(photos.endsWith(QStringLiteral("/events/3F2504E0-4F89-41D3-9A0C-0305E82C3301/photos")))
        << photos.toStdString();
    EXPECT_TRUE(photos.startsWith(home_.path() + QLatin1Char('/'))) << "under test mode, never the user's own";
    EXPECT_TRUE(QDir(home_.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        << "nothing is created";
}

TEST_F(MediaFolders, DeletingRemovesOnlyThatEventsFolder)
{
    const QUuid otherID = QUuid::createUuid();
    writeFile(eventPhotosDirectory(eventID) + QStringLiteral("/a.jpg"));
    // Resolves to a file beside the photos folder, which shows that the whole event folder goes
    // and not just the photos in it.
    writeFile(eventPhotosDirectory(eventID) + QStringLiteral("/../notes.txt"));
    writeFile(eventPhotosDirectory(otherID) + QStringLiteral("/b.jpg"));
    const QString eventFolder = QFileInfo(eventPhotosDirectory(eventID)).path();
    ASSERT_TRUE(QDir(eventFolder).exists());

    deleteEventMediaFolder(eventID);
    EXPECT_FALSE(QDir(eventFolder).exists());
    EXPECT_TRUE(QFile::exists(eventPhotosDirectory(otherID) + QStringLiteral("/b.jpg")));

    // Again, and for an event that never had a folder: nothing happens.
    deleteEventMediaFolder(eventID);
    deleteEventMediaFolder(QUuid::createUuid());
    EXPECT_TRUE(QFile::exists(eventPhotosDirectory(otherID) + QStringLiteral("/b.jpg")));
}

} // namespace

namespace {

TEST(FileRemoval, EmptiesRealFoldersAndUnlinksLinksAtAnyDepth)
{
    QTemporaryDir dir;
    QTemporaryDir outside;
    ASSERT_TRUE(dir.isValid() && outside.isValid());
    ASSERT_TRUE(QDir().mkpath(outside.filePath(QStringLiteral("kept"))));
    QFile target(outside.filePath(QStringLiteral("kept/a.jpg")));
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.close();

    // tree/one/two holds a file and links to the outside folder and file.
    const QString tree = dir.filePath(QStringLiteral("tree"));
    ASSERT_TRUE(QDir().mkpath(tree + QStringLiteral("/one/two")));
    QFile own(tree + QStringLiteral("/one/two/own.jpg"));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.close();
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("kept")), tree + QStringLiteral("/one/two/dirlink")));
    ASSERT_TRUE(QFile::link(target.fileName(), tree + QStringLiteral("/one/filelink")));
    // QFileInfo::exists is false for a link whose target is missing, so a removal relying on it
    // would skip this one and then fail to remove the folder around it.
    ASSERT_TRUE(QFile::link(QStringLiteral("/nonexistent/dangling"), tree + QStringLiteral("/dangling")));

    EXPECT_TRUE(removeWithoutFollowingLinks(tree + u'/')); // a trailing separator names the same folder
    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_TRUE(QFile::exists(target.fileName()));
    EXPECT_TRUE(removeWithoutFollowingLinks(tree)); // already gone
    // An empty path is an error, unlike a path that no longer exists, which counts as removed.
    EXPECT_FALSE(removeWithoutFollowingLinks(QString()));
}

} // namespace
