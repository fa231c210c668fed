// The sections chosen for a report travel from the phone's report delta into
// the store and out through the MCP report listing as JSON array text; the
// comma form that earlier versions stored still reads as the same choice.
#include "SyncFixture.h"

#include "platform/UuidText.h"
#include "platform/json/JSONValue.h"
#include "mcp/MCPToolHandlers.h"
#include "model/SavedReport.h"
#include "peer/DeltaReportPayload.h"
#include "peer/SyncJson.h"
#include "sync/SyncService.h"

using namespace qm;
using namespace qm::test;

namespace {

class ReportSectionsTest : public SyncFixture {
protected:
    // The selected_sections member of the one report that list_reports gives.
    QString listedSections()
    {
        MCPToolHandlers tools(container.get());
        const MCPToolCallResult result = tools.callTool(QStringLiteral("list_reports"), std::nullopt);
        EXPECT_FALSE(result.isError) << result.text.toStdString();
        const std::optional<JSONValue> rows = JSONValue::fromJson(result.text.toUtf8());
        if (!rows || !rows->asArray() || rows->asArray()->size() != 1) return QStringLiteral("<no single row>");
        const JSONValue* sections = (*rows->asArray())[0].member("selected_sections");
        return sections && sections->asString() ? *sections->asString() : QStringLiteral("<no text>");
    }
};

TEST_F(ReportSectionsTest, ListFromThePhoneRoundTripsThroughStoreAndListing)
{
    Event* event = makeEvent();
    save();
    const QByteArray wire = QStringLiteral(
        R"({"eventID":"%1","reportID":"0B7F6C1E-2D3A-4B5C-8D9E-0F1A2B3C4D5E","reportType":"event",)"
        R"("generatedAt":"2025-03-14T09:30:00Z","reportContent":"Body",)"
        R"("selectedSections":["executiveSummary","keyThemes"]})").arg(uuidText(event->id())).toUtf8();
    QString error;
    const std::optional<DeltaReportPayload> payload = syncDecode<DeltaReportPayload>(wire, &error);
    ASSERT_TRUE(payload) << error.toStdString();

    NoPhoneLink link;
    SyncService service(link, *container, nullptr, dir.filePath(QStringLiteral("journal")));
    service.handleDeltaReport(*payload);
    openStore(); // read back from the file

    const QList<SavedReport*> reports = ctx->fetch<SavedReport>();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.first()->selectedSections(), QStringLiteral(R"(["executiveSummary","keyThemes"])"));
    EXPECT_EQ(reports.first()->sections(), (QSet<ReportSection>{ ReportSection::executiveSummary, ReportSection::keyThemes }));
    EXPECT_EQ(listedSections(), QStringLiteral(R"(["executiveSummary","keyThemes"])"));
}

TEST_F(ReportSectionsTest, CommaFormStoredByEarlierVersionsReadsAsTheSameChoice)
{
    struct Case {
        const char* stored;
        const char* listed;
    };
    const Case cases[] = {
        { "executiveSummary,keyThemes", R"(["executiveSummary","keyThemes"])" },
        { "contactAppendix", R"(["contactAppendix"])" },
        { R"(["keyThemes"])", R"(["keyThemes"])" }, // already JSON: as stored
        { "", "" },
        { "not,sections", "not,sections" }, // not the earlier form: as stored
    };
    Event* event = makeEvent();
    auto* report = new SavedReport(QStringLiteral("event"), QStringLiteral("Body"), event);
    ctx->insert(report);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        report->setSelectedSections(QString::fromUtf8(c.stored));
        save();
        EXPECT_EQ(listedSections(), QString::fromUtf8(c.listed));
    }
}

} // namespace
