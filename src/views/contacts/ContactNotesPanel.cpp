/*
 * Turns a contact's notes into one row widget each, with the wording, symbols and colours taken
 * from ContactNotesRules. showNotes sorts the notes, flattens them into a signature string and
 * rebuilds all the rows only when that string differs from the last one. The panel keeps the
 * widgets and the signature but no note pointers, so a changed note appears only after another
 * showNotes call.
 */
#include "views/contacts/ContactNotesPanel.h"

#include "views/contacts/ContactNotesRules.h"
#include "views/kit/DateText.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/SystemSymbol.h"
#include "model/ContactNote.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

namespace qm {

namespace {

// Gathers what a row displays, for the signature in showNotes. Anything new drawn in a row has to
// be added here as well, or a change in it alone would leave the old row standing. Symbol and
// colour need no entry, since they follow from the type, whose label is the first line. A missing
// author is kept as an empty string, so type, author and time hold fixed places.
QStringList linesOf(const ContactNote& n)
{
    QStringList lines{ ContactNotesRules::typeLabel(n), ContactNotesRules::authorText(n).value_or(QString()),
                       abbreviatedDateTimeText(n.createdAt()) };
    if (const auto text = ContactNotesRules::displayText(n); text && !text->isEmpty()) lines.append(*text);
    switch (ContactNotesRules::voiceStatus(n)) {
    case ContactNotesRules::VoiceStatus::failed: lines.append(QCoreApplication::translate("ContactNotesPanel", "Transcription failed")); break;
    case ContactNotesRules::VoiceStatus::listenOnIPhone: lines.append(QCoreApplication::translate("ContactNotesPanel", "Listen on iPhone")); break;
    case ContactNotesRules::VoiceStatus::none: break;
    }
    if (n.noteTypeValue() == ContactNote::NoteType::voice && n.audioDurationSeconds())
        lines.append(ContactNotesRules::formatDuration(*n.audioDurationSeconds()));
    if (const auto conf = ContactNotesRules::confidenceText(n)) lines.append(*conf);
    return lines;
}

// The layout comes back without a parent, so the caller has to add it to another layout, which
// then owns it. The symbol and label are created with the row as parent.
QHBoxLayout* statusLine(QWidget* parent, Symbol symbol, const QString& text, const QColor& color)
{
    auto* h = new QHBoxLayout;
    h->setSpacing(4);
    h->addWidget(new SystemSymbol(symbol, 13, color, parent));
    h->addWidget(plainLabel(text, BrandFont::caption(), color, parent));
    h->addStretch(1);
    return h;
}

} // namespace

ContactNotesPanel::ContactNotesPanel(QWidget* parent) : SectionCard(QStringLiteral("Notes (0)"), std::nullopt, nullptr, parent)
{
    // Rows bring their own 6 pixel margins above and below, so the card adds no gap between them.
    contentLayout()->setSpacing(0);
}

QList<QStringList> ContactNotesPanel::rowTexts() const
{
    QList<QStringList> out;
    for (const QWidget* row : rows_) {
        QStringList texts;
        // The search covers labels at any depth in the row. inherits() compares the class name as
        // a string, namespace included, so renaming SystemSymbol means changing it here too.
        for (const QLabel* l : row->findChildren<QLabel*>())
            if (!l->text().isEmpty() && !l->inherits("qm::SystemSymbol")) texts.append(l->text());
        out.append(texts);
    }
    return out;
}

void ContactNotesPanel::showNotes(const QList<ContactNote*>& notes)
{
    const QList<ContactNote*> sorted = ContactNotesRules::sortedNotes(notes);
    QString signature;
    QList<QStringList> lines;
    for (const ContactNote* n : sorted) {
        lines.append(linesOf(*n));
        // Control characters 1F between fields and 1E after each note keep the boundaries visible:
        // fields "ab", "c" and "a", "bc" give different signatures. The id makes a replaced note
        // count as a change even if its texts are equal.
        signature += n->id().toString() + QLatin1Char('\x1f') + lines.last().join(QLatin1Char('\x1f')) +
                     QLatin1Char('\x1e');
    }
    const QString title = ContactNotesRules::title(int(notes.size()));
    if (titleLabel() && titleLabel()->text() != title) titleLabel()->setText(title);
    // An unchanged list keeps its widgets. An empty list gives an empty signature, which equals
    // the initial signature_, so a first call without notes builds nothing; after a filled list it
    // differs and the old rows go.
    if (signature == signature_) return;
    signature_ = signature;
    // Deleting a row widget also deletes its child widgets and takes it out of the content layout,
    // so only the pointer list is left to clear.
    qDeleteAll(rows_);
    rows_.clear();
    for (int i = 0; i < sorted.size(); ++i) {
        const ContactNote& n = *sorted[i];
        auto* row = new QWidget(this);
        auto* outer = new QVBoxLayout(row);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(0);
        auto* h = new QHBoxLayout;
        h->setContentsMargins(0, 6, 0, 6);
        h->setSpacing(8);
        auto* symbol = new SystemSymbol(ContactNotesRules::typeSymbol(n), 13, ContactNotesRules::typeColor(n), row);
        symbol->setFixedWidth(20);
        h->addWidget(symbol, 0, Qt::AlignTop);
        auto* col = new QVBoxLayout;
        col->setSpacing(3);
        auto* header = new QHBoxLayout;
        header->setSpacing(6);
        header->addWidget(plainLabel(ContactNotesRules::typeLabel(n), BrandFont::caption(), BrandColor::textTertiary(), row));
        if (const auto author = ContactNotesRules::authorText(n)) {
            QLabel* chip = plainLabel(*author, BrandFont::caption(), BrandColor::textTertiary(), row);
            chip->setStyleSheet(QStringLiteral("QLabel { background: rgba(212,197,185,77); border-radius: 8px; padding: 1px 5px; }"));
            header->addWidget(chip);
        }
        header->addStretch(1);
        header->addWidget(plainLabel(abbreviatedDateTimeText(n.createdAt()),
                                     BrandFont::caption(), BrandColor::textTertiary(), row));
        col->addLayout(header);
        if (const auto text = ContactNotesRules::displayText(n); text && !text->isEmpty()) {
            QLabel* body = plainLabel(*text, BrandFont::bodyRegular(), BrandColor::textPrimary(), row);
            body->setWordWrap(true);
            // Caps the body at four lines plus 2 pixels: a line spacing of 18 gives 18 * 4 + 2 =
            // 74. The label still holds the whole text, so rowTexts returns it uncut.
            body->setMaximumHeight(QFontMetrics(BrandFont::bodyRegular()).lineSpacing() * 4 + 2);
            col->addWidget(body);
        }
        const auto status = ContactNotesRules::voiceStatus(n);
        if (status == ContactNotesRules::VoiceStatus::failed)
            col->addLayout(statusLine(row, Symbol::exclamationmarkTriangle, tr("Transcription failed"),
                                      BrandColor::danger()));
        else if (status == ContactNotesRules::VoiceStatus::listenOnIPhone)
            col->addLayout(statusLine(row, Symbol::waveform, tr("Listen on iPhone"), BrandColor::accent()));
        // Tests that a duration is present, not its size, so a stored 0 shows as 0:00.
        if (n.noteTypeValue() == ContactNote::NoteType::voice && n.audioDurationSeconds())
            col->addWidget(plainLabel(ContactNotesRules::formatDuration(*n.audioDurationSeconds()), BrandFont::caption(),
                                      BrandColor::textSecondary(), row));
        if (const auto conf = ContactNotesRules::confidenceText(n))
            col->addWidget(plainLabel(*conf, BrandFont::caption(), BrandColor::textTertiary(), row));
        h->addLayout(col, 1);
        outer->addLayout(h);
        // Separates neighbours only: three rows get lines after the first and second. The 28 pixel
        // margin is the symbol's width of 20 plus the spacing of 8, so the line starts under the
        // text column.
        if (i + 1 < sorted.size()) {
            auto* line = new QFrame(row);
            line->setFrameShape(QFrame::HLine);
            line->setStyleSheet(QStringLiteral("color: #E5DFD8; margin-left: 28px;"));
            outer->addWidget(line);
        }
        contentLayout()->addWidget(row);
        rows_.append(row);
    }
    Q_UNUSED(lines);
}

} // namespace qm
