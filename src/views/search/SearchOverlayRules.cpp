/*
 * Decides what the search panel shows and how it reacts to keys, without touching a widget or
 * keeping state. The panel passes in its text, results and index and gets back a body, a flat
 * result order, a new index, a text or a key action.
 */
#include "views/search/SearchOverlayRules.h"
#include "views/kit/TextContext.h"

#include <QCoreApplication>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace qm::SearchOverlayRules {

namespace {
constexpr TextContext trGlobalSearchOverlay{ "GlobalSearchOverlay" };
} // namespace

QList<SearchResultCategory> visibleCategories(bool scoped)
{
    QList<SearchResultCategory> out = allSearchResultCategories();
    // Within one event a list of events has no use, so that section is left out.
    if (scoped) out.removeAll(SearchResultCategory::events);
    return out;
}

// Joins the categories in their fixed order, each cut to the per-category limit; a category with
// seven results adds five. The cut has to match the one made for the rows, or the highlight would
// step onto results without a row.
QList<SearchResult> flatResults(const SearchResults& results)
{
    QList<SearchResult> flat;
    for (SearchResultCategory c : allSearchResultCategories()) {
        const auto it = results.constFind(c);
        if (it == results.constEnd()) continue;
        flat.append(it->mid(0, rowsPerCategory));
    }
    return flat;
}

std::optional<int> flatPosition(const QList<SearchResult>& flat, const QUuid& id)
{
    for (int i = 0; i < flat.size(); ++i)
        if (flat[i].id == id) return i;
    return std::nullopt;
}

int steppedIndex(int current, int step, int count)
{
    if (count <= 0) return current;
    // With five results, a step down from 4 stays at 4 and a step up from 0 stays at 0.
    return std::clamp(current + step, 0, count - 1);
}

QString trimmedQuery(const QString& text) { return text.trimmed(); }

// Counts characters as the reader sees them, not UTF-16 units: an "e" followed by a combining
// accent is two units but counts as one. Empty text gives 0.
int characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

Body body(const QString& searchText, const SearchResults& results, bool isSearching)
{
    if (characterCount(trimmedQuery(searchText)) < minimumQueryLength) return Body::hint;
    const bool any = std::any_of(results.begin(), results.end(), [](const QList<SearchResult>& l) { return !l.isEmpty(); });
    // While a search is still running, an empty result gives the list body, so the notice does not
    // appear before the search has ended.
    if (!any && !isSearching) return Body::noResults;
    return Body::results;
}

QString placeholder(const std::optional<QString>& scopedEventName)
{
    if (!scopedEventName) return trGlobalSearchOverlay("Search all events\u2026");
    return trGlobalSearchOverlay("Search %1\u2026").arg(*scopedEventName);
}

QString scopeBadge(bool scoped) { return scoped ? trGlobalSearchOverlay("This Event") : trGlobalSearchOverlay("All Events"); }

QString noResultsText(const QString& searchText)
{
    return trGlobalSearchOverlay("No results for \u201C%1\u201D").arg(trimmedQuery(searchText));
}

QString unreadResultsText(const QString& readError)
{
    return trGlobalSearchOverlay("The search could not read the store (%1). It runs again once the store can be read.")
        .arg(readError);
}

KeyAction keyAction(int key, Qt::KeyboardModifiers modifiers)
{
    // Tested as a bit, so Ctrl+K also counts with further modifiers held.
    if (key == Qt::Key_K && (modifiers & Qt::ControlModifier)) return KeyAction::toggle;
    switch (key) {
    case Qt::Key_Up: return KeyAction::up;
    case Qt::Key_Down: return KeyAction::down;
    case Qt::Key_Return:
    case Qt::Key_Enter: return KeyAction::open;
    case Qt::Key_Escape: return KeyAction::close;
    default: return KeyAction::none;
    }
}

} // namespace qm::SearchOverlayRules
