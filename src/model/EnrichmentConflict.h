// One enriched value that differs from the value a contact already held, and
// the JSON text form in which a contact keeps a list of them.
#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace qm {

struct EnrichmentConflict {
    QString field;         // the contact property in conflict
    QString existingValue; // what the contact held
    QString newValue;      // what the enrichment found
    QString source;        // where the new value came from
    std::optional<QString> resolution; // "user_resolved" once the user settled it

    static constexpr const char* userResolved = "user_resolved";

    bool isResolved() const { return resolution && *resolution == QLatin1String(userResolved); }
    bool operator==(const EnrichmentConflict&) const = default;

    // Decodes a JSON array of conflict objects. Any fault (not JSON, not an
    // array, an element that is not an object, a required member missing or
    // not a string, a resolution that is neither a string nor null) gives
    // none; unknown members are ignored.
    static std::optional<QList<EnrichmentConflict>> decodeList(const QString& json);
    // The JSON array text of a list: members in the order field,
    // existingValue, newValue, source, then resolution when present.
    static QString encodeList(const QList<EnrichmentConflict>& conflicts);
};

} // namespace qm
