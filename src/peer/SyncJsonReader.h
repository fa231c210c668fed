// The reader of sync record objects: required and optional members by kind, first failure kept.
#pragma once

#include "platform/json/JSONValue.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace qm {

// Reads the members of one JSON object by the rules of every sync record: a
// required member must be present, not null, and of its kind; an optional one
// may be absent or null (no value) but is otherwise of its kind; members not
// asked for are ignored. The first failure is kept (with the member's path) and
// every later read returns an empty value, so a decoder reads everything and
// then checks ok().
class SyncJsonReader {
public:
    SyncJsonReader(const JSONValue& value, QString path, QString* error);

    bool ok() const { return ok_; }
    void fail(const QString& key, const QString& what);

    QString string(const char* key);
    std::optional<QString> optionalString(const char* key);
    // A text of at most longest characters (UTF-16 units): a longer one is
    // refused, never cut.
    QString string(const char* key, qsizetype longest);
    std::optional<QString> optionalString(const char* key, qsizetype longest);
    // Refuses a list of more than most entries read from key.
    template <class T>
    void refuseMoreThan(const char* key, const std::optional<QList<T>>& list, qsizetype most)
    {
        if (ok_ && list && list->size() > most)
            fail(QString::fromUtf8(key), QStringLiteral("%1 entries, more than the %2 allowed").arg(list->size()).arg(most));
    }
    qint64 integer(const char* key);
    std::optional<qint64> optionalInteger(const char* key);
    // An integer kept in 32 bits, read as integer() reads one: a value
    // outside -2147483648...2147483647 is refused, never cut to fit.
    int integer32(const char* key);
    std::optional<int> optionalInteger32(const char* key);
    double number(const char* key);
    std::optional<double> optionalNumber(const char* key);
    bool boolean(const char* key);
    std::optional<bool> optionalBoolean(const char* key);
    QUuid uuid(const char* key);
    std::optional<QUuid> optionalUuid(const char* key);
    QDateTime date(const char* key);
    std::optional<QDateTime> optionalDate(const char* key);
    QByteArray data(const char* key);
    QStringList stringList(const char* key);
    std::optional<QStringList> optionalStringList(const char* key);
    std::optional<QList<QUuid>> optionalUuidList(const char* key);
    QMap<QString, QString> stringMap(const char* key);
    std::optional<QMap<QString, QString>> optionalStringMap(const char* key);

    // A nested record, read with T::fromJson(value, path, error).
    template <class T>
    T record(const char* key)
    {
        const JSONValue* v = required(key);
        if (!v)
            return T{};
        std::optional<T> r = T::fromJson(*v, pathOf(key), error_);
        if (!r) {
            ok_ = false;
            return T{};
        }
        return std::move(*r);
    }
    template <class T>
    QList<T> recordList(const char* key)
    {
        const JSONValue* v = required(key);
        return v ? readRecordList<T>(key, *v) : QList<T>{};
    }
    template <class T>
    std::optional<QList<T>> optionalRecordList(const char* key)
    {
        const JSONValue* v = optional(key);
        if (!v)
            return std::nullopt;
        QList<T> list = readRecordList<T>(key, *v);
        if (!ok_)
            return std::nullopt;
        return list;
    }

    // The member as it stands: nullptr when absent or null. Never fails.
    const JSONValue* raw(const char* key) const;

    QString pathOf(const char* key) const;

private:
    const JSONValue* required(const char* key);
    const JSONValue* optional(const char* key);
    bool expect(const char* key, const JSONValue& v, JSONValue::Type kind);
    std::optional<QStringList> readStringList(const char* key, const JSONValue& v);
    std::optional<int> readInteger32(const char* key, const JSONValue& v);
    std::optional<QString> withinLength(const char* key, std::optional<QString> text, qsizetype longest);

    template <class T>
    QList<T> readRecordList(const char* key, const JSONValue& v)
    {
        QList<T> out;
        if (!expect(key, v, JSONValue::Type::Array))
            return out;
        out.reserve(qsizetype(v.array().size()));
        const QString base = pathOf(key);
        for (size_t i = 0; i < v.array().size(); ++i) {
            std::optional<T> r = T::fromJson(v.array()[i], base + QLatin1Char('[') + QString::number(i) +
                                                                QLatin1Char(']'),
                                             error_);
            if (!r) {
                ok_ = false;
                return {};
            }
            out.append(std::move(*r));
        }
        return out;
    }

    const JSONValue* object_ = nullptr;
    QString path_;
    QString* error_;
    QString ownError_;
    bool ok_ = true;
};

} // namespace qm
