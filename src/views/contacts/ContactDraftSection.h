// The Follow-Up Draft card: the contact's newest draft (status, subject, the
// start of the body, when it was made) or, without one, the controls that
// have a draft written by the AI or open an empty one to write by hand.
#pragma once

#include "views/kit/SectionCard.h"

class QLabel;
class QPushButton;

namespace qm {

class Contact;
class FollowUpDraft;

class ModelContext;
class SpinningIcon;
class SyncControl;

class ContactDraftSection : public SectionCard {
    Q_OBJECT
public:
    ContactDraftSection(ModelContext* context, SyncControl* sync, QWidget* parent = nullptr);
    void showContact(Contact* contact, FollowUpDraft* latest);

    bool showsPreview() const;
    QLabel* statusBadge() const { return badge_; }
    QLabel* subjectLabel() const { return subject_; }
    QLabel* bodyLabel() const { return body_; }
    QLabel* hintLabel() const { return hint_; }
    QPushButton* generateButton() const { return generate_; }
    // Turning while a draft is being written for this contact.
    bool showsProgress() const;
    QPushButton* writeButton() const { return write_; }
    QLabel* failureLabel() const { return failure_; }

private:
    void showGenerate();

    ModelContext* context_;
    SyncControl* sync_;
    Contact* contact_ = nullptr;
    // One of the two is shown; the card is as tall as the shown one.
    QWidget* previewPage_;
    QWidget* emptyPage_;
    QLabel* badge_;
    QLabel* subject_;
    QLabel* body_;
    QLabel* hint_;
    QLabel* generated_;
    QPushButton* generate_;
    SpinningIcon* generateSpinner_;
    QPushButton* write_;
    QLabel* failure_;
};

} // namespace qm
