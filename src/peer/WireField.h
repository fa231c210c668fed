// The parts every wire record's field table is made of. A wire record lists
// its members once, in one X-macro, one line per member:
//
//   #define QM_EXAMPLE_WIRE_FIELDS(F, M)
//       F(Uuid, Req, id)
//       F(Text, Opt, title)
//       M(Text, Req, source)
//       M(Records<NoteSyncModel>, Req, notes)
//
// kind is the member's JSON form (one of the kinds below); presence is Req (a
// member that must be present and not null, always written) or Opt (absent or
// null reads as no value; no value is not written). F is a member copied to
// and from the record's property of the same name, numbers converted between
// the wire's and the record's types; M is one whose conversion is written out
// by hand beside the record's conversions.
//
// The struct's members, its reader and its writer come from the table, so the
// table's order is the order members are read in: a record with several bad
// members reports the first of them. Key order on the wire is the writer's
// (sorted), not the table's.
#pragma once

#include "peer/SyncJson.h"

#include <optional>
#include <type_traits>
#include <utility>

namespace qm::wire {

struct Req {};
struct Opt {};

#define QM_WIRE_KIND(Kind, T, readRequired, readOptional, writeValue)                                \
    struct Kind {                                                                                     \
        using type = T;                                                                               \
        static T read(SyncJsonReader& r, const char* key, Req) { return r.readRequired(key); }        \
        static std::optional<T> read(SyncJsonReader& r, const char* key, Opt) { return r.readOptional(key); } \
        template <class V> static void write(SyncJsonWriter& w, const char* key, const V& v) { w.writeValue(key, v); } \
    };

QM_WIRE_KIND(Text, QString, string, optionalString, setString)
QM_WIRE_KIND(Integer, qint64, integer, optionalInteger, setInteger)
// An integer the record keeps in 32 bits: one that does not fit is refused as
// the record is read, so that what is stored is what came and goes back.
QM_WIRE_KIND(Integer32, int, integer32, optionalInteger32, setInteger)
QM_WIRE_KIND(Number, double, number, optionalNumber, setNumber)
QM_WIRE_KIND(Bool, bool, boolean, optionalBoolean, setBool)
QM_WIRE_KIND(Uuid, QUuid, uuid, optionalUuid, setUuid)
QM_WIRE_KIND(Date, QDateTime, date, optionalDate, setDate)
QM_WIRE_KIND(TextList, QStringList, stringList, optionalStringList, setStringList)

#undef QM_WIRE_KIND

// A list of nested wire records, each read with T::fromJson.
template <class T> struct Records {
    using type = QList<T>;
    static QList<T> read(SyncJsonReader& r, const char* key, Req) { return r.recordList<T>(key); }
    static std::optional<QList<T>> read(SyncJsonReader& r, const char* key, Opt) { return r.optionalRecordList<T>(key); }
    template <class V> static void write(SyncJsonWriter& w, const char* key, const V& v) { w.setRecordList(key, v); }
};

// The member type of a kind and a presence: the kind's type, or an optional of it.
template <class Kind, class Presence>
using Member = std::conditional_t<std::is_same_v<Presence, Opt>, std::optional<typename Kind::type>, typename Kind::type>;

template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};

// One value between a wire member and a record property: the same type passes
// through (an integer the record keeps in 32 bits is Integer32 on the wire
// too); a present value becomes an optional one, and no value a plain type's
// empty value (false for a flag).
template <class To, class From> To cast(From&& v)
{
    using F = std::remove_cvref_t<From>;
    if constexpr (std::is_same_v<To, F>) {
        return std::forward<From>(v);
    } else if constexpr (IsOptional<To>::value && IsOptional<F>::value) {
        return v ? To(typename To::value_type(*v)) : To();
    } else if constexpr (IsOptional<To>::value) {
        return To(typename To::value_type(v));
    } else if constexpr (IsOptional<F>::value) {
        return v ? To(*v) : To();
    } else {
        return To(v);
    }
}

} // namespace qm::wire

// Table entries -> the members of the wire struct.
#define QM_WIRE_MEMBER(kind, presence, name) ::qm::wire::Member<::qm::wire::kind, ::qm::wire::presence> name{};

// Table entries -> statements of toJson() (into the writer `w`) and of
// fromJson() (from the reader `r` into the value `v`).
#define QM_WIRE_WRITE(kind, presence, name) ::qm::wire::kind::write(w, #name, name);
#define QM_WIRE_READ(kind, presence, name) v.name = ::qm::wire::kind::read(r, #name, ::qm::wire::presence{});

// The toJson() and fromJson() of a wire struct declared with QM_WIRE_MEMBER.
#define QM_WIRE_DEFINE(Type, FIELDS)                                                                  \
    JSONValue Type::toJson() const                                                                \
    {                                                                                                 \
        SyncJsonWriter w;                                                                             \
        FIELDS(QM_WIRE_WRITE, QM_WIRE_WRITE)                                                          \
        return w.take();                                                                              \
    }                                                                                                 \
    std::optional<Type> Type::fromJson(const JSONValue& value, const QString& path, QString* error) \
    {                                                                                                 \
        SyncJsonReader r(value, path, error);                                                         \
        Type v;                                                                                       \
        FIELDS(QM_WIRE_READ, QM_WIRE_READ)                                                            \
        if (!r.ok()) return std::nullopt;                                                             \
        return v;                                                                                     \
    }

// Table entries -> the copies between a record and its wire form: F entries
// copy, M entries (written out by hand) are skipped. QM_WIRE_FROM_RECORD fills
// `wire` from the record pointer `record`; QM_WIRE_TO_FIELDS fills the
// record's Fields `fields` from `wire`.
#define QM_WIRE_FROM_RECORD(kind, presence, name) wire.name = ::qm::wire::cast<decltype(wire.name)>(record->name());
#define QM_WIRE_TO_FIELDS(kind, presence, name) fields.name = ::qm::wire::cast<decltype(fields.name)>(wire.name);
#define QM_WIRE_BY_HAND(kind, presence, name)
