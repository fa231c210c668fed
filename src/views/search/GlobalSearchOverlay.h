// The floating search panel of the main window: a text field with the scope
// badge over a hint, a notice of no results, or the results of the window's
// search engine grouped by category (five at most each). Up and down move
// the highlight through the flat result order, Return or a click opens a
// result through the window's navigator, Escape closes the panel. The
// panel's flag and text are the window selection's; the search itself is
// started by the window on every change of the text.
#pragma once

#include "services/SearchResult.h"

#include <QFrame>
#include <QList>
#include <QPoint>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QParallelAnimationGroup;
class QScrollArea;
class QVBoxLayout;

namespace qm {

class GlobalSearchEngine;
class SearchResultRow;
class StoredText;
struct ViewServices;

class GlobalSearchOverlay : public QFrame {
    Q_OBJECT
public:
    static constexpr int panelWidth = 420;
    static constexpr int minimumPanelHeight = 56;
    static constexpr int maximumPanelHeight = 400;
    static constexpr int transitionMsec = 150;
    static constexpr int scrollMsec = 100;
    static constexpr int slideDistance = 12;

    GlobalSearchOverlay(ViewServices& services, GlobalSearchEngine& engine, QWidget* parent = nullptr);

    // Shows the panel with its top-left corner at `at` (fading in and moving
    // down from above), or hides it (the reverse). Showing focuses the field
    // and highlights the first result.
    void present(const QPoint& at);
    void dismiss();

    QLineEdit* field() const { return field_; }
    QAbstractButton* clearButton() const { return clear_; }
    QLabel* scopeBadge() const { return badge_; }
    QWidget* hint() const { return hint_; }
    QLabel* noResultsNotice() const { return noResultsText_; }
    QScrollArea* resultList() const { return scroll_; }
    QList<SearchResultRow*> rows() const { return rows_; }
    // The section headers shown, in order (upper-case category names).
    QStringList sectionTitles() const;
    int selectedIndex() const { return selectedIndex_; }

    // Moves the highlight by one step within the flat result order.
    void moveSelection(int step);
    // Opens the highlighted result, if any.
    void openSelected();

    // 420 wide; as high as the header and the body need, from 56 to 400.
    QSize sizeHint() const override;

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    bool isScoped() const;
    void refreshScope();
    void rebuild();
    // Marks the highlighted row, and asks for it to be centred once the
    // list is laid out.
    void showSelection();
    void centreSelection();
    struct Fit {
        int height = 0;
        bool scrolls = false;
    };
    // The panel's height and whether its list scrolls, both from what the
    // body needs at the panel's full width. The scroll bar is decided once,
    // from that height against the maximum, so the width the bar takes never
    // feeds back into the decision.
    Fit wantedFit() const;
    // Takes the height the content asks for. Runs on the event loop after a
    // change (the text, the results, a row or body that asked for another
    // layout), never inside a layout pass or a resize; all the asks made
    // while one event is handled come to one fit.
    void requestFit();
    void fit();
    void open(const SearchResult& result);
    void textChanged(const QString& text);
    void animate(const QPoint& from, const QPoint& to, double fromOpacity, double toOpacity);

    ViewServices& services_;
    GlobalSearchEngine& engine_;
    QHBoxLayout* header_;
    QFrame* divider_;
    QLineEdit* field_;
    StoredText* fieldText_;
    QAbstractButton* clear_;
    QLabel* badge_;
    QWidget* hint_;
    QWidget* noResults_;
    QLabel* noResultsText_;
    QScrollArea* scroll_;
    QVBoxLayout* list_;
    QList<SearchResultRow*> rows_;
    QList<SearchResult> flat_;
    int selectedIndex_ = 0;
    QParallelAnimationGroup* transition_ = nullptr;
    bool presented_ = false;
    bool centrePending_ = false;
};

} // namespace qm
