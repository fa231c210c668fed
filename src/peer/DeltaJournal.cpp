#include "peer/DeltaJournal.h"

#include "peer/SyncPayload.h"
#include "platform/BoundedFile.h"
#include "platform/KeptAside.h"
#include "platform/LogCategories.h"
#include "platform/StagedFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace {

// The whole content of the journal's file at path (see readBoundedFile());
// a file that is no plain one is not read.
BoundedRead readWhole(const QString& path, QByteArray* bytes, QString* error)
{
    const BoundedRead got = readBoundedFile(path, DeltaJournal::largestFile, QStringLiteral("a journal"), bytes, error);
    return got == BoundedRead::notPlain ? BoundedRead::failed : got;
}

// A second name for the file at from; renamed where the file system gives
// none (nor replacing anything at to).
bool giveSecondName(const QByteArray& from, const QByteArray& to)
{
    if (::link(from.constData(), to.constData()) == 0) return true;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS) return false;
    return renameWithoutReplacing(from, to);
}

// Appends "[", the entries between commas and "]" to file, in pieces of
// about a MiB.
bool appendJoined(StagedFile& file, const QList<QByteArray>& entries)
{
    constexpr qsizetype piece = 1024 * 1024;
    QByteArray buffer;
    buffer.reserve(piece + 2);
    buffer.append('[');
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QByteArray& entry = entries[i];
        if (i > 0) buffer.append(',');
        if (buffer.size() + entry.size() > piece) {
            if (!file.append(buffer)) return false;
            buffer.resize(0);
        }
        if (entry.size() >= piece) {
            if (!file.append(entry)) return false;
        } else {
            buffer.append(entry);
        }
    }
    buffer.append(']');
    return file.append(buffer);
}

} // namespace

QString DeltaJournal::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

DeltaJournal::DeltaJournal(const QString& folder, QObject* parent) : DeltaJournal(folder, Reading::here, parent) {}

DeltaJournal::DeltaJournal(const QString& folder, Reading reading, QObject* parent) : QObject(parent), reading_(reading)
{
    QDir().mkpath(folder);
    files_.filePath = QDir(folder).filePath(QString::fromLatin1(fileName));
    files_.waitingPath = QDir(folder).filePath(QString::fromLatin1(waitingFileName));
    files_.laterPath = QDir(folder).filePath(QString::fromLatin1(laterFileName));
    writer_.setMaxThreadCount(1);
    readRetry_.setInterval(defaultReadRetryMsec);
    connect(&readRetry_, &QTimer::timeout, this, [this] { load(); });
    readingNotice_.setSingleShot(true);
    readingNotice_.setInterval(readingNoticeMsec);
    connect(&readingNotice_, &QTimer::timeout, this, [this] {
        if (!isLoading()) return;
        const Trouble before = files_.trouble;
        files_.trouble.reading = true;
        tell(before);
    });
    DeltaJournal::load();
}

DeltaJournal::~DeltaJournal()
{
    // A read on a worker stops between two steps; what it did not write is
    // read again at the next start.
    if (worker_.joinable()) {
        run_->stop = true;
        worker_.join();
    }
    // The last write handed to the writer is done before the run ends.
    writer_.waitForDone();
    if (newestWrite_) files_.wrote(*std::exchange(newestWrite_, {}));
    writesOut_ = 0;
    // What the files do not hold yet is written once more as the journal
    // ends (the disk may have room by now, the file may read by now).
    ending_ = true;
    if (!files_.saved) DeltaJournal::save();
}

void DeltaJournal::setReadRetryMsec(int msec)
{
    readRetry_.setInterval(std::max(1, msec));
}

void DeltaJournal::Files::trimToCapacity()
{
    if (pending.size() <= capacity) return;
    const qsizetype dropped = pending.size() - capacity;
    dropFirst(dropped);
    qCCritical(lcSync, "Delta journal overflow — dropped %ld oldest entries", long(dropped));
}

