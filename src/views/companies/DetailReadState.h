// What a detail view shows while what it shows could not be read from the
// store: over the details kept from the last whole read of the same item, a
// line saying they are not current and why, with the details offered for no
// edit (disabled); in place of details that are not a whole read of the item
// (another item, or a read that failed half-way through the shown values),
// a state saying they could not be read. Never a blank, "Unknown …" or a
// dash as if stored. Once the item reads again the details come back where
// the user was: the widget that had the focus takes it again, the scroll
// position and the editors' cursors are left as they were.
#pragma once

#include "views/kit/ListReadFailure.h"

#include <QPointer>
#include <QString>

class QBoxLayout;
class QWidget;

namespace qm {

class DetailReadState {
public:
    // content: the details (their scroll area); the line and the state are
    // put in layout, the line just before content and the state after it.
    DetailReadState(const QString& title, const QString& what, QWidget* content, QBoxLayout* layout);

    // The details could not be read (error: SQLite's words); kept: what
    // content shows is a whole read of the same item.
    void showUnread(const QString& error, bool kept);
    // The details were read whole.
    void showRead();
    bool unread() const { return unread_; }
    const ListReadFailure& failure() const { return failure_; }

private:
    ListReadFailure failure_;
    QWidget* content_;
    QPointer<QWidget> focus_;   // had the focus when the details were disabled
    QPointer<QWidget> movedTo_; // took it then
    bool unread_ = false;
};

} // namespace qm
