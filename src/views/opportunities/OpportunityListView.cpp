/*
 * Builds the opportunity pane's chips, sort bar, search box and footer, and supplies the rows and
 * texts its list shows. A change of a chip, the search, the sort or the pipeline stages asks
 * model_ to refresh. Its query takes a snapshot of the controls through state(), filters and
 * sorts, and stores the figures and owner texts. The model's refreshed signal then runs
 * showFigures(), which writes those to the labels. rowData() answers the delegate from the record
 * and the stored owner texts, so owners are not worked out again for each painted row.
 */
#include "views/opportunities/OpportunityListView.h"

#include "views/companies/DetailRowButton.h"
#include "views/companies/ListChrome.h"
#include "views/contacts/FilterChipBar.h"
#include "views/kit/AccessibleRows.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/LiveListModel.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/QMEmptyState.h"
#include "views/kit/SymbolButton.h"
#include "views/kit/SystemSymbol.h"
#include "views/kit/UnreadText.h"
#include "views/main/ViewServices.h"
#include "views/main/WindowSelection.h"
#include "views/opportunities/OpportunityCompany.h"
#include "views/opportunities/OpportunityDetailLogic.h"
#include "views/opportunities/OpportunityRowDelegate.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/Opportunity.h"
#include "model/PipelineManager.h"
#include "model/ShortDisplayName.h"
#include "platform/store/ModelContext.h"
#include "services/CurrencyText.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

