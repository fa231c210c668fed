#include "peer/DeltaJournal.h"

#include "platform/LogCategories.h"
#include "platform/StagedFile.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace qm {

QString DeltaJournal::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

DeltaJournal::DeltaJournal(const QString& folder)
{
    QDir().mkpath(folder);
    filePath_ = QDir(folder).filePath(QString::fromLatin1(fileName));
    DeltaJournal::load();
}

DeltaJournal::~DeltaJournal()
{
    // What the file does not hold yet is written once more as the journal
    // ends (the disk may have room by now).
    if (!saved_) DeltaJournal::save();
}

void DeltaJournal::enqueue(const SyncEnvelope& envelope)
{
    pendingEnvelopes_.append(envelope);
    if (pendingEnvelopes_.size() > capacity) {
        const qsizetype dropped = pendingEnvelopes_.size() - capacity;
        pendingEnvelopes_.remove(0, dropped);
        qCCritical(lcSync, "Delta journal overflow — dropped %ld oldest entries", long(dropped));
    }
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
    QString error;
    const std::optional<QByteArray> bytes = SyncEnvelope::encodeList(pendingEnvelopes_, &error);
    // A file not written whole is not written at all: it keeps the queue it
    // held, and this one stays in memory until a save succeeds.
    saved_ = bytes && StagedFile::writeWhole(filePath_, *bytes, &error);
    if (!saved_) qCCritical(lcSync, "Failed to save delta journal: %s", qUtf8Printable(error));
}

void DeltaJournal::load()
{
    QFile file(filePath_);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        qCCritical(lcSync, "Failed to load delta journal: %s", qUtf8Printable(file.errorString()));
        pendingEnvelopes_.clear();
        return;
    }
    const QByteArray bytes = file.readAll();
    QString error;
    std::optional<JSONValue> document = SyncJson::parse(bytes, &error);
    if (document && document->type() != JSONValue::Type::Array)
        error = QStringLiteral("expected an array of envelopes");
    if (!document || document->type() != JSONValue::Type::Array) {
        qCCritical(lcSync, "Failed to load delta journal: %s", qUtf8Printable(error));
        pendingEnvelopes_.clear();
        return;
    }
    QList<SyncEnvelope> loaded;
    const JSONValue::Array& entries = document->array();
    loaded.reserve(qsizetype(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        QString entryError;
        std::optional<SyncEnvelope> e = SyncEnvelope::fromJson(entries[i], QString(), &entryError);
        if (!e) {
            qCCritical(lcSync, "Dropped unreadable delta journal entry %ld: %s", long(i), qUtf8Printable(entryError));
            continue;
        }
        loaded.append(std::move(*e));
    }
    pendingEnvelopes_ = std::move(loaded);
    qCInfo(lcSync, "Loaded %ld queued deltas from disk", long(pendingEnvelopes_.size()));
}

} // namespace qm
