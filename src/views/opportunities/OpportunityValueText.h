// The text of an opportunity's value while its header is edited: the whole
// number Edit puts into the field, and the reading of the field on Done.
// The reading is the same whatever the user's locale: a decimal point, an
// optional exponent or the hexadecimal form; no grouping, no blanks.
#pragma once

#include <QString>
#include <optional>

namespace qm {

struct OpportunityValueText {
    // The value truncated toward zero in plain decimal digits ("1234" for
    // 1234.56, "0" for -0.5); empty for no value or one that is not finite.
    static QString wholeNumberText(const std::optional<double>& value);

    // The number the whole text names, read as the C library reads a
    // floating-point number in the "C" locale; none for an empty text, a
    // text that begins with white space or NUL, a text with anything left
    // over, and for infinity and NaN (also a number too large to hold).
    static std::optional<double> parse(const QString& text);

    // What Done writes: nothing when the field still holds the text Edit put
    // there (the stored value stays exactly as it was), else the parsed
    // number or absent. The outer optional is whether to write at all.
    static std::optional<std::optional<double>> valueOnDone(const QString& text, const QString& filledText);
};

} // namespace qm
