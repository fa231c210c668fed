// AI follow-up drafts: the AI proxy is a real HTTPS server on loopback with a
// throwaway certificate; the relay goes through the phone over the loopback
// peer link; drafts land in a real store file.
#include "model/ContactNote.h"
#include "model/FollowUpDraft.h"
#include "model/Opportunity.h"
#include "peer/DeltaJournal.h"
#include "platform/UuidText.h"
#include "platform/store/BackgroundInsert.h"
#include "platform/store/StoreFile.h"
#include "support/EventMadeApart.h"
#include "support/TestHttpsServer.h"
#include "sync/FollowUpPrompt.h"
#include "platform/AppSettings.h"
#include "sync/SyncServiceHarness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace qm::test {
namespace {

using Tone = FollowUpDraft::Tone;

// The text is copied into the reply, so the caller may pass the buffer of a temporary, as the
// batch test does.
qmtest::HttpResponse ok(const char* json) { return { 200, QByteArray(json) }; }

// The fixture joins the three ends of draft generation: the service, a local HTTPS server in the
// role of the proxy, and the phone for the relay. Tests set server.handler to choose the proxy's
// answer and then follow the draft through the service's state, the log and the context.
class SyncServiceDraftTest : public SyncServiceTestBase {
protected:
    void SetUp() override
    {
        SyncServiceTestBase::SetUp();
        // The service's requests are expected to carry this token as their bearer credential; the
        // first test compares the header with it.
        saveKeychainString(QStringLiteral("proxy-token"), QLatin1String(MacProxyService::credentialAccount));
        ASSERT_TRUE(server.start());
        proxy.setBaseUrlOverride(server.baseUrl());
        // The server's certificate is made for the test and no system authority vouches for it, so
        // the TLS handshake would fail unless it is trusted here.
        proxy.setTrustedCertificates({ server.certificate() });
        proxy.setTimeoutMsec(5000);
        service->setProxyService(&proxy);
        event = addEvent(QStringLiteral("Berlin Expo"));
        ann = addContact(event, "Ann", "Lee", "Acme");
        // The note is what makes Ann eligible in the tests that ask which contacts need a draft:
        // her company, Acme, is not the name of an opportunity there.
        addNote(ann, "Wants a fleet pilot");
        save();
        // The ids are kept apart from the pointers because a restart replaces the objects. After
        // it, both pointers are looked up again by these ids.
        eventID = event->id();
        annID = ann->id();
    }
    void makeServiceAgain()
    {
        // The order matters: the new service has to be given the proxy again, and event and ann
        // can be fetched only from the context that exists after the restart. Other contact
        // pointers that a test holds are not renewed.
        restart();
        service->setProxyService(&proxy);
        event = findEvent(eventID);
        ann = findContact(annID);
    }

    void addNote(Contact* c, const QString& text)
    {
        // Only inserts the note. The caller saves, so that several objects can be stored together.
        ctx->insert(new ContactNote(QUuid::createUuid(), QUuid::createUuid(), c, QDateTime::currentDateTimeUtc(),
                                    QDateTime::currentDateTimeUtc(), ContactNote::NoteType::text, text));
    }
    Event* findEvent(const QUuid& id)
    {
        for (Event* e : all<Event>())
            if (e->id() == id) return e;
        return nullptr;
    }
    Contact* findContact(const QUuid& id)
    {
        for (Contact* c : all<Contact>())
            if (c->id() == id) return c;
        return nullptr;
    }
    // Looks through all drafts in the context, saved or not, and skips those without a contact. It
    // takes an id and not a pointer so that it also works after a restart.
    QList<FollowUpDraft*> draftsOf(const QUuid& contactID)
    {
        QList<FollowUpDraft*> out;
        for (FollowUpDraft* d : all<FollowUpDraft>())
            if (d->contact() && d->contact()->id() == contactID) out.append(d);
        return out;
    }
    // Asks for one draft of Ann and waits for the request to end.
    void generateForAnn(std::optional<QUuid> draftID = std::nullopt, Tone tone = Tone::neutral)
    {
        service->generateFollowUp(*ann, *event, tone, draftID);
        // Checked without waiting: the service marks the contact as busy before generateFollowUp
        // returns. An ASSERT that fails here leaves only this helper, and the calling test goes on
        // with its own checks.
        ASSERT_EQ(service->generatingDraftForContactID(), annID);
        ASSERT_TRUE(eventually([&] { return !service->generatingDraftForContactID(); }, 10000));
    }
    // Gives nullopt unless exactly one message came and it is an AI relay request, so a caller's
    // check of the result also rules out extra messages.
    std::optional<SyncEnvelope> relayRequestAtPhone()
    {
        const QList<SyncEnvelope> sent = phoneReceives(1);
        if (sent.size() != 1 || sent.first().type != SyncMessageType::relayAIRequest) return std::nullopt;
        return sent.first();
    }

