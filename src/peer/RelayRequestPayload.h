// Payload of "relay.ai.request" (desktop to phone): a task the phone runs for
// the desktop, with its prompt and optional provider, options and contacts.
#pragma once

#include "peer/SyncJson.h"

#include <optional>

namespace qm {

struct RelayRequestPayload {
    enum class RelayType { aiGenerate, aiSummarize, crmPush };
    static QString toRaw(RelayType type);
    // Exact match of "ai.generate", "ai.summarize" or "crm.push".
    static std::optional<RelayType> fromRaw(const QString& raw);

    RelayType requestType = RelayType::aiGenerate;
    std::optional<QString> provider;
    QString prompt;
    std::optional<QMap<QString, QString>> options;
    std::optional<QList<QUuid>> contactIDs;

    friend bool operator==(const RelayRequestPayload&, const RelayRequestPayload&) = default;

    JSONValue toJson() const;
    static std::optional<RelayRequestPayload> fromJson(const JSONValue& value, const QString& path,
                                                       QString* error);
};

} // namespace qm
