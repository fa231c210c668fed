// A summary card of the portfolio or of one event, shown until the
// dashboards take its place. It follows the store in place.
#pragma once

#include <QWidget>

class Event;
class QLabel;

namespace qm {

struct ViewServices;

class StandInDashboard : public QWidget {
    Q_OBJECT
public:
    // event null: the portfolio of the active events.
    StandInDashboard(Event* event, ViewServices& services, QWidget* parent = nullptr);

private:
    void refresh();

    Event* event_;
    ViewServices& services_;
    QLabel* title_;
    QLabel* lines_;
};

} // namespace qm
