/*
 * Pins the rules that turn stored contact and note fields into the words, symbols and colours of a
 * contact row, a score pill and a note. The row and score tests are tables: a case fills one
 * contact or one stored score, the rule functions are called on it, and the results are compared
 * with literals. The notes test works differently: it takes four notes through successive field
 * changes, so its later checks depend on the setters that ran before them. No widget is created
 * here; the rules are called directly.
 */
#include "views/contacts/ContactNotesRules.h"
#include "views/contacts/ContactRowText.h"
#include "views/contacts/ContactFixture.h"
#include "views/kit/BrandColor.h"
#include "views/kit/ScorePill.h"

using namespace qm;
using namespace qmtest;
using S = Contact::MeetingStatus;

// Company and title are joined with a middle dot, an empty title drops the dot with it, and a
// missing company falls back to "Unknown Company". A rating of 0 means no stars at all, while 9 is
// capped at 5. An owner's name shrinks to the first name and the last initial: "Lena Maria Vogel"
// becomes "Lena V.", the middle name left out.
TEST(ContactRowText, CompanyLineStarsAndOwner)
{
    ContactStore s;
    struct Case {
        const char* what;
        std::function<void(Contact::Fields&)> fill;
        QString company;
        QString line;
        std::optional<int> stars;
        // Three outcomes are told apart: no value means the row has no owner line, an empty text
        // means the line is there without words (captured but not met), and other text is shown as
        // it stands.
        std::optional<QString> owner; // text of the owner line
        // Compared only when an owner line exists, so the cases without one leave it at its
        // default.
        QColor ownerColor;
    };
    const QList<Case> cases{
        { "company and title", [](auto& f) { f.title = QStringLiteral("CTO"); }, QStringLiteral("Acme"),
          QStringLiteral("Acme · CTO"), std::nullopt, std::nullopt, {} },
        { "empty title", [](auto& f) { f.title = QString(); }, QStringLiteral("Acme"), QStringLiteral("Acme"),
          std::nullopt, std::nullopt, {} },
        { "no company", [](auto& f) { f.title = QStringLiteral("CTO"); f.interactionRating = 3; }, QString(),
          QStringLiteral("Unknown Company · CTO"), 3, std::nullopt, {} },
        { "rating 0 and above 5", [](auto& f) { f.interactionRating = 0; }, QStringLiteral("A"), QStringLiteral("A"),
          std::nullopt, std::nullopt, {} },
        { "rating 9", [](auto& f) { f.interactionRating = 9; }, QStringLiteral("A"), QStringLiteral("A"), 5,
          std::nullopt, {} },
        { "owner", [](auto& f) { f.ownedBy = QStringLiteral("Lena Maria Vogel"); }, QStringLiteral("A"),
          QStringLiteral("A"), std::nullopt, QStringLiteral("Owner: Lena V."), BrandColor::highlight() },
        { "empty owner, met", [](auto& f) { f.ownedBy = QString(); f.status = S::met; }, QStringLiteral("A"),
          QStringLiteral("A"), std::nullopt, QStringLiteral("No owner"), BrandColor::textTertiary() },
        { "captured, not met", [](auto& f) { f.capturedBy = QStringLiteral("Ida"); }, QStringLiteral("A"),
          QStringLiteral("A"), std::nullopt, QString(), BrandColor::textTertiary() },
        { "team met", [](auto& f) { f.alsoMetBy = { QStringLiteral("Ida") }; }, QStringLiteral("A"),
          QStringLiteral("A"), std::nullopt, QStringLiteral("No owner"), BrandColor::textTertiary() },
    };
    for (const Case& c : cases) {
        // The contacts pile up in one store under the same name; that does no harm because the
        // checks read the returned pointer, never the store.
        Contact* contact = s.add(QStringLiteral("X"), {}, c.company, c.fill);
        EXPECT_EQ(ContactRowText::companyLine(*contact), c.line) << c.what;
        EXPECT_EQ(ContactRowText::filledStars(*contact), c.stars) << c.what;
        const auto owner = ContactRowText::ownerLine(*contact);
        // Both optionals must agree before the texts are compared, since *c.owner below is valid
        // only if the case expects a line. A mismatch ends the whole test, not just this case.
        ASSERT_EQ(owner.has_value(), c.owner.has_value()) << c.what;
        if (owner) {
            EXPECT_EQ(owner->text, *c.owner) << c.what;
            EXPECT_EQ(owner->color, c.ownerColor) << c.what;
        }
    }
}

