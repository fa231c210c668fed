/*
 * Turns a saved report into a JSON object and back. Reading goes through one reader whose state
 * decides the result at the end, except for the selected sections, which a helper here interprets
 * from the raw value. They are always written as text, so a list that was read goes out again as a
 * string.
 */
#include "peer/DeltaReportPayload.h"

#include "model/SavedReport.h"

namespace qm {

JSONValue DeltaReportPayload::toJson() const
{
    SyncJsonWriter w;
    w.setUuid("eventID", eventID);
    w.setUuid("reportID", reportID);
    w.setString("reportType", reportType);
    w.setDate("generatedAt", generatedAt);
    w.setDate("updatedAt", updatedAt);
    w.setString("reportContent", reportContent);
    w.setString("providerUsed", providerUsed);
    w.setString("detailLevel", detailLevel);
    w.setString("selectedSections", selectedSections);
    return w.take();
}

namespace {

std::optional<QString> readSelectedSections(const JSONValue* v)
{
    if (!v)
        return std::nullopt;
    if (v->type() == JSONValue::Type::String)
        return v->toString();
    if (v->type() != JSONValue::Type::Array)
        return std::nullopt;
    QStringList parts;
    for (const JSONValue& item : v->array()) {
        // One item that is not a text drops the whole list: ["a", 3] gives no value, not "a". An
        // empty list passes and is converted like any other.
        if (item.type() != JSONValue::Type::String)
            return std::nullopt;
        parts.append(item.toString());
    }
    return SavedReport::sectionsText(parts);
}

} // namespace

std::optional<DeltaReportPayload> DeltaReportPayload::fromJson(const JSONValue& value, const QString& path,
                                                               QString* error)
{
    SyncJsonReader r(value, path, error);
    DeltaReportPayload v;
    v.eventID = r.uuid("eventID");
    v.reportID = r.uuid("reportID");
    v.reportType = r.string("reportType");
    v.generatedAt = r.date("generatedAt");
    v.updatedAt = r.optionalDate("updatedAt");
    v.reportContent = r.string("reportContent");
    v.providerUsed = r.optionalString("providerUsed");
    v.detailLevel = r.optionalString("detailLevel");
    // The helper is not given the reader, so a value of the wrong type leaves this field empty
    // without making r.ok() false.
    v.selectedSections = readSelectedSections(r.raw("selectedSections"));
    if (!r.ok())
        return std::nullopt;
    return v;
}

} // namespace qm
