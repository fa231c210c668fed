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

} // namespace

QString DeltaJournal::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

DeltaJournal::DeltaJournal(const QString& folder, QObject* parent) : QObject(parent)
{
    QDir().mkpath(folder);
    filePath_ = QDir(folder).filePath(QString::fromLatin1(fileName));
    waitingPath_ = QDir(folder).filePath(QString::fromLatin1(waitingFileName));
    readRetry_.setInterval(defaultReadRetryMsec);
    connect(&readRetry_, &QTimer::timeout, this, [this] { load(); });
    DeltaJournal::load();
}

DeltaJournal::~DeltaJournal()
{
    // What the file does not hold yet is written once more as the journal
    // ends (the disk may have room by now, the file may read by now).
    if (!saved_) DeltaJournal::save();
}

void DeltaJournal::setReadRetryMsec(int msec)
{
    readRetry_.setInterval(std::max(1, msec));
}

void DeltaJournal::trimToCapacity()
{
    if (pendingEnvelopes_.size() <= capacity) return;
    const qsizetype dropped = pendingEnvelopes_.size() - capacity;
    pendingEnvelopes_.remove(0, dropped);
    qCCritical(lcSync, "Delta journal overflow — dropped %ld oldest entries", long(dropped));
}

void DeltaJournal::enqueue(const SyncEnvelope& envelope)
{
    pendingEnvelopes_.append(envelope);
    trimToCapacity();
    save();
}

void DeltaJournal::removeFirst(qsizetype count)
{
    const qsizetype n = std::clamp<qsizetype>(count, 0, pendingEnvelopes_.size());
    pendingEnvelopes_.remove(0, n);
    save();
}

void DeltaJournal::save()
{
    // A file not read is never written over: what it holds would be lost.
    // What goes after it waits beside it, so that no end of the run loses it.
    if (!readFile()) {
        QString error;
        if (pendingEnvelopes_.isEmpty() || !waitingRead_) {
            saved_ = pendingEnvelopes_.isEmpty();
            error = QStringLiteral("the file could not be read (%1)").arg(trouble_.unread);
        } else {
            saved_ = StagedFile::writeWhole(linkEnd(waitingPath_), encodeQueue(), &error);
        }
        if (!saved_)
            qCCritical(lcSync, "Failed to save delta journal: %s; %ld queued deltas wait in memory",
                       qUtf8Printable(error), long(pendingEnvelopes_.size()));
        Trouble trouble = trouble_;
        trouble.notSaved = saved_ || !waitingRead_ ? QString() : error;
        setTrouble(trouble);
        return;
    }
    QString error;
    if (keepAside_ != KeepAside::no && !keepAside(filePath_, keepAside_, &error)) {
        saved_ = false;
        error = QStringLiteral("the file as it was could not be kept aside: %1").arg(error);
    } else {
        // A file not written whole is not written at all: it keeps the queue
        // it held, and this one stays in memory until a save succeeds. A link
        // at the path stays, even one that leads to no file.
        saved_ = StagedFile::writeWhole(linkEnd(filePath_), encodeQueue(), &error);
        keepAside_ = KeepAside::no;
    }
    if (!saved_) qCCritical(lcSync, "Failed to save delta journal: %s", qUtf8Printable(error));
    // The file holds what waited beside it now. (An end of the run just
    // before this sends those messages twice, never none.)
    if (saved_ && ::unlink(QFile::encodeName(waitingPath_).constData()) == 0)
        qCInfo(lcSync, "The deltas that waited beside the delta journal are in it now");
    Trouble trouble = trouble_;
    trouble.notSaved = saved_ ? QString() : error;
    setTrouble(trouble);
}

