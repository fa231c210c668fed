/*
 * Collects the members of one JSON object and hands them over as a JSONValue. The plain setters
 * turn their value into a JSONValue and pass it to setValue(), which appends it to members_; the
 * optional overloads forward to the plain ones, or add nothing when there is no value. take()
 * comes last, as it moves the collected members out. A date that cannot be written does not stop
 * the writer: it travels on as an Invalid value with a message.
 */
#include "peer/SyncJsonWriter.h"

#include "peer/SyncJson.h"
#include "platform/UuidText.h"

namespace qm {

namespace {

// Text as Qt's UTF-8 of it, the form the wire has always carried (a lone
// surrogate becomes "?").
JSONValue text(const QString& s)
{
    return JSONValue::fromUtf8(s.toUtf8());
}

} // namespace

// Appends without looking for an earlier member of the same key, so a caller has to set each key
// once.
void SyncJsonWriter::setValue(const char* key, JSONValue value)
{
    members_.push_back(JSONObject::Member{QString::fromLatin1(key), std::move(value)});
}

// The members are moved out, not copied, so the writer is spent after this call.
JSONValue SyncJsonWriter::take()
{
    return JSONValue(JSONObject::fromMembers(std::move(members_)));
}

void SyncJsonWriter::setString(const char* key, const QString& value)
{
    setValue(key, text(value));
}

// An empty but present text is still written; only a missing value leaves the key out.
void SyncJsonWriter::setString(const char* key, const std::optional<QString>& value)
{
    if (value)
        setString(key, *value);
}

void SyncJsonWriter::setInteger(const char* key, qint64 value)
{
    setValue(key, JSONValue(value));
}

// An optional<int> converts to this parameter, which lets the Integer32 kind of the field tables
// use it too.
void SyncJsonWriter::setInteger(const char* key, const std::optional<qint64>& value)
{
    if (value)
        setInteger(key, *value);
}

void SyncJsonWriter::setNumber(const char* key, double value)
{
    setValue(key, JSONValue(value));
}

void SyncJsonWriter::setNumber(const char* key, const std::optional<double>& value)
{
    if (value)
        setNumber(key, *value);
}

void SyncJsonWriter::setBool(const char* key, bool value)
{
    setValue(key, JSONValue(value));
}

void SyncJsonWriter::setBool(const char* key, const std::optional<bool>& value)
{
    if (value)
        setBool(key, *value);
}

void SyncJsonWriter::setUuid(const char* key, const QUuid& value)
{
    setValue(key, JSONValue(uuidText(value)));
}

void SyncJsonWriter::setUuid(const char* key, const std::optional<QUuid>& value)
{
    if (value)
        setUuid(key, *value);
}

// Having no key to name, the message here is a general one; setDate() replaces it.
JSONValue SyncJsonWriter::dateValue(const QDateTime& value)
{
    std::optional<QString> text = SyncJson::formatDate(value);
    if (!text)
        return JSONValue::invalid(QStringLiteral("cannot write an invalid date"));
    return JSONValue(*text);
}

void SyncJsonWriter::setDate(const char* key, const QDateTime& value)
{
    JSONValue v = dateValue(value);
    // Rebuilds the message with the key in front, so that a failed "createdAt" reads "createdAt:
    // cannot write an invalid date".
    if (v.type() == JSONValue::Type::Invalid)
        v = JSONValue::invalid(QString::fromUtf8(key) + QStringLiteral(": cannot write an invalid date"));
    setValue(key, std::move(v));
}

void SyncJsonWriter::setDate(const char* key, const std::optional<QDateTime>& value)
{
    if (value)
        setDate(key, *value);
}

void SyncJsonWriter::setData(const char* key, const QByteArray& value)
{
    setValue(key, JSONValue::fromBytes(value));
}

void SyncJsonWriter::setStringList(const char* key, const QStringList& value)
{
    JSONValue::Array a;
    a.reserve(size_t(value.size()));
    for (const QString& s : value)
        a.push_back(text(s));
    setValue(key, JSONValue(std::move(a)));
}

void SyncJsonWriter::setStringList(const char* key, const std::optional<QStringList>& value)
{
    if (value)
        setStringList(key, *value);
}

// A present but empty list is written as an empty array, which stays distinct from no value.
void SyncJsonWriter::setUuidList(const char* key, const std::optional<QList<QUuid>>& value)
{
    if (!value)
        return;
    JSONValue::Array a;
    for (const QUuid& u : *value)
        a.emplace_back(uuidText(u));
    setValue(key, JSONValue(std::move(a)));
}

void SyncJsonWriter::setStringMap(const char* key, const QMap<QString, QString>& value)
{
    JSONValue::Object o;
    // Keys take the same UTF-8 round trip as values. Two keys can become one by it: "a?" and "a"
    // with a lone surrogate both end as "a?", and the later one in map order replaces the earlier.
    for (auto it = value.cbegin(); it != value.cend(); ++it)
        o.insert_or_assign(QString::fromUtf8(it.key().toUtf8()), text(it.value()));
    setValue(key, JSONValue(std::move(o)));
}

void SyncJsonWriter::setStringMap(const char* key, const std::optional<QMap<QString, QString>>& value)
{
    if (value)
        setStringMap(key, *value);
}

} // namespace qm
