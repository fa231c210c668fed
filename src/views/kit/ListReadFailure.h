// What a list shows while its rows could not be read: over the rows kept
// from the last whole read, a line saying they are not current and why; in
// place of the rows, when there are none to keep, an empty state saying the
// list could not be read (or, for a small list without room for one, the
// line saying so). Both are plain text that assistive technology
// reads: the line is a notice, told when it appears or its words change.
// Never an empty list, a zero or "No …" as data.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace qm {

class LiveListModel;
class QMEmptyState;

class ListReadFailure {
public:
    enum class Room { ForState, LineOnly };
    // title: "Contacts could not be read"; what: "the contacts", as the
    // line names them. The line and the state (none with LineOnly) belong
    // to parent; the owner puts them in its layout.
    ListReadFailure(const QString& title, const QString& what, QWidget* parent, Room room = Room::ForState);

    // The line over kept rows (hidden while the rows are current).
    QWidget* line() const { return line_; }
    QLabel* lineLabel() const { return lineText_; }
    // The empty state shown in place of the rows (null with LineOnly).
    QMEmptyState* state() const { return state_; }

    // Shows the line when the read failed with rows to keep; the state's
    // words follow the error. Whether the state shows is the owner's call
    // (it sits in the owner's pages): stateWanted() says when.
    void show(bool failed, bool rowsKept, const QString& error);
    static bool stateWanted(bool failed, bool rowsKept) { return failed && !rowsKept; }
    // The same from a live list: its failure, with its rows as those kept.
    void show(const LiveListModel& model);

    // The words of the line and of the state's message.
    static QString lineText(const QString& what, const QString& error);
    static QString stateText(const QString& error);
    // The line of a list that has no rows to keep and no room for a state.
    static QString unreadLineText(const QString& title, const QString& error);

private:
    QString title_;
    QString what_;
    QWidget* line_;
    QLabel* lineText_;
    QMEmptyState* state_ = nullptr;
};

} // namespace qm
