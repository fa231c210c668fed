// Records for the tests of the search panel, added to the window fixture's
// store before the window opens. A result set is found by its own word and
// by nothing else: so many contacts, companies, opportunities, drafts or
// events (or a mix of all five), with short names or with names long enough
// to take two or three lines at a result row's width. The harbour records
// are the small store of three events (about twenty contacts) on which a
// word shared by a few contact titles, company names and opportunities
// fills the panel to its maximum height.
#pragma once

#include "views/WindowFixture.h"

#include <algorithm>

namespace qmtest {

enum class Found { contacts, companies, opportunities, drafts, events, everything };

struct ResultSet {
    const char* word; // found in these records only
    Found kind;
    int count;
    bool longNames;
};

inline QString setName(const ResultSet& set, const QString& what, int i)
{
    const QString word = QString::fromLatin1(set.word);
    const QString stem = QString(word.at(0).toUpper()) + word.mid(1);
    if (!set.longNames) return QStringLiteral("%1 %2 %3").arg(stem, what).arg(i);
    return QStringLiteral("%1 %2 of the Northern Coastal Provinces and the Greater Metropolitan Harbour "
                          "Authority, Regional Office number %3")
        .arg(stem, what)
        .arg(i);
}

inline void addResultSet(StoreFixture& store, const ResultSet& set)
{
    Event* events[] = { store.summit, store.ces, store.meetup };
    const QString word = QString::fromLatin1(set.word);
    int contacts = 0, companies = 0, opportunities = 0, drafts = 0, eventCount = 0;
    switch (set.kind) {
    case Found::contacts: contacts = set.count; break;
    case Found::companies: companies = set.count; break;
    case Found::opportunities: opportunities = set.count; break;
    case Found::drafts: drafts = set.count; break;
    case Found::events: eventCount = set.count; break;
    case Found::everything:
        companies = opportunities = drafts = set.count / 5;
        eventCount = std::min(set.count / 5, 5);
        contacts = set.count - companies - opportunities - drafts - eventCount;
        break;
    }
    for (int i = 0; i < contacts; ++i) {
        // Every other contact has no second line.
        Contact* c = store.addContact(events[i % 3], setName(set, QStringLiteral("Person"), i), QStringLiteral("Lee"),
                                      i % 2 ? QString() : QStringLiteral("Firm %1").arg(i));
        if (i % 2) c->setEmail(std::nullopt);
    }
    for (int i = 0; i < companies; ++i) {
        // Found by the company's web address, which no contact field holds.
        Contact* c = store.addContact(events[i % 3], QStringLiteral("Member"), QString::number(i),
                                      setName(set, QStringLiteral("Holdings"), i));
        c->setCompanyWebsite(QStringLiteral("https://%1%2.example").arg(word).arg(i));
    }
    for (int i = 0; i < opportunities; ++i)
        store.context()->insert(
            new Opportunity(setName(set, QStringLiteral("deal"), i), QStringLiteral("Other"), events[i % 3]));
    for (int i = 0; i < drafts; ++i)
        store.context()->insert(new FollowUpDraft(setName(set, QStringLiteral("follow-up"), i), QStringLiteral("Hello"),
                                                  FollowUpDraft::Tone::warm, QStringLiteral("en"), std::nullopt,
                                                  store.bob));
    for (int i = 0; i < eventCount; ++i)
        store.addEvent(setName(set, QStringLiteral("Forum"), i), StoreFixture::day(2026, 6, 1 + i % 28));
    QString error;
    EXPECT_TRUE(store.context()->save(&error)) << qPrintable(error);
}

// About twenty contacts over the three active events; two of them have
// "harbor" in their title and their company, as do five opportunities. The
// panel's content then ends where the list's scroll bar comes and goes.
inline void addHarbourRecords(StoreFixture& store)
{
    Event* events[] = { store.summit, store.ces, store.meetup };
    const char* firstNames[] = { "Maya", "Liam", "Noor", "Ivan", "Sofia", "Omar", "Greta", "Tomas",
                                 "Aiko", "Pedro", "Lena", "Raj", "Elif", "Jonas", "Chloe", "Marek" };
    for (int i = 0; i < 16; ++i) {
        const bool harbour = i < 2;
        Contact* c = store.addContact(events[i % 3], QString::fromLatin1(firstNames[i]), QStringLiteral("Berg"),
                                      harbour ? QStringLiteral("Harbor Freight %1").arg(i) : QStringLiteral("Northwind %1").arg(i));
        c->setTitle(harbour ? QStringLiteral("Harbor Operations Lead") : QStringLiteral("Account Manager"));
    }
    const char* deals[] = { "Harbor terminal upgrade", "Harbor cranes", "Harbor dredging", "Harbor fleet refit",
                            "Harbor pilots" };
    for (int i = 0; i < 5; ++i)
        store.context()->insert(new Opportunity(QString::fromLatin1(deals[i]), QStringLiteral("Acme"), events[i % 3]));
    QString error;
    EXPECT_TRUE(store.context()->save(&error)) << qPrintable(error);
}

} // namespace qmtest
