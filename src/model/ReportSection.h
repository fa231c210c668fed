// The sections that can be chosen for an AI event report. A report keeps its
// choice as a JSON array of raw values; the identifier of a section is its
// raw value.
#pragma once

#include "model/RawEnum.h"

#include <QHashFunctions>
#include <QString>

namespace qm {

enum class ReportSection {
    executiveSummary,
    performanceOverview,
    companiesTable,
    contactsTable,
    topPriorityFollowUp,
    accountOpportunities,
    teamActivity,
    missedTargets,
    keyThemes,
    dataGaps,
    recommendedActions,
    contactAppendix,
    draftFollowUpMessages,
};

QString toRaw(ReportSection v);
template <> std::optional<ReportSection> fromRaw<ReportSection>(const QString& raw);
// The thirteen sections in declaration order.
template <> QList<ReportSection> allCases<ReportSection>();
// The section's title in the current locale ("Executive Summary" in English).
QString displayName(ReportSection v);

inline size_t qHash(ReportSection v, size_t seed = 0) noexcept { return ::qHash(int(v), seed); }

} // namespace qm
