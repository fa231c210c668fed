// Store files for the tests of a store that cannot be read: a real store of
// some hundred contacts, the same file with a stretch in its middle
// overwritten, and the bytes of a file to compare before and after.
#pragma once

#include "model/Contact.h"
#include "model/Event.h"
#include "model/Schema.h"

#include <QCryptographicHash>
#include <QFile>
#include <QString>
#include <QUuid>

namespace qm::test {

// A closed store at path with contactCount contacts in one event, every
// change checkpointed into the file.
inline QString writeStoreWithContacts(const QString& path, int contactCount)
{
    QString error;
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
