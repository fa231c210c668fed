/*
 * Shows an event's drafts as a list with section headers, together with a bar that starts a batch
 * generation, a banner for its progress and a row that exports the drafts. The list model queries
 * the store and signals each refresh; refresh then recounts the contacts needing a draft, and
 * showState brings the widgets in line with the model, that count, the batch and the pairing.
 * Changes of batch or pairing go straight to showState, which reuses the last count. Export runs
 * in steps: choose a folder, wait for pending writes, save, hand the work to a job, and finish in
 * exportEnded, with exportPending_ held from the choice of folder to the end.
 */
#include "views/drafts/DraftListView.h"

#include "model/Contact.h"
#include "model/ContactNote.h"
#include "model/Event.h"
#include "model/FollowUpDraft.h"
#include "model/Opportunity.h"
#include "platform/store/ModelContext.h"
#include "services/EMLExporter.h"
#include "services/WorkerJob.h"
#include "platform/AppSettings.h"
#include "views/drafts/DraftListRules.h"
#include "views/drafts/DraftRowDelegate.h"
#include "views/handles/PairingControl.h"
#include "views/handles/SyncControl.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/ListReadFailure.h"
#include "views/kit/LiveListModel.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/QMEmptyState.h"
#include "views/kit/QtExportPanels.h"
#include "views/kit/RowActivation.h"
#include "views/kit/SystemSymbol.h"
#include "views/main/StoreWindowData.h"
#include "views/main/ViewServices.h"
#include "views/main/WindowSelection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace qm {

namespace {

// The two looks differ in colours only; margins and padding match, so the bar keeps its size when
// the look changes.
QString barStyle(bool enabledLook)
{
    return enabledLook ? QStringLiteral("QPushButton { background: rgba(45,95,63,20); color: #2D5F3F; border: none;"
                                        " border-radius: 8px; padding: 8px; margin: 8px 16px; }")
                       : QStringLiteral("QPushButton { background: rgba(229,223,216,128); color: #4B5563; border: none;"
                                        " border-radius: 8px; padding: 8px; margin: 8px 16px; }");
}

} // namespace

