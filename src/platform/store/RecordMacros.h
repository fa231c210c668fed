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
// accessors name()/setName(...) and the entity description; the .cpp file
// holds QM_RECORD_DEFINE(Type, LIST).
#pragma once

#include "platform/store/Record.h"

#include <QDateTime>
#include <QUuid>

// Declared defaults.
#define QM_NONE std::function<QVariant()>()
#define QM_VAL(...) std::function<QVariant()>([] { return QVariant::fromValue(__VA_ARGS__); })
#define QM_NEW_UUID std::function<QVariant()>([] { return QVariant::fromValue(QUuid::createUuid()); })
#define QM_NOW std::function<QVariant()>([] { return QVariant(QDateTime::currentDateTimeUtc()); })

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

#define QM_RECORD(Type, LIST)                                                                         \
public:                                                                                               \
    enum Property { LIST(QM_ENUM_A, QM_ENUM_R) PropertyCount };                                       \
    static const qm::EntityDescription& entity();                                                     \
    static qm::EntityDescription& mutableEntity();                                                    \
    explicit Type(qm::BackingData&& data) : qm::Record(entity(), std::move(data)) {}                  \
    LIST(QM_ACCESS_A, QM_ACCESS_R)                                                                    \
    /* a new, unattached record holding its declared defaults */                                      \
    Type() : qm::Record(entity()) {}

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
