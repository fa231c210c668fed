/*
 * Builds fonts from the application's font, changing its pixel size and weight. Each token
 * function keeps its font in a static, built on the first call and returned by reference
 * afterwards, so a later change of the application font does not reach a token already used.
 */
#include "views/kit/BrandFont.h"

#include <QGuiApplication>
#include <cmath>

namespace qm {

QFont makeBrandFont(double size, BrandWeight weight)
{
    QFont f = QGuiApplication::font();
    // setPixelSize accepts only sizes above zero, so the rounded size is held at 1 or more: 14.5
    // gives 15, 0.3 gives 1.
    f.setPixelSize(std::max(1, int(std::lround(size))));
    switch (weight) {
    case BrandWeight::Regular: f.setWeight(QFont::Normal); break;
    case BrandWeight::Medium: f.setWeight(QFont::Medium); break;
    case BrandWeight::Semibold: f.setWeight(QFont::DemiBold); break;
    }
    return f;
}

#define QM_FONT_TOKEN(name, size, weight)                                                                  \
    const QFont& BrandFont::name()                                                                         \
    {                                                                                                      \
        static const QFont f = makeBrandFont(size, BrandWeight::weight);                                   \
        return f;                                                                                          \
    }

QM_FONT_TOKEN(headline, 16, Semibold)
QM_FONT_TOKEN(bodyCompact, 14, Regular)
QM_FONT_TOKEN(footnote, 12, Regular)
QM_FONT_TOKEN(titleLarge, 24, Semibold)
QM_FONT_TOKEN(sectionTitle, 18, Semibold)
QM_FONT_TOKEN(bodyEmphasis, 15, Semibold)
QM_FONT_TOKEN(bodyRegular, 15, Regular)
QM_FONT_TOKEN(caption, 13, Regular)
QM_FONT_TOKEN(captionEmphasis, 12, Semibold)

} // namespace qm
