// The writer of sync record objects: required members always, optional ones only when set.
#pragma once

#include "platform/json/JSONValue.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>

namespace qm {

// Builds one JSON object for the shared encoder: required members always, an
// optional member only when it holds a value (never null).
class SyncJsonWriter {
public:
    void setValue(const char* key, JSONValue value);
    void setString(const char* key, const QString& value);
    void setString(const char* key, const std::optional<QString>& value);
    void setInteger(const char* key, qint64 value);
    void setInteger(const char* key, const std::optional<qint64>& value);
    void setNumber(const char* key, double value);
    void setNumber(const char* key, const std::optional<double>& value);
    void setBool(const char* key, bool value);
    void setBool(const char* key, const std::optional<bool>& value);
    void setUuid(const char* key, const QUuid& value);
    void setUuid(const char* key, const std::optional<QUuid>& value);
    void setDate(const char* key, const QDateTime& value);
    void setDate(const char* key, const std::optional<QDateTime>& value);
    void setData(const char* key, const QByteArray& value);
    void setStringList(const char* key, const QStringList& value);
    void setStringList(const char* key, const std::optional<QStringList>& value);
    void setUuidList(const char* key, const std::optional<QList<QUuid>>& value);
    void setStringMap(const char* key, const QMap<QString, QString>& value);
    void setStringMap(const char* key, const std::optional<QMap<QString, QString>>& value);
    template <class T>
    void setRecord(const char* key, const T& value)
    {
        setValue(key, value.toJson());
    }
    template <class T>
    void setRecordList(const char* key, const QList<T>& list)
    {
        JSONValue::Array a;
        a.reserve(size_t(list.size()));
        for (const T& item : list)
            a.push_back(item.toJson());
        setValue(key, JSONValue(std::move(a)));
    }
    template <class T>
    void setRecordList(const char* key, const std::optional<QList<T>>& list)
    {
        if (list)
            setRecordList(key, *list);
    }

    JSONValue take();

    static JSONValue dateValue(const QDateTime& value);

private:
    std::vector<JSONObject::Member> members_; // in the order set; sorted by take()
};

} // namespace qm