// The slots keep fixed positions, and visibility alone changes: no e-mail or LinkedIn, draft,
// priority, met, target. A LinkedIn address alone is enough to hide the first slot for a met
// contact, "Highest" shows the priority slot where "medium" does not, and archiving leaves the met
// slot visible.
TEST(ContactRowText, StatusSlots)
{
    ContactStore s;
    struct Case {
        const char* what;
        std::function<void(Contact::Fields&)> fill;
        // Handed to the rule as an argument, because the draft is not among the contact fields
        // that fill sets.
        bool hasDraft;
        QList<bool> visible;
        // Counted from one: this is the symbol of slots[3]. It is checked in hidden slots too,
        // where the plain check mark is expected; the two-person symbol appears when a colleague
        // met the contact.
        QString slot4;
    };
    const QList<Case> cases{
        { "met without e-mail or LinkedIn", [](auto& f) { f.status = S::met; }, false, { true, false, false, true, false },
          QStringLiteral("checkmark.circle.fill") },
        { "met with LinkedIn only", [](auto& f) { f.status = S::met; f.linkedinURL = QStringLiteral("x"); }, false,
          { false, false, false, true, false }, QStringLiteral("checkmark.circle.fill") },
        { "not met, nothing", [](auto&) {}, false, { false, false, false, false, false },
          QStringLiteral("checkmark.circle.fill") },
        { "draft, highest priority, target", [](auto& f) { f.aiFollowUpPriority = QStringLiteral("Highest"); f.isTarget = true; },
          true, { false, true, true, false, true }, QStringLiteral("checkmark.circle.fill") },
        { "medium priority", [](auto& f) { f.aiFollowUpPriority = QStringLiteral("medium"); }, false,
          { false, false, false, false, false }, QStringLiteral("checkmark.circle.fill") },
        { "team met", [](auto& f) { f.alsoMetBy = { QStringLiteral("Ida") }; f.email = QStringLiteral("a@b.c"); }, false,
          { false, false, false, true, false }, QStringLiteral("person.2.fill") },
        { "archived and met", [](auto& f) { f.status = S::met; f.isArchived = true; f.email = QStringLiteral("a"); }, false,
          { false, false, false, true, false }, QStringLiteral("checkmark.circle.fill") },
    };
    for (const Case& c : cases) {
        Contact* contact = s.add(QStringLiteral("X"), {}, QStringLiteral("A"), c.fill);
        const QList<RowStatusSlot> slots = ContactRowText::statusSlots(*contact, c.hasDraft);
        // Must hold before slots[3] is read below.
        ASSERT_EQ(slots.size(), 5);
        QList<bool> visible;
        for (const RowStatusSlot& slot : slots) visible.append(slot.visible);
        EXPECT_EQ(visible, c.visible) << c.what;
        EXPECT_EQ(symbolName(slots[3].symbol), c.slot4) << c.what;
    }
}

