/*
 * Reads typed members out of one JSON object and remembers the first failure. Each getter fetches
 * its member through required() or optional(), checks the type, and returns a default or no value
 * when that fails. After a failure those two return null, so later getters do nothing and a record
 * can read all its fields before testing ok() once. A returned default therefore means nothing
 * until ok() has been checked. For the optional getters a null member counts as an absent one.
 */
#include "peer/SyncJsonReader.h"

#include "peer/SyncJson.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace qm {

// ---------------------------------------------------------------- reader

SyncJsonReader::SyncJsonReader(const JSONValue& value, QString path, QString* error)
    : path_(std::move(path)), error_(error ? error : &ownError_)
{
    // A value that is not an object fails at once and leaves object_ unset. The later code relies
    // on this pairing: while ok_ is true, object_ points to the value. Only the pointer is kept,
    // so the value must outlive the reader.
    if (value.type() != JSONValue::Type::Object) {
        ok_ = false;
        *error_ = (path_.isEmpty() ? QStringLiteral("value") : path_) + QStringLiteral(": expected an object, found ") +
                   QLatin1String(JSONValue::typeName(value.type()));
        return;
    }
    object_ = &value;
}

QString SyncJsonReader::pathOf(const char* key) const
{
    // Joins with a dot below the top level: path "a" and key "b" give "a.b", while an empty path
    // gives just "b".
    return path_.isEmpty() ? QString::fromUtf8(key) : path_ + QLatin1Char('.') + QString::fromUtf8(key);
}

void SyncJsonReader::fail(const QString& key, const QString& what)
{
    // Only the first failure is recorded; a later one must not overwrite the message that names
    // the original cause.
    if (!ok_)
        return;
    ok_ = false;
    *error_ = (key.isEmpty() ? path_ : (path_.isEmpty() ? key : path_ + QLatin1Char('.') + key)) +
               QStringLiteral(": ") + what;
}

const JSONValue* SyncJsonReader::raw(const char* key) const
{
    // Tests object_ rather than ok_, so it still finds members after another field has failed.
    // Null is reported as absent.
    if (!object_)
        return nullptr;
    const JSONValue* v = object_->member(QLatin1StringView(key));
    return (v && !v->isNull()) ? v : nullptr;
}

const JSONValue* SyncJsonReader::required(const char* key)
{
    if (!ok_)
        return nullptr;
    // Looks the member up directly instead of through raw(), which would merge a missing member
    // with a null one; the two get different messages.
    const JSONValue* v = object_->member(QLatin1StringView(key));
    if (!v) {
        fail(QString::fromUtf8(key), QStringLiteral("missing required value"));
        return nullptr;
    }
    if (v->isNull()) {
        fail(QString::fromUtf8(key), QStringLiteral("required value is null"));
        return nullptr;
    }
    return v;
}

const JSONValue* SyncJsonReader::optional(const char* key)
{
    // Stops after a failure, so an unset result can mean absent, null or already failed; only ok()
    // separates the last from the others.
    if (!ok_)
        return nullptr;
    return raw(key);
}

bool SyncJsonReader::expect(const char* key, const JSONValue& v, JSONValue::Type kind)
{
    // The type must match exactly. Getters that accept both Int and Double test isNumber() or use
    // wholeNumber() instead.
    if (v.type() == kind)
        return true;
    fail(QString::fromUtf8(key), QStringLiteral("expected %1, found %2")
                                     .arg(QLatin1String(JSONValue::typeName(kind)),
                                          QLatin1String(JSONValue::typeName(v.type()))));
    return false;
}

namespace {

// An integer value: an integer literal, or a number literal that is whole and
// exactly representable (3.0 reads as 3; 3.5 does not).
std::optional<qint64> wholeNumber(const JSONValue& v)
{
    if (v.type() == JSONValue::Type::Int)
        return v.toInteger();
    if (v.type() == JSONValue::Type::Double) {
        const double d = v.toDouble();
        // The limit is 2^53: up to there a double holds each whole number exactly, beyond it
        // neighbouring integers share one value. The finite test comes first, since an infinity is
        // not changed by trunc().
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) <= 9007199254740992.0)
            return qint64(d);
    }
    return std::nullopt;
}

