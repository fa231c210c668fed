// The conventions every MCP tool shares when it reads its arguments and
// writes its rows; for the MCPToolHandlers*.cpp files only.
#pragma once

#include "platform/json/JSONValue.h"
#include "mcp/MCPToolHandlers.h"
#include "platform/store/ModelContainer.h"

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <optional>

namespace qm {

template <class T> T* MCPToolHandlers::fetchById(const QUuid& id) const
{
    return context()->find<T>(id);
}

namespace detail {

// The arguments of one call, read by the shared rules: only an object
// counts, and a member counts only with the JSON type the tool expects.
class Arguments {
public:
    explicit Arguments(const std::optional<JSONValue>& value)
        : object_(value ? value->asObject() : nullptr) {}

    const JSONValue* member(const char* key) const
    {
        if (!object_) return nullptr;
        auto it = object_->find(QString::fromLatin1(key));
        return it == object_->end() ? nullptr : &it->second;
    }
    std::optional<QString> text(const char* key) const
    {
        const JSONValue* v = member(key);
        return v ? v->asString() : std::nullopt;
    }
    std::optional<qint64> integer(const char* key) const
    {
        const JSONValue* v = member(key);
        return v ? v->asInt() : std::nullopt;
    }
    std::optional<bool> boolean(const char* key) const
    {
        const JSONValue* v = member(key);
        return v ? v->asBool() : std::nullopt;
    }
    // An integer or a floating-point number, as a double.
    std::optional<double> number(const char* key) const
    {
        const JSONValue* v = member(key);
        if (!v) return std::nullopt;
        if (auto i = v->asInt()) return double(*i);
        return v->asDouble();
    }
    std::optional<QUuid> uuid(const char* key) const
    {
        auto t = text(key);
        return t ? MCPToolHandlers::parseUUID(*t) : std::nullopt;
    }

private:
    const JSONValue::Object* object_;
};

inline bool nonEmpty(const std::optional<QString>& s)
{
    return s && !s->isEmpty();
}

// A contact's company as the rows show it: "Unknown Company" when empty.
inline QString companyShown(const QString& company)
{
    return company.isEmpty() ? QStringLiteral("Unknown Company") : company;
}

inline void putNonEmpty(MCPToolHandlers::Row& row, const QString& key, const std::optional<QString>& value)
{
    if (nonEmpty(value)) row.emplace(key, JSONValue(*value));
}

inline void putIfSet(MCPToolHandlers::Row& row, const QString& key, const std::optional<QString>& value)
{
    if (value) row.emplace(key, JSONValue(*value));
}

inline void putDate(MCPToolHandlers::Row& row, const QString& key, const std::optional<QDateTime>& value)
{
    if (value && value->isValid()) row.emplace(key, JSONValue(MCPToolHandlers::iso8601(*value)));
}

inline QString lowered(const QString& s)
{
    return s.toLower();
}

} // namespace detail

} // namespace qm