// Builds the widgets first, then the model, then the connections, and ends with refresh, which
// gives the widgets their first content. The sync and pairing services may be null; their signals
// are then left unconnected, and the other methods test for them too.
DraftListView::DraftListView(Event* event, ViewServices& services, QWidget* parent)
    : QWidget(parent), event_(event), services_(services)
{
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    // The progress of a running batch, outside the scrolling list.
    banner_ = new QWidget(this);
    // Without this the banner would not paint the tinted Window colour set on its palette below.
    banner_->setAutoFillBackground(true);
    QPalette bp = banner_->palette();
    bp.setColor(QPalette::Window, withOpacity(BrandColor::accent(), 0.06));
    banner_->setPalette(bp);
    auto* bv = new QVBoxLayout(banner_);
    bv->setContentsMargins(16, 8, 16, 8);
    bv->setSpacing(6);
    auto* top = new QHBoxLayout;
    top->addWidget(new SystemSymbol(Symbol::vovavivs, 12, BrandColor::accent(), banner_));
    bannerText_ = plainLabel(QString(), makeBrandFont(15, BrandWeight::Medium), BrandColor::textPrimary(), banner_);
    top->addWidget(bannerText_);
    top->addStretch(1);
    auto* cancel = new QPushButton(tr("Cancel"), banner_);
    cancel->setFlat(true);
    cancel->setFont(makeBrandFont(11, BrandWeight::Medium));
    cancel->setAccessibleName(tr("Cancel"));
    cancel_ = cancel;
    top->addWidget(cancel_);
    bv->addLayout(top);
    progress_ = new QProgressBar(banner_);
    progress_->setTextVisible(false);
    progress_->setAccessibleName(tr("Draft generation progress"));
    bv->addWidget(progress_);
    currently_ = plainLabel(QString(), BrandFont::caption(), BrandColor::textSecondary(), banner_);
    bv->addWidget(currently_);
    v->addWidget(banner_);

    // Gets no layout here: showState puts it on the empty page or the list page, whichever
    // applies.
    batchBar_ = new QPushButton(this);
    batchBar_->setFont(makeBrandFont(15, BrandWeight::Medium));
    batchBar_->setCursor(Qt::PointingHandCursor);

    pages_ = new QStackedWidget(this);
    emptyPage_ = new QWidget(pages_);
    emptyLayout_ = new QVBoxLayout(emptyPage_);
    emptyLayout_->setSpacing(16);
    // The layout holds a stretch, the empty state and a stretch, at positions 0, 1 and 2.
    // showState inserts the batch bar at 2, directly below the text and above the closing stretch,
    // so this order must stay.
    emptyLayout_->addStretch(1);
    emptyLayout_->addWidget(new QMEmptyState(
        Symbol::envelope, tr("No drafts yet"),
        tr("Open a contact and tap \"Draft Follow-Up Email\" in the Follow-Up Plan section, or generate drafts in "
           "bulk below."),
        std::nullopt, emptyPage_));
    emptyLayout_->addStretch(1);
    pages_->addWidget(emptyPage_);

    listPage_ = new QWidget(pages_);
    listLayout_ = new QVBoxLayout(listPage_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(0);
    exportRow_ = new QPushButton(listPage_);
    exportRow_->setFont(makeBrandFont(15, BrandWeight::Medium));
    exportRow_->setIcon(symbolIcon(Symbol::arrowDownDoc, BrandColor::accent(), 12));
    exportRow_->setToolTip(tr("Export all non-dismissed drafts as .eml files"));
    exportRow_->setStyleSheet(QStringLiteral("QPushButton { color: #2D5F3F; border: 1px solid rgba(45,95,63,77);"
                                             " border-radius: 8px; padding: 8px; background: transparent; }"));
    auto* exportBox = new QVBoxLayout;
    exportBox->setContentsMargins(16, 4, 16, 4);
    exportBox->addWidget(exportRow_);
    exportMessage_ = plainLabel(QString(), BrandFont::footnote(), BrandColor::danger(), listPage_);
    exportMessage_->setWordWrap(true);
    exportMessage_->hide();
    exportBox->addWidget(exportMessage_);
    // The export box is the first item of the list page; the batch bar is later inserted at 0 and
    // so lands above it.
    listLayout_->addLayout(exportBox);
    list_ = new QListView(listPage_);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setAccessibleName(tr("Drafts"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    listLayout_->addWidget(list_, 1);
    pages_->addWidget(listPage_);
    failure_ = std::make_unique<ListReadFailure>(tr("Drafts could not be read"), tr("the drafts"), pages_);
    pages_->addWidget(failure_->state());
    v->addWidget(failure_->line());
    v->addWidget(pages_, 1);

    // Contacts and events are watched besides drafts because a row shows the contact's name, and a
    // contact that is deleted or moved to another event changes which drafts belong here.
    model_ = new LiveListModel(services_.context,
                               { FollowUpDraft::entity().name, Contact::entity().name, Event::entity().name }, this);
    // The cast relies on the query below, which returns nothing but drafts. A draft without a
    // contact is read out by its subject alone.
    model_->setData([](Record* r, int role) -> QVariant {
        auto* d = static_cast<FollowUpDraft*>(r);
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
            const Contact* c = d->contact();
            return c ? c->fullName() + QStringLiteral(" \u00B7 ") + d->subject() : d->subject();
        }
        return {};
    });
    // Uses listOrder so that the model's rows stand section after section; showState counts header
    // positions on that basis.
    model_->setQuery([this] {
        QList<Record*> rows;
        for (FollowUpDraft* d : DraftListRules::listOrder(eventDrafts())) rows.append(d);
        return rows;
    });
    // The delegate asks back for headers and selection on demand, so neither is stored in the
    // model. A change in them therefore needs a repaint, which showState and the selectionChanged
    // connection request.
    auto* delegate = new DraftRowDelegate(
        [this](int row) -> std::optional<DraftRowDelegate::Header> {
            const auto it = headers_.constFind(row);
            if (it == headers_.constEnd()) return std::nullopt;
            return *it;
        },
        [this](int row) {
            const auto selected = services_.selection->selectedDraft();
            const auto* d = model_->at<FollowUpDraft>(row);
            return selected && d && d->id() == *selected;
        },
        list_);
    list_->setItemDelegate(delegate);
    RowAccess access;
    // The same test as the delegate's, so that the selection reported through RowAccess agrees
    // with the one painted. Both follow the window's selection, not the list view's own.
    access.isSelected = [this](const QModelIndex& index) {
        const auto selected = services_.selection->selectedDraft();
        const auto* d = model_->at<FollowUpDraft>(index.row());
        return selected && d && d->id() == *selected;
    };
    setModelWithActivation(list_, model_, this, [this](const QModelIndex& index) { selectRow(index); }, access);

    connect(model_, &LiveListModel::refreshed, this, &DraftListView::refresh);
    // The contacts needing a draft also follow their notes and the event's
    // opportunities, which the list's rows do not show.
    connect(services_.context, &ModelContext::entitiesChanged, this, [this](const QSet<QString>& types) {
        if (types.contains(ContactNote::entity().name) || types.contains(Opportunity::entity().name)) refresh();
    });
    // Recounts only if the last count failed; a good count needs no second read.
    connect(services_.context, &ModelContext::retryReads, this, [this] {
        if (needingUnread_) refresh();
    });
    // The viewport is the context object, so the connection ends with it and the lambda cannot run
    // for a destroyed list.
    connect(services_.selection, &WindowSelection::selectionChanged, list_->viewport(), [this] {
        list_->viewport()->update();
    });
    connect(batchBar_, &QPushButton::clicked, this, &DraftListView::startBatch);
    connect(exportRow_, &QPushButton::clicked, this, &DraftListView::exportDrafts);
    exportJob_ = new WorkerJob(this);
    if (services_.sync) {
        connect(cancel_, &QAbstractButton::clicked, services_.sync, &SyncControl::cancelBatchGeneration);
        connect(services_.sync, &SyncControl::batchGenerationStateChanged, this, &DraftListView::showState);
    }
    if (services_.pairing) connect(services_.pairing, &PairingControl::stateChanged, this, &DraftListView::showState);
    refresh();
}

// Fetches from the store at the time of the call, whereas shownDrafts returns what the model last
// loaded. The query and the export use this one, the display uses the other.
QList<FollowUpDraft*> DraftListView::eventDrafts() const
{
    return DraftListRules::eventDrafts(services_.context->fetch<FollowUpDraft>(), event_);
}

QList<FollowUpDraft*> DraftListView::shownDrafts() const
{
    QList<FollowUpDraft*> out;
    for (Record* r : model_->records()) out.append(static_cast<FollowUpDraft*>(r));
    return out;
}

void DraftListView::refresh()
{
    // A count that met a failed read is no answer: the last one stays.
    ReadWatch watch(services_.context);
    QString error;
    // Without a sync service or with a deleted event the count is 0, which hides the batch bar.
    const int needing = services_.sync && event_ && !event_->isDeleted()
        ? int(services_.sync->contactsNeedingDrafts(event_->id(), &error).size())
        : 0;
    // The watch was set up before the count, so it catches store reads that failed during it,
    // while the error text covers what the service itself reports. Either one keeps the old number
    // and lets retryReads try again.
    needingUnread_ = watch.failed() || !error.isEmpty();
    if (!needingUnread_) needingDrafts_ = needing;
    showState();
}

// Derives the whole display from current state, so it can be called at any time and in any order
// after the constructor has built the widgets and the model. It does not count the contacts again;
// that is left to refresh.
void DraftListView::showState()
{
    // The list's rows are the event's drafts: its model follows the store.
    const QList<FollowUpDraft*> drafts = shownDrafts();
    const BatchGenerationState batch = services_.sync ? services_.sync->batchGenerationState() : BatchGenerationState{};
    const bool paired = services_.pairing && services_.pairing->state() == LinkState::Paired;
    const int n = needingDrafts_;

    banner_->setVisible(batch.generating);
    if (batch.generating) {
        bannerText_->setText(DraftListRules::progressText(batch.completed, batch.total));
        currently_->setText(DraftListRules::currentlyText(batch.currentContactName));
        // A maximum of 0 would turn the bar into Qt's endless busy indicator, so it is at least 1.
        // With 0 of 0 the bar stands at 0 of 1, and a completed count of 12 out of 10 is held at
        // 10.
        progress_->setMaximum(std::max(batch.total, 1));
        progress_->setValue(std::clamp(batch.completed, 0, std::max(batch.total, 1)));
    }

    failure_->show(*model_);
    // A running batch rules out both the failure page and the empty page, so the list page stays
    // up below the banner even with no rows.
    const bool unread = ListReadFailure::stateWanted(model_->readFailed(), !drafts.isEmpty()) && !batch.generating;
    const bool empty = drafts.isEmpty() && !batch.generating && !unread;
    QVBoxLayout* barHome = empty ? emptyLayout_ : listLayout_;
    // The bar is moved only when its page changes. On the first call its parent is still this
    // view, so it is always placed then.
    if (batchBar_->parentWidget() != (empty ? emptyPage_ : listPage_)) {
        batchBar_->setParent(empty ? emptyPage_ : listPage_);
        if (empty)
            barHome->insertWidget(2, batchBar_);
        else
            barHome->insertWidget(0, batchBar_);
    }
    // Has to come after the move, because setParent hides a widget.
    batchBar_->setVisible(n > 0 && !batch.generating);
    batchBar_->setIcon(symbolIcon(Symbol::textBadgeStar,
                                  paired ? BrandColor::accent() : BrandColor::textSecondary(), 12));
    batchBar_->setText(DraftListRules::batchBarText(n));
    batchBar_->setAccessibleName(DraftListRules::batchBarText(n));
    batchBar_->setEnabled(DraftListRules::batchBarEnabled(paired, n, batch.generating));
    batchBar_->setToolTip(DraftListRules::batchBarToolTip(paired));
    // The look follows pairing alone, which is enough: the bar is visible only with contacts to
    // serve and no batch running, and then it is enabled exactly when paired.
    batchBar_->setStyleSheet(barStyle(paired));
    pages_->setCurrentWidget(unread ? failure_->state() : empty ? emptyPage_ : listPage_);

    // The header above the first row of each section.
    headers_.clear();
    // Each header is keyed by its section's first row: with 3 drafts to review and 2 sent, headers
    // stand at rows 0 and 3. Empty sections are left out by sections and so take no key.
    int row = 0;
    for (const auto& s : DraftListRules::sections(drafts)) {
        headers_.insert(row, { DraftListRules::sectionHeader(s.title, int(s.drafts.size())), s.icon,
                               QColor(QStringLiteral("#") + s.colorHex) });
        row += int(s.drafts.size());
    }

    const int exportable = int(DraftListRules::exportDrafts(drafts).size());
    // If all drafts are dismissed the row stays visible but disabled, with a count of 0.
    exportRow_->setVisible(!drafts.isEmpty());
    exportRow_->setText(DraftListRules::exportRowText(exportable));
    exportRow_->setAccessibleName(DraftListRules::exportRowText(exportable));
    exportRow_->setEnabled(exportable > 0 && !exportPending_);
    // Headers live outside the model, so no model signal tells the list that they changed; layout
    // and repaint are requested by hand.
    list_->doItemsLayout();
    list_->viewport()->update();
}

QString DraftListView::headerAbove(int row) const { return headers_.value(row).text; }

// Only sets the window's selection; the repaint comes back through selectionChanged.
void DraftListView::selectRow(const QModelIndex& index)
{
    if (!index.isValid()) return;
    if (auto* d = model_->at<FollowUpDraft>(index.row())) services_.selection->setSelectedDraft(d->id());
}

// Asks for the contacts again instead of using needingDrafts_, which is only a number and may be
// older than the store. At most ten go into one batch; contacts beyond that are counted again by a
// later refresh and need another click.
void DraftListView::startBatch()
{
    if (!services_.sync || !event_ || event_->isDeleted()) return;
    QString error;
    const QList<QUuid> ids = DraftListRules::batchContacts(services_.sync->contactsNeedingDrafts(event_->id(), &error));
    exportMessage_->hide();
    if (!error.isEmpty()) {
        // No answer is not "nobody needs a draft": the user is told.
        exportMessage_->setText(tr("The contacts needing a draft could not be read (%1); no batch was started.").arg(error));
        exportMessage_->show();
        return;
    }
    if (ids.isEmpty()) return;
    services_.sync->startBatchGeneration(ids, event_->id(), toRaw(FollowUpDraft::Tone::neutral));
}

// Collects the drafts and the folder, then leaves the rest to a callback that may run later. Once
// exportPending_ is set, every way out of that callback must lead to exportEnded, the one place
// that clears it; a path that skipped it would leave the export row disabled.
void DraftListView::exportDrafts()
{
    if (exportPending_) return; // one export at a time
    // Must exist before the fetch, since it reports the reads that fail while it is watching.
    ReadWatch watch(services_.context);
    const QList<FollowUpDraft*> drafts = DraftListRules::exportDrafts(eventDrafts());
    exportMessage_->hide();
    if (watch.failed()) {
        // Part of the drafts is no batch to write.
        exportMessage_->setText(tr("The drafts could not be read (%1); nothing was exported.").arg(watch.error()));
        exportMessage_->show();
        return;
    }
    if (drafts.isEmpty()) return;
    // Kept as a member because exportEnded uses the same panels to reveal the result.
    exportPanels_ = makeExportPanels(this);
    const std::optional<QString> folder = EMLExporter::chooseExportFolder(*exportPanels_);
    // The pending flag is tested a second time because another export could have begun while the
    // folder was being chosen.
    if (!folder || exportPending_) return;
    // Ids are carried over instead of pointers, as a draft may be deleted before the callback
    // runs.
    QList<QUuid> ids;
    for (const FollowUpDraft* d : drafts) ids.append(d->id());
    exportPending_ = true;
    exportRow_->setEnabled(false);
    // The drafts are read from the store file: what was changed and not yet
    // saved goes there first, after any rows being written apart.
    services_.context->afterWritesApart(this, [this, ids, folder = *folder] {
        ModelContext* context = services_.context;
        QString error;
        // The job reads the store file, not this context, so a failed save ends the export; going
        // on would write outdated texts.
        if (context->hasChanges() && !context->save(&error)) {
            exportEnded({ {}, tr("the latest changes could not be saved (%1).").arg(error) });
            return;
        }
        // A draft that could not be looked up is no draft left out: nothing is written.
        const ReadWatch watch(context);
        // The ids are turned into store keys after the save. A draft deleted since the click is no
        // longer found and is left out, which is different from a failed read, tested below.
        QList<qint64> keys;
        for (const QUuid& id : ids)
            if (const FollowUpDraft* d = services_.data->draftRecord(id)) keys.append(d->persistentID());
        if (watch.failed()) {
            exportEnded({ {}, tr("they could not be read (%1).").arg(watch.error()) });
            return;
        }
        const QString storePath = context->storePath();
        const QString displayName = AppSettings::shared().displayName();
        // The first function does the work and captures plain values, no records, widgets or this.
        // The second hands the result to exportEnded, which touches widgets and so belongs outside
        // the work.
        exportJob_->start(
            [storePath, keys, folder, displayName](JobProgress& progress, const WorkerJob::Stop& stop) {
                ExportRun run;
                run.outcome = EMLExporter::writeDraftsFromStore(storePath, keys, folder, displayName, &progress,
                                                                stop, &run.error);
                return run;
            },
            [this](const ExportRun& run) { exportEnded(run); });
    });
}

bool DraftListView::isExporting() const { return exportPending_; }

// Common end of a finished and a failed export. An error before the job started arrives with an
// empty outcome, so nothing is revealed and only the error text is shown.
void DraftListView::exportEnded(const ExportRun& run)
{
    // Cleared before showState, which enables the export row again only when no export is pending.
    exportPending_ = false;
    const EMLExporter::BatchOutcome& outcome = run.outcome;
    // Only the first written file is revealed, and this has to happen before the panels are
    // released.
    if (!outcome.results.isEmpty() && exportPanels_)
        exportPanels_->revealInFileViewer(outcome.results.first().fileURL.toLocalFile());
    exportPanels_.reset();
    showState();
    // The parts are independent and can appear together: a run may report an error, failed drafts
    // and drafts written without a recipient, separated by blank lines.
    QStringList parts;
    if (!run.error.isEmpty()) parts.append(tr("The drafts could not be exported: %1").arg(run.error));
    if (!outcome.failures.isEmpty()) {
        QStringList lines;
        for (const auto& f : outcome.failures) lines.append(tr("%1: %2").arg(f.contactName, f.reason));
        parts.append(tr("These drafts could not be exported:") + QLatin1Char('\n') + lines.join(QLatin1Char('\n')));
    }
    if (!outcome.withoutRecipient.isEmpty()) {
        QStringList names;
        for (const auto& r : outcome.withoutRecipient) names.append(r.contactName);
        parts.append(tr("Written without a recipient, as the contact's e-mail address is not a single address:") +
                     QLatin1Char('\n') + names.join(QLatin1Char('\n')));
    }
    // A run with nothing to report shows no message; exportDrafts hid the previous one at the
    // start.
    if (parts.isEmpty()) return;
    exportMessage_->setText(parts.join(QStringLiteral("\n\n")));
    exportMessage_->show();
}

// The label keeps its old text while hidden, so its hidden flag decides whether there is a
// message.
QString DraftListView::exportMessage() const { return exportMessage_->isHidden() ? QString() : exportMessage_->text(); }

DraftListView::~DraftListView() = default;

bool DraftListView::showsEmptyState() const { return pages_->currentWidget() == emptyPage_; }
bool DraftListView::showsReadFailure() const { return pages_->currentWidget() == failure_->state(); }
// isHidden reads the widget's own flag, so this answer and the two below hold even when the window
// is not on screen or another page is in front.
bool DraftListView::showsBanner() const { return !banner_->isHidden(); }
bool DraftListView::batchBarShown() const { return !batchBar_->isHidden(); }
bool DraftListView::exportRowShown() const { return !exportRow_->isHidden(); }

} // namespace qm
