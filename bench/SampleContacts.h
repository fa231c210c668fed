// A large store for the search and export benchmarks: events full of
// contacts with realistic texts (names, companies, titles, places, AI texts,
// a note on every other contact), opportunities and follow-up drafts, made
// from fixed word lists so every run builds the same data.
#pragma once

#include "model/Contact.h"
#include "model/ContactNote.h"
#include "model/Event.h"
#include "model/FollowUpDraft.h"
#include "model/Opportunity.h"
#include "model/Schema.h"
#include "platform/store/ModelContainer.h"

#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

using qm::Event;
using qm::Contact;
using qm::ContactNote;
using qm::Opportunity;
using qm::FollowUpDraft;

namespace bench {

// Builds a store file in a temporary directory and fills it with generated records, keeping raw
// pointers to them for the benchmarks. makeSampleStore draws one number per contact and per
// opportunity from a Sequence and hands shifted parts of it to pick, which turns them into words.
// Events come first, since contacts and opportunities point at them, and drafts last, since they
// quote a contact. The word choices repeat from run to run, while ids and timestamps are new each
// time. dir is declared before container so that the container is destroyed first, while its
// directory still exists.
struct SampleStore {
    QTemporaryDir dir;
    std::unique_ptr<qm::ModelContainer> container;
    QList<Event*> events;
    QList<Contact*> contacts;
    QList<FollowUpDraft*> drafts;
    QList<Opportunity*> opportunities;
};

// The remainder turns any n into a valid index: with 12 cities, 14 gives entry 2. The list must
// not be empty, as its size is the divisor. The result refers into the list, so it must not be
// used once the list is gone.
inline const QString& pick(const QStringList& list, quint64 n) { return list[qsizetype(n % quint64(list.size()))]; }

// A small linear congruential generator: the same sequence on every run.
struct Sequence {
    quint64 state = 88172645463325252ULL;
    quint64 next()
    {
        // Unsigned overflow wraps modulo 2^64, and that wrap is the modulus the generator relies
        // on.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The low bits of such a generator repeat after short periods, so 17 of them are dropped;
        // the result stays below 2^47.
        return state >> 17;
    }
};

// eventCount must be at least 1 when there are contacts or opportunities, and contactCount at
// least 1 when there are drafts, because both counts serve as divisors below. With save false the
// records are inserted in the main context but not saved here. A failure to open or to save ends
// the process, so the caller has no null result to handle.
inline std::unique_ptr<SampleStore> makeSampleStore(int eventCount, int contactCount, int draftCount,
                                                    int opportunityCount, bool save = true)
{
    static const QStringList first{ "Anna", "Maria", "John", "Wei", "Fatima", "Lucas", "Sofia", "Noah", "Aiko",
                                    "Omar", "Elena", "David", "Priya", "Mateo", "Chloe", "Ivan", "Zara", "Hugo",
                                    "Ingrid", "Kwame", "Lena", "Pedro", "Yuki", "Sara", "Tomás", "Nadia" };
    static const QStringList last{ "Berg", "Garcia", "Smith", "Chen", "Khan", "Müller", "Rossi", "Dubois", "Tanaka",
                                   "Haddad", "Novak", "Silva", "Patel", "López", "Martin", "Ivanov", "Okafor",
                                   "Larsen", "Schmidt", "Kim", "Nguyen", "Costa", "Moreau", "Sato" };
    static const QStringList companyWords{ "Acme", "Globex", "Initech", "Umbrella", "Stark", "Wayne", "Hooli",
                                           "Vandelay", "Cyberdyne", "Soylent", "Tyrell", "Wonka", "Aperture",
                                           "Massive", "Blue Sun", "Oscorp", "Nakatomi", "Gringotts", "Monarch",
                                           "Pied Piper", "Dunder", "Sterling", "Octan", "Virtucon" };
    // The empty entry leaves some companies with a bare name such as Acme; the contact loop then
    // adds no space either.
    static const QStringList companySuffix{ "Labs", "Systems", "GmbH", "Inc.", "Robotics", "Analytics", "Health",
                                            "Logistics", "Capital", "Energy", "" };
    static const QStringList titles{ "CTO", "Head of Procurement", "VP Sales", "Product Manager", "CEO",
                                     "Director of Operations", "Data Scientist", "Buyer", "Founder",
                                     "Engineering Manager", "Marketing Lead", "Partner" };
    static const QStringList cities{ "Lisbon", "Berlin", "Austin", "Singapore", "Paris", "Toronto", "Madrid",
                                     "Tokyo", "Nairobi", "São Paulo", "Stockholm", "Dubai" };
    // Entries line up with cities by position, so a change to one list needs the same change in
    // the other.
    static const QStringList countries{ "Portugal", "Germany", "United States", "Singapore", "France", "Canada",
                                        "Spain", "Japan", "Kenya", "Brazil", "Sweden", "UAE" };
    static const QStringList industries{ "Robotics", "Fintech", "Healthcare", "Logistics", "Energy", "Retail",
                                         "Cybersecurity", "Manufacturing", "Media", "Education" };
    static const QStringList reasons{
        "Evaluating a fleet rollout next quarter and asked for pricing on the enterprise tier.",
        "Runs the pilot budget for the northern region; met at the booth demo on day two.",
        "Strong interest in the analytics add-on, wants a follow-up call with their data team.",
        "Existing customer of a competitor, contract renewal coming up in the spring.",
        "Introduced by a partner; decision maker for the integration project.",
    };
    static const QStringList summaries{
        "Senior buyer with a clear budget and timeline. Prefers short e-mails and concrete numbers; follow up "
        "with a tailored proposal and two customer references from the same industry.",
        "Technical evaluator who asked detailed questions about security, deployment and support hours. Send the "
        "architecture overview and offer a sandbox account.",
        "Early-stage conversation; interested but without a defined project. Keep warm with the newsletter and "
        "invite to the webinar next month.",
    };
    static const QStringList stages{ "Exploring", "Qualified", "Proposal", "Negotiation", "Closed Won" };

    auto store = std::make_unique<SampleStore>();
    QString error;
    store->container = qm::makeContainer(store->dir.filePath("QuillmereMac.store"), &error);
    if (!store->container) {
        std::fprintf(stderr, "cannot open the store: %s\n", qPrintable(error));
        std::exit(1);
    }
    qm::ModelContext* ctx = store->container->mainContext();
    ctx->setAutosaveInterval(0);
    Sequence seq;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int e = 0; e < eventCount; ++e) {
        // Cities are taken in order and start over after twelve, so Trade Show 13 is in Lisbon
        // again.
        auto* event = new Event(QUuid::createUuid(), QStringLiteral("Trade Show %1").arg(e + 1), std::nullopt,
                                std::nullopt, std::nullopt, pick(cities, quint64(e)), now, now);
        ctx->insert(event);
        store->events.append(event);
    }
    for (int i = 0; i < contactCount; ++i) {
        // A single draw feeds the varied fields of this contact through different shifts and
        // remainders. An extra call to next() in this loop would change every later contact and
        // all opportunities, which continue the same sequence.
        const quint64 r = seq.next();
        const QString firstName = pick(first, r);
        const QString lastName = pick(last, r >> 8);
        QString company = pick(companyWords, r >> 16);
        const QString suffix = pick(companySuffix, r >> 24);
        if (!suffix.isEmpty()) company += QLatin1Char(' ') + suffix;
        // City and country share this number and therefore the same index: 14 gives Austin and
        // United States.
        const quint64 place = r >> 32;
        Contact::Fields f;
        f.id = QUuid::createUuid();
        f.syncID = QUuid::createUuid();
        // Contacts go round the events in turn, so 50,000 contacts over 20 events make 2,500 for
        // each.
        f.event = store->events[i % eventCount];
        f.firstName = firstName;
        f.lastName = lastName;
        f.company = company;
        f.title = pick(titles, r >> 12);
        // The domain uses the same shift of 16 as the company word, and so does the website below,
        // so all three agree. The suffix is left out and spaces are removed: Pied Piper Labs gets
        // piedpiper.com.
        f.email = QStringLiteral("%1.%2@%3.com")
                      .arg(firstName.toLower(), lastName.toLower(), pick(companyWords, r >> 16).toLower().remove(' '));
        // Padded with zeros to four digits, so 42 gives +1 555 0042.
        f.phone = QStringLiteral("+1 555 %1").arg(int(r % 10000), 4, 10, QLatin1Char('0'));
        f.city = pick(cities, place);
        f.country = pick(countries, place);
        f.companyIndustry = pick(industries, r >> 20);
        f.companySummary = pick(summaries, r >> 36);
        f.companyWebsite = pick(companyWords, r >> 16).toLower().remove(' ') + QStringLiteral(".com");
        f.boothNumber = QStringLiteral("B%1").arg(int(r % 400));
        // Gives 0.0 to 99.9 in steps of a tenth: a remainder of 875 becomes 87.5.
        f.overallScore = double(r % 1000) / 10.0;
        // The temporary list lives until the end of this statement, long enough for the picked
        // string to be copied into the field.
        f.tier = pick(QStringList{ "A", "B", "C" }, r >> 40);
        f.whyMeet = pick(reasons, r >> 28);
        f.aiSummary = pick(summaries, r >> 44);
        // About one contact in three is met, and just those get a metAt below.
        f.status = (r >> 5) % 3 == 0 ? Contact::MeetingStatus::met : Contact::MeetingStatus::notMet;
        f.isTarget = (r >> 9) % 4 == 0;
        if (f.status == Contact::MeetingStatus::met) f.metAt = now;
        auto* c = new Contact(f);
        ctx->insert(c);
        store->contacts.append(c);
        if (i % 2 == 0) {
            auto* n = new ContactNote(QUuid::createUuid(), QUuid::createUuid(), c, now, now,
                                      ContactNote::NoteType::text, pick(reasons, r >> 48), std::nullopt,
                                      std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, std::nullopt,
                                      std::nullopt, false, std::nullopt, std::nullopt, std::nullopt,
                                      QStringLiteral("Bench"), QStringLiteral("BENCH-DEVICE"));
            ctx->insert(n);
        }
    }
    for (int i = 0; i < opportunityCount; ++i) {
        const quint64 r = seq.next();
        Event* event = store->events[i % eventCount];
        // Title and company name take their word from the same r, so both speak of one company.
        auto* o = new Opportunity(pick(companyWords, r) + QStringLiteral(" expansion"),
                                  pick(companyWords, r) + QLatin1Char(' ') + pick(companySuffix, r >> 8), event);
        o->setStage(pick(stages, r >> 16));
        // Whole amounts from 0 to 499,999.
        o->setValue(double(r % 500000));
        o->setNextStep(QStringLiteral("Send proposal"));
        ctx->insert(o);
        store->opportunities.append(o);
    }
    for (int i = 0; i < draftCount; ++i) {
        // Steps of 7 spread the drafts over the contacts. With 50,000 contacts, 5,000 drafts reach
        // position 34,993 without using a contact twice, and as 7 and 20 share no factor, they
        // touch all 20 events. A larger draft count wraps round and can give a contact several
        // drafts.
        Contact* c = store->contacts[(i * 7) % store->contacts.size()];
        auto* d = new FollowUpDraft(QStringLiteral("Great meeting you at %1").arg(c->event()->name()),
                                    QStringLiteral("Hi %1,\n\nThanks for stopping by our booth. %2\n\n- Pricing "
                                                   "overview\n- Two references\n\nBest regards")
                                        .arg(c->firstName(), c->whyMeet().value_or(QString())),
                                    FollowUpDraft::Tone::warm, QStringLiteral("en"), std::nullopt, c);
        ctx->insert(d);
        store->drafts.append(d);
    }
    // One save after all the inserts covers events, contacts, notes, opportunities and drafts
    // together.
    if (save && !ctx->save(&error)) {
        std::fprintf(stderr, "cannot save the store: %s\n", qPrintable(error));
        std::exit(1);
    }
    return store;
}

} // namespace bench
