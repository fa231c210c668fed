// Declaring a record type once. A record type lists its stored properties in
// one X-macro, in declaration order:
//
//   #define QM_EVENT_PROPERTIES(A, R)
//       A(Uuid, id, Id, QM_NONE, qm::Unique)
//       A(Text, name, Name, QM_NONE, 0)
//       A(Bool, euResidency, EuResidency, QM_VAL(false), 0)
//       R(ToMany, contacts, Contacts, Contact, event, Cascade, 0)
//
// A(kind, name, CapitalisedName, default, flags) is an attribute;
// R(kind, name, CapitalisedName, TargetType, inverse, deleteRule, flags) is a
// relationship end (kind ToOne or ToMany). The class body then holds
// QM_RECORD(Type, LIST), which declares the property index enumeration, the
// accessors name()/setName(...), a key nameKey per attribute and to-one end
// for predicates and sorts the store runs in SQL (Predicate.h), and the
// entity description; the .cpp file holds QM_RECORD_DEFINE(Type, LIST).
//
// A record type that is built from a list of values names them with
// QM_RECORD_FIELDS(LIST) in its class body (after the enumerations its
// QM_RAW_ENUM defaults name): a struct Fields with one member per attribute and
// per to-one end, in declaration order, so that callers can use designated
// initialisers. Each member has the accessor's type and starts at the declared
// default (empty when there is none); a QM_RAW_ENUM text has its enumeration's
// type. QM_APPLY_FIELDS(LIST) in a constructor taking `const Fields& fields`
// stores every member through its setter.
#pragma once

#include "platform/store/Predicate.h"
#include "platform/store/Record.h"

#include <QDateTime>
#include <QUuid>

#include <functional>
#include <type_traits>

// Declared defaults.
#define QM_NONE std::function<QVariant()>()
#define QM_VAL(...) std::function<QVariant()>([] { return QVariant::fromValue(__VA_ARGS__); })
#define QM_NEW_UUID std::function<QVariant()>([] { return QVariant::fromValue(QUuid::createUuid()); })
#define QM_NOW std::function<QVariant()>([] { return QVariant(QDateTime::currentDateTimeUtc()); })
// A text attribute holding the raw value of the enumeration E: no declared
// default in the record; its Fields member is an E starting at E::initial.
#define QM_RAW_ENUM(E, initial) qm::RawEnumDefault<E>{ E::initial }

namespace qm {

template <class E> struct RawEnumDefault {
    E value;
    operator std::function<QVariant()>() const { return {}; }
};

// The type and starting value of one Fields member.
template <Kind K, class Default> struct FieldSlot {
    using type = typename KindTraits<K>::type;
    static type initial(const Default& def) { return def ? KindTraits<K>::from(def()) : type(); }
};
template <Kind K, class E> struct FieldSlot<K, RawEnumDefault<E>> {
    using type = E;
    static E initial(const RawEnumDefault<E>& def) { return def.value; }
};

// What a Fields member is stored as: the value itself; an enumeration member
// has an overload next to its toRaw() that gives its raw text.
template <class T>
    requires(!std::is_enum_v<T>)
const T& storedField(const T& v)
{
    return v;
}

} // namespace qm

#define QM_ENUM_A(kind, name, Name, def, flags) P_##name,
#define QM_ENUM_R(kind, name, Name, Target, inverse, rule, flags) P_##name,