void DeltaJournal::tell(const Trouble& before)
{
    if (files_.trouble != before) Q_EMIT troubleChanged();
}

void DeltaJournal::Files::append(const SyncEnvelope& envelope)
{
    pending.append(envelope);
    encoded.append(QByteArray());
}

void DeltaJournal::Files::dropFirst(qsizetype n)
{
    pending.remove(0, n);
    encoded.remove(0, std::min(n, encoded.size()));
}

void DeltaJournal::Files::putBefore(QList<SyncEnvelope> front, QList<QByteArray> frontEncoded)
{
    if (frontEncoded.size() != front.size()) frontEncoded = QList<QByteArray>(front.size());
    frontEncoded.append(std::move(encoded));
    encoded = std::move(frontEncoded);
    front.append(std::move(pending));
    pending = std::move(front);
}

void DeltaJournal::enqueue(const SyncEnvelope& envelope)
{
    files_.append(envelope);
    files_.trimToCapacity();
    save();
}

void DeltaJournal::removeFirst(qsizetype count)
{
    const qsizetype n = std::clamp<qsizetype>(count, 0, files_.pending.size());
    files_.dropFirst(n);
    save();
}

void DeltaJournal::save()
{
    // A file not read is read again first (on a worker: the read starts).
    if (!files_.read && (!ending_ || reading_ == Reading::here)) readFiles();
    const Trouble before = files_.trouble;
    // What is enqueued while the files are read on a worker is written
    // apart from them.
    writeQueue(reading_ == Reading::onWorker);
    tell(before);
}

void DeltaJournal::writeQueue(bool laterFile)
{
    const std::shared_ptr<Write> write = files_.prepareWrite(laterFile);
    if (!write) return;
    // A large file is written on the writer, and so is any file while a
    // write is out there (they land in order); at the end all is written here.
    if (!ending_ && (writesOut_ > 0 || write->bytes > writeHereAtMost)) {
        handOff(write);
        return;
    }
    write->perform();
    files_.wrote(*write);
}

void DeltaJournal::handOff(const std::shared_ptr<Write>& write)
{
    // The files hold the queue once the write is done.
    files_.saved = false;
    if (newestWrite_ && newestWrite_->path == write->path) newestWrite_->superseded = true;
    newestWrite_ = write;
    ++writesOut_;
    writer_.start([this, write] {
        if (!write->superseded) write->perform();
        // Taken up on the journal's thread; the journal's end waits for the
        // writer first, and drops what it has not taken up.
        QMetaObject::invokeMethod(this, [this, write] { takeWritten(write); }, Qt::QueuedConnection);
    });
}

void DeltaJournal::takeWritten(const std::shared_ptr<Write>& write)
{
    --writesOut_;
    if (write != newestWrite_) return; // a newer write tells how the files are
    newestWrite_.reset();
    const Trouble before = files_.trouble;
    files_.wrote(*write);
    tell(before);
}

void DeltaJournal::Files::write(bool laterFile)
{
    if (const std::shared_ptr<Write> write = prepareWrite(laterFile)) {
        write->perform();
        wrote(*write);
    }
}

void DeltaJournal::Files::wrote(const Write& write)
{
    saved = write.ok;
    trouble.notSaved = write.ok ? QString() : write.error;
}

void DeltaJournal::Write::perform()
{
    // A file not written whole is not written at all: it keeps the queue it
    // held, and this one stays in memory until a save succeeds. A link at
    // the path stays, even one that leads to no file.
    StagedFile file(linkEnd(path));
    ok = file.begin() && appendJoined(file, entries) && file.commit();
    if (!ok) {
        error = file.errorString();
        if (journal)
            qCCritical(lcSync, "Failed to save delta journal: %s", qUtf8Printable(error));
        else
            qCCritical(lcSync, "Failed to save delta journal: %s; %ld queued deltas wait in memory",
                       qUtf8Printable(error), long(entries.size()));
        return;
    }
    // The file holds what waited beside it now. (An end of the run just
    // before this sends those messages twice, never none.)
    if (!waitingGone.isEmpty() && ::unlink(QFile::encodeName(waitingGone).constData()) == 0)
        qCInfo(lcSync, "The deltas that waited beside the delta journal are in it now");
    if (!laterGone.isEmpty()) ::unlink(QFile::encodeName(laterGone).constData());
}

