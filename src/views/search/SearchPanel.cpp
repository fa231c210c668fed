/*
 * Connects a query field and a result list to state held elsewhere: typed text goes to the
 * WindowSelection, and hits come back from the GlobalSearchEngine through resultsChanged. Each
 * refill rebuilds the list rows and intents_ together, and a row carries in Qt::UserRole either
 * its index into intents_ or -1 for a category header. Key presses in the field are filtered so
 * that they move the highlight, choose a hit or close the search.
 */
#include "views/search/SearchPanel.h"

#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/main/WindowSelection.h"
#include "services/GlobalSearchEngine.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QVBoxLayout>

namespace qm {

SearchPanel::SearchPanel(WindowSelection& selection, GlobalSearchEngine& engine, QWidget* parent)
    : QFrame(parent), selection_(selection), engine_(engine)
{
    setFixedWidth(520);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(12, 12, 12, 12);
    v->setSpacing(8);
    field_ = new QLineEdit(this);
    field_->setPlaceholderText(tr("Search contacts, companies, opportunities, drafts\u2026"));
    field_->setFont(BrandFont::bodyRegular());
    field_->setClearButtonEnabled(true);
    field_->setText(selection_.globalSearchText());
    field_->installEventFilter(this);
    v->addWidget(field_);
    results_ = new QListWidget(this);
    results_->setFrameShape(QFrame::NoFrame);
    results_->setFont(BrandFont::caption());
    results_->setMaximumHeight(360);
    v->addWidget(results_);
    // textEdited reports only the user's typing, not setText(), so the text put back by the next
    // connection does not return to the selection as a new edit.
    connect(field_, &QLineEdit::textEdited, &selection_, &WindowSelection::setGlobalSearchText);
    connect(&selection_, &WindowSelection::globalSearchTextChanged, this, [this](const QString& t) {
        // Equal text is left alone because setText() moves the cursor to the end, which would
        // disturb typing in the middle of a word.
        if (field_->text() != t) field_->setText(t);
    });
    connect(&engine_, &GlobalSearchEngine::resultsChanged, this, &SearchPanel::showResults);
    connect(results_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { choose(results_->row(item)); });
    connect(results_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { choose(results_->row(item)); });
    // The engine may already hold results, and they would stay unseen until its next signal.
    showResults();
}

void SearchPanel::focusField()
{
    field_->setFocus();
    if (results_->count() > 0) results_->setCurrentRow(0);
}

void SearchPanel::showResults()
{
    results_->clear();
    intents_.clear();
    const SearchResults all = engine_.results();
    for (auto it = all.begin(); it != all.end(); ++it) {
        if (it.value().isEmpty()) continue;
        auto* header = new QListWidgetItem(displayName(it.key()), results_);
        header->setFlags(Qt::NoItemFlags);
        header->setFont(BrandFont::captionEmphasis());
        header->setData(Qt::UserRole, -1);
        for (const SearchResult& r : it.value()) {
            QString text = r.primaryText;
            if (r.secondaryText) text += QStringLiteral(" \u2014 ") + *r.secondaryText;
            if (r.eventName) text += QStringLiteral("  (") + *r.eventName + u')';
            auto* item = new QListWidgetItem(text, results_);
            // Taken before the append, so it is the index the intent is about to get. Two contacts
            // and one company give rows marked -1, 0, 1, -1, 2.
            item->setData(Qt::UserRole, int(intents_.size()));
            intents_.append(r.navigationIntent);
        }
    }
    // Highlights the first hit, skipping the header above it, so Return works at once. Without
    // hits nothing is highlighted, and choose() ignores the row -1.
    for (int i = 0; i < results_->count(); ++i)
        if (results_->item(i)->data(Qt::UserRole).toInt() >= 0) {
            results_->setCurrentRow(i);
            break;
        }
}

void SearchPanel::choose(int row)
{
    if (row < 0 || row >= results_->count()) return;
    const int index = results_->item(row)->data(Qt::UserRole).toInt();
    if (index < 0 || index >= intents_.size()) return;
    Q_EMIT resultChosen(intents_.at(index));
}

bool SearchPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Escape:
            selection_.closeGlobalSearch();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            choose(results_->currentRow());
            return true;
        case Qt::Key_Down:
        case Qt::Key_Up: {
            const int step = key->key() == Qt::Key_Down ? 1 : -1;
            int row = results_->currentRow();
            // Steps over headers: with the marks -1, 0, 1, -1, 2, Down from row 2 passes row 3 and
            // lands on row 4. At either end the highlight stays, without wrapping.
            for (int i = row + step; i >= 0 && i < results_->count(); i += step)
                if (results_->item(i)->data(Qt::UserRole).toInt() >= 0) {
                    results_->setCurrentRow(i);
                    break;
                }
            return true;
        }
        default: break;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void SearchPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(BrandColor::border(), 1));
    p.setBrush(BrandColor::surface());
    // The half-pixel inset keeps the whole one-pixel border inside the widget: at width 520 its
    // centre runs from 0.5 to 519.5.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

} // namespace qm
