// Deleting capture images, by a reset and by deleting one event, with
// symbolic links planted under the images root: a link goes as a link and
// whatever it points at stays as it was. The reset's removal of the store
// wherever its path leads: the real file SQLite opened, with its log, and a
// link to it. What a reset cannot remove, it names.
#include "model/Event.h"
#include "model/Schema.h"
#include "platform/Keychain.h"
#include "platform/MediaFolders.h"
#include "platform/UuidText.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/ModelContext.h"
#include "views/settings/LocalDataReset.h"
#include "support/StorePlaces.h"
#include "support/StoreStates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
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

// Read and written as a user would (the tests may run as root): a folder
// whose mode forbids it keeps what is in it, and the reset names it.
TEST_F(CaptureImageDeletion, WhatCannotBeRemovedIsNamedAndEverythingElseGoes)
{
    const QUuid known = QUuid::createUuid();   // an event the store named
    const QUuid blocked = QUuid::createUuid(); // an event whose photos folder cannot be written
    const QUuid unnamed = QUuid::createUuid(); // an event the store could not name
    const QString knownFolder = root_ + u'/' + uuidText(known);
    const QString blockedFolder = root_ + u'/' + uuidText(blocked);
    const QString unnamedFolder = root_ + u'/' + uuidText(unnamed);
    const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

    struct Case {
        const char* name;
        QString lockedFolder;       // given the mode below for the deletion
        QFile::Permissions mode;
        QStringList left;           // what the reset names
        QStringList gone;
    };
    const Case cases[] = {
        { "a photos folder that cannot be written", blockedFolder + QStringLiteral("/photos"),
          QFile::ReadOwner | QFile::ExeOwner, { blockedFolder }, { knownFolder, unnamedFolder } },
        // Nothing in it can be found by name, nor opened by the removal.
        { "an images root that cannot be read", root_, QFile::WriteOwner | QFile::ExeOwner,
          { knownFolder, blockedFolder, root_ }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& folder : { knownFolder, blockedFolder, unnamedFolder }) {
            ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/photos")));
            write(folder + QStringLiteral("/photos/card.jpg"));
        }
        ASSERT_TRUE(QFile::setPermissions(c.lockedFolder, c.mode));
        QStringList left;
        {
            test::WithoutRootOverride asUser;
            left = LocalDataReset::deleteCaptureImages(root_, { known, blocked });
        }
        ASSERT_TRUE(QFile::setPermissions(c.lockedFolder, open));
        EXPECT_EQ(left, c.left);
        for (const QString& folder : c.gone) EXPECT_FALSE(present(folder)) << qPrintable(folder);
        for (const QString& folder : c.left) EXPECT_TRUE(present(folder)) << qPrintable(folder);
        QDir(root_).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(root_));
    }
}