std::shared_ptr<DeltaJournal::Write> DeltaJournal::Files::prepareWrite(bool laterFile)
{
    // A file not read is never written over: what it holds would be lost.
    // What goes after it waits beside it, so that no end of the run loses it.
    auto write = std::make_shared<Write>();
    if (!read) {
        const bool later = !waitingRead && laterFile && laterRead;
        if (pending.isEmpty() || (!waitingRead && !later)) {
            saved = pending.isEmpty();
            if (!saved)
                qCCritical(lcSync, "Failed to save delta journal: the file could not be read (%s); %ld queued deltas "
                                   "wait in memory",
                           qUtf8Printable(trouble.unread), long(pending.size()));
            trouble.notSaved.clear();
            return nullptr;
        }
        write->path = later ? laterPath : waitingPath;
        write->journal = false;
        write->entries = encodeQueue(&write->bytes);
        // What was enqueued during a read is beside the file now.
        if (!later && laterRead && !pending.isEmpty()) write->laterGone = laterPath;
        return write;
    }
    QString error;
    if (keepAside != KeepAside::no && !putAside(filePath, keepAside, &error)) {
        saved = false;
        trouble.notSaved = QStringLiteral("the file as it was could not be kept aside: %1").arg(error);
        qCCritical(lcSync, "Failed to save delta journal: %s", qUtf8Printable(trouble.notSaved));
        return nullptr;
    }
    keepAside = KeepAside::no;
    write->path = filePath;
    write->entries = encodeQueue(&write->bytes);
    write->waitingGone = waitingPath;
    if (laterRead) write->laterGone = laterPath;
    return write;
}

void DeltaJournal::Files::encodeKnown()
{
    if (encoded.size() != pending.size()) encoded = QList<QByteArray>(pending.size());
    for (qsizetype at = 0; at < pending.size() && !stopped(); ++at)
        if (encoded.at(at).isNull()) encoded[at] = pending.at(at).encode().value_or(QByteArray());
}

QList<QByteArray> DeltaJournal::Files::encodeQueue(qint64* fileBytes)
{
    // Each message encoded once, the first time it is saved: one that cannot
    // be written leaves the queue, and the others are written.
    if (encoded.size() != pending.size()) encoded = QList<QByteArray>(pending.size());
    QString why;
    qsizetype position = 0;
    for (qsizetype at = 0; at < pending.size(); ++position) {
        if (!encoded.at(at).isNull()) {
            ++at;
            continue;
        }
        QString entryError;
        if (std::optional<QByteArray> bytes = pending.at(at).encode(&entryError)) {
            encoded[at] = std::move(*bytes);
            ++at;
            continue;
        }
        qCCritical(lcSync, "Left out queued delta %ld, which cannot be written: %s", long(position),
                   qUtf8Printable(entryError));
        why = entryError;
        pending.removeAt(at);
        encoded.removeAt(at);
    }
    // The file's size by summing: the messages between brackets, commas
    // between them. One larger than a journal can be would never be read
    // again: the largest messages (the first of equals) leave the queue
    // until the others fit.
    qint64 bytes = 2 + std::max<qint64>(0, encoded.size() - 1);
    for (const QByteArray& entry : std::as_const(encoded)) bytes += entry.size();
    if (bytes > largestFile) {
        QList<qsizetype> largestFirst(pending.size());
        std::iota(largestFirst.begin(), largestFirst.end(), 0);
        std::stable_sort(largestFirst.begin(), largestFirst.end(), [this](qsizetype a, qsizetype b) {
            return pending[a].payload.size() > pending[b].payload.size();
        });
        why = QStringLiteral("the messages waiting for the iPhone would take more than %1 bytes").arg(largestFile);
        std::vector<bool> leftOut(size_t(pending.size()), false);
        for (qsizetype i = 0; i < largestFirst.size() && bytes > largestFile; ++i) {
            const qsizetype at = largestFirst[i];
            leftOut[size_t(at)] = true;
            bytes -= encoded[at].size() + (encoded.size() - i > 1 ? 1 : 0);
            qCCritical(lcSync, "Left out queued delta %ld of %lld payload bytes: %s", long(at),
                       static_cast<long long>(pending[at].payload.size()), qUtf8Printable(why));
        }
        qsizetype kept = 0;
        for (qsizetype at = 0; at < pending.size(); ++at) {
            if (leftOut[size_t(at)]) continue;
            if (kept != at) {
                pending[kept] = std::move(pending[at]);
                encoded[kept] = std::move(encoded[at]);
            }
            ++kept;
        }
        pending.resize(kept);
        encoded.resize(kept);
    }
    if (!why.isEmpty()) trouble.leftOut = why;
    *fileBytes = bytes;
    return encoded;
}

