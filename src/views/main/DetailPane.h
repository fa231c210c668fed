// The right column: the detail of the item selected in the current mode, or
// a placeholder asking to select one. A selection counts only in its own
// mode. Until the detail views of the later views exist, an item shows as a
// card of its main fields.
#pragma once

#include "views/main/DetailPaneRules.h"

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace qm {

class StoreWindowData;
class WindowSelection;

class DetailPane : public QWidget {
    Q_OBJECT
public:
    DetailPane(WindowSelection& selection, StoreWindowData& data, QWidget* parent = nullptr);

    const DetailPaneRules::Result& shown() const { return shown_; }
    QLabel* placeholderLabel() const { return placeholderText_; }
    QLabel* titleLabel() const { return title_; }

    void refresh();

private:
    WindowSelection& selection_;
    StoreWindowData& data_;
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
    QLabel* placeholderText_ = nullptr;
    QLabel* title_ = nullptr;
    DetailPaneRules::Result shown_;
    bool refreshQueued_ = false;
};

} // namespace qm
