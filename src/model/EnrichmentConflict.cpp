/*
 * Turns a list of conflicts into JSON array text and back. Decoding parses the whole text, then
 * checks each element before appending it, so a single bad element rejects the entire list.
 * Encoding assembles the text by hand and leaves only the escaping of strings to Qt.
 */
#include "model/EnrichmentConflict.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace qm {

namespace {

// A JSON string literal for text, escaped the way the JSON writer does it.
QString jsonString(const QString& text)
{
    // QJsonDocument takes an array or an object at its top, not a bare string, so the text travels
    // in a one-element array whose brackets are then cut off: ["abc"] is 7 bytes, and mid(1, 5)
    // leaves "abc" with its quotes.
    const QByteArray array = QJsonDocument(QJsonArray{ text }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace

std::optional<QList<EnrichmentConflict>> EnrichmentConflict::decodeList(const QString& json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;

    QList<EnrichmentConflict> out;
    const QJsonArray array = doc.array();
    out.reserve(array.size());
    for (const QJsonValue& element : array) {
        if (!element.isObject()) return std::nullopt;
        const QJsonObject o = element.toObject();
        const QJsonValue field = o.value(QLatin1String("field"));
        const QJsonValue existing = o.value(QLatin1String("existingValue"));
        const QJsonValue found = o.value(QLatin1String("newValue"));
        const QJsonValue source = o.value(QLatin1String("source"));
        if (!field.isString() || !existing.isString() || !found.isString() || !source.isString())
            return std::nullopt;
        EnrichmentConflict c{ field.toString(), existing.toString(), found.toString(), source.toString(), {} };
        const QJsonValue resolution = o.value(QLatin1String("resolution"));
        // A missing key reads as undefined, so an absent resolution and an explicit null both
        // leave it unset, while a number such as 1 rejects the list.
        if (resolution.isString())
            c.resolution = resolution.toString();
        else if (!resolution.isUndefined() && !resolution.isNull())
            return std::nullopt;
        out.append(c);
    }
    return out;
}

QString EnrichmentConflict::encodeList(const QList<EnrichmentConflict>& conflicts)
{
    QStringList elements;
    elements.reserve(conflicts.size());
    for (const EnrichmentConflict& c : conflicts) {
        // Written by hand because QJsonObject sorts its keys, which would lose the fixed member
        // order.
        QString o = QLatin1String("{\"field\":") + jsonString(c.field)
                    + QLatin1String(",\"existingValue\":") + jsonString(c.existingValue)
                    + QLatin1String(",\"newValue\":") + jsonString(c.newValue)
                    + QLatin1String(",\"source\":") + jsonString(c.source);
        if (c.resolution) o += QLatin1String(",\"resolution\":") + jsonString(*c.resolution);
        o += QLatin1Char('}');
        elements.append(o);
    }
    return QLatin1Char('[') + elements.join(QLatin1Char(',')) + QLatin1Char(']');
}

} // namespace qm