QByteArray DeltaJournal::encodeQueue()
{
    // Each message encoded once: one that cannot be written leaves the queue,
    // and the others are written.
    QList<QByteArray> encoded;
    encoded.reserve(pendingEnvelopes_.size());
    QString why;
    qsizetype position = 0;
    for (auto it = pendingEnvelopes_.begin(); it != pendingEnvelopes_.end(); ++position) {
        QString entryError;
        if (std::optional<QByteArray> bytes = it->encode(&entryError)) {
            encoded.append(std::move(*bytes));
            ++it;
            continue;
        }
        qCCritical(lcSync, "Left out queued delta %ld, which cannot be written: %s", long(position),
                   qUtf8Printable(entryError));
        why = entryError;
        it = pendingEnvelopes_.erase(it);
    }
    // The file's size by summing: the messages between brackets, commas
    // between them. One larger than a journal can be would never be read
    // again: the largest messages (the first of equals) leave the queue
    // until the others fit.
    qint64 fileBytes = 2 + std::max<qint64>(0, encoded.size() - 1);
    for (const QByteArray& bytes : encoded) fileBytes += bytes.size();
    if (fileBytes > largestFile) {
        QList<qsizetype> largestFirst(pendingEnvelopes_.size());
        std::iota(largestFirst.begin(), largestFirst.end(), 0);
        std::stable_sort(largestFirst.begin(), largestFirst.end(), [this](qsizetype a, qsizetype b) {
            return pendingEnvelopes_[a].payload.size() > pendingEnvelopes_[b].payload.size();
        });
        why = QStringLiteral("the messages waiting for the iPhone would take more than %1 bytes").arg(largestFile);
        std::vector<bool> leftOut(size_t(pendingEnvelopes_.size()), false);
        for (qsizetype i = 0; i < largestFirst.size() && fileBytes > largestFile; ++i) {
            const qsizetype at = largestFirst[i];
            leftOut[size_t(at)] = true;
            fileBytes -= encoded[at].size() + (encoded.size() - i > 1 ? 1 : 0);
            qCCritical(lcSync, "Left out queued delta %ld of %lld payload bytes: %s", long(at),
                       static_cast<long long>(pendingEnvelopes_[at].payload.size()), qUtf8Printable(why));
        }
        qsizetype kept = 0;
        for (qsizetype at = 0; at < pendingEnvelopes_.size(); ++at) {
            if (leftOut[size_t(at)]) continue;
            if (kept != at) {
                pendingEnvelopes_[kept] = std::move(pendingEnvelopes_[at]);
                encoded[kept] = std::move(encoded[at]);
            }
            ++kept;
        }
        pendingEnvelopes_.resize(kept);
        encoded.resize(kept);
    }
    if (!why.isEmpty()) {
        Trouble trouble = trouble_;
        trouble.leftOut = why;
        setTrouble(trouble);
    }
    QByteArray file;
    file.reserve(qsizetype(fileBytes));
    file.append('[');
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        if (i > 0) file.append(',');
        file.append(encoded[i]);
    }
    file.append(']');
    return file;
}

void DeltaJournal::load()
{
    if (read_ || !readFile()) return;
    // What was enqueued while the file could not be read is saved with what
    // it holds at once.
    if (!saved_) save();
}

