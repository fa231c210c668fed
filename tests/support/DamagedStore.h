// Store files for the tests of a store that cannot be read: a real store of
// some hundred contacts (in a file made with settings of the test's, when
// asked), the same file with a stretch in its middle overwritten, and the
// bytes of a file to compare before and after.
#pragma once

#include "model/Contact.h"
#include "model/Event.h"
#include "model/Schema.h"
#include "platform/store/StoreFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QString>
#include <QUuid>
#include <sqlite3.h>

namespace qm::test {

// A closed store at path with contactCount contacts in one event, every
// change checkpointed into the file. fileSettings, when given, are the
// pragmas the new file is made with before the store opens it (a page size,
// pointer maps): small pages make the contacts' tree deeper with few
// contacts.
inline QString writeStoreWithContacts(const QString& path, int contactCount, const QByteArray& fileSettings = {})
{
    QString error;
    if (!fileSettings.isEmpty()) {
        // The store takes the file as it finds it: a database that holds
        // this format's marker.
        sqlite3* db = nullptr;
        const QByteArray made = fileSettings
            + "; CREATE TABLE Z_METADATA (key TEXT PRIMARY KEY, value TEXT); INSERT INTO Z_METADATA VALUES ('format', '"
            + StoreFile::formatVersion + "')";
        const bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK
            && sqlite3_exec(db, made.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        if (!ok) return QStringLiteral("could not make %1 with %2").arg(path, QString::fromUtf8(fileSettings));
    }
    std::unique_ptr<ModelContainer> container = makeContainer(path, &error);
    if (!container) return error;
    ModelContext* context = container->mainContext();
    context->setAutosaveInterval(0);
    auto* event = new Event(QUuid::createUuid(), QStringLiteral("Trade Show"), std::nullopt, std::nullopt, std::nullopt,
                            QStringLiteral("Lisbon"), QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc());
    context->insert(event);
    for (int i = 0; i < contactCount; ++i) {
        Contact::Fields f;
        f.id = QUuid::createUuid();
        f.syncID = QUuid::createUuid();
        f.event = event;
        f.firstName = QStringLiteral("Person %1").arg(i);
        f.lastName = QStringLiteral("Example");
        f.company = QStringLiteral("Company %1").arg(i % 40);
        f.email = QStringLiteral("person%1@example.com").arg(i);
        f.aiSummary = QStringLiteral("Met at the booth on day two; wants pricing for the enterprise tier. ").repeated(6);
        context->insert(new Contact(f));
    }
    if (!context->save(&error)) return error;
    return QString();
}

// Overwrites length bytes in the middle of the file with a pattern that is
// no valid page.
inline bool overwriteMiddle(const QString& path, qint64 length)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) return false;
    const qint64 start = std::max<qint64>(0, file.size() / 2 - length / 2);
    file.seek(start);
    return file.write(QByteArray(int(length), '\xA5')) == length;
}

inline QByteArray fileHash(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

} // namespace qm::test
