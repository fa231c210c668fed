// One entry of the tool catalogue as "tools/list" announces it: name,
// description and JSON input schema.
#pragma once

#include "platform/json/JSONValue.h"

namespace qm {

struct MCPTool {
    QString name;
    QString description;
    JSONValue inputSchema;

    JSONValue toJSONValue() const;
    static std::optional<MCPTool> fromJSONValue(const JSONValue& v, QString* error = nullptr);
};

} // namespace qm