bool DeltaJournal::readFile()
{
    if (read_) return true;
    const bool failedBefore = !trouble_.unread.isEmpty();
    QByteArray bytes;
    QString error;
    BoundedRead got = readWhole(filePath_, &bytes, &error);
    // What waits beside the file is read first of all, even while the file
    // cannot be: more may join it.
    QString waitingError;
    if (!readWaitingFile(&waitingError) && got != BoundedRead::failed) {
        got = BoundedRead::failed;
        error = waitingError;
    }
    Trouble trouble = trouble_;
    if (got == BoundedRead::failed) {
        if (error != trouble_.unread)
            qCCritical(lcSync, "Failed to load delta journal: %s; it is read again before it is written",
                       qUtf8Printable(error));
        trouble.unread = error;
        setTrouble(trouble);
        if (!readRetry_.isActive()) readRetry_.start();
        return false;
    }
    readRetry_.stop();
    read_ = true;
    trouble.unread.clear();
    QList<SyncEnvelope> loaded;
    const qsizetype meanwhile = pendingEnvelopes_.size();
    if (got == BoundedRead::read) {
        bool dropped = false;
        if (std::optional<QList<SyncEnvelope>> entries = decodeEntries(bytes, &dropped)) {
            loaded = std::move(*entries);
            // The file as it was is kept before it is written over.
            if (dropped) keepAside_ = KeepAside::secondName;
        } else {
            // Nothing of it can be sent: it leaves the path now.
            keepAside_ = KeepAside::renamed;
        }
    } else if (got == BoundedRead::tooLarge) {
        qCCritical(lcSync, "Failed to load delta journal: %s", qUtf8Printable(error));
        keepAside_ = KeepAside::renamed;
    }
    setTrouble(trouble);
    if (meanwhile > 0)
        qCInfo(lcSync, "The %ld deltas queued while the delta journal could not be read go after them", long(meanwhile));
    loaded.append(pendingEnvelopes_);
    pendingEnvelopes_ = std::move(loaded);
    // As if they were enqueued now: at most 500 after them (a longer file
    // alone loads whole).
    saved_ = meanwhile == 0;
    if (!saved_) trimToCapacity();
    if (keepAside_ == KeepAside::renamed) {
        QString why;
        if (keepAside(filePath_, keepAside_, &why))
            keepAside_ = KeepAside::no;
        else
            qCCritical(lcSync, "The delta journal that could not be read is not written over: %s", qUtf8Printable(why));
    }
    if (failedBefore) Q_EMIT fileRead();
    return true;
}

bool DeltaJournal::readWaitingFile(QString* error)
{
    if (waitingRead_) return true;
    QByteArray bytes;
    const BoundedRead got = readWhole(waitingPath_, &bytes, error);
    if (got == BoundedRead::failed) {
        *error = QStringLiteral("the deltas that wait beside it: %1").arg(*error);
        return false;
    }
    waitingRead_ = true;
    if (got == BoundedRead::missing) return true;
    bool dropped = false;
    std::optional<QList<SyncEnvelope>> waiting;
    if (got == BoundedRead::tooLarge)
        qCCritical(lcSync, "Failed to load the deltas that wait beside the delta journal: %s", qUtf8Printable(*error));
    else
        waiting = decodeEntries(bytes, &dropped);
    if (!waiting || dropped) {
        // What can be read of it is saved again, beside the journal or in
        // it; the file as it was leaves the path.
        QString why;
        if (!keepAside(waitingPath_, KeepAside::renamed, &why)) {
            waitingRead_ = false;
            *error = QStringLiteral("the deltas that wait beside it: %1").arg(why);
            return false;
        }
    }
    if (waiting && !waiting->isEmpty()) {
        qCInfo(lcSync, "%ld deltas that waited beside the delta journal go after what it holds", long(waiting->size()));
        saved_ = saved_ && !dropped;
        waiting->append(pendingEnvelopes_);
        pendingEnvelopes_ = std::move(*waiting);
    }
    return true;
}

std::optional<QList<SyncEnvelope>> DeltaJournal::decodeEntries(const QByteArray& bytes, bool* dropped)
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

bool DeltaJournal::keepAside(const QString& path, KeepAside how, QString* why)
{
    const QString real = linkEnd(path);
    const KeptAside aside = keepAsideDated(real, path, how == KeepAside::renamed ? renameWithoutReplacing : giveSecondName);
    if (aside.failed()) {
        *why = QStringLiteral("%1 could not be kept as %2: %3").arg(real, aside.tried, qt_error_string(aside.error));
        return false;
    }
    if (aside.kept.isEmpty()) return true; // gone meanwhile: nothing is left to keep
    if (path == filePath_)
        qCWarning(lcSync, "The delta journal as it was, which could not be read whole, is kept as %s",
                  qUtf8Printable(aside.kept));
    else
        qCWarning(lcSync, "The deltas that waited beside the delta journal, which could not be read whole, are kept as %s",
                  qUtf8Printable(aside.kept));
    Trouble trouble = trouble_;
    trouble.keptAside = aside.kept;
    setTrouble(trouble);
    return true;
}

void DeltaJournal::setTrouble(const Trouble& trouble)
{
    if (trouble_ == trouble) return;
    trouble_ = trouble;
    Q_EMIT troubleChanged();
}

} // namespace qm
