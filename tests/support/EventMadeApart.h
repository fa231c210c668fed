// An event with n contacts made apart from any store, as an import makes one
// before its rows are written apart (BackgroundInsert).
#pragma once

#include "model/Contact.h"
#include "model/Event.h"

#include <QDateTime>
#include <QUuid>

namespace qm::test {

inline Event* eventMadeApart(int n)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto* e = new Event(QUuid::createUuid(), QStringLiteral("Imported"), std::nullopt, std::nullopt, std::nullopt,
                        QStringLiteral("Hall 1"), now, now);
    for (int i = 0; i < n; ++i) {
        Contact::Fields f;
        f.id = QUuid::createUuid();
        f.syncID = QUuid::createUuid();
        f.firstName = QStringLiteral("P%1").arg(i);
        f.lastName = QStringLiteral("Q");
        f.company = QStringLiteral("Acme");
        f.event = e;
        new Contact(f);
    }
    return e;
}

} // namespace qm::test