// A whole number as a log line gives it: every digit while it fits 64 bits.
QString wholeNumberText(double d)
{
    // Converting a double outside the 64-bit range to qint64 is undefined, so larger values are
    // printed in floating-point form, such as 1e+30.
    if (std::fabs(d) < 9223372036854775808.0)
        return QString::number(qint64(d));
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

} // namespace

QString SyncJsonReader::string(const char* key)
{
    const JSONValue* v = required(key);
    // The empty string stands in for a failed read, but is also a legal value, so callers need
    // ok() to tell them apart.
    return (v && expect(key, *v, JSONValue::Type::String)) ? v->toString() : QString();
}

std::optional<QString> SyncJsonReader::optionalString(const char* key)
{
    const JSONValue* v = optional(key);
    if (v && expect(key, *v, JSONValue::Type::String))
        return v->toString();
    return std::nullopt;
}

std::optional<QString> SyncJsonReader::withinLength(const char* key, std::optional<QString> text, qsizetype longest)
{
    // An unset text passes straight through, whether absent or already failed, so no second error
    // arises. size() counts UTF-16 units: a character outside the basic plane counts as two. A
    // text of exactly the longest length is accepted.
    if (!text || text->size() <= longest) return text;
    // A text that is too long fails the record; it is not shortened to fit.
    fail(QString::fromUtf8(key),
         QStringLiteral("%1 characters, longer than the %2 allowed").arg(text->size()).arg(longest));
    return std::nullopt;
}

QString SyncJsonReader::string(const char* key, qsizetype longest)
{
    const JSONValue* v = required(key);
    if (!v || !expect(key, *v, JSONValue::Type::String)) return {};
    return withinLength(key, v->toString(), longest).value_or(QString());
}

std::optional<QString> SyncJsonReader::optionalString(const char* key, qsizetype longest)
{
    return withinLength(key, optionalString(key), longest);
}

qint64 SyncJsonReader::integer(const char* key)
{
    const JSONValue* v = required(key);
    if (!v)
        return 0;
    // Both number kinds go through the same rule, so 3 and 3.0 read as 3 while 3.5 fails with the
    // whole-number message.
    std::optional<qint64> i = wholeNumber(*v);
    if (!i) {
        fail(QString::fromUtf8(key), v->isNumber() ? QStringLiteral("expected a whole number")
                                                   : QStringLiteral("expected an integer, found ") +
                                                         QLatin1String(JSONValue::typeName(v->type())));
        return 0;
    }
    return *i;
}

std::optional<qint64> SyncJsonReader::optionalInteger(const char* key)
{
    const JSONValue* v = optional(key);
    if (!v)
        return std::nullopt;
    std::optional<qint64> i = wholeNumber(*v);
    // A bad value returns unset just as an absent one does, but also records the failure.
    if (!i)
        fail(QString::fromUtf8(key), v->isNumber() ? QStringLiteral("expected a whole number")
                                                   : QStringLiteral("expected an integer, found ") +
                                                         QLatin1String(JSONValue::typeName(v->type())));
    return i;
}

