/*
 * Maps report sections to their raw texts and titles through one table that the functions here
 * search or walk. Raw text is the form kept in stored reports and comes back through fromRaw,
 * while displayName translates the title at the time of each call. A new section needs both an
 * enum value and a table row.
 */
#include "model/ReportSection.h"

#include "model/RawEnumTable.h"

#include <QCoreApplication>

namespace qm {

namespace {

struct SectionEntry {
    ReportSection section;
    const char* raw;
    const char* title;
};

// Row order is what allCases returns, so it must follow the enum's declaration. QT_TRANSLATE_NOOP
// only marks a title for extraction and leaves the plain literal here. Changing a raw text would
// make reports stored with the old one lose that section when read.
const SectionEntry sections[] = {
    { ReportSection::executiveSummary, "executiveSummary", QT_TRANSLATE_NOOP("ReportSection", "Executive Summary") },
    { ReportSection::performanceOverview, "performanceOverview",
      QT_TRANSLATE_NOOP("ReportSection", "Performance Overview") },
    { ReportSection::companiesTable, "companiesTable", QT_TRANSLATE_NOOP("ReportSection", "Companies Engaged Table") },
    { ReportSection::contactsTable, "contactsTable", QT_TRANSLATE_NOOP("ReportSection", "Contacts Met Table") },
    { ReportSection::topPriorityFollowUp, "topPriorityFollowUp",
      QT_TRANSLATE_NOOP("ReportSection", "Top-Priority Follow-Up") },
    { ReportSection::accountOpportunities, "accountOpportunities",
      QT_TRANSLATE_NOOP("ReportSection", "Account / Company Opportunities") },
    { ReportSection::teamActivity, "teamActivity", QT_TRANSLATE_NOOP("ReportSection", "Team Activity & Coordination") },
    { ReportSection::missedTargets, "missedTargets", QT_TRANSLATE_NOOP("ReportSection", "Missed Targets & Recovery") },
    { ReportSection::keyThemes, "keyThemes", QT_TRANSLATE_NOOP("ReportSection", "Key Themes & Market Insights") },
    { ReportSection::dataGaps, "dataGaps", QT_TRANSLATE_NOOP("ReportSection", "Data Gaps & Recovery") },
    { ReportSection::recommendedActions, "recommendedActions",
      QT_TRANSLATE_NOOP("ReportSection", "Recommended Next Actions") },
    { ReportSection::contactAppendix, "contactAppendix", QT_TRANSLATE_NOOP("ReportSection", "Contact Appendix") },
    { ReportSection::draftFollowUpMessages, "draftFollowUpMessages",
      QT_TRANSLATE_NOOP("ReportSection", "Draft Follow-Up Messages") },
};

// Null for a value without a row, such as an arbitrary integer cast to the enum; callers turn that
// into an empty string.
const SectionEntry* entry(ReportSection v)
{
    for (const SectionEntry& e : sections)
        if (e.section == v) return &e;
    return nullptr;
}

} // namespace

QString toRaw(ReportSection v)
{
    const SectionEntry* e = entry(v);
    return e ? QString::fromLatin1(e->raw) : QString();
}

template <> std::optional<ReportSection> fromRaw<ReportSection>(const QString& raw)
{
    for (const SectionEntry& e : sections)
        if (raw == QLatin1String(e.raw)) return e.section;
    return std::nullopt;
}

template <> QList<ReportSection> allCases<ReportSection>()
{
    QList<ReportSection> out;
    for (const SectionEntry& e : sections) out.append(e.section);
    return out;
}

QString displayName(ReportSection v)
{
    const SectionEntry* e = entry(v);
    // The context must match the one in the table's marks, or the lookup fails and the English
    // title comes back.
    return e ? QCoreApplication::translate("ReportSection", e->title) : QString();
}

} // namespace qm
