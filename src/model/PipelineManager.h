// The ordered pipeline stages, shared by the whole process. Loaded from the
// settings key "customPipelineStages" (a JSON array of stages) or, when
// nothing usable is stored, the four built-in stages; saved only on request.
// Confined to the main thread.
#pragma once

#include "model/PipelineStage.h"

#include <QObject>
#include <QSettings>
#include <memory>

namespace qm {

class PipelineManager : public QObject {
    Q_OBJECT
public:
    static constexpr const char* storageKey = "customPipelineStages";

    // The one shared manager, made and loaded from the application's
    // settings on first use.
    static PipelineManager& shared();

    // A manager over the given settings (the application's settings when
    // null), loaded at once.
    explicit PipelineManager(QSettings* settings = nullptr, QObject* parent = nullptr);
    ~PipelineManager() override;

    // Always in ascending sortOrder.
    const QList<PipelineStage>& stages() const { return stages_; }
    // Replaces the list (sorted stably by sortOrder); tells observers only
    // when the list differs. Does not store it.
    void setStages(const QList<PipelineStage>& stages);

    // The first stage whose name equals name ignoring letter case.
    std::optional<PipelineStage> stage(const QString& name) const;

    // Writes the current list under storageKey; false (error says why) when
    // the settings file could not be written.
    bool save(QString* error = nullptr);

    // Exploring, Interested, Committed, Closed-Won; made once per process
    // with new ids.
    static const QList<PipelineStage>& defaultStages();

Q_SIGNALS:
    void stagesChanged();

private:
    void load();
    QSettings& settings() const;

    QList<PipelineStage> stages_;
    QSettings* settings_ = nullptr;
};

} // namespace qm
