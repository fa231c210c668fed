// The all-data export as it was first written: every record fetched through
// the context, one QJsonObject built in memory and serialised by
// QJsonDocument. Kept only to check that the streaming export writes the
// same bytes.
#pragma once

#include "model/CaptureMedia.h"
#include "model/Contact.h"
#include "model/ContactNote.h"
#include "model/Event.h"
#include "model/FollowUpDraft.h"
#include "model/Opportunity.h"
#include "model/OpportunityStakeholder.h"
#include "model/SavedReport.h"
#include "platform/UuidText.h"
#include "platform/store/ModelContext.h"
#include "platform/store/Record.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <cmath>
#include <functional>

namespace qmtest::oracle {

using namespace qm;


inline QString dateText(const QDateTime& date) { return date.toUTC().toString(Qt::ISODateWithMs); }

inline QJsonValue numberValue(double value)
{
    if (!std::isfinite(value)) return QJsonValue(QJsonValue::Null);
    return value;
}

inline QJsonValue attributeValue(Kind kind, const QVariant& v)
{
    if (!v.isValid() || v.isNull()) {
        if (kind == Kind::TextList) return QJsonArray();
        return QJsonValue(QJsonValue::Null);
    }
    switch (kind) {
    case Kind::Text:
    case Kind::OptText: return v.toString();
    case Kind::Int:
    case Kind::OptInt: return v.toInt();
    case Kind::Double:
    case Kind::OptDouble:
    case Kind::Float:
    case Kind::OptFloat: return numberValue(v.toDouble());
    case Kind::Bool: return v.toBool();
    case Kind::Date:
    case Kind::OptDate: return dateText(v.toDateTime());
    case Kind::Uuid:
    case Kind::OptUuid: return uuidText(v.toUuid());
    case Kind::Bytes:
    case Kind::OptBytes: return QString::fromLatin1(v.toByteArray().toBase64());
    case Kind::TextList: return QJsonArray::fromStringList(v.toStringList());
    case Kind::ToOne:
    case Kind::ToMany: break;
    }
    return QJsonValue(QJsonValue::Null);
}

inline QJsonValue recordID(const Record* r)
{
    if (!r || r->isDeleted()) return QJsonValue(QJsonValue::Null);
    const QVariant id = r->valueForKey(QStringLiteral("id"));
    return id.isValid() ? QJsonValue(uuidText(id.toUuid())) : QJsonValue(QJsonValue::Null);
}

// Every stored attribute under its property name, and every to-one end as
// "<name>ID" holding the id of the record it points at (null for none).
inline QJsonObject recordObject(const Record* r)
{
    QJsonObject o;
    for (const PropertyDescription& p : r->entityDescription().properties) {
        if (p.kind == Kind::ToOne)
            o.insert(p.name + QStringLiteral("ID"), recordID(r->relatedRecord(p.index)));
        else if (p.kind != Kind::ToMany)
            o.insert(p.name, attributeValue(p.kind, r->value(p.index)));
    }
    return o;
}

inline QList<Record*> related(const Record* r, const char* name)
{
    QList<Record*> out;
    const PropertyDescription* p = r->entityDescription().property(QLatin1String(name));
    if (!p || p->kind != Kind::ToMany) return out;
    for (Record* x : r->relatedRecords(p->index))
        if (x && !x->isDeleted()) out.append(x);
    return out;
}

inline QJsonArray objects(const QList<Record*>& records)
{
    QJsonArray a;
    for (const Record* r : records) a.append(recordObject(r));
    return a;
}

inline QJsonObject contactObject(const Record* contact)
{
    QJsonObject o = recordObject(contact);
    o.insert(QStringLiteral("notes"), objects(related(contact, "notes")));
    o.insert(QStringLiteral("captures"), objects(related(contact, "captures")));
    return o;
}

inline QJsonObject opportunityObject(const Record* opportunity)
{
    QJsonObject o = recordObject(opportunity);
    o.insert(QStringLiteral("stakeholders"), objects(related(opportunity, "stakeholders")));
    return o;
}

inline QJsonObject eventObject(const Record* event)
{
    QJsonObject o = recordObject(event);
    QJsonArray contacts;
    QJsonArray drafts;
    for (const Record* c : related(event, "contacts")) {
        contacts.append(contactObject(c));
        for (const Record* d : related(c, "drafts")) drafts.append(recordObject(d));
    }
    QJsonArray opportunities;
    for (const Record* op : related(event, "opportunities")) opportunities.append(opportunityObject(op));
    o.insert(QStringLiteral("contacts"), contacts);
    o.insert(QStringLiteral("opportunities"), opportunities);
    o.insert(QStringLiteral("drafts"), drafts);
    o.insert(QStringLiteral("reports"), objects(related(event, "savedReports")));
    return o;
}

template <class T> QList<Record*> all(ModelContext& context, const std::function<bool(const T*)>& keep)
{
    QList<Record*> out;
    for (T* r : context.fetch<T>())
        if (!keep || keep(r)) out.append(r);
    return out;
}

inline QJsonObject build(ModelContext& context, const QDateTime& exportedAt)
{
    QJsonObject doc;
    doc.insert(QStringLiteral("formatVersion"), 1);
    doc.insert(QStringLiteral("exportedAt"), exportedAt.toUTC().toString(Qt::ISODate));
    QJsonArray events;
    for (const Record* e : all<Event>(context, {})) events.append(eventObject(e));
    doc.insert(QStringLiteral("events"), events);

    // Records that belong to no event (or, for drafts, to no contact) would
    // otherwise be left out.
    QJsonObject unassigned;
    QJsonArray contacts;
    QJsonArray drafts;
    for (const Record* c : all<Contact>(context, [](const Contact* c) { return c->event() == nullptr; })) {
        contacts.append(contactObject(c));
        for (const Record* d : related(c, "drafts")) drafts.append(recordObject(d));
    }
    for (const Record* d : all<FollowUpDraft>(context, [](const FollowUpDraft* d) { return d->contact() == nullptr; }))
        drafts.append(recordObject(d));
    QJsonArray opportunities;
    for (const Record* op : all<Opportunity>(context, [](const Opportunity* o) { return o->event() == nullptr; }))
        opportunities.append(opportunityObject(op));
    unassigned.insert(QStringLiteral("contacts"), contacts);
    unassigned.insert(QStringLiteral("opportunities"), opportunities);
    unassigned.insert(QStringLiteral("drafts"), drafts);
    unassigned.insert(QStringLiteral("reports"),
                      objects(all<SavedReport>(context, [](const SavedReport* r) { return r->event() == nullptr; })));
    doc.insert(QStringLiteral("unassigned"), unassigned);
    return doc;
}

inline QByteArray serialise(ModelContext& context, const QDateTime& exportedAt)
{
    return QJsonDocument(build(context, exportedAt)).toJson(QJsonDocument::Indented);
}

} // namespace qmtest::oracle
