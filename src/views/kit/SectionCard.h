// The white card that holds one section of a detail view, dashboard or
// settings tab: an optional header (symbol and title) over the content.
#pragma once

#include "views/kit/SymbolTable.h"

#include <QFrame>
#include <optional>

class QVBoxLayout;
class QLabel;

namespace qm {

class SectionCard : public QFrame {
    Q_OBJECT
public:
    // content may be null; add items later through contentLayout().
    SectionCard(const std::optional<QString>& title, std::optional<Symbol> icon, QWidget* content = nullptr,
                QWidget* parent = nullptr);

    QVBoxLayout* contentLayout() const { return layout_; }
    // Null when the card has no header.
    QLabel* titleLabel() const { return title_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QVBoxLayout* layout_;
    QLabel* title_ = nullptr;
};

} // namespace qm