void DeltaJournal::load()
{
    if (files_.read || isLoading() || !readFiles()) return;
    // What was enqueued while the file could not be read is saved with what
    // it holds at once.
    if (!files_.saved) save();
}

bool DeltaJournal::readFiles()
{
    if (files_.read) return true;
    if (isLoading()) return false;
    const Trouble before = files_.trouble;
    const bool failedBefore = !before.unread.isEmpty();
    // What was enqueued during an earlier read on a worker is small, and
    // read here, before anything is enqueued after it.
    QString laterError;
    bool read = files_.readBeside(files_.laterPath, "queued while the delta journal was read", &files_.laterRead,
                                  &laterError);
    if (!read) {
        if (laterError != before.unread)
            qCCritical(lcSync, "Failed to load delta journal: %s; it is read again before it is written",
                       qUtf8Printable(laterError));
        files_.trouble.unread = laterError;
    } else if (reading_ == Reading::onWorker && !nothingToRead()) {
        startWorker();
        read = false;
    } else {
        read = files_.readFile();
    }
    tell(before);
    if (!read) {
        if (!readRetry_.isActive() && !isLoading()) readRetry_.start();
        return false;
    }
    readRetry_.stop();
    if (failedBefore) Q_EMIT fileRead();
    return true;
}

bool DeltaJournal::nothingToRead() const
{
    // Nothing at either path (not even a link): what is left to find out is
    // quickly done here.
    const auto none = [](const QString& path) {
        struct stat st;
        return ::lstat(QFile::encodeName(path).constData(), &st) != 0 && errno == ENOENT;
    };
    return none(files_.filePath) && (files_.waitingRead || none(files_.waitingPath));
}

void DeltaJournal::startWorker()
{
    readRetry_.stop();
    // The worker reads what this journal has not read: the file, and the one
    // beside it unless that is in the queue already. It writes the file when
    // what it read goes in it; what is enqueued meanwhile goes after it.
    run_ = std::make_shared<Run>();
    Files& files = run_->files;
    files.filePath = files_.filePath;
    files.waitingPath = files_.waitingPath;
    files.laterPath = files_.laterPath;
    files.waitingRead = files_.waitingRead;
    files.keepAside = files_.keepAside;
    // A failure is logged once for each reason.
    files.trouble.unread = files_.trouble.unread;
    files.stop = &run_->stop;
    worker_ = std::thread([this, run = run_] {
        Files& read = run->files;
        // What it read is encoded here too: the journal's first save only
        // joins it.
        if (read.readFile() && !read.stopped()) read.encodeKnown();
        if (read.read && !read.saved && !read.stopped()) read.write(false);
        // Posted before the journal can have finished joining this thread.
        QMetaObject::invokeMethod(this, &DeltaJournal::finishWorker, Qt::QueuedConnection);
    });
    readingNotice_.start();
}

