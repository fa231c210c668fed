// The right column: the detail of the item selected in the current mode, or
// a placeholder asking to select one. A selection counts only in its own
// mode. One detail view is made for each kind of item and kept while the
// kind stays: selecting another item of the same kind hands it to the same
// view, and store changes reach it in place. A selected item that could not
// be looked up in the store leaves the item shown while it is the one
// selected, or says it could not be read; it is looked up again as the
// context retries its reads.
#pragma once

#include "views/main/DetailPaneRules.h"
#include "views/main/DetailView.h"

#include <QStringList>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace qm {

class SystemSymbol;
struct ViewServices;

class DetailPane : public QWidget {
    Q_OBJECT
public:
    DetailPane(ViewServices& services, QWidget* parent = nullptr);

    const DetailPaneRules::Result& shown() const { return shown_; }
    // The detail view in place; null while the placeholder shows.
    DetailView* detailView() const { return shown_.content == DetailPaneRules::Content::Placeholder ? nullptr : view_; }
    QLabel* placeholderLabel() const { return shown_.content == DetailPaneRules::Content::Placeholder ? placeholderText_ : nullptr; }
    // The title of the item shown, where the view has one.
    QLabel* titleLabel() const;
    int viewsMade() const { return viewsMade_; }

    void refresh();

private:
    // The selection as the pane last looked it up.
    QStringList selectionKey() const;

    ViewServices& services_;
    QVBoxLayout* layout_;
    QWidget* placeholder_;
    SystemSymbol* placeholderSymbol_;
    QLabel* placeholderText_;
    DetailView* view_ = nullptr;
    DetailPaneRules::Content viewKind_ = DetailPaneRules::Content::Placeholder;
    DetailItem item_;
    DetailPaneRules::Result shown_;
    int viewsMade_ = 0;
    QStringList shownSelection_;
    bool unread_ = false; // the last look-up of the selection failed
};

} // namespace qm