// The spoken text follows the row: stars, company line, owner, the status slots in their order,
// then the score. Parts that are not shown leave no gap or stray comma, so a bare contact reads as
// its company alone.
TEST(ContactRowText, AccessibleDescriptionReadsTheRowInOrder)
{
    ContactStore s;
    struct Case {
        const char* what;
        std::function<void(Contact::Fields&)> fill;
        bool hasDraft;
        QString description;
    };
    const QList<Case> cases{
        { "company alone", [](auto&) {}, false, QStringLiteral("Acme") },
        { "everything", [](auto& f) {
              f.interactionRating = 3;
              f.title = QStringLiteral("CTO");
              f.ownedBy = QStringLiteral("Lena Maria Vogel");
              f.status = S::met;
              f.aiFollowUpPriority = QStringLiteral("High");
              f.isTarget = true;
              // A value that tells truncation from rounding: 72.9 must read as 72, not 73.
              f.overallScore = 72.9;
          },
          true,
          QStringLiteral("3 of 5 stars, Acme · CTO, Owner: Lena V., No e-mail or LinkedIn, Draft ready, High priority, "
                         "Met, Target, Score 72") },
        { "team met, no owner, score 0", [](auto& f) {
              f.alsoMetBy = { QStringLiteral("Ida") };
              // Below zero but above -1, so cutting the fraction gives 0. A score of 0 is still
              // read out, unlike a score that was never set.
              f.overallScore = -0.5;
          },
          false, QStringLiteral("Acme, No owner, Team met, Score 0") },
        // The bare owner symbol says nothing on its own.
        { "captured, not met", [](auto& f) { f.capturedBy = QStringLiteral("Ida"); }, false, QStringLiteral("Acme") },
    };
    for (const Case& c : cases) {
        Contact* contact = s.add(QStringLiteral("X"), {}, QStringLiteral("Acme"), c.fill);
        EXPECT_EQ(ContactRowText::accessibleDescription(*contact, c.hasDraft), c.description) << c.what;
    }
}

// The fraction is cut first and the band is chosen from the whole number that is shown, so number
// and colour cannot disagree: 69.9 shows 69 in the pending colour, whereas rounding would give 70
// and the accent. The bands start at 70 and 40.
TEST(ScorePill, BandsAndTruncation)
{
    struct Case {
        std::optional<double> stored;
        // No value is expected for NaN and 1e300 as well as for a missing score. Neither fits a
        // qint64, and C++ leaves such a conversion undefined, so the range has to be checked
        // before the cast.
        std::optional<qint64> shown;
        QColor color;
    };
    const QList<Case> cases{
        { 70.0, 70, BrandColor::accent() },      { 69.9, 69, BrandColor::pending() },
        { 40.0, 40, BrandColor::pending() },     { 39.99, 39, BrandColor::inactive() },
        { -0.5, 0, BrandColor::inactive() },     { std::nullopt, std::nullopt, {} },
        { std::nan(""), std::nullopt, {} },      { 1e300, std::nullopt, {} },
    };
    for (const Case& c : cases) {
        const auto shown = ScorePill::value(c.stored);
        EXPECT_EQ(shown, c.shown);
        if (shown) {
            EXPECT_EQ(ScorePill::color(*shown, false), c.color);
            // With the flag set the colour is white whatever the band.
            EXPECT_EQ(ScorePill::color(*shown, true), QColor(Qt::white));
            EXPECT_EQ(ScorePill::text(shown), QString::number(*c.shown));
        }
    }
    EXPECT_EQ(ScorePill::text(std::nullopt), QString());
}

