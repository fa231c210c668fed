// The header row of an editable detail section: a title (with a symbol for
// most sections), then an "Edit" / "Done" button that switches the section's
// edit mode and does nothing else.
#pragma once

#include "views/kit/SymbolTable.h"

#include <QWidget>

class QPushButton;

namespace qm {

class ContactSectionHeader : public QWidget {
    Q_OBJECT
public:
    ContactSectionHeader(const QString& title, Symbol symbol, QWidget* parent = nullptr);
    QPushButton* editButton() const { return edit_; }
    bool isEditing() const;
    void setEditing(bool editing);

Q_SIGNALS:
    void editingChanged(bool editing);

private:
    QPushButton* edit_;
};

} // namespace qm