void DeltaJournal::finishWorker()
{
    if (!worker_.joinable()) return;
    worker_.join();
    readingNotice_.stop();
    Files got = std::move(std::exchange(run_, {})->files);
    const Trouble before = files_.trouble;
    files_.trouble.reading = false;
    files_.trouble.unread = got.trouble.unread;
    for (QString Trouble::*told : { &Trouble::keptAside, &Trouble::leftOut, &Trouble::notSaved })
        if (!(got.trouble.*told).isEmpty()) files_.trouble.*told = got.trouble.*told;
    files_.keepAside = got.keepAside;
    // What was in the queue here before (what waited beside the file, when
    // the worker did not read that) goes after what the worker read.
    const bool waitingHere = files_.waitingRead;
    const qsizetype meanwhile = files_.pending.size();
    files_.waitingRead = got.waitingRead;
    files_.putBefore(std::move(got.pending), std::move(got.encoded));
    if (!got.read) {
        // What could be read of a file beside it that was kept aside is
        // written again beside the file (not read again at once: the retry
        // does that).
        files_.saved = files_.saved && got.saved;
        if (!files_.saved) writeQueue(true);
        tell(before);
        if (!readRetry_.isActive()) readRetry_.start();
        return;
    }
    files_.read = true;
    if (meanwhile > 0) {
        qCInfo(lcSync, "The %ld deltas queued while the delta journal was read go after them", long(meanwhile));
        files_.trimToCapacity();
    }
    // What waited beside the file goes in it now; what was enqueued during
    // the read stays in its own file until the next save.
    files_.saved = waitingHere ? meanwhile == 0 : got.saved && files_.saved;
    tell(before);
    if (!files_.saved) save();
    Q_EMIT fileRead();
}

bool DeltaJournal::Files::readFile()
{
    if (read) return true;
    QByteArray bytes;
    QString error;
    BoundedRead got = readWhole(filePath, &bytes, &error);
    // What waits beside the file is read first of all, even while the file
    // cannot be: more may join it.
    QString waitingError;
    if (!readBeside(waitingPath, "that wait beside the delta journal", &waitingRead, &waitingError)
        && got != BoundedRead::failed) {
        got = BoundedRead::failed;
        error = QStringLiteral("the deltas that wait beside it: %1").arg(waitingError);
    }
    if (stopped()) return false;
    if (got == BoundedRead::failed) {
        if (error != trouble.unread)
            qCCritical(lcSync, "Failed to load delta journal: %s; it is read again before it is written",
                       qUtf8Printable(error));
        trouble.unread = error;
        return false;
    }
    QList<SyncEnvelope> loaded;
    const qsizetype meanwhile = pending.size();
    if (got == BoundedRead::read) {
        bool dropped = false;
        if (std::optional<QList<SyncEnvelope>> entries = decodeEntries(bytes, &dropped)) {
            loaded = std::move(*entries);
            // The file as it was is kept before it is written over.
            if (dropped) keepAside = KeepAside::secondName;
        } else if (stopped()) {
            return false;
        } else {
            // Nothing of it can be sent: it leaves the path now.
            keepAside = KeepAside::renamed;
        }
    } else if (got == BoundedRead::tooLarge) {
        qCCritical(lcSync, "Failed to load delta journal: %s", qUtf8Printable(error));
        keepAside = KeepAside::renamed;
    }
    read = true;
    trouble.unread.clear();
    if (meanwhile > 0)
        qCInfo(lcSync, "The %ld deltas queued while the delta journal could not be read go after them", long(meanwhile));
    putBefore(std::move(loaded));
    // As if they were enqueued now: at most 500 after them (a longer file
    // alone loads whole).
    saved = meanwhile == 0;
    if (!saved) trimToCapacity();
    if (keepAside == KeepAside::renamed) {
        QString why;
        if (putAside(filePath, keepAside, &why))
            keepAside = KeepAside::no;
        else
            qCCritical(lcSync, "The delta journal that could not be read is not written over: %s", qUtf8Printable(why));
    }
    return true;
}

