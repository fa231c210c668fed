/*
 * Keeps the process's pipeline stages in memory and moves them to and from QSettings. Construction
 * reads the stored list at once and falls back to the built-in one; both paths end in setStages,
 * where sorting, comparison and the change signal sit together. Lookups read that sorted list. The
 * settings are written only by save, so a change that must survive a restart needs setStages and
 * then save.
 */
#include "model/PipelineManager.h"

#include "platform/AppSettings.h"

#include <algorithm>

namespace qm {

namespace {

QList<PipelineStage> sortedBySortOrder(QList<PipelineStage> stages)
{
    std::stable_sort(stages.begin(), stages.end(),
                     [](const PipelineStage& a, const PipelineStage& b) { return a.sortOrder < b.sortOrder; });
    return stages;
}

} // namespace

PipelineManager& PipelineManager::shared()
{
    // The instance is never deleted, so its destructor does not run during static destruction at
    // exit.
    static PipelineManager* instance = new PipelineManager;
    return *instance;
}

PipelineManager::PipelineManager(QSettings* settings, QObject* parent) : QObject(parent), settings_(settings)
{
    // The application's settings, as the start found them (AppSettings).
    if (!settings_) settings_ = &AppSettings::shared().store();
    load();
}

PipelineManager::~PipelineManager() = default;

QSettings& PipelineManager::settings() const { return *settings_; }

const QList<PipelineStage>& PipelineManager::defaultStages()
{
    static const QList<PipelineStage> stages = {
        { QUuid::createUuid(), QStringLiteral("Exploring"), 0, QStringLiteral("2D5F3F") },
        { QUuid::createUuid(), QStringLiteral("Interested"), 1, QStringLiteral("C4654A") },
        { QUuid::createUuid(), QStringLiteral("Committed"), 2, QStringLiteral("4A6B8A") },
        { QUuid::createUuid(), QStringLiteral("Closed-Won"), 3, QStringLiteral("D4953D") },
    };
    return stages;
}

void PipelineManager::load()
{
    const QVariant stored = settings().value(QLatin1String(storageKey));
    if (stored.isValid()) {
        const std::optional<QList<PipelineStage>> decoded = PipelineStage::decodeList(stored.toByteArray());
        // An empty array decodes without error but is treated like missing data, so stored
        // settings cannot leave the pipeline without stages.
        if (decoded && !decoded->isEmpty()) {
            setStages(*decoded);
            return;
        }
    }
    setStages(defaultStages());
}

void PipelineManager::setStages(const QList<PipelineStage>& stages)
{
    // Sorting comes before the comparison, so the same stages passed in another order count as no
    // change and emit nothing, unless stages with equal sortOrder have swapped places.
    QList<PipelineStage> sorted = sortedBySortOrder(stages);
    if (sorted == stages_) return;
    stages_ = std::move(sorted);
    Q_EMIT stagesChanged();
}

std::optional<PipelineStage> PipelineManager::stage(const QString& name) const
{
    for (const PipelineStage& s : stages_)
        if (s.name.compare(name, Qt::CaseInsensitive) == 0) return s;
    return std::nullopt;
}

bool PipelineManager::save(QString* error)
{
    settings().setValue(QLatin1String(storageKey), PipelineStage::encodeList(stages_));
    // setValue may only update memory; sync forces the write now, so the status read next reflects
    // it.
    settings().sync();
    switch (settings().status()) {
    case QSettings::NoError:
        return true;
    case QSettings::AccessError:
        if (error) *error = QStringLiteral("the settings file %1 could not be written").arg(settings().fileName());
        return false;
    case QSettings::FormatError:
        if (error) *error = QStringLiteral("the settings file %1 could not be read").arg(settings().fileName());
        return false;
    }
    return false;
}

} // namespace qm
