// One stage of the sales pipeline: identity, name (the text opportunities
// hold in `stage`), position and display colour as six hex digits.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace qm {

struct PipelineStage {
    QUuid id;
    QString name;
    int sortOrder = 0;
    QString colorHex; // "2D5F3F": red, green, blue without "#"

    bool operator==(const PipelineStage&) const = default;

    // What the phone may send of the stages, which the settings keep (within
    // AppSettings::largestFile, however each character is written there): a
    // stage's name, its colour in characters, and the number of stages.
    static constexpr qsizetype longestName = 256;
    static constexpr qsizetype longestColorHex = 16;
    static constexpr qsizetype mostStages = 256;

    // The seven colours given to a stage read without one, by sortOrder modulo 7.
    static const QList<QString>& palette();
    static QString paletteColor(int sortOrder);

    // JSON object with the members id, name, sortOrder and colorHex, in that order.
    QByteArray toJson() const;
    // Requires id, name and sortOrder; a missing or null colorHex takes the
    // palette colour. None when the object does not fit.
    static std::optional<PipelineStage> fromJson(const QJsonObject& object);

    static QByteArray encodeList(const QList<PipelineStage>& stages);
    // None unless data is a JSON array of stages that all decode.
    static std::optional<QList<PipelineStage>> decodeList(const QByteArray& data);
};

} // namespace qm
