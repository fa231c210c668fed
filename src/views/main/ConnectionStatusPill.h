// The small capsule in the top bar that shows the state of the iPhone link:
// an iPhone symbol and a coloured dot, the state's text as its tooltip.
#pragma once

#include "views/handles/LinkState.h"

#include <QWidget>

namespace qm {

class StatusDot;

class ConnectionStatusPill : public QWidget {
    Q_OBJECT
public:
    explicit ConnectionStatusPill(LinkState pairingState, QWidget* parent = nullptr);

    void setPairingState(LinkState state);
    LinkState pairingState() const { return state_; }
    QColor dotColor() const;
    // The indicator carries the tooltip.
    QWidget* indicator() const { return indicator_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    LinkState state_;
    QWidget* indicator_;
    StatusDot* dot_;
};

} // namespace qm
