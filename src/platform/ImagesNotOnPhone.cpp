/*
 * Keeps one text file per event: a fixed header line, then one image name on each line, in UTF-8.
 * Reading goes through a bounded read and then a strict parse; a file refused for what it holds
 * can be renamed aside, while one that merely failed to be read stays. The same name test guards
 * both directions. Nothing is cached or locked here, so a caller that changes a list reads it,
 * asks writable(), and writes the whole set back.
 */
#include "platform/ImagesNotOnPhone.h"

#include "platform/BoundedFile.h"
#include "platform/KeptAside.h"
#include "platform/MediaFolders.h"
#include "platform/StagedFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

namespace qm {

namespace {

// The first line of every list written here.
constexpr QByteArrayView header = "quillmere images not on the iphone 1\n";

// The names of a list as written here; none when the bytes are no such list.
std::optional<QSet<QString>> parse(const QByteArray& bytes, QString* why)
{
    if (!bytes.startsWith(header)) {
        *why = QStringLiteral("it does not begin as a list of images not on the iPhone");
        return std::nullopt;
    }
    // The closing newline shows that the last name is whole: "b.jpg" cut to "b.j" would otherwise
    // pass as another name.
    if (!bytes.endsWith('\n')) {
        *why = QStringLiteral("its last line is cut short");
        return std::nullopt;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(QByteArrayView(bytes).sliced(header.size()));
    // Bad bytes decode to replacement characters, so without this check a damaged name would enter
    // the set as a different one.
    if (utf8.hasError()) {
        *why = QStringLiteral("it is not UTF-8 text");
        return std::nullopt;
    }
    QSet<QString> names;
    const QStringList lines = text.split(u'\n');
    // The text ends in a newline, so split() leaves an empty last piece, which the loop skips:
    // "a\nb\n" gives "a", "b" and "", hence two names. The header alone gives an empty set.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (!imageNameCanBeKept(lines[i])) {
            *why = QStringLiteral("line %1 is no file name").arg(i + 2);
            return std::nullopt;
        }
        names.insert(lines[i]);
    }
    return names;
}

} // namespace

QString imagesNotOnPhonePath(const QUuid& eventID)
{
    const QString photos = eventPhotosDirectory(eventID);
    if (photos.isEmpty()) return {};
    // path() drops the last component: events/<ID>/photos becomes events/<ID>.
    return QFileInfo(photos).path() + QStringLiteral("/images-not-on-iphone.txt");
}

bool imageNameCanBeKept(const QString& name)
{
    // A newline would split the name in two when read back.
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") && !name.contains(u'/')
           && !name.contains(QChar(0)) && !name.contains(u'\n');
}

ImagesNotOnPhone readImagesNotOnPhone(const QUuid& eventID, bool keepAside)
{
    ImagesNotOnPhone list;
    const QString path = imagesNotOnPhonePath(eventID);
    if (path.isEmpty()) return list;
    QByteArray bytes;
    QString error;
    const BoundedRead got =
        readBoundedFile(path, imagesNotOnPhoneMaxBytes, QStringLiteral("a list of images"), &bytes, &error);
    if (got == BoundedRead::missing) return list;
    // An event's folder is made with its first image or list: none there is
    // no list either.
    if (got == BoundedRead::failed && !QFileInfo::exists(QFileInfo(path).path())) return list;
    if (got == BoundedRead::read) {
        if (std::optional<QSet<QString>> names = parse(bytes, &error)) {
            list.names = std::move(*names);
            return list;
        }
    } else if (got == BoundedRead::failed) {
        // Not read: it may be whole, and is left as it is.
        list.error = error;
        return list;
    }
    list.error = error;
    if (!keepAside) return list;
    const KeptAside aside = keepAsideDated(path, path);
    // When the file vanished before the rename, kept is empty without a failure; path stands in
    // for it so that writable() turns true, as nothing is left to overwrite.
    if (aside.failed())
        list.error += QStringLiteral("; it could not be kept aside as %1: %2").arg(aside.tried, qt_error_string(aside.error));
    else
        list.keptAside = aside.kept.isEmpty() ? path : aside.kept;
    return list;
}

bool writeImagesNotOnPhone(const QUuid& eventID, const QSet<QString>& names, QString* error)
{
    const QString path = imagesNotOnPhonePath(eventID);
    if (path.isEmpty()) {
        *error = QStringLiteral("there is no documents folder");
        return false;
    }
    // exists() follows links and is false for a dangling one, hence the second test. An existing
    // file is still rewritten for an empty set, with the header alone.
    if (names.isEmpty() && !QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) return true;
    QStringList sorted(names.cbegin(), names.cend());
    // A QSet has no fixed order; sorting gives the same bytes for the same names.
    std::sort(sorted.begin(), sorted.end());
    QByteArray bytes(header.data(), header.size());
    for (const QString& name : sorted) {
        if (!imageNameCanBeKept(name)) {
            *error = QStringLiteral("the name '%1' cannot be kept in the list").arg(name);
            return false;
        }
        bytes += name.toUtf8() + '\n';
    }
    // Checked before the disk is touched: a longer file would be refused at the next read.
    if (bytes.size() > imagesNotOnPhoneMaxBytes) {
        *error = QStringLiteral("the list would be %1 bytes long, past its bound of %2 bytes")
                     .arg(bytes.size())
                     .arg(imagesNotOnPhoneMaxBytes);
        return false;
    }
    const QString folder = QFileInfo(path).path();
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("its folder %1 could not be made").arg(folder);
        return false;
    }
    return StagedFile::writeWhole(linkEnd(path), bytes, error);
}

} // namespace qm
