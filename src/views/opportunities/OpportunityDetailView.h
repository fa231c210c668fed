// The detail pane for an opportunity: the header (title, company, badges,
// Edit/Done with the stage chips and the value and currency fields), the
// next steps and notes edited in place, the contacts at the company (each
// opens that contact), the company's facts and the record's times. Texts are
// written to the record as they are typed; the value typed is stored by
// Done, and a stage chosen and "Add note" are stored at once, each a command
// of its own (see WindowCommand); stage changes go through the pipeline's
// stage names. Follows the store in place without touching an editor that
// has the focus.
#pragma once

#include "views/main/DetailView.h"

#include <QList>

class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qm {

class AutoSizingTextEditor;
class DetailRowButton;
class FactGrid;
class SectionCard;
class StatusDot;
class StoredText;

class OpportunityDetailView : public DetailView {
    Q_OBJECT
public:
    OpportunityDetailView(ViewServices& services, QWidget* parent = nullptr);

    void showItem(const DetailItem& item) override;
    void startFresh() override;

    bool isEditingHeader() const { return editingHeader_; }
    QLabel* titleLabel() const { return title_; }
    QLineEdit* titleEditor() const { return titleEditor_; }
    QLabel* companyLabel() const { return company_; }
    QPushButton* headerEditButton() const { return headerEdit_; }
    QLineEdit* valueEditor() const { return valueEditor_; }
    QLineEdit* currencyEditor() const { return currencyEditor_; }
    QList<QPushButton*> stageChips() const { return stageChips_; }
    QLabel* extraStageChip() const { return extraStage_; }
    QLabel* stageBadge() const { return stageBadge_; }
    QLabel* valueBadge() const { return valueBadge_; }
    QLabel* confidenceBadge() const { return confidenceBadge_; }
    QLabel* timelineBadge() const { return timelineBadge_; }
    QLabel* ownerBadge() const { return ownerBadge_; }

    QPushButton* nextStepsEditButton() const { return nextEdit_; }
    QPushButton* addNextStepsButton() const { return nextAdd_; }
    AutoSizingTextEditor* nextStepsEditor() const { return nextEditor_; }
    QLabel* nextStepsText() const { return nextText_; }
    QPushButton* notesEditButton() const { return notesEdit_; }
    QPushButton* addNoteButton() const { return notesAdd_; }
    AutoSizingTextEditor* notesEditor() const { return notesEditor_; }
    QLabel* notesText() const { return notesText_; }

    SectionCard* contactsCard() const { return contactsCard_; }
    QList<DetailRowButton*> contactRows() const { return contactRows_.mid(0, shownContacts_); }
    SectionCard* companyCard() const { return companyCard_; }
    SectionCard* detailsCard() const { return detailsCard_; }
    FactGrid* companyFacts() const { return companyFacts_; }
    FactGrid* details() const { return details_; }
    // The line saying the opportunity could not be read (hidden while what
    // is shown is what is stored).
    QLabel* readFailureLine() const { return unreadLine_; }
    bool showsUnread() const { return unread_; }

private:
    void refresh();
    void rebuildStageChips();
    void toggleHeaderEditing();
    // Fills the value field from the shown opportunity; false when its
    // value could not be read.
    bool fillValueField();
    void chooseStage(const QString& name);
    void showStored(StoredText* editor, const QString& value);
    void showUnread(Opportunity* o, const QString& error);

    Opportunity* opportunity_ = nullptr;
    bool editingHeader_ = false;
    bool editingNotes_ = false;
    bool editingNextSteps_ = false;
    QString valueText_;
    QString filledValueText_; // what Edit put into the value field
    Opportunity* valueFilledFor_ = nullptr;
    Opportunity* editorsShowFor_ = nullptr; // whose title and currency the editors hold
    Opportunity* shownFor_ = nullptr;       // whose stored values the view shows
    bool unread_ = false;
    QString shownStage_; // the stage last read, which the chips show
    QLabel* unreadLine_;
    QList<QWidget*> cards_;
    QList<QUuid> contactIDs_;

    QLabel* title_;
    QLineEdit* titleEditor_;
    QLabel* company_;
    QWidget* stageBadgeBox_;
    StatusDot* stageDot_;
    QLabel* stageBadge_;
    QLabel* confidenceBadge_;
    QLabel* valueBadge_;
    QLabel* timelineBadge_;
    QLabel* ownerBadge_;
    QWidget* ownerBadgeBox_;
    QPushButton* headerEdit_;
    QWidget* editPanel_;
    QHBoxLayout* chipRow_;
    QList<QPushButton*> stageChips_;
    QButtonGroup* stageGroup_ = nullptr;
    QLabel* extraStage_;
    QLineEdit* valueEditor_;
    QLineEdit* currencyEditor_;
    StoredText* titleText_;
    StoredText* valueEditorText_;
    StoredText* currencyText_;

    QPushButton* nextEdit_;
    QPushButton* nextAdd_;
    AutoSizingTextEditor* nextEditor_;
    StoredText* nextStored_;
    QLabel* nextText_;

    SectionCard* contactsCard_;
    QList<DetailRowButton*> contactRows_;
    qsizetype shownContacts_ = 0;

    SectionCard* companyCard_;
    FactGrid* companyFacts_;
    QLabel* companySummary_;

    QPushButton* notesEdit_;
    QPushButton* notesAdd_;
    AutoSizingTextEditor* notesEditor_;
    StoredText* notesStored_;
    QLabel* notesText_;

    SectionCard* detailsCard_;
    FactGrid* details_;
};

} // namespace qm
