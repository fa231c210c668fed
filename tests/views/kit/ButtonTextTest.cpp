// "&" on buttons and in question boxes shows as "&": no text, literal or
// stored, ever becomes a keyboard mnemonic. Checked on the helper's rule, on
// the question box and on a road through the main window whose stored texts
// (event, company, contact and stage names, a company's web label) hold "&".
#include "views/kit/BrandButton.h"
#include "views/kit/ButtonText.h"
#include "views/main/Confirmation.h"
#include "views/main/DetailPane.h"
#include "views/opportunities/OpportunityDetailView.h"
#include "model/PipelineManager.h"
#include "platform/store/ModelContext.h"
#include "views/main/StoreWindowData.h"

#include "views/WindowFixture.h"

#include <QAbstractButton>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

using namespace qm;
using namespace qmtest;

namespace {

TEST(ButtonText, EveryAmpersandShowsAndNoneMakesAMnemonic)
{
    const struct {
        const char* given;
        const char* forControl;
    } cases[] = {
        { "Change & Restart", "Change && Restart" },
        { "R&D", "R&&D" },
        { "&&", "&&&&" },
        { "ends with &", "ends with &&" },
        { "", "" },
        { "no ampersand", "no ampersand" },
    };
    for (const auto& c : cases) {
        const QString given = QString::fromUtf8(c.given);
        const QString forControl = noMnemonic(given);
        EXPECT_EQ(forControl, QString::fromUtf8(c.forControl)) << c.given;
        EXPECT_EQ(shownText(forControl), given) << c.given;
        EXPECT_TRUE(QKeySequence::mnemonic(forControl).isEmpty()) << c.given;
    }
    // A control's own text with a mnemonic mark shows without it.
    EXPECT_EQ(shownText(QStringLiteral("&File")), QStringLiteral("File"));
}

TEST(ButtonText, QuestionBoxAndBrandButtonShowTheirAmpersand)
{
    const ConfirmationBox asked = confirmationBox(nullptr, QStringLiteral("Change language?"), QStringLiteral("m"),
                                                  QStringLiteral("Change & Restart"), false);
    EXPECT_EQ(shownText(asked.accept->text()), QStringLiteral("Change & Restart"));
    EXPECT_TRUE(asked.accept->shortcut().isEmpty());
    EXPECT_EQ(asked.box->defaultButton(), asked.cancel);

    BrandButton approve(QStringLiteral("Approve & Open in Mail"), Symbol::paperplaneFill,
                        BrandButton::Style::Primary, nullptr);
    EXPECT_TRUE(approve.shortcut().isEmpty()); // Alt+Space no longer presses it
    EXPECT_EQ(shownText(approve.text()), QStringLiteral("Approve & Open in Mail"));
    // Sized for the text it shows.
    BrandButton plain(QStringLiteral("Approve + Open in Mail"), Symbol::paperplaneFill, BrandButton::Style::Primary,
                      nullptr);
    EXPECT_EQ(approve.sizeHint().width(),
              plain.sizeHint().width() - QFontMetrics(plain.font()).horizontalAdvance(u'+')
                  + QFontMetrics(approve.font()).horizontalAdvance(u'&'));
}

struct ButtonTextRoad : WindowFixture {
    // Every button of the window: none may carry a mnemonic; returns what
    // they show.
    QStringList shownButtonTexts()
    {
        QStringList out;
        for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
            EXPECT_TRUE(QKeySequence::mnemonic(b->text()).isEmpty())
                << qPrintable(b->metaObject()->className()) << " \"" << qPrintable(b->text()) << '"';
            out << shownText(b->text());
        }
        return out;
    }
    void TearDown() override
    {
        PipelineManager::shared().setStages(PipelineManager::defaultStages());
        WindowFixture::TearDown();
    }
};

TEST_F(ButtonTextRoad, StoredTextsWithAnAmpersandShowItAndMakeNoMnemonic)
{
    QList<PipelineStage> stages = PipelineManager::defaultStages();
    stages.append({ QUuid::createUuid(), QStringLiteral("R&D"), int(stages.size()), QStringLiteral("6B6660") });
    PipelineManager::shared().setStages(stages);
    store.summit->setName(QStringLiteral("Bits & Bytes"));
    store.ann->setCompany(QStringLiteral("Smith & Sons"));
    store.ann->setCompanyLinkedInURL(QStringLiteral("linkedin.com/company/smith&sons"));
    store.bigDeal->setCompanyName(QStringLiteral("Smith & Sons"));
    store.context()->save();
    const QString path = store.storePath();
    const QUuid dealID = store.bigDeal->id();
    open();

    // The portfolio: its recent activity links the company and the contact.
    EXPECT_TRUE(shownButtonTexts().contains(QStringLiteral("Smith & Sons")));

    // The contact's company block links the web label as stored.
    root->selection().setSelectedEvent(store.summit->id());
    root->selection().setListMode(ListMode::Contacts);
    pump();
    root->selection().setSelectedContact(store.ann->id());
    pump();
    EXPECT_TRUE(shownButtonTexts().contains(QStringLiteral("linkedin.com/company/smith&sons")));

    // The opportunity's stage chips; choosing "R&D" stores it.
    root->selection().setListMode(ListMode::Opportunities);
    pump();
    root->selection().setSelectedOpportunity(dealID);
    pump();
    auto* detail = qobject_cast<OpportunityDetailView*>(root->detailPane()->detailView());
    ASSERT_TRUE(detail);
    detail->headerEditButton()->click();
    QPushButton* rd = nullptr;
    for (QPushButton* chip : detail->stageChips())
        if (shownText(chip->text()) == QStringLiteral("R&D")) rd = chip;
    ASSERT_TRUE(rd);
    shownButtonTexts();
    rd->click();
    EXPECT_EQ(detail->stageBadge()->text(), QStringLiteral("R&D"));

    ASSERT_TRUE(waitUntil([&] { return !app->container().mainContext()->hasChanges(); }, 4000));
    app.reset();
    QString error;
    auto again = makeContainer(path, &error);
    ASSERT_TRUE(again) << qPrintable(error);
    StoreWindowData data(again->mainContext());
    ASSERT_TRUE(data.opportunity(dealID));
    EXPECT_EQ(data.opportunity(dealID)->stage(), QStringLiteral("R&D"));
}

} // namespace
