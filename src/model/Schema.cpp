#include "model/Schema.h"

#include "model/CaptureMedia.h"
#include "model/Contact.h"
#include "model/ContactNote.h"
#include "model/ContactReviewState.h"
#include "model/Event.h"
#include "model/FollowUpDraft.h"
#include "model/MCPAccessLog.h"
#include "model/MCPClientAuthorization.h"
#include "model/Opportunity.h"
#include "model/OpportunityStakeholder.h"
#include "model/QMRImportRecord.h"
#include "model/SavedReport.h"
#include "platform/LogCategories.h"
#include "platform/store/StoreFile.h"
#include "platform/store/StoreIndex.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstdio>
#include <cstdlib>

namespace qm {

const std::vector<const EntityDescription*>& modelTypes()
{
    static const std::vector<const EntityDescription*> types = [] {
        std::vector<EntityDescription*> all = {
            &Event::mutableEntity(),
            &Contact::mutableEntity(),
            &ContactNote::mutableEntity(),
            &CaptureMedia::mutableEntity(),
            &Opportunity::mutableEntity(),
            &SavedReport::mutableEntity(),
            &QMRImportRecord::mutableEntity(),
            &FollowUpDraft::mutableEntity(),
            &OpportunityStakeholder::mutableEntity(),
            &ContactReviewState::mutableEntity(),
            &MCPClientAuthorization::mutableEntity(),
            &MCPAccessLog::mutableEntity(),
        };
        // The dashboards count contacts per event and list the newest
        // activity; these narrow indexes let SQLite answer both without
        // reading the wide contact rows.
        registerStoreIndex({ QStringLiteral("Contact"), QStringLiteral("Contact_figures"),
                             { QStringLiteral("event"), QStringLiteral("status"), QStringLiteral("interactionRating"),
                               QStringLiteral("tier"), QStringLiteral("email"), QStringLiteral("metAt"),
                               QStringLiteral("lastSyncedAt") } });
        registerStoreIndex({ QStringLiteral("Contact"), QStringLiteral("Contact_activity"),
                             { QStringLiteral("metAt"), QStringLiteral("lastSyncedAt"), QStringLiteral("event") } });
        // The event dashboard's and the assistant's per-event figures (targets,
        // priority, readiness, ownership, data issues, companies) and the
        // best-scored priority contacts.
        registerStoreIndex({ QStringLiteral("Contact"), QStringLiteral("Contact_eventFigures"),
                             { QStringLiteral("event"), QStringLiteral("tier"), QStringLiteral("overallScore"),
                               QStringLiteral("status"), QStringLiteral("isTarget"), QStringLiteral("email"),
                               QStringLiteral("enrichmentStatus"), QStringLiteral("ownedBy"), QStringLiteral("alsoMetBy"),
                               QStringLiteral("enrichmentConflicts"), QStringLiteral("company") } });
        // The phone names a contact by its sync id (a capture image, a note
        // that arrives alone): found in this index, not by reading the table.
        registerStoreIndex({ QStringLiteral("Contact"), QStringLiteral("Contact_syncID"), { QStringLiteral("syncID") } });
        // An image from the phone is checked against the images of the same
        // name (the file it would be written to): found in this index, so an
        // unreadable page of other images holds it back no more than before.
        registerStoreIndex({ QStringLiteral("CaptureMedia"), QStringLiteral("CaptureMedia_imageFileName"),
                             { QStringLiteral("imageFileName") } });
        const QString error = resolveRelationships(all);
        if (!error.isEmpty()) qFatal("Record schema is inconsistent: %s", qPrintable(error));
        return std::vector<const EntityDescription*>(all.begin(), all.end());
    }();
    return types;
}

std::unique_ptr<ModelContainer> makeContainer(const QString& path, QString* error, int* code)
{
    std::unique_ptr<StoreFile> file = openStoreFile(path, error, code);
    return file ? makeContainer(std::move(file)) : nullptr;
}

std::unique_ptr<StoreFile> openStoreFile(const QString& path, QString* error, int* code)
{
    if (code) *code = 0;
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        if (error) *error = QStringLiteral("Cannot create the folder %1").arg(folder);
        return nullptr;
    }
    return StoreFile::open(path, modelTypes(), error, code);
}

std::unique_ptr<ModelContainer> makeContainer(std::unique_ptr<StoreFile> file)
{
    std::unique_ptr<ModelContainer> container = ModelContainer::over(std::move(file), modelTypes());
    container->mainContext()->setAutosaveInterval(autosaveIntervalMsec);
    return container;
}

} // namespace qm
