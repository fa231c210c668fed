/*
 * Shows a saved report with its title, meta line, section chips and read-only text, and copies the
 * text on request. refresh reads these parts in one watched read and updates the widgets only if
 * it succeeded; otherwise showUnread marks the view as not current and disables Copy. everRead_
 * tells whether there is an earlier view to keep, and unread_ lets the store's retry signal start
 * another read. copyReport reads the text from the store again and does not take it from the
 * widget.
 */
#include "views/drafts/ReportViewer.h"

#include "model/SavedReport.h"
#include "platform/store/ModelContext.h"
#include "views/drafts/CopyFeedback.h"
#include "views/kit/Divider.h"
#include "views/drafts/ReportViewerRules.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/SystemSymbol.h"
#include "views/kit/UnreadText.h"
#include "views/main/StoreRead.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace qm {

namespace {

// takeAt removes an item from the layout but deletes neither it nor its widget, so both are
// deleted here. For a stretch, widget() is null and deleting that does nothing. The loop ends when
// the empty layout returns null.
void clearLayout(QHBoxLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

// What the viewer shows of the report, read at once.
struct ReportShown {
    QString type;
    QList<ReportViewerRules::MetaItem> meta;
    QStringList chips;
    QString content;
};

} // namespace

ReportViewer::ReportViewer(SavedReport* report, ModelContext* context, QWidget* parent)
    : QDialog(parent), report_(report), context_(context)
{
    setWindowTitle(tr("Report"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(600, 500);
    resize(720, 700);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, BrandColor::surface());
    setPalette(pal);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    // Header: title and meta line, then Copy and Close.
    auto* header = new QWidget(this);
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(24, 16, 24, 16);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    title_ = plainLabel(QString(), BrandFont::sectionTitle(), BrandColor::textPrimary(), header);
    titles->addWidget(title_);
    meta_ = new QWidget(header);
    metaLayout_ = new QHBoxLayout(meta_);
    metaLayout_->setContentsMargins(0, 0, 0, 0);
    metaLayout_->setSpacing(8);
    titles->addWidget(meta_);
    h->addLayout(titles);
    h->addStretch(1);

    auto* copyButton = new QPushButton(header);
    copyButton->setFlat(true);
    copyButton->setCursor(Qt::PointingHandCursor);
    auto* copyRow = new QHBoxLayout(copyButton);
    copyRow->setContentsMargins(6, 2, 6, 2);
    copyRow->setSpacing(4);
    copySymbol_ = new SystemSymbol(Symbol::docOnDoc, 12, BrandColor::textSecondary(), copyButton);
    copyLabel_ = plainLabel(tr("Copy"), BrandFont::bodyRegular(), BrandColor::textSecondary(), copyButton);
    copyRow->addWidget(copySymbol_);
    copyRow->addWidget(copyLabel_);
    // A QPushButton takes its size from its own text and icon, which are empty here, and not from
    // a layout placed inside it. Without this minimum the symbol and label could be cut off.
    copyButton->setMinimumSize(copyRow->sizeHint());
    // The visible word belongs to a child label, so the button needs a name of its own for screen
    // readers. showCopied keeps the two the same.
    copyButton->setAccessibleName(tr("Copy"));
    copy_ = copyButton;
    h->addWidget(copy_);

    auto* closeButton = new QToolButton(header);
    closeButton->setAutoRaise(true);
    closeButton->setIcon(symbolIcon(Symbol::xmark, BrandColor::textSecondary(), 12));
    closeButton->setAccessibleName(tr("Close"));
    closeButton->setToolTip(tr("Close"));
    close_ = closeButton;
    h->addWidget(close_);
    v->addWidget(header);
    v->addWidget(horizontalDivider(this));
    unreadLine_ = plainLabel(QString(), BrandFont::bodyRegular(), BrandColor::danger(), this);
    unreadLine_->setWordWrap(true);
    unreadLine_->setContentsMargins(24, 8, 24, 8);
    unreadLine_->hide();
    v->addWidget(unreadLine_);

    // The section chips, only when the report names sections.
    auto* chipScroll = new QScrollArea(this);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setFocusPolicy(Qt::NoFocus); // Tab goes to the chips themselves
    // The chips are added and removed after this point, so the area has to resize the row to fit
    // them.
    chipScroll->setWidgetResizable(true);
    auto* chipRow = new QWidget(chipScroll);
    chipLayout_ = new QHBoxLayout(chipRow);
    chipLayout_->setContentsMargins(24, 8, 24, 8);
    chipLayout_->setSpacing(4);
    chipScroll->setWidget(chipRow);
    chipScroll->setFixedHeight(36);
    chipArea_ = chipScroll;
    v->addWidget(chipArea_);
    chipDivider_ = horizontalDivider(this);
    v->addWidget(chipDivider_);

    // The text, exactly as stored.
    content_ = new QPlainTextEdit(this);
    content_->setReadOnly(true);
    // This has to follow setReadOnly, which sets the interaction flags itself. The keyboard flag
    // lets the text be selected without a mouse.
    content_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    content_->setFrameShape(QFrame::NoFrame);
    content_->setFont(BrandFont::bodyRegular());
    // A scroll bar that is always there keeps the text width the same, so lines do not wrap anew
    // when a longer or shorter text arrives.
    content_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    content_->document()->setDocumentMargin(24);
    content_->setAccessibleName(tr("Report"));
    QPalette cp = content_->palette();
    cp.setColor(QPalette::Text, BrandColor::textPrimary());
    cp.setColor(QPalette::Base, BrandColor::surface());
    content_->setPalette(cp);
    v->addWidget(content_, 1);

    copyState_ = new CopyFeedback(this);
    // The look of the button follows the copy state and not the click, so a click whose read
    // failed does not show "Copied".
    connect(copyState_, &CopyFeedback::copiedChanged, this, &ReportViewer::showCopied);
    connect(copy_, &QAbstractButton::clicked, this, &ReportViewer::copyReport);
    connect(close_, &QAbstractButton::clicked, this, &QDialog::reject);
    if (context) {
        connect(context, &ModelContext::entitiesChanged, this, [this](const QSet<QString>& names) {
            if (names.contains(SavedReport::entity().name)) refresh();
        });
        connect(context, &ModelContext::retryReads, this, [this] {
            // A retry matters only after a failed read. While the view is whole, changes arrive
            // through entitiesChanged.
            if (unread_) refresh();
        });
    }
    refresh();
}

// Called by refresh and by copyReport alike. Setting unread_ makes the store's next retry run a
// full refresh, and a read that succeeds there undoes what is done here.
void ReportViewer::showUnread(const QString& error)
{
    // What was shown stays, marked as not current; before the first whole
    // read nothing of the report shows. Copy copies nothing meanwhile.
    unread_ = true;
    unreadLine_->setText(tr("Not current: %1 (%2). Trying again\u2026").arg(UnreadText::about(tr("The report")), error));
    unreadLine_->setAccessibleName(unreadLine_->text());
    unreadLine_->show();
    copy_->setEnabled(false);
    // After one good read the old title and text stay in view under the message. Before that there
    // is nothing to keep, so the title names the problem and the empty text is hidden.
    if (!everRead_) {
        title_->setText(UnreadText::about(tr("The report")));
        content_->hide();
    }
}

void ReportViewer::copyReport()
{
    // Only the whole report as stored is copied, never a text cut short by
    // a read that failed.
    const StoreRead<QString> text = watchedRead(context_, [this] { return report_->reportContent(); });
    // The store can fail between the last refresh and this click, so the read made here is checked
    // as well and leads to the same marked view.
    if (text.failed()) {
        showUnread(text.error());
        return;
    }
    copyState_->copy(text.value());
}

void ReportViewer::refresh()
{
    // The values are read together so that a failure in one rejects them all. Read one by one, a
    // new title could end up above an old text.
    const StoreRead<ReportShown> read = watchedRead(context_, [this] {
        return ReportShown{ report_->reportType(), ReportViewerRules::metaItems(*report_, QLocale()),
                            ReportViewerRules::chipTitles(report_->sections()), report_->reportContent() };
    });
    if (read.failed()) {
        showUnread(read.error());
        return;
    }
    const ReportShown& shown = read.value();
    // From here to the title, the effects of showUnread are undone: its flag, the message line,
    // the disabled Copy and the hidden text.
    everRead_ = true;
    unread_ = false;
    unreadLine_->hide();
    copy_->setEnabled(true);
    content_->show();
    title_->setText(shown.type);

    const QList<ReportViewerRules::MetaItem>& items = shown.meta;
    QStringList texts;
    for (const auto& item : items) texts.append(item.text);
    // The store's signal names the kind of record and not which one, so a change to another report
    // also leads here. Comparing the texts first avoids deleting and rebuilding the same widgets.
    if (texts != metaTexts_) {
        metaTexts_ = texts;
        clearLayout(metaLayout_);
        for (const auto& item : items) {
            auto* one = new QWidget(meta_);
            auto* row = new QHBoxLayout(one);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(3);
            row->addWidget(new SystemSymbol(item.symbol, 10, BrandColor::textSecondary(), one));
            row->addWidget(plainLabel(item.text, BrandFont::caption(), BrandColor::textSecondary(), one));
            metaLayout_->addWidget(one);
        }
        // The stretch keeps the items at the left. clearLayout removed the previous one, so each
        // rebuild adds it again.
        metaLayout_->addStretch(1);
    }

    const QStringList& chips = shown.chips;
    if (chips != chips_) {
        chips_ = chips;
        clearLayout(chipLayout_);
        for (const QString& title : chips) {
            // The chip starts without a parent; adding it to the layout makes it a child of the
            // row widget, which then owns it.
            QLabel* chip = plainLabel(title, makeBrandFont(10, BrandWeight::Medium), BrandColor::accent(), nullptr);
            chip->setContentsMargins(8, 3, 8, 3);
            chip->setStyleSheet(QStringLiteral("background: rgba(45,95,63,20); border-radius: 9px;"));
            chipLayout_->addWidget(chip);
        }
        chipLayout_->addStretch(1);
    }
    // Set outside the comparison above on purpose: on the first refresh of a report without
    // sections both lists are empty and equal, and the area still has to be hidden.
    chipArea_->setVisible(!chips_.isEmpty());
    chipDivider_->setVisible(!chips_.isEmpty());

    // setPlainText resets the cursor, the selection and the scroll position, so an unchanged text
    // is left alone and the reader keeps their place.
    if (content_->toPlainText() != shown.content) content_->setPlainText(shown.content);
}

QStringList ReportViewer::metaTexts() const { return metaTexts_; }
QStringList ReportViewer::chipTitles() const { return chips_; }
// isHidden tells whether the area itself was hidden. isVisible would also be false while the
// dialog is not on screen.
bool ReportViewer::chipsShown() const { return !chipArea_->isHidden(); }
bool ReportViewer::copied() const { return copyState_->copied(); }

// Runs in both directions: true gives the check mark, the accent color and "Copied", false brings
// back the first look. The accessible name is taken from the label, so it has to be set after the
// label's text.
void ReportViewer::showCopied(bool copied)
{
    const QColor colour = copied ? BrandColor::accent() : BrandColor::textSecondary();
    copySymbol_->setSymbol(copied ? Symbol::checkmark : Symbol::docOnDoc);
    copySymbol_->setColor(colour);
    copyLabel_->setText(copied ? tr("Copied") : tr("Copy"));
    setLabelColor(copyLabel_, colour);
    copy_->setAccessibleName(copyLabel_->text());
}

} // namespace qm
