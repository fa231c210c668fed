/*
 * Tests the report viewer at two levels. The first two tests call the ReportViewerRules functions
 * on SavedReport objects that are in no store, checking how the stored section JSON, the detail
 * level and the provider become chips and meta items. The other two build a ReportViewer over a
 * report in a real store, then change the record or take its table away and check texts, buttons
 * and clipboard. The clipboard is shared by the whole process, so both viewer tests put a known
 * text there before their first click on Copy.
 */
#include "../WindowFixture.h"
#include "platform/FailedReadStores.h"

#include "model/SavedReport.h"
#include "views/drafts/ReportViewer.h"
#include "views/drafts/ReportViewerRules.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextCursor>

using namespace qm;
using qmtest::StoreFixture;

TEST(ReportViewerRules, ChipsFollowDeclarationOrderWhateverTheStoredOrder)
{
    // In the second row "bogus" is dropped, and companiesTable, stored last, comes out first. An
    // empty array, a null string, a JSON object and text that is no JSON all give an empty list,
    // not an error.
    struct Case {
        QString stored;
        QStringList chips;
    } cases[] = {
        { QStringLiteral("[\"keyThemes\",\"executiveSummary\"]"),
          { QStringLiteral("Executive Summary"), QStringLiteral("Key Themes & Market Insights") } },
        { QStringLiteral("[\"draftFollowUpMessages\",\"bogus\",\"companiesTable\"]"),
          { QStringLiteral("Companies Engaged Table"), QStringLiteral("Draft Follow-Up Messages") } },
        { QStringLiteral("[]"), {} },
        { QString(), {} },
        { QStringLiteral("[\"unknownOnly\"]"), {} },
        { QStringLiteral("{\"executiveSummary\":true}"), {} },
        { QStringLiteral("not json"), {} },
    };
    for (const Case& c : cases) {
        SavedReport report(QStringLiteral("Event Report"), QStringLiteral("text"), nullptr);
        report.setSelectedSections(c.stored);
        EXPECT_EQ(ReportViewerRules::chipTitles(report.sections()), c.chips) << qPrintable(c.stored);
    }
}

TEST(ReportViewerRules, DetailLevelAndProviderInTheMetaLine)
{
    EXPECT_EQ(ReportViewerRules::capitalizedWords(QStringLiteral("detailed")), QStringLiteral("Detailed"));
    // The rest of each word is lowered as well: "BRIEF" becomes "Brief".
    EXPECT_EQ(ReportViewerRules::capitalizedWords(QStringLiteral("very BRIEF")), QStringLiteral("Very Brief"));
    EXPECT_EQ(ReportViewerRules::capitalizedWords(QString()), QString());

    // A provider that is absent and one that is an empty string both leave two items, the date and
    // the detail level. "claude" adds a third between them.
    struct Case {
        std::optional<QString> provider;
        int items;
    } cases[] = { { std::nullopt, 2 }, { QString(), 2 }, { QStringLiteral("claude"), 3 } };
    for (const Case& c : cases) {
        SavedReport report(QStringLiteral("t"), QStringLiteral("c"), c.provider, nullptr, QStringLiteral("standard"));
        const auto items = ReportViewerRules::metaItems(report, QLocale(QLocale::English));
        // Stops the test on a wrong count, because first(), last() and at(1) below must not run on
        // a list that is too short.
        ASSERT_EQ(items.size(), c.items);
        EXPECT_EQ(items.first().symbol, Symbol::calendar);
        EXPECT_EQ(items.last().text, QStringLiteral("Standard"));
        // The provider is dereferenced only in the case with three items, the one that holds a
        // name.
        if (c.items == 3) { EXPECT_EQ(items.at(1).text, *c.provider); }
    }
}

