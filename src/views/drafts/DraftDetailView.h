// One follow-up draft in the detail pane: whom it is for and where it
// stands, what it was written from, its subject and body (a rich-text editor
// with a formatting toolbar), its tone with Regenerate, its actions and its
// details. Edits write the draft at once and stamp its edit time; showing a
// draft writes nothing. The view follows the store in place: an editor with
// the focus keeps its text and cursor, and shows a value stored meanwhile
// when the focus leaves unless the user typed since; while the draft is
// being regenerated its subject and body are read-only, and the result is
// shown when it is done.
#pragma once

#include "model/FollowUpDraft.h"
#include "views/drafts/DraftActions.h"
#include "views/drafts/TextFormatting.h"
#include "views/kit/CapsuleBadge.h"
#include "views/main/DetailView.h"

#include <QHash>
#include <QStringList>
#include <functional>

class QAbstractButton;
class QButtonGroup;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QVBoxLayout;

namespace qm {

class CopyFeedback;
class SectionCard;
class StoredText;
class SpinningIcon;
class SystemSymbol;

class DraftDetailView : public DetailView {
    Q_OBJECT
public:
    DraftDetailView(ViewServices& services, QWidget* parent = nullptr);

    void showItem(const DetailItem& item) override;
    FollowUpDraft* draft() const { return draft_; }

    // The formatting command of the toolbar: acts on the body editor's
    // selection only, whatever else has the focus.
    void applyFormat(RichTextFormat format);
    void runAction(DraftAction action);

    QLineEdit* subjectEdit() const { return subject_; }
    QTextEdit* bodyEdit() const { return body_; }
    QAbstractButton* formatButton(RichTextFormat format) const { return formatButtons_.value(int(format)); }
    QAbstractButton* toneChip(FollowUpDraft::Tone tone) const { return toneChips_.value(int(tone)); }
    QPushButton* regenerateButton() const { return regenerate_; }
    // Turning while this draft is being written again.
    bool regenerateShowsProgress() const;
    // The action buttons shown, left to right.
    QList<DraftAction> actions() const { return shownActions_; }
    QAbstractButton* actionButton(DraftAction action) const;
    CapsuleBadge* statusBadge() const { return badge_; }
    QLabel* ownerLabel() const { return ownerText_; }
    // The message of the last action that failed, or empty.
    QString actionMessage() const;
    QStringList contextRowTexts() const { return contextTexts_; }
    bool generatedFromShown() const;
    // "Last edited" as shown, empty while the row is hidden.
    QString lastEditedText() const;
    // The line saying the draft could not be read (hidden while what is
    // shown is what is stored).
    QLabel* readFailureLine() const { return unreadLine_; }
    bool showsUnread() const { return unread_; }

    // How links are opened (the platform's handler unless a test sets one).
    void setUrlOpener(std::function<bool(const QUrl&)> opener) { openUrl_ = std::move(opener); }

private:
    void buildHeader(QVBoxLayout* column);
    void buildGeneratedFrom(QVBoxLayout* column);
    void buildEditor(QVBoxLayout* column);
    void buildTone(QVBoxLayout* column);
    void buildActions(QVBoxLayout* column);
    void buildDetails(QVBoxLayout* column);

    void refresh();
    void refreshRegenerate();
    void refreshActions(bool force = false);
    void markEdited();
    void setStatus(FollowUpDraft::Status status);
    bool openInMail(const QString& email);
    void showActionMessage(const QString& message);

    FollowUpDraft* draft_ = nullptr;
    FollowUpDraft* loadedFor_ = nullptr; // whose texts the editors hold
    bool unread_ = false;
    FollowUpDraft::Tone shownTone_ = FollowUpDraft::Tone::neutral; // the tone last read, which the chips show
    QLabel* unreadLine_ = nullptr;
    // The draft was being written again when last looked at.
    bool regenerating_ = false;
    std::function<bool(const QUrl&)> openUrl_;

    QWidget* content_ = nullptr;
    // Header.
    QLabel* name_ = nullptr;
    QWidget* companyRow_ = nullptr;
    QLabel* company_ = nullptr;
    QLabel* emailDot_ = nullptr;
    QLabel* email_ = nullptr;
    CapsuleBadge* badge_ = nullptr;
    QWidget* owner_ = nullptr;
    SystemSymbol* ownerSymbol_ = nullptr;
    QLabel* ownerText_ = nullptr;
    QLabel* generatedAt_ = nullptr;
    // Generated from.
    SectionCard* generatedFrom_ = nullptr;
    QVBoxLayout* contextRows_ = nullptr;
    QWidget* excerptDivider_ = nullptr;
    QLabel* excerpt_ = nullptr;
    QStringList contextTexts_;
    // Subject and body.
    QLineEdit* subject_ = nullptr;
    QTextEdit* body_ = nullptr;
    StoredText* subjectText_ = nullptr;
    StoredText* bodyText_ = nullptr;
    QHash<int, QAbstractButton*> formatButtons_;
    // Tone.
    QHash<int, QAbstractButton*> toneChips_;
    QButtonGroup* toneGroup_ = nullptr;
    SpinningIcon* regenerateSpinner_ = nullptr;
    QPushButton* regenerate_ = nullptr;
    // Actions.
    QHBoxLayout* actionRow_ = nullptr;
    QList<QAbstractButton*> actionButtons_;
    QList<DraftAction> shownActions_;
    bool shownCopied_ = false;
    QLabel* actionMessage_ = nullptr;
    CopyFeedback* copyState_ = nullptr;
    // Details.
    QLabel* detailGenerated_ = nullptr;
    QWidget* detailEditedRow_ = nullptr;
    QLabel* detailEdited_ = nullptr;
    QLabel* detailLanguage_ = nullptr;
    QWidget* detailProviderRow_ = nullptr;
    QLabel* detailProvider_ = nullptr;
};

} // namespace qm
