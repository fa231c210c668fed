/*
 * Stores each message under the next number and finds them again in number order. The constructor
 * scans the folder for the highest number, and keep() counts on from there, leaving the writing to
 * keepAt(), which puts what header() makes before the message. read() goes the other way through
 * readKeptFile() and decode(), and a file either of them finds wrong is moved aside. settle()
 * renames a file out of the folder and has it deleted on another thread, falling back on remove().
 */
#include "sync/KeptMessages.h"

#include "platform/KeptAside.h"
#include "platform/BoundedFile.h"
#include "platform/FileRemoval.h"
#include "platform/OffThread.h"
#include "platform/StagedFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace {

// Spelled out by character so that no closing NUL is added: sizeof is 8, and the length field
// starts right behind it.
constexpr char keptMagic[8] = { 'Q', 'M', 'K', 'E', 'P', 'T', '1', '\n' };
constexpr qint64 keptHashBytes = 32;

const QRegularExpression& keptName()
{
    static const QRegularExpression name(QStringLiteral("^(\\d{16})\\.message$"));
    return name;
}

// Padding to 16 digits makes the order by name the order by number, which list() relies on: 9
// becomes 0000000000000009.message and sorts before 0000000000000010.message.
QString keptFileName(quint64 number) { return QStringLiteral("%1.message").arg(number, 16, 10, QLatin1Char('0')); }

enum class KeptRead { read, failed, wrong };

// The whole content of the kept file at path, read as every file of our own
// is (readBoundedFile()): wrong (with why) when it is a link, no plain file
// or holds more than bound; failed when it could not be read.
KeptRead readKeptFile(const QString& path, qint64 bound, QByteArray* bytes, QString* error)
{
    // lstat() looks at the name itself, not at what it points to, so a link is refused before
    // anything is opened.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        *error = QStringLiteral("it is a link, not a kept message");
        return KeptRead::wrong;
    }
    switch (readBoundedFile(path, bound, QStringLiteral("a kept message"), bytes, error)) {
    case BoundedRead::read: return KeptRead::read;
    case BoundedRead::notPlain:
    case BoundedRead::tooLarge: return KeptRead::wrong;
    // A missing file counts as failed, not wrong, so read() does not try to move aside what is not
    // there.
    case BoundedRead::missing:
        *error = QStringLiteral("the file is no longer there");
        return KeptRead::failed;
    case BoundedRead::failed: break;
    }
    return KeptRead::failed;
}

} // namespace

KeptMessages::KeptMessages(const QString& journalFolder)
    : folder_(QDir(journalFolder).filePath(QLatin1String(folderName)))
{
    // Files 3 and 7 give 8 as the next number, so gaps are not filled; an empty or missing folder
    // gives 1.
    quint64 last = 0;
    const QDir dir(folder_);
    for (const QString& name : dir.entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot))
        if (const QRegularExpressionMatch m = keptName().match(name); m.hasMatch())
            last = std::max(last, m.captured(1).toULongLong());
    next_ = last + 1;
    // What an earlier run settled and did not get to delete.
    const QString settled = dir.filePath(QLatin1String(settledFolderName));
    // The path is captured by value, as the work may outlast this object.
    runOffThread([settled] {
        for (const QString& name : QDir(settled).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot))
            removeWithoutFollowingLinks(QDir(settled).filePath(name));
    });
}

QString KeptMessages::keep(const QByteArray& message, QString* error, QString* tried)
{
    // Tested before a number is taken: a message too large uses none and leaves tried as the
    // caller passed it.
    if (message.size() > largestMessage) {
        *error = QStringLiteral("the message is larger than one is kept");
        return QString();
    }
    // The number is spent even when the write fails, so a later keepAt() with the tried path still
    // puts the message before the ones that came after it.
    const QString path = QDir(folder_).filePath(keptFileName(next_++));
    if (tried) *tried = path;
    return keepAt(path, message, error) ? path : QString();
}

bool KeptMessages::keepAt(const QString& path, const QByteArray& message, QString* error)
{
    const QString folder = QFileInfo(path).path();
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot make the folder %1").arg(folder);
        return false;
    }
    // The header, then the message as it is (a large one is not copied).
    StagedFile file(path);
    // The chain stops at the first failure, so commit() is reached only with the header and the
    // whole message appended.
    if (!file.begin() || !file.append(header(message)) || !file.append(message) || !file.commit()) {
        *error = file.errorString();
        if (error->isEmpty()) *error = QStringLiteral("it could not be written");
        return false;
    }
    return true;
}

