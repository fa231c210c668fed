// The matching rule of the global search: a record matches a query when every
// token matches one of its weighted text fields; each token adds its single
// best match (2× the weight for an equal field or word, 1.5× for a field or
// word that begins with the token, 1× for a field that merely contains it).
#pragma once

#include "services/FoldedText.h"

#include <QList>
#include <QString>
#include <optional>

namespace qm {

using SearchTokens = QList<FoldedText>;

// A text field of a record and its weight; an absent or empty text never matches.
struct SearchField {
    std::optional<QString> text;
    double weight = 0;
};

// A folded field and its weight, as the searchers keep them.
struct WeightedView {
    FoldedView text;
    double weight = 0;
};

// Lower-cases the (already trimmed) query and splits it at U+0020 into
// non-empty tokens, in order; a repeated token counts twice.
SearchTokens searchTokens(QStringView trimmedQuery);

// The score of a record, or none when some token matches no field.
std::optional<double> matchScore(const SearchTokens& tokens, const QList<SearchField>& fields);
std::optional<double> matchScore(const SearchTokens& tokens, const WeightedView* fields, qsizetype count);

// The count text of a company or event: "1 contact", "3 contacts".
QString contactCountText(qsizetype n);

} // namespace qm
