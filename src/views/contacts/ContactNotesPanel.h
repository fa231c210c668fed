// The read-only card that lists a contact's notes, newest first: type,
// author, time, text, and the voice or handwriting details.
#pragma once

#include "views/kit/SectionCard.h"

#include <QList>

namespace qm {

class ContactNote;

class ContactNotesPanel : public SectionCard {
    Q_OBJECT
public:
    explicit ContactNotesPanel(QWidget* parent = nullptr);
    void showNotes(const QList<ContactNote*>& notes);
    // The texts of each row, top to bottom, for tests and accessibility.
    QList<QStringList> rowTexts() const;

private:
    QString signature_;
    QList<QWidget*> rows_;
};

} // namespace qm