// The reset over an open store, wherever its path leads: SQLite keeps the
// store's log beside the real file, and the reset removes that file, its log
// and a link to it, and nothing else. A real file whose folder cannot be
// written once the store has closed stays, and the reset names it by its
// real name (the link, in a folder that can be written, goes all the same).
// The journal with every file beside it, and the phone's messages kept until
// stored, go with a reset: a message kept from the old store is never applied
// to the new one. A link among them goes as a link.
TEST_F(CaptureImageDeletion, TheJournalItsFilesAndTheKeptMessagesGo)
{
    QTemporaryDir journalDir;
    ASSERT_TRUE(journalDir.isValid());
    const QDir folder(journalDir.path());
    const QString journal = folder.filePath(QStringLiteral("delta_journal.json"));
    const QString askAgain = folder.filePath(QStringLiteral("events_to_ask_again"));
    const QString waiting = folder.filePath(QStringLiteral("delta_journal.waiting.json"));
    const QString later = folder.filePath(QStringLiteral("delta_journal.later.json"));
    const QString kept = folder.filePath(QStringLiteral("messages_kept"));
    for (const QString& path : { journal, askAgain, waiting, later }) write(path);
    ASSERT_TRUE(folder.mkpath(QStringLiteral("messages_kept")));
    write(kept + QStringLiteral("/000001.message"));
    ASSERT_TRUE(QFile::link(outside_.filePath(QStringLiteral("folder")), kept + QStringLiteral("/000002.message")));

    QTemporaryDir settingsDir;
    ASSERT_TRUE(settingsDir.isValid());
    QSettings settings(QDir(settingsDir.path()).filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    LocalDataReset::Places places;
    places.journalPath = journal;
    places.askAgainPath = askAgain;
    places.besideJournal = { waiting, later, kept };
    EXPECT_EQ(LocalDataReset::run(settings, places, {}), QStringList());
    for (const QString& path : { journal, askAgain, waiting, later, kept }) EXPECT_FALSE(present(path)) << qPrintable(path);
    EXPECT_TRUE(outsideIntact());
}

TEST(StoreFilesReset, TheRealFileItsLogAndALinkToItGoOrTheRealFileIsNamed)
{
    const QStringList suffixes{ QString(), QStringLiteral("-wal"), QStringLiteral("-shm") };
    auto present = [](const QString& path) { return QFileInfo(path).isSymLink() || QFileInfo::exists(path); };
    // The reset deletes the keychain items too: these are the test's own.
    setKeychainBackend(makeMemoryKeychainBackend());
    struct Restore {
        ~Restore() { setKeychainBackend(nullptr); }
    } restore;
    for (const test::StorePlace& place : test::storePlaces) {
        for (const bool blocked : { false, true }) {
            SCOPED_TRACE(std::string(place.name) + (blocked ? ", its folder read-only" : ""));
            QTemporaryDir dir;
            QTemporaryDir settingsDir;
            ASSERT_TRUE(dir.isValid() && settingsDir.isValid());
            QString real;
            const QString path = place.make(QDir(dir.path()), &real);
            ASSERT_FALSE(path.isEmpty());
            const QString realFolder = QFileInfo(real).absolutePath();
            // Beside the real file, and not the store's.
            const QString bystander = QDir(realFolder).filePath(QStringLiteral("notes.txt"));
            {
                QFile f(bystander);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write("keep");
            }

            QString error;
            std::unique_ptr<ModelContainer> container = makeContainer(path, &error);
            ASSERT_TRUE(container) << error.toStdString();
            const QDateTime now = QDateTime::currentDateTimeUtc();
            container->mainContext()->insert(new Event(QUuid::createUuid(), QStringLiteral("Expo"), std::nullopt,
                                                       std::nullopt, std::nullopt, std::nullopt, now, now));
            ASSERT_TRUE(container->mainContext()->save(&error)) << error.toStdString();
            for (const QString& suffix : { QStringLiteral("-wal"), QStringLiteral("-shm") })
                ASSERT_TRUE(QFileInfo::exists(real + suffix)) << qPrintable(suffix);
            real = QFileInfo(real).canonicalFilePath();

            const bool linkToFile = QFileInfo(path).isSymLink();
            QSettings settings(QDir(settingsDir.path()).filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
            LocalDataReset::Places places;
            places.storePath = container->path();
            QStringList told;
            LocalDataReset::Steps steps;
            steps.closeStore = [&] {
                container.reset();
                if (blocked) {
                    ASSERT_TRUE(QFile::setPermissions(realFolder, QFile::ReadOwner | QFile::ExeOwner));
                }
            };
            steps.tellLeft = [&](const QStringList& left) { told = left; };
            QStringList left;
            {
                test::WithoutRootOverride asUser;
                left = LocalDataReset::run(settings, places, steps);
            }
            QFile::setPermissions(realFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            EXPECT_EQ(told, left);
            EXPECT_TRUE(present(bystander));

            // Nothing of the store is left unnamed at the real place, and
            // what is named is the real file or its log, by its real name.
            if (blocked) {
                EXPECT_TRUE(left.contains(real)) << qPrintable(left.join(u' '));
            } else {
                EXPECT_EQ(left, QStringList());
            }
            for (const QString& suffix : suffixes)
                EXPECT_EQ(present(real + suffix), left.contains(real + suffix)) << qPrintable(real + suffix);
            for (const QString& named : std::as_const(left)) EXPECT_TRUE(named.startsWith(real)) << qPrintable(named);
            // A link to the file goes as a link, even when its file stays; a
            // linked folder on the way stays.
            if (linkToFile) {
                for (const QString& suffix : suffixes) EXPECT_FALSE(present(path + suffix)) << qPrintable(path + suffix);
            }
            EXPECT_TRUE(QFileInfo(QFileInfo(path).absolutePath()).isDir());
        }
    }
}

// A link that cannot be resolved: one that leads to nothing goes and
// leaves nothing behind; one whose file lies in a folder that cannot be
// looked into goes too, and the file it leads to is named as left.
TEST(StoreFilesReset, ALinkThatCannotBeResolvedGoesAndWhatItLeadsToIsNamed)
{
    struct Case {
        const char* name;
        QFile::Permissions diskMode; // of the folder the link leads into
        bool fileThere;
        bool named;
    };
    const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const Case cases[] = {
        { "a link to nothing", open, false, false },
        { "a link into a folder that cannot be looked into", {}, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QDir root(dir.path());
        ASSERT_TRUE(root.mkpath(QStringLiteral("disk")));
        const QString target = root.filePath(QStringLiteral("disk/QuillmereMac.store"));
        const QString link = root.filePath(QStringLiteral("QuillmereMac.store"));
        if (c.fileThere) {
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("store");
        }
        ASSERT_TRUE(QFile::link(target, link));
        ASSERT_TRUE(QFile::setPermissions(root.filePath(QStringLiteral("disk")), c.diskMode));
        QStringList left;
        {
            test::WithoutRootOverride asUser;
            left = LocalDataReset::deleteStoreFiles(link);
        }
        ASSERT_TRUE(QFile::setPermissions(root.filePath(QStringLiteral("disk")), open));
        EXPECT_EQ(left, c.named ? QStringList{ target } : QStringList());
        EXPECT_FALSE(QFileInfo(link).isSymLink());
        EXPECT_EQ(QFileInfo::exists(target), c.fileThere);
    }
}

} // namespace
