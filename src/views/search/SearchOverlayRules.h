// The plain rules of the global search overlay: the flat order in which the
// keyboard moves through the results (at most five per category, categories
// in their fixed order), the stepping of the highlight, which body the panel
// shows (hint, no results, result list), its texts, and what each key does.
#pragma once

#include "services/SearchResult.h"

#include <QList>
#include <QString>
#include <Qt>
#include <optional>

namespace qm::SearchOverlayRules {

inline constexpr int rowsPerCategory = 5;
inline constexpr int minimumQueryLength = 2;

// The categories shown: all five, without events when the search is scoped.
QList<SearchResultCategory> visibleCategories(bool scoped);
// The first five results of each category, categories in their fixed order.
QList<SearchResult> flatResults(const SearchResults& results);
// The position of a result in the flat order (by id), or none.
std::optional<int> flatPosition(const QList<SearchResult>& flat, const QUuid& id);
// The highlight moved by one step, kept within the results; unchanged when
// there are none.
int steppedIndex(int current, int step, int count);

// Trimmed, counted in user-perceived characters.
QString trimmedQuery(const QString& text);
int characterCount(const QString& text);

enum class Body { hint, noResults, results };
Body body(const QString& searchText, const SearchResults& results, bool isSearching);

QString placeholder(const std::optional<QString>& scopedEventName);
QString scopeBadge(bool scoped);
QString noResultsText(const QString& searchText);
// In place of the results of a search that met a read of the store that
// failed (readError is SQLite's words): no "no results", which would read
// as an answer.
QString unreadResultsText(const QString& readError);

// The keys of the panel. Toggle is the window's own search key (Ctrl+K /
// Command-K): it hides the panel and keeps the text.
enum class KeyAction { none, up, down, open, close, toggle };
KeyAction keyAction(int key, Qt::KeyboardModifiers modifiers);

} // namespace qm::SearchOverlayRules
