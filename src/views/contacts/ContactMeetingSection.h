// The Meeting Context card: met or not met with the meeting time, the star
// rating and the summary; in edit mode the status toggles and the stars set
// the rating, each a command of its own (see WindowCommand), and the summary
// is an editor that writes through.
#pragma once

#include "views/contacts/EditableContactSection.h"

#include <QList>
#include <optional>

class QFrame;
class QLabel;
class QPushButton;

namespace qm {

class Contact;

class AutoSizingTextEditor;
class RatingControl;
class StoredText;

class ContactMeetingSection : public EditableContactSection {
    Q_OBJECT
public:
    explicit ContactMeetingSection(QWidget* parent = nullptr);
    void showContact(Contact* contact);
    QPushButton* statusButton() const { return status_; }
    QLabel* metAtLabel() const { return metAt_; }
    RatingControl* rating() const { return rating_; }
    QLabel* summaryLabel() const { return summary_; }
    AutoSizingTextEditor* summaryEditor() const { return editor_; }

private:
    QPushButton* status_;
    QLabel* metAt_;
    RatingControl* rating_;
    QFrame* divider_;
    QLabel* summary_;
    AutoSizingTextEditor* editor_;
    StoredText* summaryText_;
    bool shownMet_ = false;               // as last shown from the store
    std::optional<int> shownRating_;
};

} // namespace qm