TEST(ReportViewer, ShowsTheStoredTextAsTypedCopiesItWholeAndFollowsTheRecord)
{
    StoreFixture store;
    auto* report = new SavedReport(QStringLiteral("executive summary <b>x</b>"),
                                   QStringLiteral("## Heading\n* item **bold**\nlast line"), QStringLiteral("openai"),
                                   store.summit, QStringLiteral("detailed"));
    report->setSelectedSections(QStringLiteral("[\"keyThemes\",\"executiveSummary\"]"));
    store.context()->insert(report);

    // Declared after the store, so the viewer is destroyed first and does not outlive the context
    // it was given.
    ReportViewer viewer(report, store.context());
    EXPECT_EQ(viewer.titleLabel()->text(), QStringLiteral("executive summary <b>x</b>"));
    // The tags in the title make this matter: with its default format a QLabel would take <b>x</b>
    // for rich text and show a bold x without the tags.
    EXPECT_EQ(viewer.titleLabel()->textFormat(), Qt::PlainText);
    // The heading and list marks stay in the text, so nothing is rendered as Markdown.
    EXPECT_EQ(viewer.content()->toPlainText(), report->reportContent());
    EXPECT_TRUE(viewer.metaTexts().contains(QStringLiteral("Detailed")));
    EXPECT_TRUE(viewer.metaTexts().contains(QStringLiteral("openai")));
    EXPECT_EQ(viewer.chipTitles(),
              (QStringList{ QStringLiteral("Executive Summary"), QStringLiteral("Key Themes & Market Insights") }));
    EXPECT_TRUE(viewer.chipsShown());

    // A selection in the text does not narrow what is copied.
    QGuiApplication::clipboard()->setText(QStringLiteral("something older"));
    QTextCursor cursor = viewer.content()->textCursor();
    // Selects the first five characters, "## He". If Copy took the selection, only these would
    // reach the clipboard.
    cursor.setPosition(0);
    cursor.setPosition(5, QTextCursor::KeepAnchor);
    viewer.content()->setTextCursor(cursor);
    viewer.copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), report->reportContent());
    EXPECT_TRUE(viewer.copied());
    EXPECT_EQ(viewer.copyButton()->accessibleName(), QStringLiteral("Copied"));

    // A change of the record shows at once; sections that no longer decode hide the chips.
    report->setReportContent(QStringLiteral("new text"));
    // An empty array gives no chip titles, as in the rules test above, and with no titles the
    // chips are hidden.
    report->setSelectedSections(QStringLiteral("[]"));
    report->setProviderUsed(std::nullopt);
    // Comes between the setters and the checks, so the viewer may update from the event loop and
    // need not do it inside each setter.
    qmtest::pump(50);
    EXPECT_EQ(viewer.content()->toPlainText(), QStringLiteral("new text"));
    EXPECT_FALSE(viewer.chipsShown());
    EXPECT_FALSE(viewer.metaTexts().contains(QStringLiteral("openai")));
    EXPECT_FALSE(viewer.closeButton()->accessibleName().isEmpty());
}

// While the report cannot be read (another program has its table away) Copy
// copies nothing, never an empty or partial text: the viewer says the report
// could not be read, keeps the text it showed and offers no Copy; once the
// store reads, it shows the report again by itself and copies it whole.
TEST(ReportViewer, CopiesNothingWhileTheReportCannotBeReadThenTheWholeReport)
{
    const QString text = QStringLiteral("## Summary\nMet 12 buyers.\nlast line");
    StoreFixture store;
    auto* stored = new SavedReport(QStringLiteral("Event Report"), text, store.summit);
    store.context()->insert(stored);
    QString error;
    ASSERT_TRUE(store.context()->save(&error)) << qPrintable(error);
    // The id and the path are read before the container goes, because they are what finds the same
    // report again in the reopened store. From there on the test works with the newly found object
    // and not with the one inserted above.
    const QUuid id = stored->id();
    const QString path = store.storePath();
    store.container.reset();
    store.container = makeContainer(path, &error);
    ASSERT_TRUE(store.container) << qPrintable(error);
    ModelContext* ctx = store.container->mainContext();
    ctx->setRetryIntervals(5, 20);
    SavedReport* report = ctx->find<SavedReport>(id);
    ASSERT_TRUE(report);

    ReportViewer viewer(report, ctx);
    // The text has to be on show before the table goes away, or the later check that the viewer
    // keeps it would prove nothing.
    ASSERT_EQ(viewer.content()->toPlainText(), text);
    QGuiApplication::clipboard()->setText(QStringLiteral("something older"));
    // Copy meets the missing table only if it has to read the store, so values already loaded are
    // dropped first.
    ctx->dropUnusedValues();
    ctx->dropUnusedValues();
    const QString table = SavedReport::entity().name;
    // Renaming leaves the rows intact, so the second statement brings the whole report back. For a
    // table named T the pair renames T to TAway and TAway to T.
    const QByteArray away = QStringLiteral("ALTER TABLE \"%1\" RENAME TO \"%1Away\"").arg(table).toUtf8();
    const QByteArray back = QStringLiteral("ALTER TABLE \"%1Away\" RENAME TO \"%1\"").arg(table).toUtf8();
    ASSERT_TRUE(qm::test::execOnAnotherConnection(path, away));

    viewer.copyButton()->click();
    // The older text is still there, so not even an empty string was written over it.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("something older"));
    EXPECT_FALSE(viewer.copied());
    EXPECT_TRUE(viewer.showsUnread());
    EXPECT_FALSE(viewer.readFailureLine()->isHidden());
    EXPECT_TRUE(viewer.readFailureLine()->text().contains(QLatin1String("could not be read")))
        << viewer.readFailureLine()->text().toStdString();
    // The line also carries the database's own reason, not just the general sentence.
    EXPECT_TRUE(viewer.readFailureLine()->text().contains(QLatin1String("no such table")));
    EXPECT_FALSE(viewer.copyButton()->isEnabled());
    EXPECT_EQ(viewer.content()->toPlainText(), text);

    ASSERT_TRUE(qm::test::execOnAnotherConnection(path, back));
    ASSERT_TRUE(qmtest::waitUntil([&] { return !viewer.showsUnread(); }, 10'000));
    EXPECT_TRUE(viewer.readFailureLine()->isHidden());
    EXPECT_TRUE(viewer.copyButton()->isEnabled());
    viewer.copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
}
