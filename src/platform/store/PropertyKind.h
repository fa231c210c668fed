// The kinds of value a stored property can hold, and how each maps between
// the typed accessor of a record and the QVariant kept in its value set.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>
#include <optional>

namespace qm {

enum class Kind {
    Text, OptText,
    Int, OptInt,
    Double, OptDouble,
    Float, OptFloat,
    Bool,
    Date, OptDate,
    Uuid, OptUuid,
    Bytes, OptBytes,
    TextList,
    ToOne, ToMany,
};

bool isOptional(Kind k);
bool isRelationship(Kind k);

// Conversion between a typed value and the stored QVariant. An invalid
// QVariant is "none" for an optional and "unset" for anything else.
template <Kind K> struct KindTraits;

template <class T> struct PlainTraits {
    using type = T;
    static type from(const QVariant& v) { return v.isValid() ? v.value<T>() : T{}; }
    static QVariant to(const type& x) { return QVariant::fromValue(x); }
};

template <class T> struct OptionalTraits {
    using type = std::optional<T>;
    static type from(const QVariant& v)
    {
        if (!v.isValid()) return std::nullopt;
        return v.value<T>();
    }
    static QVariant to(const type& x) { return x ? QVariant::fromValue(*x) : QVariant(); }
};

template <> struct KindTraits<Kind::Text> : PlainTraits<QString> {};
template <> struct KindTraits<Kind::OptText> : OptionalTraits<QString> {};
template <> struct KindTraits<Kind::Int> : PlainTraits<int> {};
template <> struct KindTraits<Kind::OptInt> : OptionalTraits<int> {};
template <> struct KindTraits<Kind::Double> : PlainTraits<double> {};
template <> struct KindTraits<Kind::OptDouble> : OptionalTraits<double> {};
template <> struct KindTraits<Kind::Float> : PlainTraits<float> {};
template <> struct KindTraits<Kind::OptFloat> : OptionalTraits<float> {};
template <> struct KindTraits<Kind::Bool> : PlainTraits<bool> {};
template <> struct KindTraits<Kind::Uuid> : PlainTraits<QUuid> {};
template <> struct KindTraits<Kind::OptUuid> : OptionalTraits<QUuid> {};
template <> struct KindTraits<Kind::Bytes> : PlainTraits<QByteArray> {};
template <> struct KindTraits<Kind::OptBytes> : OptionalTraits<QByteArray> {};
template <> struct KindTraits<Kind::TextList> : PlainTraits<QStringList> {};

// Dates are kept in UTC with millisecond precision.
template <> struct KindTraits<Kind::Date> {
    using type = QDateTime;
    static type from(const QVariant& v) { return v.isValid() ? v.toDateTime().toUTC() : QDateTime(); }
    static QVariant to(const type& x) { return x.isValid() ? QVariant(x.toUTC()) : QVariant(); }
};
template <> struct KindTraits<Kind::OptDate> {
    using type = std::optional<QDateTime>;
    static type from(const QVariant& v)
    {
        if (!v.isValid()) return std::nullopt;
        return v.toDateTime().toUTC();
    }
    static QVariant to(const type& x) { return x && x->isValid() ? QVariant(x->toUTC()) : QVariant(); }
};

} // namespace qm
