/*
 * Builds a tinted warning line and, where there is room, an empty state, and sets their words from
 * the outcome of a read. The constructor makes both once; show() then takes each outcome and
 * chooses by whether rows were kept and whether a state exists. The line's visibility is set here,
 * the state's is not.
 */
#include "views/kit/ListReadFailure.h"

#include "views/kit/Accessibility.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/LiveListModel.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/QMEmptyState.h"
#include "views/kit/TextContext.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>

namespace qm {

namespace {
constexpr TextContext trListReadFailure{ "ListReadFailure" };
} // namespace

ListReadFailure::ListReadFailure(const QString& title, const QString& what, QWidget* parent, Room room)
    : title_(title), what_(what)
{
    line_ = new QWidget(parent);
    line_->setFocusPolicy(Qt::NoFocus);
    line_->setAutoFillBackground(true);
    QPalette p = line_->palette();
    p.setColor(QPalette::Window, withOpacity(BrandColor::warning(), 0.12));
    line_->setPalette(p);
    lineText_ = plainLabel(QString(), BrandFont::caption(), BrandColor::textPrimary(), line_);
    lineText_->setWordWrap(true);
    lineText_->setFocusPolicy(Qt::NoFocus);
    lineText_->setTextInteractionFlags(Qt::NoTextInteraction);
    auto* row = new QHBoxLayout(line_);
    row->setContentsMargins(12, 4, 12, 4);
    row->addWidget(lineText_);
    line_->setAccessibleName(title);
    setNotice(line_, lineText_);
    line_->setVisible(false);

    // state_ stays null here, which show() takes to mean that the line must also speak for a list
    // without rows.
    if (room == Room::LineOnly) return;
    state_ = new QMEmptyState(Symbol::exclamationmarkTriangle, title, QString(), std::nullopt, parent);
    state_->setAccessibleName(title);
}

QString ListReadFailure::lineText(const QString& what, const QString& error)
{
    // Both values go in through one arg() call, so a "%2" inside the first is not filled with the
    // error.
    return trListReadFailure("Not current: %1 could not be read (%2). They are read again as soon as the store "
                             "can be read.")
        .arg(what, error);
}

QString ListReadFailure::unreadLineText(const QString& title, const QString& error)
{
    return trListReadFailure("%1: the store could not be read (%2). This is read again as soon as it can be.")
        .arg(title, error);
}

QString ListReadFailure::stateText(const QString& error)
{
    return trListReadFailure("The store could not be read (%1). This is read again as soon as it can be.").arg(error);
}

void ListReadFailure::show(bool failed, bool rowsKept, const QString& error)
{
    // With 5 rows kept the line shows; with none it shows only if there is no state to speak
    // instead.
    const bool lineShown = failed && (rowsKept || !state_);
    if (failed && state_) {
        const QString message = stateText(error);
        if (state_->messageLabel()->text() != message) {
            state_->messageLabel()->setText(message);
            state_->setAccessibleDescription(message);
        }
    }
    // A hidden line is emptied, so the same error after a recovery counts as changed and is
    // announced again.
    const QString text = !lineShown ? QString() : rowsKept ? lineText(what_, error) : unreadLineText(title_, error);
    const bool changed = lineText_->text() != text;
    if (changed) lineText_->setText(text);
    line_->setVisible(lineShown);
    if (lineShown && changed) announceNotice(line_);
}

void ListReadFailure::show(const LiveListModel& model)
{
    // The model keeps its rows on a failed read, so a count above 0 then means rows from the last
    // whole one.
    show(model.readFailed(), model.rowCount() > 0, model.readError());
}

} // namespace qm