namespace qm {

namespace {

} // namespace

// The query reads the search, the sort, the direction and both chips through state() and writes to
// delegate_, so these are all made before setQuery(). The change signals are connected last, so
// filling the sort menu starts no refresh.
OpportunityListView::OpportunityListView(Event* event, ViewServices& services, QWidget* parent)
    : RowListView(event, services, parent)
{
    QVBoxLayout* v = column();

    auto* chips = new QHBoxLayout;
    chips->setContentsMargins(10, 6, 10, 6);
    chips->setSpacing(5);
    const FilterChip::Metrics& metrics = FilterChip::opportunityMetrics;
    highChip_ = new FilterChip(QStringLiteral("High Confidence"), Symbol::arrowUpCircle, true, metrics, this);
    nextChip_ = new FilterChip(QStringLiteral("Has Next Steps"), Symbol::arrowRightCircle, true, metrics, this);
    clearChip_ = new FilterChip(tr("Clear"), Symbol::None, false, metrics, this);
    clearChip_->setAccessibleName(tr("Clear filters"));
    clearChip_->hide();
    chips->addWidget(highChip_);
    chips->addWidget(nextChip_);
    chips->addWidget(clearChip_);
    chips->addStretch(1);
    v->addLayout(chips);
    v->addWidget(makeDivider(this));

    QList<QPair<QString, int>> sortItems;
    // Each menu item carries its enum value as an int, which state() casts back; the sort does not
    // depend on the item's title or position.
    for (OpportunityListLogic::SortField f : OpportunityListLogic::allSortFields())
        sortItems.append({ OpportunityListLogic::toRaw(f), int(f) });
    const SortBar bar = makeSortBar(this, sortItems);
    auto* toolbar = bar.layout;
    sort_ = bar.menu;
    direction_ = new SymbolButton(this);
    direction_->setIconSize(QSize(9, 9));
    direction_->setCheckable(true); // checked: ascending
    direction_->setFont(makeBrandFont(9));
    toolbar->addWidget(direction_);
    toolbar->addStretch(1);
    const SearchBox box = makeSearchBox(this, 80, tr("Search opportunities"));
    search_ = box.field;
    toolbar->addWidget(box.box);
    count_ = plainLabel(QString(), BrandFont::caption(), BrandColor::textSecondary(), this);
    toolbar->addWidget(count_);
    v->addLayout(toolbar);
    v->addWidget(makeDivider(this));

    auto* empty = new QMEmptyState(
        Symbol::scope, tr("No opportunities yet"),
        tr("Quillmere extracts opportunities from your meeting notes. Sync your device to see them here."),
        std::nullopt, this);
    delegate_ = new OpportunityRowDelegate;
    QHBoxLayout* footerBar = addRows(empty, delegate_, tr("Opportunities"),
                                     { Opportunity::entity().name, Contact::entity().name, Event::entity().name },
                                     OpportunityRowDelegate::SelectedRole, tr("Opportunities could not be read"),
                                     tr("the opportunities"));
    // One measured height serves all rows. That holds because sizeHint() depends on the fonts and
    // roomForOwner_ and ignores the index.
    list_->setUniformItemSizes(true);
    // The pipeline total follows the footer, ahead of the bar's stretch.
    pipeline_ = plainLabel(QString(), BrandFont::caption(), BrandColor::accent(), this);
    footerBar->insertWidget(1, pipeline_);

    // The reads come before watch.failed() and the writes to members after it, so a failed run
    // leaves the count, the pipeline text, the owner texts and the row height as they were, in
    // step with the kept rows.
    model_->setQuery([this]() {
        ReadWatch watch(services_.context);
        const QList<Opportunity*> all = OpportunityListLogic::allOf(event_);
        const QList<Opportunity*> shown = OpportunityListLogic::filtered(all, state(), PipelineManager::shared());
        // Owners are worked out for the shown rows only. A missing or deleted event gives an empty
        // contact list and is not asked for its contacts.
        const QHash<const Opportunity*, QString> owners = OpportunityCompany::ownerNames(
            shown, event_ && !event_->isDeleted() ? event_->contacts() : QList<Contact*>{});
        const QString pipeline = OpportunityListLogic::pipelineText(all);
        // A run that met a failed read is no answer: the model keeps the rows
        // as last read, and the figures and owners stay theirs.
        if (watch.failed()) return QList<Record*>{};
        // The size before filtering: with 12 opportunities of which 3 pass, this is 12 while the
        // model has 3 rows, and the count reads "3 of 12".
        allCount_ = all.size();
        pipelineText_ = pipeline;
        // The owner texts of the listed rows, once for this refresh.
        ownerTexts_.clear();
        // Keyed by the record pointer that rowData() looks up later; a row not in the hash gets an
        // empty text, which the delegate does not draw.
        for (auto it = owners.cbegin(); it != owners.cend(); ++it)
            ownerTexts_.insert(it.key(), tr("Owner: %1").arg(shortDisplayName(it.value())));
        // One listed owner makes every row taller; when a filter removes the last such row, all
        // rows shrink again.
        const bool room = !ownerTexts_.isEmpty();
        if (room != delegate_->roomForOwner()) {
            delegate_->setRoomForOwner(room);
            relayout_ = true; // once the rows are in
        }
        QList<Record*> rows;
        for (Opportunity* o : shown) rows.append(o);
        return rows;
    });
    auto refresh = [this] { model_->refresh(); };
    connect(model_, &LiveListModel::refreshed, this, &OpportunityListView::showFigures);
    connect(highChip_, &QAbstractButton::toggled, this, refresh);
    connect(nextChip_, &QAbstractButton::toggled, this, refresh);
    // Unchecking a chip that was on emits toggled, and that does the refresh. The search text
    // stays.
    connect(clearChip_, &QAbstractButton::clicked, this, [this] {
        highChip_->setChecked(false);
        nextChip_->setChecked(false);
    });
    connect(search_, &QLineEdit::textChanged, this, refresh);
    connect(sort_, &QComboBox::currentIndexChanged, this, refresh);
    connect(direction_, &QToolButton::toggled, this, refresh);
    // Stage order and stage colours come from the shared pipeline and not from the event, so a
    // change of stages has to refresh the list too.
    connect(&PipelineManager::shared(), &PipelineManager::stagesChanged, this, refresh);
    // The refreshed signal is connected only after setQuery(), so this call gives the labels, the
    // arrow and the clear chip their first state.
    showFigures();
}

OpportunityListLogic::State OpportunityListView::state() const
{
    OpportunityListLogic::State s;
    s.searchText = search_->text();
    // Without a current item currentData() is invalid and reads as 0, which is SortField::value.
    s.sortField = OpportunityListLogic::SortField(sort_->currentData().toInt());
    s.sortAscending = direction_->isChecked();
    s.showHighConfidence = highChip_->isChecked();
    s.showHasNextSteps = nextChip_->isChecked();
    return s;
}

// The cast to Opportunity holds because the query puts no other kind of record into the model.
QVariant OpportunityListView::rowData(Record* record, int role) const
{
    auto* o = static_cast<Opportunity*>(record);
    using D = OpportunityRowDelegate;
    switch (role) {
    case Qt::DisplayRole: return o->title();
    case Qt::AccessibleTextRole: return o->title();
    case Qt::AccessibleDescriptionRole: {
        // What the row draws after the title, in reading order; the
        // confidence dot and label read once.
        const auto confidence = o->confidenceValue();
        const std::optional<double> value = o->value();
        return accessibleParts({ o->companyName(), o->stage(), ownerTexts_.value(o),
                                 confidence ? tr("%1 confidence").arg(toRaw(*confidence)) : tr("Confidence not set"),
                                 value ? currencyText(*value, o->currency()) : QString() });
    }
    case D::CompanyRole: return o->companyName();
    case D::StageRole: return o->stage();
    case D::StageColorRole:
        return OpportunityDetailLogic::stageColor(o->stage(), PipelineManager::shared()).value_or(QColor(Qt::gray));
    case D::OwnerTextRole: return ownerTexts_.value(o);
    case D::ConfidenceTextRole: {
        const auto c = o->confidenceValue();
        return c ? toRaw(*c) : QString();
    }
    // The dot is painted on every row, so a row without a confidence still needs a colour,
    // although its label text is empty.
    case D::ConfidenceColorRole: {
        const auto c = o->confidenceValue();
        return c ? OpportunityDetailLogic::confidenceColor(*c) : BrandColor::textSecondary();
    }
    // A value of 0 still gives an amount; only an absent value leaves the column out.
    case D::ValueTextRole: {
        const std::optional<double> v = o->value();
        return v ? currencyText(*v, o->currency()) : QString();
    }
    case D::SelectedRole: return services_.selection->selectedOpportunity() == o->id();
    default: return {};
    }
}

void OpportunityListView::showFigures()
{
    // The flag is read and cleared in one step, so a height change costs one layout. Without it
    // the list would keep the uniform height it measured before.
    if (std::exchange(relayout_, false)) list_->doItemsLayout(); // the one row height changed
    const OpportunityListLogic::State s = state();
    const qsizetype listed = model_->rowCount();
    auto set = [](QLabel* l, const QString& t) {
        if (l->text() != t) l->setText(t);
        l->setVisible(!t.isEmpty());
    };
    // The figures of the last run that read whole; a dash before one did.
    const bool read = model_->hasRead();
    set(count_, read ? OpportunityListLogic::countText(listed, allCount_, s.isFiltered()) : UnreadText::figure());
    set(footer_, read ? OpportunityListLogic::footerText(listed) : UnreadText::figure());
    set(pipeline_, read ? pipelineText_ : QString());
    // A search alone does not bring up the clear chip, which resets only the two chips, yet
    // isFiltered() counts the search for the "3 of 12" form.
    clearChip_->setVisible(s.showHighConfidence || s.showHasNextSteps);
    direction_->setIcon(symbolIcon(s.sortAscending ? Symbol::chevronUp : Symbol::chevronDown,
                                   BrandColor::textSecondary(), 9));
    direction_->setAccessibleName(s.sortAscending ? tr("Ascending") : tr("Descending"));
    showRowsOrEmpty(listed);
}

void OpportunityListView::select(const QModelIndex& index)
{
    if (Opportunity* o = model_->at<Opportunity>(index.row())) services_.selection->setSelectedOpportunity(o->id());
}

} // namespace qm
