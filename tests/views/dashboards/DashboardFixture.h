// A store file with three events for the dashboard tests: "Alpha" (the
// latest start; six contacts of every kind, opportunities in two currencies,
// drafts and three saved reports), "Beta" (no contacts, opportunities or
// reports) and "Gamma" (archived, with a met contact, a draft and a large
// opportunity that must count nowhere). The default locale is US English
// while the fixture lives.
#pragma once

#include "model/Contact.h"
#include "model/Event.h"
#include "model/FollowUpDraft.h"
#include "model/Opportunity.h"
#include "model/SavedReport.h"
#include "model/Schema.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/ModelContext.h"

#include <QDir>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimeZone>
#include <functional>
#include <gtest/gtest.h>

using qm::Event;
using qm::Contact;
using qm::Opportunity;
using qm::SavedReport;
using qm::FollowUpDraft;

namespace qmtest {

// Keeps the order of the list, so comparing names checks sorting as well as membership. The
// pointers must not be null.
inline QStringList firstNames(const QList<Contact*>& contacts)
{
    QStringList out;
    for (const Contact* c : contacts) out << c->firstName();
    return out;
}

// Constructing it builds the whole data set and saves it. The raw pointers are objects inserted
// into ctx, kept so that tests can name them; the struct doesn't delete them itself.
struct DashboardStore {
    // Declared before container, so it is destroyed after it: the store is released before its
    // directory is removed.
    QTemporaryDir dir;
    std::unique_ptr<qm::ModelContainer> container;
    qm::ModelContext* ctx = nullptr;
    QLocale savedLocale;

    Event* alpha = nullptr;
    Event* beta = nullptr;
    Event* gamma = nullptr;
    Contact *ana = nullptr, *ben = nullptr, *cy = nullptr, *dee = nullptr, *eve = nullptr, *fay = nullptr;
    Contact* gus = nullptr;
    Opportunity *pilot = nullptr, *rollout = nullptr, *idea = nullptr;
    SavedReport *summary = nullptr, *second = nullptr, *older = nullptr;

    // A fixed year and UTC keep the dates independent of the clock and time zone of the machine.
    // The hour is 9 unless given, so at(3, 8) is 8 March, 09:00.
    static QDateTime at(int m, int d, int h = 9)
    {
        return QDateTime(QDate(2026, m, d), QTime(h, 0), QTimeZone::utc());
    }
    QString storePath() const { return QDir(dir.path()).filePath(QStringLiteral("QuillmereMac.store")); }

    Event* addEvent(const QString& name, std::optional<QDateTime> start, std::optional<QDateTime> end,
                    std::optional<QString> location, bool archived = false)
    {
        auto* e = new Event(QUuid::createUuid(), name, start, start, end, location, at(1, 1), at(1, 1));
        e->setIsArchived(archived);
        ctx->insert(e);
        return e;
    }

    Contact* addContact(Event* e, const QString& first, const QString& last,
                        const std::function<void(Contact::Fields&)>& tweak = {})
    {
        Contact::Fields f;
        f.id = QUuid::createUuid();
        f.event = e;
        f.syncID = QUuid::createUuid();
        f.firstName = first;
        f.lastName = last;
        f.company = last + QStringLiteral(" GmbH");
        f.email = first.toLower() + QStringLiteral("@example.com");
        f.tier = QStringLiteral("C");
        // Runs after the defaults, so a tweak can replace or clear each of them, and before the
        // Contact is built from the fields.
        if (tweak) tweak(f);
        auto* c = new Contact(f);
        ctx->insert(c);
        return c;
    }

    Opportunity* addOpportunity(Event* e, const QString& title, std::optional<double> value, const QString& currency,
                                const QString& nextStep = QString())
    {
        auto* o = new Opportunity(title, title + QStringLiteral(" Co"), e);
        // An empty optional is passed on as it is, which keeps "no value" apart from a value of 0.
        o->setValue(value);
        o->setCurrency(currency);
        o->setNextStep(nextStep);
        ctx->insert(o);
        return o;
    }