    qmtest::TestHttpsServer server;
    // The service gets the address of this member, and a service made after a restart is given the
    // same object with its URL, certificate and timeout still set.
    MacProxyService proxy;
    Event* event = nullptr;
    Contact* ann = nullptr;
    QUuid eventID, annID;
};

TEST_F(SyncServiceDraftTest, ProxyRepliesInEachProviderFormatBecomeDrafts)
{
    struct Case {
        const char* name;
        const char* reply;
        QString subject;
        QString body;
        std::optional<QString> provider;
    };
    // A text in the expected form has a subject line, a line of three dashes and then the body;
    // the mistral row shows that the subject mark may be lower case. Without a provider, the
    // choices shape is taken before the content shape, which is why "no" is not used. A text
    // without the form becomes the whole body under the subject "Follow-up: " and the contact's
    // name.
    const Case cases[] = {
        { "claude", R"({"provider":"claude","data":{"content":[{"type":"text","text":"SUBJECT: Pilot\n---\nHi Ann"}]}})",
          "Pilot", "Hi Ann", "claude" },
        { "openai", R"({"provider":"openai","data":{"choices":[{"message":{"content":"SUBJECT: O\n---\nBody O"}}]}})",
          "O", "Body O", "openai" },
        { "mistral", R"({"provider":"mistral","data":{"choices":[{"message":{"content":"subject: M\n---\nBody M"}}]}})",
          "M", "Body M", "mistral" },
        { "gemini",
          R"({"provider":"gemini","data":{"candidates":[{"content":{"parts":[{"text":"SUBJECT: G\n---\nBody G"}]}}]}})",
          "G", "Body G", "gemini" },
        { "a text member wins over the provider's format",
          R"({"provider":"claude","data":{"text":"SUBJECT: T\n---\nBody T","content":[{"text":"no"}]}})", "T",
          "Body T", "claude" },
        { "no provider: the known shapes in turn",
          R"({"data":{"content":[{"text":"no"}],"choices":[{"message":{"content":"SUBJECT: C\n---\nBody C"}}]}})",
          "C", "Body C", std::nullopt },
        { "a reply without the form", R"({"provider":"openai","data":{"choices":[{"message":{"content":"Just a note"}}]}})",
          "Follow-up: Ann Lee", "Just a note", "openai" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server records requests across rows, and the check below expects exactly one for
        // this row.
        server.requests.clear();
        server.handler = [&](const qmtest::HttpRequest&) { return ok(c.reply); };
        // Drafts of earlier rows stay in the context, so a new one shows as a count one higher,
        // and the newest is taken from the end of the list.
        const qsizetype before = draftsOf(annID).size();
        generateForAnn();
        const QList<FollowUpDraft*> drafts = draftsOf(annID);
        ASSERT_EQ(drafts.size(), before + 1);
        const FollowUpDraft* d = drafts.last();
        EXPECT_EQ(d->subject(), c.subject);
        EXPECT_EQ(d->body(), c.body);
        EXPECT_EQ(d->aiProvider(), c.provider);
        EXPECT_EQ(d->status(), "draft");
        EXPECT_EQ(d->language(), "en");
        EXPECT_FALSE(d->batchID());

        ASSERT_EQ(server.requests.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(server.requests.first().body).object();
        // QJsonObject returns its keys sorted, so this comparison holds whatever order they were
        // sent in. It also proves that the request has no further members.
        EXPECT_EQ(body.keys(), (QStringList{ "messages", "task" }));
        EXPECT_EQ(body["task"].toString(), "followup_plan");
        // The prompt is built again from the same contact, event and tone. This works only while
        // generating a draft changes nothing that the prompt is made from.
        EXPECT_EQ(body["messages"].toArray().first().toObject()["content"].toString(),
                  buildFollowUpPrompt(*ann, *event, Tone::neutral));
        EXPECT_EQ(server.requests.first().headers.value("authorization"), "Bearer proxy-token");
    }
    // The drafts are in the store file.
    const qsizetype count = draftsOf(annID).size();
    // A restart drops everything held in memory, so the drafts found afterwards were read from the
    // file.
    makeServiceAgain();
    EXPECT_EQ(draftsOf(annID).size(), count);
}

TEST_F(SyncServiceDraftTest, ProxyFailuresWithoutThePhoneWriteNothing)
{
    // Without a paired phone there is no relay to fall back on, so the proxy's own error has to be
    // the final one.
    link->setPairedOverride(false);
    // Short, because the last row gets no answer and ends only by this timeout.
    proxy.setTimeoutMsec(400);
    struct Case {
        const char* name;
        qmtest::HttpResponse response;
        QString description; // empty: whatever the network layer says
    };
    // The two server errors with odd bodies differ: bytes that are not UTF-8 are replaced by the
    // status code, while an empty body is valid text and leaves nothing after the colon. Provider
    // names are compared exactly, so "Claude" with a capital is unknown although "claude" is
    // accepted elsewhere.
    const Case cases[] = {
        { "401", { 401, "nope" }, "Proxy server error: Authentication failed (401)" },
        { "500 with text", { 500, "upstream exploded" }, "Proxy server error: upstream exploded" },
        { "500, not UTF-8", { 500, QByteArray("\xff\xfe\xfa", 3) }, "Proxy server error: HTTP 500" },
        { "503, empty", { 503, "" }, "Proxy server error: " },
        { "not an object", { 200, "[1,2]" }, "Failed to parse AI response: Response is not a JSON object" },
        { "unknown provider", { 200, R"({"provider":"Claude","data":{}})" },
          "Failed to parse AI response: Unknown provider: Claude" },
        { "no reply", { 200, {}, "application/json", true }, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        server.handler = [&](const qmtest::HttpRequest&) { return c.response; };
        // generateForAnn waits for the request to end, so the checks below see the final state.
        // Both the direct failure and the overall failure have to be logged with the same
        // description.
        generateForAnn();
        EXPECT_TRUE(draftsOf(annID).isEmpty());
        const QString direct = "Direct proxy failed: " + c.description;
        const QString failed = "Follow-up generation failed: " + c.description;
        // The timeout's text comes from the network layer and may vary, so only the fixed
        // beginning of each line is checked.
        if (c.description.isEmpty()) {
            EXPECT_TRUE(log.mentions(direct));
            EXPECT_TRUE(log.mentions(failed));
        } else {
            EXPECT_TRUE(log.contains(direct)) << log.texts().join('\n').toStdString();
            EXPECT_TRUE(log.contains(failed));
        }
        EXPECT_FALSE(log.mentions("Falling back to iPhone relay"));
    }
    // Leaves time for a relay request sent by mistake to reach the phone before its messages are
    // counted.
    spinFor(100);
    EXPECT_TRUE(phone->messages().isEmpty());
}

TEST_F(SyncServiceDraftTest, RelayThroughThePhoneWhenTheProxyFails)
{
    // Any failure of the proxy would do here; this one makes the service turn to the phone, which
    // is paired in this test.
    server.handler = [](const qmtest::HttpRequest&) { return qmtest::HttpResponse{ 502, "bad gateway" }; };
    service->generateFollowUp(*ann, *event, Tone::warm);
    const std::optional<SyncEnvelope> request = relayRequestAtPhone();
    ASSERT_TRUE(request);
    ASSERT_TRUE(request->correlationID);
    EXPECT_TRUE(log.contains("Falling back to iPhone relay"));
    const auto payload = request->decodePayload<RelayRequestPayload>();
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->requestType, RelayRequestPayload::RelayType::aiGenerate);
    // The relay names no provider, so the choice is left to the phone, and the draft later records
    // the one that the phone reports.
    EXPECT_FALSE(payload->provider);
    EXPECT_EQ(payload->prompt, buildFollowUpPrompt(*ann, *event, Tone::warm));
    EXPECT_EQ(payload->options, (QMap<QString, QString>{ { "tone", "warm" } }));
    EXPECT_EQ(payload->contactIDs, QList<QUuid>{ annID });
    // The request stays registered under its correlation id until an answer with that id arrives
    // or the time runs out.
    EXPECT_EQ(service->pendingRelayCount(), 1);

    // An answer for nobody is dropped; the real one completes the draft.
    const QUuid stray = QUuid::createUuid();
    // The two answers that match nothing are sent ahead of the real one. Messages are handled in
    // order, so when the draft is done both have been dropped, and their log lines can be checked
    // without waiting.
    phoneSends(SyncMessageType::relayAIResponse, RelayResponsePayload{ true, "SUBJECT: no\n---\nno", {}, {} }, stray);
    phoneSends(SyncMessageType::relayAIResponse, RelayResponsePayload{ true, "no id", {}, {} });
    phoneSends(SyncMessageType::relayAIResponse,
               RelayResponsePayload{ true, "SUBJECT: Good to meet you\n---\nHi Ann", {}, "apple-intelligence" },
               request->correlationID);
    ASSERT_TRUE(eventually([&] { return !service->generatingDraftForContactID(); }));
    EXPECT_TRUE(log.contains("Orphaned relay response for correlationID: " + stray.toString(QUuid::WithoutBraces)));
    EXPECT_TRUE(log.contains("Relay response has no correlationID — dropping"));
    ASSERT_EQ(draftsOf(annID).size(), 1);
    EXPECT_EQ(draftsOf(annID).first()->subject(), "Good to meet you");
    EXPECT_EQ(draftsOf(annID).first()->tone(), "warm");
    EXPECT_EQ(draftsOf(annID).first()->aiProvider(), "apple-intelligence");
    EXPECT_EQ(service->pendingRelayCount(), 0);
}

TEST_F(SyncServiceDraftTest, RelayAnswersThatAreNotResults)
{
    struct Case {
        const char* name;
        SyncMessageType type;
        RelayResponsePayload answer;
        std::optional<QString> failure; // none: a result
    };
    // The success flag decides before the content does: a failure with content is still a failure,
    // and its reason becomes the error. A success without content counts as a failure too, with a
    // general text. The kind of answer does not matter as long as the correlation id matches.
    const Case cases[] = {
        { "failure with a reason and a content", SyncMessageType::relayAIResponse,
          { false, "ignored", "Model busy", {} }, "Proxy server error: Model busy" },
        { "success without content", SyncMessageType::relayAIResponse, { true, {}, {}, {} },
          "Proxy server error: Unknown error generating follow-up" },
        { "a CRM result completes the request too", SyncMessageType::relayCRMResult, { true, "text", {}, {} },
          std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<SyncService::AIResult> outcome;
        // Calls the relay directly, without a draft around it, so the callback receives the bare
        // result. No contacts are passed, and the payload has to leave them out instead of sending
        // an empty list.
        service->relayAIRequest("p", Tone::formal, std::nullopt, [&](const SyncService::AIResult& r) { outcome = r; });
        const std::optional<SyncEnvelope> request = relayRequestAtPhone();
        ASSERT_TRUE(request);
        EXPECT_FALSE(request->decodePayload<RelayRequestPayload>()->contactIDs);
        phoneSends(c.type, c.answer, request->correlationID);
        ASSERT_TRUE(eventually([&] { return outcome.has_value(); }));
        if (c.failure) {
            // std::get throws when the variant holds the other alternative, so a result of the
            // wrong kind fails the test here.
            EXPECT_EQ(std::get<MacProxyError>(*outcome).description(), *c.failure);
        } else {
            EXPECT_EQ(std::get<SyncService::AIText>(*outcome).text, "text");
        }
    }

    // Not paired: refused before anything is registered or sent.
    link->setPairedOverride(false);
    std::optional<SyncService::AIResult> refused;
    service->relayAIRequest("p", Tone::formal, std::nullopt, [&](const SyncService::AIResult& r) { refused = r; });
    // There is no wait on purpose: when the phone is not paired, the callback runs before
    // relayAIRequest returns.
    ASSERT_TRUE(refused);
    EXPECT_EQ(std::get<MacProxyError>(*refused).description(), "Proxy server error: Cannot relay: iPhone not connected");
    EXPECT_EQ(service->pendingRelayCount(), 0);
}

TEST_F(SyncServiceDraftTest, ARelayRequestQueuedWhileTheLinkIsDownStillCompletes)
{
    dropPhone();
    // The service believes that it is paired while no phone is connected. That sends the request
    // into the delta journal instead of refusing it.
    link->setPairedOverride(true);
    std::optional<SyncService::AIResult> outcome;
    service->relayAIRequest("p", Tone::neutral, QList<QUuid>{ annID },
                            [&](const SyncService::AIResult& r) { outcome = r; });
    ASSERT_EQ(service->deltaJournal().pendingEnvelopes().size(), 1);
    // A copy, because the journal is drained further down and its entry may not be there for the
    // comparison.
    const SyncEnvelope queued = service->deltaJournal().pendingEnvelopes().first();
    EXPECT_EQ(queued.type, SyncMessageType::relayAIRequest);
    // The wait for an answer is registered even though nothing has left yet; without it the answer
    // to the queued message would be an orphan.
    EXPECT_EQ(service->pendingRelayCount(), 1);

    // Removes the override, so that the pairing state is again the link's own before the phone
    // connects.
    link->setPairedOverride(std::nullopt);
    connectPhone();
    service->drainDeltaJournal();
    const std::optional<SyncEnvelope> request = relayRequestAtPhone();
    ASSERT_TRUE(request);
    // The queued message has to keep its correlation id on the way through the journal, since the
    // pending request is found by that id alone.
    EXPECT_EQ(request->correlationID, queued.correlationID);
    phoneSends(SyncMessageType::relayAIResponse, RelayResponsePayload{ true, "late but fine", {}, {} },
               request->correlationID);
    ASSERT_TRUE(eventually([&] { return outcome.has_value(); }));
    EXPECT_EQ(std::get<SyncService::AIText>(*outcome).text, "late but fine");
}

TEST_F(SyncServiceDraftTest, RelayTimesOutAndItsLateAnswerIsAnOrphan)
{
    // Shortens the relay's limit, so the phone's silence ends the request within the test's
    // waiting time.
    service->setRelayTimeoutMsec(300);
    server.handler = [](const qmtest::HttpRequest&) { return qmtest::HttpResponse{ 401, "" }; };
    service->generateFollowUp(*ann, *event, Tone::neutral);
    const std::optional<SyncEnvelope> request = relayRequestAtPhone();
    ASSERT_TRUE(request);
    ASSERT_TRUE(eventually([&] { return !service->generatingDraftForContactID(); }));
    // The 60 seconds are fixed text in the message and are not worked out from the limit set
    // above.
    EXPECT_TRUE(log.contains("Follow-up generation failed: Proxy server error: Relay request timed out after 60 seconds"));
    EXPECT_EQ(service->pendingRelayCount(), 0);

    // The timeout has already removed the pending request, so the same correlation id that would
    // have completed the draft now matches nothing.
    phoneSends(SyncMessageType::relayAIResponse, RelayResponsePayload{ true, "late", {}, {} }, request->correlationID);
    ASSERT_TRUE(eventually([&] {
        return log.contains("Orphaned relay response for correlationID: " +
                            request->correlationID->toString(QUuid::WithoutBraces));
    }));
    EXPECT_TRUE(draftsOf(annID).isEmpty());
}

TEST_F(SyncServiceDraftTest, OneDraftAtATimeAndRewritingADraft)
{
    server.handler = [](const qmtest::HttpRequest&) {
        return ok(R"({"provider":"claude","data":{"content":[{"text":"SUBJECT: New\n---\nNew body"}]}})");
    };
    Contact* bob = addContact(event, "Bob", "Ng", "Initech");
    save();

    // A second request, for the same or another contact, and a batch are dropped.
    service->generateFollowUp(*ann, *event, Tone::neutral);
    // All three calls are made without returning to the event loop, so the first request is
    // certainly still running when the other two come. Bob's request logs the first text once, and
    // the batch has a text of its own.
    service->generateFollowUp(*bob, *event, Tone::neutral);
    service->startBatchGeneration({ bob }, *event, Tone::neutral);
    EXPECT_EQ(log.texts().filter("Already generating a draft — ignoring duplicate request").size(), 1);
    EXPECT_TRUE(log.contains("Already generating drafts — ignoring batch request"));
    ASSERT_TRUE(eventually([&] { return !service->generatingDraftForContactID(); }));
    ASSERT_EQ(draftsOf(annID).size(), 1);
    EXPECT_TRUE(draftsOf(bob->id()).isEmpty());

    // Rewriting an approved draft keeps its identity and makes it a draft again.
    FollowUpDraft* old = draftsOf(annID).first();
    old->setStatusValue(FollowUpDraft::Status::approved);
    old->setSubject("Old");
    // Id and generation time are copied before the rewrite, so the later comparison does not read
    // them from the object that was changed.
    const QUuid oldID = old->id();
    const QDateTime generated = old->generatedAt();
    save();
    generateForAnn(oldID, Tone::formal);
    ASSERT_EQ(draftsOf(annID).size(), 1);
    const FollowUpDraft* rewritten = draftsOf(annID).first();
    EXPECT_EQ(rewritten->id(), oldID);
    EXPECT_EQ(rewritten->subject(), "New");
    EXPECT_EQ(rewritten->status(), "draft");
    EXPECT_EQ(rewritten->tone(), "formal");
    // A rewrite keeps the time of the first generation and records itself in editedAt, while
    // subject, tone and status are replaced.
    EXPECT_EQ(rewritten->generatedAt(), generated);
    EXPECT_TRUE(rewritten->editedAt());

    // Rewriting a draft deleted meanwhile adds a new one.
    ctx->remove(draftsOf(annID).first());
    save();
    // The id no longer leads to a draft, so the service treats the request as a new one and the
    // result gets an id of its own.
    generateForAnn(oldID);
    ASSERT_EQ(draftsOf(annID).size(), 1);
    EXPECT_NE(draftsOf(annID).first()->id(), oldID);
}

TEST_F(SyncServiceDraftTest, ContactsThatNeedADraft)
{
    // Company names are compared without regard to case or outer spaces: "acme corp" here matches
    // "  ACME Corp " below.
    Opportunity* opp = new Opportunity("Deal", "acme corp", event);
    ctx->insert(opp);
    // An opportunity without a company must not match a contact without one. If two empty names
    // counted as equal, No Company would be in the result.
    ctx->insert(new Opportunity("Blank", "", event));
    Contact* byCompany = addContact(event, "By", "Company", "  ACME Corp ");
    Contact* noCompany = addContact(event, "No", "Company", "");
    // Has both a matching company and a note, and is still left out because the meeting did not
    // take place.
    Contact* notMet = addContact(event, "Not", "Met", "Acme Corp", Contact::MeetingStatus::notMet);
    addNote(notMet, "n");
    Contact* dismissed = addContact(event, "Has", "Dismissed", "Acme Corp");
    // A dismissed draft counts as a draft. The user has decided about this contact, who is
    // therefore not offered again despite the matching company.
    auto* d = new FollowUpDraft("s", "b", Tone::neutral, "en", std::nullopt, dismissed);
    d->setStatusValue(FollowUpDraft::Status::dismissed);
    ctx->insert(d);
    // No opportunity names this company, so the note alone makes the contact eligible.
    Contact* noteOnly = addContact(event, "Note", "Only", "Else");
    addNote(noteOnly, "x");
    save();
    QStringList names;
    for (const Contact* c : service->contactsNeedingDrafts(*event)) names << c->fullName();
    EXPECT_EQ(names, (QStringList{ "Ann Lee", "By Company", "Note Only" }));
    (void)byCompany;
    (void)noCompany;
}

TEST_F(SyncServiceDraftTest, ABatchOfMoreThanTenIsInterruptedAndResumedAfterARestart)
{
    // Names run from Guest00 to Guest10. Together with Ann this gives twelve eligible contacts,
    // two more than one batch takes.
    for (int i = 0; i < 11; ++i) {
        Contact* c = addContact(event, QStringLiteral("Guest%1").arg(i, 2, 10, QLatin1Char('0')), "Smith", "Co");
        addNote(c, "met at the booth");
    }
    save();
    QList<Contact*> eligible = service->contactsNeedingDrafts(*event);
    ASSERT_EQ(eligible.size(), 12);

    // The server answers three requests, then holds the rest unanswered.
    int answered = 0;
    bool hold = true;
    server.handler = [&](const qmtest::HttpRequest& r) -> qmtest::HttpResponse {
        // The last member, true, keeps the request open without an answer. With three answered,
        // the fourth request is the first to be held, and the batch stands still at a known point.
        if (hold && answered >= 3) return { 200, {}, "application/json", true };
        ++answered;
        const QString prompt =
            QJsonDocument::fromJson(r.body).object()["messages"].toArray().first().toObject()["content"].toString();
        // Takes the first name out of the prompt, from the contact heading to the first space. The
        // reply puts it in the subject, so the end of the test can tell whether each text reached
        // the contact it was written for.
        const QString who = prompt.section("CONTACT:\n", 1).section(' ', 0, 0);
        return ok(QStringLiteral(R"({"provider":"openai","data":{"choices":[{"message":{"content":"SUBJECT: For %1\n---\nBody"}}]}})")
                      .arg(who)
                      .toUtf8()
                      .constData());
    };
    std::vector<SyncService::BatchGenerationState> seen;
    // Every change of state is copied when it is signalled, since the service only offers the
    // current one.
    QObject::connect(service.get(), &SyncService::batchGenerationStateChanged,
                     [&] { seen.push_back(service->batchGenerationState()); });
    service->startBatchGeneration(eligible, *event, Tone::warm);
    ASSERT_TRUE(service->batchGenerationState().generating);
    // Twelve contacts were given, but a batch is cut to ten. The other two remain eligible and are
    // picked up by the resume below.
    EXPECT_EQ(service->batchGenerationState().total, 10);
    EXPECT_EQ(service->batchGenerationState().currentContactName, "Ann Lee");
    EXPECT_TRUE(log.mentions("Starting batch draft generation: 10 contacts, batchID="));
    // The record has to exist from the start of the batch and not only at its end, because a
    // process that stops midway has no later chance to write it.
    const auto record = service->incompleteBatch();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->first, eventID);
    EXPECT_EQ(record->second, Tone::warm);
    EXPECT_EQ(AppSettings::shared().store().value(SyncService::incompleteBatchEventIDKey).toString(), uuidText(eventID));

    ASSERT_TRUE(eventually([&] { return all<FollowUpDraft>().size() == 3; }, 10000));
    // The fourth request has reached the server and is being held, so the service is destroyed
    // while it waits for a reply.
    ASSERT_TRUE(eventually([&] { return server.requests.size() == 4; }));
    const QUuid firstBatch = *all<FollowUpDraft>().first()->batchID();
    // The process ends in the middle of the fourth contact.
    const SyncService::BatchGenerationState last = seen.back();
    EXPECT_EQ(last.completed, 3);
    EXPECT_EQ(last.failed, 0);
    // Destroying the service must leave the record in the settings; only a batch that ends by
    // itself or is cancelled removes it.
    service.reset();
    EXPECT_TRUE(AppSettings::shared().store().contains(SyncService::incompleteBatchEventIDKey));

    // Next start: the record is found and the batch resumes with the contacts
    // that still need a draft (nine left, all in one batch).
    hold = false;
    // The new service and context know the earlier batch only from the store and the settings.
    makeServiceAgain();
    service->resumeIncompleteBatch(0);
    ASSERT_TRUE(eventually([&] { return service->batchGenerationState().generating; }));
    // Twelve eligible contacts less the three with stored drafts. The resume works out the list
    // afresh, so it also includes the two that the first batch had cut off.
    EXPECT_EQ(service->batchGenerationState().total, 9);
    ASSERT_TRUE(eventually([&] { return !service->batchGenerationState().generating; }, 20000));
    EXPECT_TRUE(log.contains("Batch generation complete: 9 succeeded, 0 failed out of 9"));
    EXPECT_FALSE(service->incompleteBatch());
    EXPECT_FALSE(AppSettings::shared().store().contains(SyncService::incompleteBatchToneKey));

    const QList<FollowUpDraft*> drafts = all<FollowUpDraft>();
    ASSERT_EQ(drafts.size(), 12);
    QSet<QString> contacts;
    int inFirst = 0;
    for (const FollowUpDraft* d : drafts) {
        contacts.insert(d->contact()->fullName());
        EXPECT_EQ(d->tone(), "warm");
        EXPECT_EQ(d->subject(), "For " + d->contact()->firstName());
        ASSERT_TRUE(d->batchID());
        if (*d->batchID() == firstBatch) ++inFirst;
    }
    EXPECT_EQ(contacts.size(), 12);
    // Three drafts carry the first batch's id and the other nine do not: a resumed batch is given
    // a new id.
    EXPECT_EQ(inFirst, 3);
    EXPECT_TRUE(service->contactsNeedingDrafts(*event).isEmpty());
}

TEST_F(SyncServiceDraftTest, BatchProgressCancellationAndFailures)
{
    Contact* bob = addContact(event, "Bob", "Ng", "Initech");
    addNote(bob, "b");
    Contact* cy = addContact(event, "Cy", "Ro", "Globex");
    addNote(cy, "c");
    Contact* dee = addContact(event, "Dee", "Po", "Umbrella");
    addNote(dee, "d");
    save();
    // Bob's text cannot be had (no phone to fall back on); the others can.
    link->setPairedOverride(false);
    int requests = 0;
    server.handler = [&](const qmtest::HttpRequest& r) -> qmtest::HttpResponse {
        ++requests;
        // Recognises Bob by his full name in the prompt. His request fails for good, since the
        // phone counts as not paired.
        if (r.body.contains("Bob Ng")) return { 500, "down" };
        return ok(R"({"provider":"claude","data":{"content":[{"text":"SUBJECT: S\n---\nB"}]}})");
    };
    std::vector<SyncService::BatchGenerationState> seen;
    QObject::connect(service.get(), &SyncService::batchGenerationStateChanged,
                     [&] { seen.push_back(service->batchGenerationState()); });
    service->startBatchGeneration({ ann, bob, cy, dee }, *event, Tone::neutral);
    ASSERT_TRUE(eventually([&] { return !service->batchGenerationState().generating; }, 10000));
    EXPECT_TRUE(log.contains("Batch generation complete: 3 succeeded, 1 failed out of 4"));
    EXPECT_TRUE(log.contains("Batch draft failed for Bob Ng: Proxy server error: down"));
    // Before Dee: two written, one failed.
    bool sawBeforeDee = false;
    // When Dee's turn comes, Ann and Cy are written and Bob has failed, which gives 2 and 1. The
    // failure neither stops the loop nor counts as completed.
    for (const auto& s : seen)
        if (s.generating && s.currentContactName == "Dee Po") {
            sawBeforeDee = true;
            EXPECT_EQ(s.completed, 2);
            EXPECT_EQ(s.failed, 1);
        }
    EXPECT_TRUE(sawBeforeDee);

    // Cancelled while the second contact's text is on its way: that draft is
    // still stored, the loop stops before the third.
    for (FollowUpDraft* d : all<FollowUpDraft>()) ctx->remove(d);
    save();
    // The counter starts again, because the handler below cancels at the second request of the new
    // batch.
    requests = 0;
    log.clear();
    server.handler = [&](const qmtest::HttpRequest&) {
        // Cancels before the second reply is returned. The text already asked for is still used,
        // and the cancellation takes effect before the next contact.
        if (++requests == 2) service->cancelBatchGeneration();
        return ok(R"({"provider":"claude","data":{"content":[{"text":"SUBJECT: S\n---\nB"}]}})");
    };
    service->startBatchGeneration({ ann, cy, dee }, *event, Tone::neutral);
    ASSERT_TRUE(eventually([&] { return !service->batchGenerationState().generating; }, 10000));
    EXPECT_EQ(all<FollowUpDraft>().size(), 2);
    EXPECT_TRUE(log.contains("Batch generation cancelled after 2 of 3"));
    // The third contact was not tried, so it is neither a success nor a failure, and the two
    // counts add up to less than the total.
    EXPECT_TRUE(log.contains("Batch generation complete: 2 succeeded, 0 failed out of 3"));
    EXPECT_FALSE(service->incompleteBatch());
    // The flag has to be lowered at the end, or the next batch would start out cancelled.
    EXPECT_FALSE(service->batchCancelled());
}

TEST_F(SyncServiceDraftTest, ABatchDraftThatCannotBeSavedCountsAsFailed)
{
    Contact* bob = addContact(event, "Bob", "Ng", "Initech");
    addNote(bob, "b");
    save();
    server.handler = [](const qmtest::HttpRequest&) {
        return ok(R"({"provider":"claude","data":{"content":[{"text":"SUBJECT: S\n---\nB"}]}})");
    };
    QString error;
    // A second connection to the same store file. Its open transaction holds the write lock, so
    // the service's saves fail while its reads go on.
    auto blocker = StoreFile::open(storeDir.filePath(QStringLiteral("QuillmereMac.store")), modelTypes(), &error);
    ASSERT_TRUE(blocker) << error.toStdString();
    ASSERT_TRUE(blocker->begin(&error));
    service->startBatchGeneration({ ann, bob }, *event, Tone::neutral);
    // The limit is generous because each of the two saves may first wait for the lock before it
    // gives up.
    ASSERT_TRUE(eventually([&] { return !service->batchGenerationState().generating; }, 20000));
    // The lock is given back before the save below, which would otherwise fail for the same reason
    // and prove nothing.
    blocker->rollback();
    blocker.reset();

    EXPECT_TRUE(log.contains("Batch generation complete: 0 succeeded, 2 failed out of 2"));
    EXPECT_FALSE(log.mentions("Batch draft created"));
    // Nothing half-written waits in memory to be saved later.
    save();
    // If a failed draft had stayed in the context, the save just made would have written it, and
    // it would be found after this restart.
    makeServiceAgain();
    EXPECT_TRUE(all<FollowUpDraft>().isEmpty());
}

// Drafts stored while an import's rows are being written apart (the store's
// write lock is the writer's): the main thread does not wait for the import;
// a draft counts as stored, and shows as such, once its put-off save has run.
class SyncServiceDraftBehindImportTest : public SyncServiceDraftTest {
protected:
    // The contacts are saved before the import is created, so the only saves that meet it are
    // those of the drafts.
    void SetUp() override
    {
        SyncServiceDraftTest::SetUp();
        bob = addContact(event, "Bob", "Ng", "Initech");
        addNote(bob, "b");
        cy = addContact(event, "Cy", "Ro", "Globex");
        addNote(cy, "c");
        save();
        server.handler = [](const qmtest::HttpRequest&) {
            return ok(R"({"provider":"claude","data":{"content":[{"text":"SUBJECT: S\n---\nB"}]}})");
        };
        // The import: held before its transaction until the test lets it go.
        writer = std::make_unique<BackgroundInsert>(ctx, eventMadeApart(40), BackgroundInsert::Start::Held);
    }
    void TearDown() override
    {
        // The writer was given the context, so it has to go before the base fixture takes the
        // context down.
        writer.reset();
        SyncServiceDraftTest::TearDown();
    }
    // The import's owner finishes it once written (as the sync service does),
    // then, when asked, another connection takes the write lock before the
    // put-off save runs.
    void letTheImportEnd(bool lockTheStoreAfterIt)
    {
        // Connected before the release, so the signal cannot be missed. The writer is also the
        // receiver, which ends the connection when the writer is destroyed.
        QObject::connect(writer.get(), &BackgroundInsert::written, writer.get(), [this, lockTheStoreAfterIt] {
            // The import is finished first, since its own rows must be stored in every case. Only
            // then may the other connection take the lock, which makes the draft's waiting save
            // fail and nothing else.
            writer->finish();
            if (!lockTheStoreAfterIt) return;
            QString error;
            blocker = StoreFile::open(storeDir.filePath(QStringLiteral("QuillmereMac.store")), modelTypes(), &error);
            // An ASSERT inside the lambda ends the lambda only, so the tests check blocker
            // themselves afterwards.
            ASSERT_TRUE(blocker && blocker->begin(&error)) << error.toStdString();
        });
        writer->release();
    }
    // The drafts another connection finds in the store file.
    qsizetype storedDrafts()
    {
        QString error;
        auto other = makeContainer(storeDir.filePath(QStringLiteral("QuillmereMac.store")), &error);
        EXPECT_TRUE(other) << error.toStdString();
        // A store that cannot be opened gives -1, which matches no expected count, not even the
        // expected 0.
        return other ? other->mainContext()->fetchCount<FollowUpDraft>() : -1;
    }

    Contact* bob = nullptr;
    Contact* cy = nullptr;
    std::unique_ptr<BackgroundInsert> writer;
    // Keeps the write lock beyond the slot that took it, until the test rolls it back.
    std::unique_ptr<StoreFile> blocker;
};

TEST_F(SyncServiceDraftBehindImportTest, ADraftAndABatchAreStoredAfterTheImportWithoutWaitingForIt)
{
    // One draft: its reply arrives while the import is held; the draft is in
    // memory, the import not finished, and the draft still generating.
    service->generateFollowUp(*ann, *event, Tone::neutral);
    ASSERT_TRUE(eventually([&] { return draftsOf(annID).size() == 1; }, 10000));
    // One more round of events, so that a save which wrongly did not wait would have had its
    // chance to run before the checks.
    QCoreApplication::processEvents();
    EXPECT_EQ(writer->outcome(), BackgroundInsert::Outcome::Pending);
    EXPECT_EQ(service->generatingDraftForContactID(), annID);
    EXPECT_FALSE(log.mentions("Created follow-up draft"));
    // Read through a connection of its own: the draft is already visible in the service's context,
    // but not yet in the file.
    EXPECT_EQ(storedDrafts(), 0);

    // A batch of three may not start while it generates; once the import is
    // written, the draft is stored and only then done.
    service->startBatchGeneration({ ann, bob, cy }, *event, Tone::neutral);
    EXPECT_TRUE(log.contains("Already generating drafts — ignoring batch request"));
    letTheImportEnd(false);
    ASSERT_TRUE(eventually([&] { return !service->generatingDraftForContactID(); }, 20000));
    EXPECT_EQ(writer->outcome(), BackgroundInsert::Outcome::Stored);
    EXPECT_TRUE(log.mentions("Created follow-up draft for Ann Lee"));
    EXPECT_EQ(storedDrafts(), 1);

    // The batch behind a second import: its first draft waits for the
    // import's save, and the next step waits for it (counted only once stored).
    writer = std::make_unique<BackgroundInsert>(ctx, eventMadeApart(40), BackgroundInsert::Start::Held);
    std::vector<SyncService::BatchGenerationState> seen;
    QObject::connect(service.get(), &SyncService::batchGenerationStateChanged,
                     [&] { seen.push_back(service->batchGenerationState()); });
    server.requests.clear();
    service->startBatchGeneration({ bob, cy, ann }, *event, Tone::neutral);
    ASSERT_TRUE(eventually([&] { return draftsOf(bob->id()).size() == 1; }, 10000));
    spinFor(100);
    EXPECT_EQ(writer->outcome(), BackgroundInsert::Outcome::Pending);
    // A single request shows that the batch has not moved on to Cy: the next contact is begun only
    // when the draft before it is stored.
    EXPECT_EQ(server.requests.size(), 1);
    EXPECT_EQ(service->batchGenerationState().completed, 0);
    EXPECT_EQ(storedDrafts(), 1);

    letTheImportEnd(false);
    ASSERT_TRUE(eventually([&] { return !service->batchGenerationState().generating; }, 20000));
    EXPECT_TRUE(log.contains("Batch generation complete: 3 succeeded, 0 failed out of 3"));
    // The single draft from before and the three of the batch. Ann was passed in explicitly, so
    // she gets a second draft although she already had one.
    EXPECT_EQ(storedDrafts(), 4);
    // Each step's count was of drafts stored by then.
    for (const SyncService::BatchGenerationState& s : seen) {
        // Cy is second in the list, so exactly one draft has to be stored when the state names
        // him.
        if (s.generating && s.currentContactName == "Cy Ro") {
            EXPECT_EQ(s.completed, 1);
        }
    }
}

TEST_F(SyncServiceDraftBehindImportTest, ADraftWhosePutOffSaveFailsIsReportedAndTakenBackOut)
{
    enum class Kind { one, batch };
    for (const Kind kind : { Kind::one, Kind::batch }) {
        SCOPED_TRACE(kind == Kind::one ? "one draft" : "a batch draft");
        // The first round uses the import made in SetUp. It is destroyed at the end of the round,
        // so the second round makes its own.
        if (!writer) writer = std::make_unique<BackgroundInsert>(ctx, eventMadeApart(40), BackgroundInsert::Start::Held);
        log.clear();
        if (kind == Kind::one)
            service->generateFollowUp(*ann, *event, Tone::neutral);
        else
            service->startBatchGeneration({ ann }, *event, Tone::neutral);
        // Waits until the draft is in memory, because its save has to be waiting behind the import
        // before the import is let go.
        ASSERT_TRUE(eventually([&] { return draftsOf(annID).size() == 1; }, 10000));
        letTheImportEnd(true);
        ASSERT_TRUE(eventually(
            [&] { return !service->generatingDraftForContactID() && !service->batchGenerationState().generating; },
            20000));
        // The lock was taken only if the import was still being written when
        // the draft's save was asked.
        EXPECT_TRUE(blocker);
        if (blocker) blocker->rollback();
        blocker.reset();
        // Destroyed before the next round, whose check for a missing writer then creates a fresh
        // held import.
        writer.reset();

        if (kind == Kind::one) {
            EXPECT_TRUE(log.mentions("Follow-up draft for Ann Lee could not be saved: "))
                << log.texts().join('\n').toStdString();
            EXPECT_FALSE(log.mentions("Created follow-up draft"));
        } else {
            EXPECT_TRUE(log.mentions("Batch draft failed for Ann Lee: "));
            EXPECT_TRUE(log.contains("Batch generation complete: 0 succeeded, 1 failed out of 1"));
        }
        // Not in memory to be saved later, nor in the store.
        EXPECT_TRUE(draftsOf(annID).isEmpty());
        save();
        // The save just before this ran without a lock in the way. A draft left in the context
        // would have been stored by it and would be counted here.
        EXPECT_EQ(storedDrafts(), 0);
    }
}

// A new draft the user edits while its save waits behind an import: when
// that save fails, the draft and the edit stay, unsaved and said to be, and
// a later save stores them.
TEST_F(SyncServiceDraftBehindImportTest, ADraftEditedWhileItsPutOffSaveWaitsIsKeptWhenTheSaveFails)
{
    enum class Kind { one, batch };
    for (const Kind kind : { Kind::one, Kind::batch }) {
        SCOPED_TRACE(kind == Kind::one ? "one draft" : "a batch draft");
        // Each round needs its own contact. The first round's draft is kept and stored, so a
        // second one for Ann would make the wait for exactly one draft succeed too early or not at
        // all.
        const Contact* who = kind == Kind::one ? ann : bob;
        const QUuid whoID = who->id();
        if (!writer) writer = std::make_unique<BackgroundInsert>(ctx, eventMadeApart(40), BackgroundInsert::Start::Held);
        log.clear();
        if (kind == Kind::one)
            service->generateFollowUp(*ann, *event, Tone::neutral);
        else
            service->startBatchGeneration({ bob }, *event, Tone::neutral);
        ASSERT_TRUE(eventually([&] { return draftsOf(whoID).size() == 1; }, 10000));
        // The user types into it as its view writes an edit.
        FollowUpDraft* draft = draftsOf(whoID).first();
        // Id and text are noted now, to prove later that the kept draft is the same object with
        // the user's words and not a newly made one.
        const QUuid draftID = draft->id();
        const QString edited = QStringLiteral("Typed while the import was written, for %1").arg(who->fullName());
        // The edit is what separates this test from the one before it: an untouched draft is taken
        // out again when its save fails, an edited one stays.
        draft->setBody(edited);
        draft->setEditedAt(QDateTime::currentDateTimeUtc());
        letTheImportEnd(true);
        ASSERT_TRUE(eventually(
            [&] { return !service->generatingDraftForContactID() && !service->batchGenerationState().generating; },
            20000));
        EXPECT_TRUE(blocker);
        if (blocker) blocker->rollback();
        blocker.reset();
        writer.reset();

        if (kind == Kind::one) {
            EXPECT_TRUE(log.mentions("Follow-up draft for Ann Lee could not be saved: "))
                << log.texts().join('\n').toStdString();
            EXPECT_FALSE(log.mentions("Created follow-up draft"));
        } else {
            EXPECT_TRUE(log.mentions("Batch draft failed for Bob Ng: ")) << log.texts().join('\n').toStdString();
            EXPECT_TRUE(log.contains("Batch generation complete: 0 succeeded, 1 failed out of 1"));
        }
        EXPECT_TRUE(log.mentions("it is kept unsaved")) << log.texts().join('\n').toStdString();
        // The draft is still in memory after the failure, once and with the edit. Losing it here
        // would lose what the user typed.
        const QList<FollowUpDraft*> kept = draftsOf(whoID);
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(kept.first()->id(), draftID);
        EXPECT_EQ(kept.first()->body(), edited);

        save();
        QString error;
        // Reads the file through a separate container, so the text found comes from the store and
        // not from the context that was edited.
        auto other = makeContainer(storeDir.filePath(QStringLiteral("QuillmereMac.store")), &error);
        ASSERT_TRUE(other) << error.toStdString();
        FollowUpDraft* stored = other->mainContext()->find<FollowUpDraft>(draftID);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->body(), edited);
    }
}

TEST_F(SyncServiceDraftTest, ResumeRecords)
{
    struct Case {
        const char* name;
        std::optional<QString> id;
        std::optional<QString> tone;
        bool resumes;
    };
    const QString id = uuidText(eventID);
    // Both values have to be present and well formed. The id may be in either case but not in
    // braces, and the tone has to match its stored spelling exactly, so "Warm" is refused.
    const Case cases[] = {
        { "upper-case id", id, "formal", true },
        { "lower-case id", id.toLower(), "warm", true },
        { "tone with a capital", id, "Warm", false },
        { "id in braces", "{" + id + "}", "warm", false },
        { "no tone", id, std::nullopt, false },
        { "no id", std::nullopt, "warm", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSettings& s = AppSettings::shared().store();
        // Both keys are removed first; otherwise the rows that leave one out would find the value
        // of an earlier row.
        s.remove(SyncService::incompleteBatchEventIDKey);
        s.remove(SyncService::incompleteBatchToneKey);
        if (c.id) s.setValue(SyncService::incompleteBatchEventIDKey, *c.id);
        if (c.tone) s.setValue(SyncService::incompleteBatchToneKey, *c.tone);
        s.sync();
        EXPECT_EQ(service->incompleteBatch().has_value(), c.resumes);
    }

    // A record of an event that is gone is removed at the resume.
    QSettings& s = AppSettings::shared().store();
    // The id is well formed but belongs to no event. Such a record passes the reading tested
    // above, and only the resume, which looks the event up, can discover that it leads nowhere.
    s.setValue(SyncService::incompleteBatchEventIDKey, uuidText(QUuid::createUuid()));
    s.setValue(SyncService::incompleteBatchToneKey, "warm");
    s.sync();
    service->resumeIncompleteBatch(0);
    // The record has to be removed and not just skipped, or every later start would try it again.
    ASSERT_TRUE(eventually([&] { return !AppSettings::shared().store().contains(SyncService::incompleteBatchEventIDKey); }));
    EXPECT_FALSE(service->batchGenerationState().generating);
}

} // namespace
} // namespace qm::test
