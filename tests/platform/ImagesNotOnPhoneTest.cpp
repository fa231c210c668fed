// The per-event list of the images the phone does not have: what is written
// reads back as it was, what cannot be read back is not written, and a file
// that reads wrong is kept aside (never read as an empty list, never waited on).
#include "platform/ImagesNotOnPhone.h"
#include "platform/MediaFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace qm {
namespace {

// Each test works on an EventFolder, which takes a fresh random id, creates the parent folder of
// that event's list and deletes the event's media folder when it goes out of scope, so cases share
// nothing on disk. The first test goes through the write and read calls alone. The second plants a
// bad entry straight at the path, then reads it twice: first only looking, then with the default
// that moves it aside. That order matters, as the second read takes the entry away.
struct EventFolder {
    QUuid id = QUuid::createUuid();
    // Must stay declared after id: members are initialised in declaration order, and the path is
    // computed from the id.
    QString path = imagesNotOnPhonePath(id);
    EventFolder() { QDir().mkpath(QFileInfo(path).path()); }
    ~EventFolder() { deleteEventMediaFolder(id); }
    QStringList keptAside() const
    {
        // QDir::System is needed for the pipe case, since Qt lists FIFOs only with that filter.
        return QDir(QFileInfo(path).path()).entryList({ QStringLiteral("images-not-on-iphone.damaged-*") },
                                                      QDir::AllEntries | QDir::System | QDir::Hidden);
    }
};

TEST(ImagesNotOnPhone, WhatIsWrittenReadsBackAndWhatCannotBeReadBackIsNotWritten)
{
    EventFolder event;
    EXPECT_TRUE(readImagesNotOnPhone(event.id).names.isEmpty());
    EXPECT_TRUE(readImagesNotOnPhone(event.id).error.isEmpty()) << "no file is an empty list";
    const QSet<QString> names{ QStringLiteral("card.jpg"), QStringLiteral("Visitenkarte Müller.heic"),
                               QStringLiteral(" spaced\r.png") };
    QString error;
    ASSERT_TRUE(writeImagesNotOnPhone(event.id, names, &error)) << qPrintable(error);
    EXPECT_EQ(readImagesNotOnPhone(event.id).names, names);

    // Refused whole, the list as it was.
    QString longName(200, QLatin1Char('n'));
    QSet<QString> tooMany;
    // Stops once the 200-character stems alone exceed the bound, so the set is too big whatever
    // the digits and separators add.
    for (int i = 0; tooMany.size() * 200 <= imagesNotOnPhoneMaxBytes; ++i) tooMany.insert(longName + QString::number(i));
    for (const QSet<QString>& refused : { QSet<QString>{ QStringLiteral("two\nlines.jpg") },
                                          QSet<QString>{ QStringLiteral("../up.jpg") }, tooMany }) {
        EXPECT_FALSE(writeImagesNotOnPhone(event.id, refused, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(readImagesNotOnPhone(event.id).names, names);
    }
    ASSERT_TRUE(writeImagesNotOnPhone(event.id, {}, &error));
    EXPECT_TRUE(readImagesNotOnPhone(event.id).names.isEmpty());
}

TEST(ImagesNotOnPhone, AFileThatReadsWrongIsKeptAsideAndToldNeverReadAsEmpty)
{
    const QByteArray header = "quillmere images not on the iphone 1\n";
    const struct {
        const char* what;
        // ASSERT_* needs a function returning void, and on failure it leaves only the lambda, not
        // the test.
        void (*make)(const QString& path, const QByteArray& header);
    } cases[] = {
        { "junk", [](const QString& p, const QByteArray&) {
              QFile f(p);
              ASSERT_TRUE(f.open(QIODevice::WriteOnly));
              f.write("card.jpg\n");
          } },
        { "cut short", [](const QString& p, const QByteArray& h) {
              QFile f(p);
              ASSERT_TRUE(f.open(QIODevice::WriteOnly));
              // The last name lacks its closing newline, which is what marks the cut.
              f.write(h + "card.j");
          } },
        { "past its bound", [](const QString& p, const QByteArray& h) {
              QFile f(p);
              ASSERT_TRUE(f.open(QIODevice::WriteOnly));
              f.write(h);
              ASSERT_TRUE(f.resize(imagesNotOnPhoneMaxBytes + 1));
          } },
        { "a pipe", [](const QString& p, const QByteArray&) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); } },
        { "a folder", [](const QString& p, const QByteArray&) { ASSERT_TRUE(QDir().mkpath(p)); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EventFolder event;
        // Nothing ever writes to the pipe, so a reader opening it in blocking mode would hang the
        // test.
        c.make(event.path, header);
        // Only looked at: left where it is.
        const ImagesNotOnPhone looked = readImagesNotOnPhone(event.id, false);
        EXPECT_FALSE(looked.error.isEmpty());
        EXPECT_FALSE(looked.writable());
        EXPECT_TRUE(QFileInfo::exists(event.path));
        const ImagesNotOnPhone read = readImagesNotOnPhone(event.id);
        EXPECT_TRUE(read.names.isEmpty());
        EXPECT_FALSE(read.error.isEmpty());
        // Writable despite the error, because the bad entry no longer occupies the path.
        EXPECT_TRUE(read.writable());
        EXPECT_FALSE(QFileInfo::exists(event.path));
        EXPECT_EQ(event.keptAside().size(), 1);
        // value(0) yields an empty string on an empty list, which endsWith accepts, so the count
        // above must be checked too.
        EXPECT_TRUE(read.keptAside.endsWith(event.keptAside().value(0))) << qPrintable(read.keptAside);
    }
}

} // namespace
} // namespace qm