TEST(ContactNotesRules, OrderTitleAndTexts)
{
    ContactStore s;
    Contact* c = s.add(QStringLiteral("N"));
    ContactNote* nine = s.note(c, ContactNote::NoteType::text, ContactStore::at(9));
    ContactNote* eleven = s.note(c, ContactNote::NoteType::voice, ContactStore::at(11));
    ContactNote* tenA = s.note(c, ContactNote::NoteType::handwriting, ContactStore::at(10));
    ContactNote* tenB = s.note(c, ContactNote::NoteType::text, ContactStore::at(10));
    // Newest first. tenA and tenB carry the same time, so their order has to come from the input.
    EXPECT_EQ(ContactNotesRules::sortedNotes({ nine, eleven, tenA, tenB }),
              (QList<ContactNote*>{ eleven, tenA, tenB, nine }));
    // Swapping the two equal notes in the input swaps them in the result, which a sort that is not
    // stable, or one with a hidden tie-breaker, would not do reliably.
    EXPECT_EQ(ContactNotesRules::sortedNotes({ nine, eleven, tenB, tenA }),
              (QList<ContactNote*>{ eleven, tenB, tenA, nine }));
    EXPECT_EQ(ContactNotesRules::title(3), QStringLiteral("Notes (3)"));

    // Main texts and voice status by type and fields.
    EXPECT_EQ(ContactNotesRules::displayText(*nine), std::nullopt);
    nine->setTextContent(QStringLiteral("typed"));
    EXPECT_EQ(ContactNotesRules::displayText(*nine), QStringLiteral("typed"));
    EXPECT_EQ(ContactNotesRules::voiceStatus(*nine), ContactNotesRules::VoiceStatus::none);

    // A voice note without any transcription points the user to the phone.
    EXPECT_EQ(ContactNotesRules::voiceStatus(*eleven), ContactNotesRules::VoiceStatus::listenOnIPhone);
    eleven->setTranscriptionRaw(QStringLiteral("raw words"));
    EXPECT_EQ(ContactNotesRules::displayText(*eleven), QStringLiteral("raw words"));
    eleven->setTranscriptionProcessed(QString());
    EXPECT_EQ(ContactNotesRules::displayText(*eleven), QString()); // an empty preferred text wins
    // The emptied processed text still counts as a transcription, so the status does not fall back
    // to listenOnIPhone.
    EXPECT_EQ(ContactNotesRules::voiceStatus(*eleven), ContactNotesRules::VoiceStatus::none);
    // The failure flag outranks the transcriptions that are still stored on the note.
    eleven->setTranscriptionFailed(true);
    EXPECT_EQ(ContactNotesRules::voiceStatus(*eleven), ContactNotesRules::VoiceStatus::failed);

    tenA->setRawOCRText(QStringLiteral("ocr"));
    EXPECT_EQ(ContactNotesRules::displayText(*tenA), QStringLiteral("ocr"));
    // The cleaned text replaces the raw OCR text as soon as it is set; the raw one is the
    // fallback.
    tenA->setCleanedText(QStringLiteral("clean"));
    EXPECT_EQ(ContactNotesRules::displayText(*tenA), QStringLiteral("clean"));

    // Confidence: truncated single-precision percentage, handwriting only.
    const QList<QPair<float, QString>> confidences{ { 0.875f, "OCR confidence: 87%" }, { 1.0f, "OCR confidence: 100%" },
                                                    { 0.0f, "OCR confidence: 0%" }, { 0.53f, "OCR confidence: 52%" } };
    // 0.875 gives 87.5 and is cut to 87. 0.53f is held as roughly 0.52999997, so a hundred times
    // it stays just under 53 and shows 52.
    for (const auto& [value, text] : confidences) {
        tenA->setHandwritingConfidence(value);
        EXPECT_EQ(ContactNotesRules::confidenceText(*tenA), text) << value;
    }
    tenA->setHandwritingConfidence(std::nullopt);
    EXPECT_EQ(ContactNotesRules::confidenceText(*tenA), std::nullopt);
    // The value is set on a text note to show that the note's type decides, not the presence of a
    // number.
    nine->setHandwritingConfidence(0.5f);
    EXPECT_EQ(ContactNotesRules::confidenceText(*nine), std::nullopt);

    // Author chip.
    nine->setCreatedByName(QString());
    // An empty name counts as no author, otherwise the chip would read "by" with nothing after it.
    EXPECT_EQ(ContactNotesRules::authorText(*nine), std::nullopt);
    nine->setCreatedByName(QStringLiteral("Ida"));
    EXPECT_EQ(ContactNotesRules::authorText(*nine), QStringLiteral("by Ida"));
}

// Minutes are not carried into hours: 3725 seconds are 62 times 60 plus 5, hence "62:05". Seconds
// are cut, not rounded, and padded to two digits, and NaN reads as zero.
TEST(ContactNotesRules, Durations)
{
    const QList<QPair<double, QString>> cases{ { 0, "0:00" },     { 59.9, "0:59" }, { 61, "1:01" },
                                               { 3725, "62:05" }, { std::nan(""), "0:00" } };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(ContactNotesRules::formatDuration(seconds), text) << seconds;
}
