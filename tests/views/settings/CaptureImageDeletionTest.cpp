// Deleting capture images, by a reset and by deleting one event, with
// symbolic links planted under the images root: a link goes as a link and
// whatever it points at stays as it was.
#include "platform/MediaFolders.h"
#include "platform/UuidText.h"
#include "views/settings/LocalDataReset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace qm;

namespace {

class CaptureImageDeletion : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.isValid());
        ASSERT_TRUE(outside_.isValid());
        savedHome_ = qgetenv("HOME");
        qputenv("HOME", home_.path().toUtf8());
        root_ = eventsMediaRoot();
        ASSERT_TRUE(root_.startsWith(home_.path()));
        ASSERT_TRUE(QDir().mkpath(root_));
        // What a link may point at: a folder with a picture, and a lone file.
        ASSERT_TRUE(QDir().mkpath(outside_.filePath(QStringLiteral("folder"))));
        write(outside_.filePath(QStringLiteral("folder/keep.jpg")));
        write(outside_.filePath(QStringLiteral("file.txt")));
    }
    void TearDown() override { qputenv("HOME", savedHome_); }

    static void write(const QString& path)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    bool outsideIntact() const
    {
        return QFile::exists(outside_.filePath(QStringLiteral("folder/keep.jpg"))) &&
               QFile::exists(outside_.filePath(QStringLiteral("file.txt")));
    }
    // The entry itself, not what it points at.
    static bool present(const QString& path) { return QFileInfo(path).isSymLink() || QFileInfo::exists(path); }

    QTemporaryDir home_;
    QTemporaryDir outside_;
    QByteArray savedHome_;
    QString root_;
};

TEST_F(CaptureImageDeletion, LinksGoAsLinksAndTheirTargetsStay)
{
    const QUuid eventID = QUuid::fromString(QStringLiteral("{6f9619ff-8b86-d011-b42d-00cf4fc964ff}"));
    const QUuid strayID = QUuid::fromString(QStringLiteral("{0a3c1e57-7b2d-4c1e-9f00-3d4e5f607182}"));

    struct Case {
        const char* name;
        QString entry;                        // under the images root; the road must remove it
        std::function<void(const QString&)> plant; // makes the entry
    };
    const QString eventFolder = root_ + u'/' + uuidText(eventID);
    const QString strayFolder = root_ + u'/' + uuidText(strayID);
    const QString folderTarget = outside_.filePath(QStringLiteral("folder"));
    const QString fileTarget = outside_.filePath(QStringLiteral("file.txt"));
    const std::vector<Case> cases{
        { "the event's folder is a link to a folder elsewhere", eventFolder,
          [&](const QString& at) { ASSERT_TRUE(QFile::link(folderTarget, at)); } },
        { "the event's folder is a link to a file", eventFolder,
          [&](const QString& at) { ASSERT_TRUE(QFile::link(fileTarget, at)); } },
        { "the event's photos folder is a link to a folder elsewhere", eventFolder,
          [&](const QString& at) {
              ASSERT_TRUE(QDir().mkpath(at));
              write(at + QStringLiteral("/own.jpg"));
              ASSERT_TRUE(QFile::link(folderTarget, at + QStringLiteral("/photos")));
          } },
        { "a link named by an id that belongs to no event", strayFolder,
          [&](const QString& at) { ASSERT_TRUE(QFile::link(folderTarget, at)); } },
    };
    struct Road {
        const char* name;
        std::function<void()> run;
        bool reachesStray; // a reset clears every id-named entry; deleting one event only its own
    };
    const std::vector<Road> roads{
        { "reset", [&] { LocalDataReset::deleteCaptureImages(root_, { eventID }); }, true },
        { "event deletion", [&] { deleteEventMediaFolder(eventID); }, false },
    };

    for (const Road& road : roads) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(road.name) + ": " + c.name);
            c.plant(c.entry);
            ASSERT_TRUE(present(c.entry));
            road.run();
            EXPECT_TRUE(outsideIntact());
            const bool shouldGo = c.entry == eventFolder || road.reachesStray;
            EXPECT_EQ(present(c.entry), !shouldGo);
            // Left for the next case: an entry the road was not meant to touch.
            if (present(c.entry)) { ASSERT_TRUE(QFile::remove(c.entry)); }
            QDir().mkpath(root_);
        }
    }
}

} // namespace