#define QM_ACCESS_A(kind, name, Name, def, flags)                                                     \
    qm::KindTraits<qm::Kind::kind>::type name() const                                                 \
    {                                                                                                 \
        return qm::KindTraits<qm::Kind::kind>::from(value(P_##name));                                 \
    }                                                                                                 \
    void set##Name(const qm::KindTraits<qm::Kind::kind>::type& v)                                     \
    {                                                                                                 \
        setValue(P_##name, qm::KindTraits<qm::Kind::kind>::to(v));                                    \
    }

#define QM_ACCESS_R_ToOne(name, Name, Target)                                                         \
    Target* name() const { return reinterpret_cast<Target*>(relatedRecord(P_##name)); }               \
    void set##Name(Target* target) { setRelatedRecord(P_##name, reinterpret_cast<qm::Record*>(target)); }
#define QM_ACCESS_R_ToMany(name, Name, Target)                                                        \
    QList<Target*> name() const { return castList<Target>(relatedRecords(P_##name)); }                \
    void set##Name(const QList<Target*>& targets) { setRelatedRecords(P_##name, uncastList(targets)); }
#define QM_ACCESS_R(kind, name, Name, Target, inverse, rule, flags) QM_ACCESS_R_##kind(name, Name, Target)

#define QM_KEY_A(kind, name, Name, def, flags) static constexpr qm::AttributeKey<Self, qm::Kind::kind> name##Key{ P_##name };
#define QM_KEY_R_ToOne(name, Target) static constexpr qm::ToOneKey<Self, Target> name##Key{ P_##name };
#define QM_KEY_R_ToMany(name, Target)
#define QM_KEY_R(kind, name, Name, Target, inverse, rule, flags) QM_KEY_R_##kind(name, Target)

// The attribute an accessor reads, or -1.
#define QM_GETTER_A(kind, name, Name, def, flags)                                                     \
    if constexpr (std::is_same_v<G, qm::KindTraits<qm::Kind::kind>::type (Self::*)() const>)          \
        if (getter == static_cast<qm::KindTraits<qm::Kind::kind>::type (Self::*)() const>(&Self::name)) \
            return P_##name;
#define QM_GETTER_R(kind, name, Name, Target, inverse, rule, flags)

#define QM_RECORD(Type, LIST)                                                                         \
public:                                                                                               \
    using Self = Type;                                                                                \
    enum Property { LIST(QM_ENUM_A, QM_ENUM_R) PropertyCount };                                       \
    static const qm::EntityDescription& entity();                                                     \
    static qm::EntityDescription& mutableEntity();                                                    \
    explicit Type(qm::BackingData&& data) : qm::Record(entity(), std::move(data)) {}                  \
    LIST(QM_ACCESS_A, QM_ACCESS_R)                                                                    \
    LIST(QM_KEY_A, QM_KEY_R)                                                                          \
    template <class G> static int propertyOf(G getter)                                                \
    {                                                                                                 \
        LIST(QM_GETTER_A, QM_GETTER_R)                                                                \
        (void)getter;                                                                                 \
        return -1;                                                                                    \
    }                                                                                                 \
    /* a new, unattached record holding its declared defaults */                                      \
    Type() : qm::Record(entity()) {}

#define QM_FIELD_A(kind, name, Name, def, flags)                                                      \
    using name##Slot = qm::FieldSlot<qm::Kind::kind, decltype(def)>;                                  \
    name##Slot::type name = name##Slot::initial(def);
#define QM_FIELD_R_ToOne(name, Target) Target* name = nullptr;
#define QM_FIELD_R_ToMany(name, Target)
#define QM_FIELD_R(kind, name, Name, Target, inverse, rule, flags) QM_FIELD_R_##kind(name, Target)
#define QM_RECORD_FIELDS(LIST)                                                                        \
    struct Fields {                                                                                   \
        LIST(QM_FIELD_A, QM_FIELD_R)                                                                  \
    };

#define QM_APPLY_A(kind, name, Name, def, flags) set##Name(qm::storedField(fields.name));
#define QM_APPLY_R_ToOne(name, Name) set##Name(fields.name);
#define QM_APPLY_R_ToMany(name, Name)
#define QM_APPLY_R(kind, name, Name, Target, inverse, rule, flags) QM_APPLY_R_##kind(name, Name)
#define QM_APPLY_FIELDS(LIST) LIST(QM_APPLY_A, QM_APPLY_R)

#define QM_DESC_A(kind, name, Name, def, flags) d.attribute(#name, qm::Kind::kind, def, flags);
#define QM_DESC_R(kind, name, Name, Target, inverse, rule, flags)                                     \
    d.relationship(#name, qm::Kind::kind, #Target, #inverse, qm::DeleteRule::rule, flags);

#define QM_RECORD_DEFINE(Type, LIST)                                                                  \
    qm::EntityDescription& Type::mutableEntity()                                                      \
    {                                                                                                 \
        static qm::EntityDescription* desc = [] {                                                     \
            auto* dp = new qm::EntityDescription;                                                     \
            qm::EntityDescription& d = *dp;                                                           \
            d.name = QStringLiteral(#Type);                                                           \
            LIST(QM_DESC_A, QM_DESC_R)                                                                \
            d.makeFromBackingData = [](qm::BackingData&& b) -> qm::Record* {                          \
                return new Type(std::move(b));                                                        \
            };                                                                                        \
            return dp;                                                                                \
        }();                                                                                          \
        return *desc;                                                                                 \
    }                                                                                                 \
    const qm::EntityDescription& Type::entity() { return mutableEntity(); }                          \
    [[maybe_unused]] static const bool qmRegistered##Type = (qm::registerEntity(&Type::mutableEntity()), true);
