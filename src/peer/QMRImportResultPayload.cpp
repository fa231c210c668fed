/*
 * Carries an import outcome to and from JSON, with success required and the count and error text
 * optional.
 */
#include "peer/QMRImportResultPayload.h"

namespace qm {

JSONValue QMRImportResultPayload::toJson() const
{
    SyncJsonWriter w;
    w.setBool("success", success);
    w.setInteger("contactsImported", contactsImported);
    w.setString("errorMessage", errorMessage);
    return w.take();
}

std::optional<QMRImportResultPayload> QMRImportResultPayload::fromJson(const JSONValue& value, const QString& path, QString* error)
{
    SyncJsonReader r(value, path, error);
    QMRImportResultPayload v;
    v.success = r.boolean("success");
    v.contactsImported = r.optionalInteger("contactsImported");
    v.errorMessage = r.optionalString("errorMessage");
    // One check covers the three reads above, so a partly filled payload is not returned.
    if (!r.ok())
        return std::nullopt;
    return v;
}

} // namespace qm
