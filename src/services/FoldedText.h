// Text prepared for search matching: fully lower-cased, canonically composed
// (NFC) and held as UTF-8, so that matching is byte comparison plus a check
// that a match begins and ends between user-perceived characters.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace qm {

// A view of folded text. `simple` means every byte offset that starts a code
// point is also a grapheme boundary (no combining marks, no CR).
struct FoldedView {
    QByteArrayView bytes;
    bool simple = true;

    bool isEmpty() const { return bytes.isEmpty(); }
};

class FoldedText {
public:
    FoldedText() = default;
    explicit FoldedText(QStringView raw);

    const QByteArray& bytes() const { return bytes_; }
    bool isSimple() const { return simple_; }
    bool isEmpty() const { return bytes_.isEmpty(); }
    FoldedView view() const { return { QByteArrayView(bytes_), simple_ }; }

    // Folds raw text: full Unicode lower-casing, then NFC.
    static QString fold(QStringView raw);
    // The same, as UTF-8.
    static QByteArray foldToUtf8(QStringView raw);
    // The same from UTF-8 text (plain ASCII is folded without decoding).
    static QByteArray foldUtf8(QByteArrayView utf8);
    // Text that is folded already (as foldUtf8 gives it).
    static FoldedText fromFolded(QByteArray folded);
    // Whether folded UTF-8 text needs grapheme-boundary checks.
    static bool needsBoundaryChecks(QByteArrayView utf8);

private:
    QByteArray bytes_;
    bool simple_ = true;
};

// Finds needle in haystack from byte offset `from`; -1 when absent.
qsizetype findBytes(QByteArrayView haystack, QByteArrayView needle, qsizetype from = 0);

// How well one field matches one token, as a multiple of the field's weight:
// 2 when the field or one of its words (split at U+0020) equals the token,
// 1.5 when the field or one of its words begins with it, 1 when the field
// merely contains it, 0 when it does not match.
double matchMultiplier(FoldedView field, FoldedView token);

} // namespace qm
