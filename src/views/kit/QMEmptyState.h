// The empty state of lists and panes: a symbol on a disc, a title, a message
// and an optional call to action, centred in the space offered.
#pragma once

#include "views/kit/SymbolTable.h"

#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QAbstractButton;

namespace qm {

class QMEmptyState : public QWidget {
    Q_OBJECT
public:
    struct CTA {
        QString label;
        std::function<void()> action;
        std::optional<Symbol> icon;
    };

    QMEmptyState(Symbol icon, const QString& titleKey, const QString& messageKey,
                 std::optional<CTA> cta = std::nullopt, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }
    // Null when there is no call to action.
    QAbstractButton* ctaButton() const { return button_; }

protected:
    // The message wraps within the component's width (at most 320 points),
    // so it shows whole at any size.
    void resizeEvent(QResizeEvent* e) override;

private:
    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
    QAbstractButton* button_ = nullptr;
};

} // namespace qm
