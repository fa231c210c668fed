// The search overlay hosted by the main window: a query field over the
// grouped results of the window's search engine. Return or a click on a
// result chooses it; Escape closes the panel.
#pragma once

#include "services/NavigationIntent.h"

#include <QFrame>
#include <functional>

class QLineEdit;
class QListWidget;

namespace qm {

class GlobalSearchEngine;
class WindowSelection;

class SearchPanel : public QFrame {
    Q_OBJECT
public:
    SearchPanel(WindowSelection& selection, GlobalSearchEngine& engine, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    QListWidget* resultList() const { return results_; }
    void focusField();

Q_SIGNALS:
    void resultChosen(const qm::NavigationIntent& intent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    void showResults();
    void choose(int row);

    WindowSelection& selection_;
    GlobalSearchEngine& engine_;
    QLineEdit* field_;
    QListWidget* results_;
    QList<NavigationIntent> intents_;
};

} // namespace qm