// Separates three failures: not a number, not whole, and whole but too large. Integers are
// compared as 64-bit values before narrowing, so 3000000000 is refused instead of wrapping to a
// negative int.
std::optional<int> SyncJsonReader::readInteger32(const char* key, const JSONValue& v)
{
    if (!v.isNumber()) {
        fail(QString::fromUtf8(key),
             QStringLiteral("expected an integer, found ") + QLatin1String(JSONValue::typeName(v.type())));
        return std::nullopt;
    }
    auto doesNotFit = [&](const QString& number) {
        fail(QString::fromUtf8(key), number + QStringLiteral(" does not fit a 32-bit number"));
        return std::nullopt;
    };
    if (v.isInt()) {
        const qint64 i = v.toInteger();
        if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max())
            return doesNotFit(QString::number(i));
        return int(i);
    }
    const double d = v.toDouble();
    // Wholeness is tested before range, so 2.5 is reported as not whole and 3e9 as not fitting.
    if (!std::isfinite(d) || std::trunc(d) != d) {
        fail(QString::fromUtf8(key), QStringLiteral("expected a whole number"));
        return std::nullopt;
    }
    // Both int limits are exact as doubles, so this comparison does not round and the cast below
    // stays in range.
    if (d < double(std::numeric_limits<int>::min()) || d > double(std::numeric_limits<int>::max()))
        return doesNotFit(wholeNumberText(d));
    return int(d);
}

int SyncJsonReader::integer32(const char* key)
{
    const JSONValue* v = required(key);
    // The failure is already recorded inside readInteger32(); the 0 only fills the return value.
    return v ? readInteger32(key, *v).value_or(0) : 0;
}

std::optional<int> SyncJsonReader::optionalInteger32(const char* key)
{
    const JSONValue* v = optional(key);
    return v ? readInteger32(key, *v) : std::nullopt;
}

double SyncJsonReader::number(const char* key)
{
    const JSONValue* v = required(key);
    if (!v)
        return 0;
    if (!v->isNumber()) {
        // Called for its message only: the value is known not to be a number, so the type test is
        // certain to fail.
        expect(key, *v, JSONValue::Type::Double);
        return 0;
    }
    return v->toDouble();
}

std::optional<double> SyncJsonReader::optionalNumber(const char* key)
{
    const JSONValue* v = optional(key);
    if (!v)
        return std::nullopt;
    // An integer literal is accepted here as well and converted to double.
    if (!v->isNumber()) {
        expect(key, *v, JSONValue::Type::Double);
        return std::nullopt;
    }
    return v->toDouble();
}

bool SyncJsonReader::boolean(const char* key)
{
    const JSONValue* v = required(key);
    // False is returned both for a written false and for a failed read.
    return v && expect(key, *v, JSONValue::Type::Bool) && v->toBool();
}

std::optional<bool> SyncJsonReader::optionalBoolean(const char* key)
{
    const JSONValue* v = optional(key);
    if (v && expect(key, *v, JSONValue::Type::Bool))
        return v->toBool();
    return std::nullopt;
}

QUuid SyncJsonReader::uuid(const char* key)
{
    const JSONValue* v = required(key);
    if (!v || !expect(key, *v, JSONValue::Type::String))
        return QUuid();
    // The parser takes either letter case, and an all-zero UUID is valid; only malformed text
    // fails.
    std::optional<QUuid> u = SyncJson::parseUuid(v->utf8());
    if (!u) {
        fail(QString::fromUtf8(key), QStringLiteral("not a UUID"));
        return QUuid();
    }
    return *u;
}

std::optional<QUuid> SyncJsonReader::optionalUuid(const char* key)
{
    const JSONValue* v = optional(key);
    if (!v || !expect(key, *v, JSONValue::Type::String))
        return std::nullopt;
    std::optional<QUuid> u = SyncJson::parseUuid(v->utf8());
    // Malformed text fails the whole record rather than being treated as an absent id.
    if (!u)
        fail(QString::fromUtf8(key), QStringLiteral("not a UUID"));
    return u;
}

QDateTime SyncJsonReader::date(const char* key)
{
    const JSONValue* v = required(key);
    if (!v || !expect(key, *v, JSONValue::Type::String))
        return QDateTime();
    QString why;
    // The reason from parseDate() becomes the error text, so a wrong form and an impossible day
    // are reported differently.
    std::optional<QDateTime> d = SyncJson::parseDate(v->utf8(), &why);
    if (!d) {
        fail(QString::fromUtf8(key), why);
        return QDateTime();
    }
    return *d;
}