    FollowUpDraft* addDraft(Contact* c, const QString& status)
    {
        auto* d = new FollowUpDraft(QStringLiteral("Hello"), QStringLiteral("Hi"), FollowUpDraft::Tone::warm,
                                    QStringLiteral("en"), std::nullopt, c);
        d->setStatus(status);
        ctx->insert(d);
        return d;
    }

    SavedReport* addReport(Event* e, const QString& type, const QString& content, const QDateTime& when)
    {
        auto* r = new SavedReport(type, content, QStringLiteral("claude"), e, QStringLiteral("detailed"));
        // Sets the time explicitly, so the order of reports by date doesn't depend on when the
        // test runs.
        r->setGeneratedAt(when);
        ctx->insert(r);
        return r;
    }

    // The order matters: the container gives the context, events must exist before their contacts
    // and opportunities, contacts before their drafts, and the save comes last.
    DashboardStore()
    {
        // A default-constructed QLocale copies the current default, so it has to be taken before
        // the next line replaces that default.
        savedLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QString error;
        container = qm::makeContainer(storePath(), &error);
        EXPECT_TRUE(container) << qPrintable(error);
        ctx = container->mainContext();

        alpha = addEvent(QStringLiteral("Alpha Expo"), at(3, 10), at(3, 12), QStringLiteral("Porto"));
        beta = addEvent(QStringLiteral("Beta Days"), at(2, 1), std::nullopt, std::nullopt);
        // Gamma starts on 1 April, after Alpha, so a list that forgot to leave out archived events
        // would put it first.
        gamma = addEvent(QStringLiteral("Gamma Fair"), at(4, 1), at(4, 2), QStringLiteral("Oslo"), true);

        const QString resolvedConflict = QStringLiteral(
            R"([{"field":"title","existingValue":"CTO","newValue":"CEO","source":"pdl","resolution":"user_resolved"}])");
        // The score has a fraction, so rounding (91) and cutting off (90) give different results.
        ana = addContact(alpha, QStringLiteral("Ana"), QStringLiteral("Reis"), [](Contact::Fields& f) {
            f.status = Contact::MeetingStatus::met;
            f.tier = QStringLiteral("A");
            f.enrichmentStatus = QStringLiteral("complete");
            f.overallScore = 90.7;
            f.metAt = at(3, 10, 10);
            f.ownedBy = QStringLiteral("Joe");
            f.interactionRating = 5;
        });
        // Ben has a lower-case tier and an empty address. Joe appears only in alsoMetBy, and no
        // status is set, so the default of Fields stays.
        ben = addContact(alpha, QStringLiteral("Ben"), QStringLiteral("Ott"), [](Contact::Fields& f) {
            f.alsoMetBy = { QStringLiteral("Joe") };
            f.tier = QStringLiteral("a");
            f.email = QString();
            f.lastSyncedAt = at(3, 11, 12);
        });
        // The tier has a trailing space and the address is a single blank, so both depend on
        // trimming. Cy's sync on 12 March is later than Ben's on 11 March, and the meeting date
        // lies two days before Alpha starts.
        cy = addContact(alpha, QStringLiteral("Cy"), QStringLiteral("Dunn"), [](Contact::Fields& f) {
            f.status = Contact::MeetingStatus::declined;
            f.tier = QStringLiteral("A ");
            f.email = QStringLiteral(" ");
            f.enrichmentStatus = QStringLiteral("partial");
            f.isTarget = true;
            f.metAt = at(3, 8);
            f.lastSyncedAt = at(3, 12);
            f.ownedBy = QStringLiteral("Kim");
        });
        // The owner is an empty string here, whereas Ben's is never set. Ratings of 3 here and 5
        // for Ana average 4.
        dee = addContact(alpha, QStringLiteral("Dee"), QStringLiteral("Fox"), [](Contact::Fields& f) {
            f.status = Contact::MeetingStatus::met;
            f.tier = QStringLiteral("B");
            f.enrichmentStatus = QStringLiteral("complete");
            f.metAt = at(3, 9);
            f.ownedBy = QString();
            f.interactionRating = 3;
        });
        // The address is unset, a third kind of missing next to Ben's empty and Cy's blank one.
        // With Ana's 90.7, the score of 40 gives a mean of 65.35.
        eve = addContact(alpha, QStringLiteral("Eve"), QStringLiteral("Gil"), [](Contact::Fields& f) {
            f.status = Contact::MeetingStatus::noShow;
            f.tier = QStringLiteral("A");
            f.email = std::nullopt;
            f.overallScore = 40;
            f.enrichmentStatus = QStringLiteral("failed");
            f.ownedBy = QStringLiteral("Kim");
        });
        // Clears the default tier C, so Fay has no tier at all.
        fay = addContact(alpha, QStringLiteral("Fay"), QStringLiteral("Hu"), [](Contact::Fields& f) {
            f.status = Contact::MeetingStatus::met;
            f.tier = std::nullopt;
            f.metAt = at(3, 11, 8);
        });
        // Fay's only conflict is already marked as resolved by the user, while Eve's text on the
        // next line can't be parsed as JSON.
        fay->setEnrichmentConflicts(resolvedConflict);
        eve->setEnrichmentConflicts(QStringLiteral("not json"));
        gus = addContact(gamma, QStringLiteral("Gus"), QStringLiteral("Ide"), [](Contact::Fields& f) {
            f.status = Contact::MeetingStatus::met;
            f.metAt = at(4, 1);
        });

        pilot = addOpportunity(alpha, QStringLiteral("Pilot"), 1000, QStringLiteral("USD"), QStringLiteral("Call"));
        // The next step is only white space: not empty as a string, but empty once trimmed.
        rollout = addOpportunity(alpha, QStringLiteral("Rollout"), 2000, QStringLiteral("EUR"),
                                 QStringLiteral("  \n"));
        // Idea has a currency but no amount. Huge, below, is also in GBP, so if it leaked into
        // Alpha's figures a GBP sum of 50000 would show up.
        idea = addOpportunity(alpha, QStringLiteral("Idea"), std::nullopt, QStringLiteral("GBP"));
        addOpportunity(gamma, QStringLiteral("Huge"), 50000, QStringLiteral("GBP"));

        // Ana has two drafts whose status differs only in case. In Alpha an exact match on
        // "approved" finds three drafts, and one that ignores case finds four; Gus's draft would
        // add one to either count.
        addDraft(ana, QStringLiteral("approved"));
        addDraft(ana, QStringLiteral("Approved"));
        addDraft(dee, QStringLiteral("approved"));
        addDraft(ben, QStringLiteral("sent"));
        addDraft(fay, QStringLiteral("approved"));
        addDraft(gus, QStringLiteral("approved"));

        summary = addReport(alpha, QStringLiteral("Event Summary"),
                            QStringLiteral("# Alpha\n\n## Executive Summary\n\nStrong turnout.\n"), at(3, 12, 14));
        // The list holds one name twice and the odd entry "nope", so a reader meets both a
        // duplicate and a stray name.
        summary->setSelectedSections(QStringLiteral(R"(["executiveSummary","keyThemes","nope","keyThemes"])"));
        // Has the same time as the summary, so sorting by date alone leaves the two tied. The
        // oldest report is inserted last, which keeps insertion order from passing for date order.
        second = addReport(alpha, QStringLiteral("Second"), QStringLiteral("Other"), at(3, 12, 14));
        older = addReport(alpha, QStringLiteral("Older"), QStringLiteral("Old"), at(3, 1));

        QString saveError;
        // ASSERT macros can't be used in a constructor, so a failed save is recorded with its
        // message and the test goes on.
        EXPECT_TRUE(ctx->save(&saveError)) << qPrintable(saveError);
    }
    ~DashboardStore() { QLocale::setDefault(savedLocale); }

    // Has no predicate, so Gus's draft from the archived event is included, and sets no sort
    // order.
    QList<FollowUpDraft*> allDrafts() const { return ctx->fetch(qm::FetchDescriptor<FollowUpDraft>{}); }
    // The active events, latest start first, as the portfolio lists them.
    QList<Event*> activeEvents() const
    {
        qm::FetchDescriptor<Event> d;
        d.predicate = [](const Event* e) { return !e->isArchived(); };
        // Reverse puts later dates first: Alpha (10 March), then Beta (1 February).
        d.sortBy.push_back(qm::SortDescriptor<Event>::by(&Event::startDate, qm::SortOrder::Reverse));
        return ctx->fetch(d);
    }
};

} // namespace qmtest