bool DeltaJournal::Files::readBeside(const QString& path, const char* what, bool* done, QString* error)
{
    if (*done) return true;
    QByteArray bytes;
    const BoundedRead got = readWhole(path, &bytes, error);
    if (got == BoundedRead::failed) return false;
    *done = true;
    if (got == BoundedRead::missing) return true;
    bool dropped = false;
    std::optional<QList<SyncEnvelope>> entries;
    if (got == BoundedRead::tooLarge)
        qCCritical(lcSync, "Failed to load the deltas %s: %s", what, qUtf8Printable(*error));
    else
        entries = decodeEntries(bytes, &dropped);
    if (stopped()) return false;
    if (!entries || dropped) {
        // What can be read of it is saved again, beside the journal or in
        // it; the file as it was leaves the path.
        QString why;
        if (!putAside(path, KeepAside::renamed, &why)) {
            *done = false;
            *error = why;
            return false;
        }
    }
    if (entries && !entries->isEmpty()) {
        qCInfo(lcSync, "%ld deltas %s go after what it holds", long(entries->size()), what);
        saved = saved && !dropped;
        putBefore(std::move(*entries));
    }
    return true;
}

std::optional<QList<SyncEnvelope>> DeltaJournal::Files::decodeEntries(const QByteArray& bytes, bool* dropped) const
{
    QString error;
    std::optional<JSONValue> document = SyncJson::parse(bytes, &error);
    if (document && document->type() != JSONValue::Type::Array) error = QStringLiteral("expected an array of envelopes");
    if (!document || document->type() != JSONValue::Type::Array) {
        qCCritical(lcSync, "Failed to load delta journal: %s", qUtf8Printable(error));
        return std::nullopt;
    }
    const JSONValue::Array& entries = document->array();
    QList<SyncEnvelope> loaded;
    loaded.reserve(qsizetype(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        if (stopped()) return std::nullopt;
        QString entryError;
        std::optional<SyncEnvelope> e = SyncEnvelope::fromJson(entries[i], QString(), &entryError);
        // Read whole, as the phone will read it: a payload that does not
        // decode as its type says (a date out of the years it can hold)
        // is never sent.
        if (e && !decodeSyncPayload(e->type, e->payload, &entryError)) {
            entryError = QStringLiteral("payload: %1").arg(entryError);
            e.reset();
        }
        if (!e) {
            qCCritical(lcSync, "Dropped unreadable delta journal entry %ld: %s", long(i), qUtf8Printable(entryError));
            *dropped = true;
            continue;
        }
        loaded.append(std::move(*e));
    }
    qCInfo(lcSync, "Loaded %ld queued deltas from disk", long(loaded.size()));
    return loaded;
}

bool DeltaJournal::Files::putAside(const QString& path, KeepAside how, QString* why)
{
    const QString real = linkEnd(path);
    const KeptAside aside = keepAsideDated(real, path, how == KeepAside::renamed ? renameWithoutReplacing : giveSecondName);
    if (aside.failed()) {
        *why = QStringLiteral("%1 could not be kept as %2: %3").arg(real, aside.tried, qt_error_string(aside.error));
        return false;
    }
    if (aside.kept.isEmpty()) return true; // gone meanwhile: nothing is left to keep
    if (path == filePath)
        qCWarning(lcSync, "The delta journal as it was, which could not be read whole, is kept as %s",
                  qUtf8Printable(aside.kept));
    else if (path == waitingPath)
        qCWarning(lcSync, "The deltas that waited beside the delta journal, which could not be read whole, are kept as %s",
                  qUtf8Printable(aside.kept));
    else
        qCWarning(lcSync, "The deltas queued while the delta journal was read, which could not be read whole, are kept as %s",
                  qUtf8Printable(aside.kept));
    trouble.keptAside = aside.kept;
    return true;
}

} // namespace qm