std::optional<QDateTime> SyncJsonReader::optionalDate(const char* key)
{
    const JSONValue* v = optional(key);
    if (!v || !expect(key, *v, JSONValue::Type::String))
        return std::nullopt;
    QString why;
    std::optional<QDateTime> d = SyncJson::parseDate(v->utf8(), &why);
    // A present but unreadable date is an error, not an unset field.
    if (!d)
        fail(QString::fromUtf8(key), why);
    return d;
}

QByteArray SyncJsonReader::data(const char* key)
{
    const JSONValue* v = required(key);
    // A Bytes value is returned without base64 decoding; text must pass the strict decoder. This
    // lets a record read back from a value that never went through JSON text.
    if (v && v->type() == JSONValue::Type::Bytes) // built in memory, not parsed
        return v->utf8();
    if (!v || !expect(key, *v, JSONValue::Type::String))
        return QByteArray();
    std::optional<QByteArray> b = SyncJson::fromBase64(v->utf8());
    if (!b) {
        fail(QString::fromUtf8(key), QStringLiteral("not valid base64"));
        return QByteArray();
    }
    return *b;
}

std::optional<QStringList> SyncJsonReader::readStringList(const char* key, const JSONValue& v)
{
    if (!expect(key, v, JSONValue::Type::Array))
        return std::nullopt;
    QStringList out;
    out.reserve(qsizetype(v.array().size()));
    for (const JSONValue& item : v.array()) {
        // One item of another type rejects the whole list, and no partial list is returned. Null
        // items are refused too, unlike null members.
        if (item.type() != JSONValue::Type::String) {
            fail(QString::fromUtf8(key), QStringLiteral("expected a list of strings"));
            return std::nullopt;
        }
        out.append(item.toString());
    }
    return out;
}

QStringList SyncJsonReader::stringList(const char* key)
{
    const JSONValue* v = required(key);
    if (!v)
        return {};
    return readStringList(key, *v).value_or(QStringList());
}

std::optional<QStringList> SyncJsonReader::optionalStringList(const char* key)
{
    const JSONValue* v = optional(key);
    if (!v)
        return std::nullopt;
    // An empty array gives a set but empty list, which stays distinct from an absent member.
    return readStringList(key, *v);
}

std::optional<QList<QUuid>> SyncJsonReader::optionalUuidList(const char* key)
{
    const JSONValue* v = optional(key);
    if (!v)
        return std::nullopt;
    // The list of strings is checked first, so a wrong item type and a malformed UUID get
    // different messages.
    std::optional<QStringList> texts = readStringList(key, *v);
    if (!texts)
        return std::nullopt;
    QList<QUuid> out;
    for (const QString& t : *texts) {
        std::optional<QUuid> u = SyncJson::parseUuid(t.toUtf8());
        if (!u) {
            fail(QString::fromUtf8(key), QStringLiteral("not a list of UUIDs"));
            return std::nullopt;
        }
        out.append(*u);
    }
    return out;
}

QMap<QString, QString> SyncJsonReader::stringMap(const char* key)
{
    const JSONValue* v = required(key);
    // required() only supplies the missing and null errors here; the type and item checks are left
    // to optionalStringMap(), which looks the member up again.
    if (!v)
        return {};
    return optionalStringMap(key).value_or(QMap<QString, QString>());
}

std::optional<QMap<QString, QString>> SyncJsonReader::optionalStringMap(const char* key)
{
    const JSONValue* v = optional(key);
    if (!v || !expect(key, *v, JSONValue::Type::Object))
        return std::nullopt;
    QMap<QString, QString> out;
    for (const auto& [k, item] : v->object()) {
        // Each value must be a string, and one that is not refuses the whole map. Keys are taken
        // as they are, and an empty object gives a set but empty map.
        if (item.type() != JSONValue::Type::String) {
            fail(QString::fromUtf8(key), QStringLiteral("expected an object of strings"));
            return std::nullopt;
        }
        out.insert(k, item.toString());
    }
    return out;
}


} // namespace qm
