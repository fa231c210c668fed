// Questions the store can answer in SQL: a small typed expression over the
// stored attributes and to-one ends of one record type. Every record type
// declared with QM_RECORD has a key per attribute and to-one end
// (`Contact::statusKey`, `Contact::eventKey`) from which predicates are built:
//
//   Contact::eventKey == event && Contact::statusKey == QStringLiteral("met")
//   Contact::lastNameKey.contains(QStringLiteral("muller")) || Contact::titleKey.isNil()
//
// The store turns a predicate into a parameterised WHERE clause (values are
// always bound, never spliced into the SQL text) and evaluates the same
// predicate in C++ on records with unsaved changes, so both give one answer:
//  - equal and not-equal treat none as a value of its own (none equals none);
//  - less, greater and their "or equal" forms are false when the property is
//    none; texts compare as the store sorts them (compareText);
//  - contains is false for none and ignores case, accents and the form in
//    which accents are written (canonical equivalence);
//  - in is true when the value equals one of the given ones (never for none);
//  - blank is true for none and for a text of white space alone;
//  - a property that is not optional is never none: a missing stored value
//    reads as the record reads it (its declared default, or an empty value).
#pragma once

#include "platform/store/PropertyKind.h"

#include <QList>
#include <QVariant>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <vector>

namespace qm {

class Record;

// One node of a predicate, without its record type.
struct PredicateNode {
    enum class Op {
        Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual,
        In, IsNil, Contains, IsEmpty, IsBlank, And, Or, Not,
    };
    Op op = Op::Equal;
    int property = -1;
    QVariant value;                   // stored form; a contains needle is kept folded
    QVariantList values;              // In
    std::vector<const Record*> records; // the targets of a to-one end (Equal, NotEqual, In)
    std::vector<std::shared_ptr<const PredicateNode>> children; // And, Or (two or more), Not (one)
};

using PredicateRef = std::shared_ptr<const PredicateNode>;

// The fold under which contains matches: canonical decomposition, marks
// removed, case folded. "Zoë", "ZOE" and "zoe\u0308" all fold to "zoe".
QString foldForContains(QStringView text);

template <class T> class Predicate {
public:
    Predicate() = default; // matches every record
    explicit Predicate(PredicateRef node) : node_(std::move(node)) {}

    bool isEmpty() const { return !node_; }
    const PredicateRef& node() const { return node_; }

    friend Predicate operator&&(const Predicate& a, const Predicate& b) { return combine(PredicateNode::Op::And, a, b); }
    friend Predicate operator||(const Predicate& a, const Predicate& b) { return combine(PredicateNode::Op::Or, a, b); }
    friend Predicate operator!(const Predicate& a)
    {
        auto n = std::make_shared<PredicateNode>();
        n->op = PredicateNode::Op::Not;
        n->children.push_back(a.node_ ? a.node_ : Predicate::always());
        return Predicate(n);
    }

private:
    static PredicateRef always()
    {
        // An empty predicate matches everything: an AND of no terms, which is true.
        auto n = std::make_shared<PredicateNode>();
        n->op = PredicateNode::Op::And;
        return n;
    }
    static Predicate combine(PredicateNode::Op op, const Predicate& a, const Predicate& b)
    {
        if (!a.node_ && op == PredicateNode::Op::And) return b;
        if (!b.node_ && op == PredicateNode::Op::And) return a;
        if (!a.node_ || !b.node_) return Predicate(); // everything or'ed with anything
        auto n = std::make_shared<PredicateNode>();
        n->op = op;
        for (const Predicate* p : { &a, &b }) {
            if (p->node_->op == op && !p->node_->children.empty()) n->children.insert(n->children.end(), p->node_->children.begin(), p->node_->children.end());
            else n->children.push_back(p->node_);
        }
        return Predicate(n);
    }
    PredicateRef node_;
};

// The plain value type behind an attribute kind (an optional's value type).
template <Kind K> struct PlainValue { using type = typename KindTraits<K>::type; };
template <> struct PlainValue<Kind::OptText> { using type = QString; };
template <> struct PlainValue<Kind::OptInt> { using type = int; };
template <> struct PlainValue<Kind::OptDouble> { using type = double; };
template <> struct PlainValue<Kind::OptFloat> { using type = float; };
template <> struct PlainValue<Kind::OptDate> { using type = QDateTime; };
template <> struct PlainValue<Kind::OptUuid> { using type = QUuid; };
template <> struct PlainValue<Kind::OptBytes> { using type = QByteArray; };

// The key of one stored attribute of record type T.
template <class T, Kind K> struct AttributeKey {
    using Plain = typename PlainValue<K>::type;
    static constexpr Kind kind = K;
    int index;

    Predicate<T> compare(PredicateNode::Op op, const Plain& v) const
    {
        auto n = std::make_shared<PredicateNode>();
        n->op = op;
        n->property = index;
        n->value = stored(v);
        return Predicate<T>(n);
    }
    friend Predicate<T> operator==(AttributeKey k, const Plain& v) { return k.compare(PredicateNode::Op::Equal, v); }
    friend Predicate<T> operator!=(AttributeKey k, const Plain& v) { return k.compare(PredicateNode::Op::NotEqual, v); }
    friend Predicate<T> operator<(AttributeKey k, const Plain& v) { return k.compare(PredicateNode::Op::Less, v); }
    friend Predicate<T> operator<=(AttributeKey k, const Plain& v) { return k.compare(PredicateNode::Op::LessOrEqual, v); }
    friend Predicate<T> operator>(AttributeKey k, const Plain& v) { return k.compare(PredicateNode::Op::Greater, v); }
    friend Predicate<T> operator>=(AttributeKey k, const Plain& v) { return k.compare(PredicateNode::Op::GreaterOrEqual, v); }

    Predicate<T> in(const QList<Plain>& values) const
    {
        auto n = std::make_shared<PredicateNode>();
        n->op = PredicateNode::Op::In;
        n->property = index;
        for (const Plain& v : values) n->values.append(stored(v));
        return Predicate<T>(n);
    }
    Predicate<T> isNil() const
    {
        static_assert(isOptionalKind(), "only an optional attribute can be none");
        auto n = std::make_shared<PredicateNode>();
        n->op = PredicateNode::Op::IsNil;
        n->property = index;
        return Predicate<T>(n);
    }
    // Case-, accent- and form-insensitive containment of a text.
    Predicate<T> contains(const QString& needle) const
    {
        static_assert(K == Kind::Text || K == Kind::OptText, "contains applies to texts");
        auto n = std::make_shared<PredicateNode>();
        n->op = PredicateNode::Op::Contains;
        n->property = index;
        n->value = foldForContains(needle);
        return Predicate<T>(n);
    }
    // None, the empty text or white space alone (as QString::trimmed sees it).
    Predicate<T> isBlank() const
    {
        static_assert(K == Kind::Text || K == Kind::OptText, "isBlank applies to texts");
        auto n = std::make_shared<PredicateNode>();
        n->op = PredicateNode::Op::IsBlank;
        n->property = index;
        return Predicate<T>(n);
    }
    // A list of texts with no entries.
    Predicate<T> isEmpty() const
    {
        static_assert(K == Kind::TextList, "isEmpty applies to lists of texts");
        auto n = std::make_shared<PredicateNode>();
        n->op = PredicateNode::Op::IsEmpty;
        n->property = index;
        return Predicate<T>(n);
    }

private:
    static constexpr bool isOptionalKind()
    {
        return K == Kind::OptText || K == Kind::OptInt || K == Kind::OptDouble || K == Kind::OptFloat ||
               K == Kind::OptDate || K == Kind::OptUuid || K == Kind::OptBytes;
    }
    static QVariant stored(const Plain& v)
    {
        if constexpr (std::is_same_v<Plain, QDateTime>) return QVariant(v.toUTC());
        else return QVariant::fromValue(v);
    }
};

// The key of a to-one end of record type T pointing at Target.
template <class T, class Target> struct ToOneKey {
    static constexpr Kind kind = Kind::ToOne;
    int index;

    friend Predicate<T> operator==(ToOneKey k, const Target* target) { return k.refer(PredicateNode::Op::Equal, { target }); }
    friend Predicate<T> operator!=(ToOneKey k, const Target* target) { return k.refer(PredicateNode::Op::NotEqual, { target }); }
    Predicate<T> in(const QList<Target*>& targets) const
    {
        std::vector<const void*> all(targets.begin(), targets.end());
        return refer(PredicateNode::Op::In, all);
    }
    Predicate<T> isNil() const
    {
        auto n = std::make_shared<PredicateNode>();
        n->op = PredicateNode::Op::IsNil;
        n->property = index;
        return Predicate<T>(n);
    }

private:
    Predicate<T> refer(PredicateNode::Op op, const std::vector<const void*>& targets) const
    {
        auto n = std::make_shared<PredicateNode>();
        n->op = op;
        n->property = index;
        // Target derives only from Record, as every record type does.
        for (const void* t : targets) n->records.push_back(static_cast<const Record*>(t));
        return Predicate<T>(n);
    }
};

} // namespace qm
