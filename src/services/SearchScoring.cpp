/*
 * Splits a query into folded tokens and scores a record's weighted fields against them. Both
 * matchScore overloads end in the same loop: the one taking plain fields folds them first, the
 * other takes views that are already folded.
 */
#include "services/SearchScoring.h"

#include <QVarLengthArray>
#include <algorithm>

namespace qm {

SearchTokens searchTokens(QStringView trimmedQuery)
{
    SearchTokens tokens;
    const QString folded = FoldedText::fold(trimmedQuery);
    qsizetype start = 0;
    for (qsizetype i = 0; i <= folded.size(); ++i) {
        // Running one step past the end closes the last token without extra code. For "ab  cd" the
        // tokens are cut at 0 and 4; the second space finds i equal to start and adds nothing.
        if (i == folded.size() || folded[i] == u' ') {
            if (i > start) {
                FoldedText token(QStringView(folded).mid(start, i - start));
                if (!token.isEmpty()) tokens.append(token);
            }
            start = i + 1;
        }
    }
    return tokens;
}

std::optional<double> matchScore(const SearchTokens& tokens, const WeightedView* fields, qsizetype count)
{
    double total = 0;
    for (const FoldedText& token : tokens) {
        if (count == 0) return std::nullopt;
        const FoldedView t = token.view();
        double best = 0;
        for (qsizetype i = 0; i < count; ++i) {
            const WeightedView& f = fields[i];
            // A field can beat the best so far only with twice its weight.
            if (f.text.isEmpty() || 2.0 * f.weight <= best) continue;
            const double m = matchMultiplier(f.text, t);
            best = std::max(best, m * f.weight);
        }
        // One unmatched token rejects the record, whatever the others scored. Without tokens the
        // loop never runs and the score is 0, not none.
        if (!(best > 0)) return std::nullopt;
        total += best;
    }
    return total;
}

std::optional<double> matchScore(const SearchTokens& tokens, const QList<SearchField>& fields)
{
    QList<FoldedText> folded;
    folded.reserve(fields.size());
    QVarLengthArray<WeightedView, 16> views;
    // An absent text still gets an empty entry, which keeps folded[i] paired with fields[i]; the
    // scorer skips it.
    for (const SearchField& f : fields) folded.append(f.text ? FoldedText(*f.text) : FoldedText());
    for (qsizetype i = 0; i < fields.size(); ++i) views.append({ folded[i].view(), fields[i].weight });
    return matchScore(tokens, views.constData(), views.size());
}

QString contactCountText(qsizetype n)
{
    return QString::number(n) + QStringLiteral(" contact") + (n == 1 ? QString() : QStringLiteral("s"));
}

} // namespace qm