QStringList KeptMessages::list() const
{
    // Every name of a kept file, plain or not (one that is not is told as it is read).
    QStringList names = QDir(folder_).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                                                QDir::Name);
    QStringList paths;
    // The name filter also leaves out the folder of settled files, which lies in this same folder.
    for (const QString& name : names)
        if (keptName().match(name).hasMatch()) paths << QDir(folder_).filePath(name);
    return paths;
}

KeptMessages::Read KeptMessages::read(const QString& path)
{
    Read result;
    QByteArray bytes;
    QString why;
    const KeptRead outcome = readKeptFile(path, headerBytes + largestMessage, &bytes, &why);
    // A failed read says nothing about the content, so the file keeps its name and can be read
    // again.
    if (outcome == KeptRead::failed) {
        result.error = why;
        return result;
    }
    if (outcome == KeptRead::read) {
        result.message = decode(bytes, &why);
        if (result.message) return result;
    }
    // Reached with why set either by readKeptFile() or by decode().
    const KeptAside aside = keepAsideDated(path, path);
    result.keptAside = aside.kept;
    result.error = aside.failed()
                       ? QStringLiteral("%1, and it could not be kept as %2: %3").arg(why, aside.tried, qt_error_string(aside.error))
                       : why;
    return result;
}

bool KeptMessages::remove(const QString& path, QString* error)
{
    // A file already gone counts as removed, so the call can be repeated.
    if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT) return true;
    if (error) *error = qt_error_string(errno);
    return false;
}

bool KeptMessages::settle(const QString& path, QString* error)
{
    const QFileInfo kept(path);
    const QString folder = kept.dir().filePath(QLatin1String(settledFolderName));
    const QString moved = QDir(folder).filePath(kept.fileName());
    const QByteArray from = QFile::encodeName(path);
    const QByteArray to = QFile::encodeName(moved);
    int renamed = ::rename(from.constData(), to.constData());
    // ENOENT from rename() can mean the file or the target folder is missing. access() tells them
    // apart: only when the file is there is the folder made and the move tried again. EEXIST is
    // accepted because another thread may have made the folder in between.
    if (renamed != 0 && errno == ENOENT && ::access(from.constData(), F_OK) == 0
        && (::mkdir(QFile::encodeName(folder).constData(), 0700) == 0 || errno == EEXIST))
        renamed = ::rename(from.constData(), to.constData()); // no folder of settled files yet
    if (renamed != 0) return remove(path, error);
    // The result is not looked at: what stays behind is deleted by the next constructor.
    runOffThread([moved] { remove(moved); });
    return true;
}

QByteArray KeptMessages::encode(const QByteArray& message) { return header(message) + message; }

QByteArray KeptMessages::header(const QByteArray& message)
{
    // The magic fills bytes 0 to 7, the length 8 to 15 and the hash 16 to 47. A message of 300
    // bytes has the length bytes 2C 01 and six zeros.
    QByteArray bytes(headerBytes, '\0');
    std::memcpy(bytes.data(), keptMagic, sizeof keptMagic);
    qToLittleEndian<quint64>(quint64(message.size()), bytes.data() + 8);
    const QByteArray hash = QCryptographicHash::hash(message, QCryptographicHash::Sha256);
    std::memcpy(bytes.data() + 16, hash.constData(), keptHashBytes);
    return bytes;
}

std::optional<QByteArray> KeptMessages::decode(const QByteArray& bytes, QString* why)
{
    auto wrong = [why](const QString& text) {
        if (why) *why = text;
        return std::nullopt;
    };
    // The size comes first, since the reads at offsets 8 and 16 need a whole header.
    if (bytes.size() < headerBytes || !bytes.startsWith(QByteArrayView(keptMagic, sizeof keptMagic)))
        return wrong(QStringLiteral("it is no kept message"));
    const quint64 length = qFromLittleEndian<quint64>(bytes.constData() + 8);
    // A file of 148 bytes must state a length of 100. Testing the limit first keeps the cast to
    // qint64 from turning a huge value negative.
    if (length > quint64(largestMessage) || qint64(length) != bytes.size() - headerBytes)
        return wrong(QStringLiteral("it holds %1 bytes of a message of %2").arg(bytes.size() - headerBytes).arg(length));
    QByteArray message = bytes.sliced(headerBytes);
    // Catches changed bytes in a file whose length still fits.
    if (QCryptographicHash::hash(message, QCryptographicHash::Sha256) != bytes.sliced(16, keptHashBytes))
        return wrong(QStringLiteral("the message is not as it was kept"));
    return message;
}

} // namespace qm
