/*
 * Turns pipeline stages into JSON bytes and back, and supplies a colour where the JSON has none.
 * Encoding joins the text from escaped pieces; decoding parses with Qt, then checks each object
 * field by field. Decoding is all or nothing: one bad stage rejects the whole list, so a caller
 * never gets a shortened pipeline.
 */
#include "model/PipelineStage.h"

#include "platform/UuidText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <cmath>
#include <limits>

namespace qm {

namespace {

QByteArray jsonLiteral(const QString& text)
{
    // QJsonDocument takes only an array or object at the top, so the text is wrapped in an array
    // for escaping and the two brackets are then cut off: ["Won"] becomes "Won", quotes kept.
    const QByteArray array = QJsonDocument(QJsonArray{ text }).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

std::optional<int> integerValue(const QJsonValue& v)
{
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    // The range test must precede the cast, since converting an out-of-range double to int is
    // undefined. 3.0 passes as 3, while 2.5 and 3000000000 give none.
    if (!std::isfinite(d) || d != std::trunc(d) || d < double(std::numeric_limits<int>::min())
        || d > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    return int(d);
}

} // namespace

const QList<QString>& PipelineStage::palette()
{
    static const QList<QString> colours = {
        QStringLiteral("2D5F3F"), // Forest Green
        QStringLiteral("C4654A"), // Warm Terracotta
        QStringLiteral("4A6B8A"), // Slate Blue
        QStringLiteral("D4953D"), // Saffron
        QStringLiteral("7B5B7D"), // Dusty Plum
        QStringLiteral("3D8B8B"), // Ocean Teal
        QStringLiteral("4A4A4A"), // Charcoal
    };
    return colours;
}

QString PipelineStage::paletteColor(int sortOrder)
{
    const int n = int(palette().size());
    // C++ remainders keep the sign, so adding n makes the index non-negative: -1 gives -1, then 6,
    // the last colour; 9 gives 2.
    return palette().at(((sortOrder % n) + n) % n);
}

QByteArray PipelineStage::toJson() const
{
    // A QJsonObject would sort its keys and put colorHex first; joining the pieces keeps the
    // declared order.
    return "{\"id\":" + jsonLiteral(uuidText(id)) + ",\"name\":" + jsonLiteral(name)
           + ",\"sortOrder\":" + QByteArray::number(sortOrder) + ",\"colorHex\":" + jsonLiteral(colorHex) + "}";
}

std::optional<PipelineStage> PipelineStage::fromJson(const QJsonObject& o)
{
    const QJsonValue id = o.value(QLatin1String("id"));
    const QJsonValue name = o.value(QLatin1String("name"));
    const std::optional<int> sortOrder = integerValue(o.value(QLatin1String("sortOrder")));
    if (!id.isString() || !name.isString() || !sortOrder) return std::nullopt;
    const QString idText = id.toString();
    const QUuid uuid = QUuid::fromString(idText);
    // QUuid also parses the 38-character form in braces; the length test admits just the plain
    // 36-character form.
    if (uuid.isNull() || idText.size() != 36) return std::nullopt;

    PipelineStage stage{ uuid, name.toString(), *sortOrder, QString() };
    const QJsonValue colour = o.value(QLatin1String("colorHex"));
    if (colour.isString())
        stage.colorHex = colour.toString();
    else if (colour.isUndefined() || colour.isNull())
        stage.colorHex = paletteColor(*sortOrder);
    else
        return std::nullopt;
    return stage;
}

QByteArray PipelineStage::encodeList(const QList<PipelineStage>& stages)
{
    QByteArray out = "[";
    for (qsizetype i = 0; i < stages.size(); ++i) {
        if (i > 0) out += ',';
        out += stages.at(i).toJson();
    }
    out += ']';
    return out;
}

std::optional<QList<PipelineStage>> PipelineStage::decodeList(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
    QList<PipelineStage> out;
    for (const QJsonValue& v : doc.array()) {
        if (!v.isObject()) return std::nullopt;
        const std::optional<PipelineStage> stage = fromJson(v.toObject());
        if (!stage) return std::nullopt;
        out.append(*stage);
    }
    return out;
}

} // namespace qm
