/*
 * Scales and centres an image within the padded widget; painting and callers share the same
 * rectangle.
 */
#include "views/kit/FittedImage.h"

#include <QPainter>

namespace qm {

FittedImage::FittedImage(int padding, QWidget* parent) : QWidget(parent), padding_(padding)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void FittedImage::setImage(const QImage& image)
{
    image_ = image;
    update();
}

QRect FittedImage::imageRect() const
{
    const QRect box = rect().adjusted(padding_, padding_, -padding_, -padding_);
    // Padding can use up a small widget, and then nothing is drawn.
    if (image_.isNull() || box.isEmpty()) return {};
    // The tighter side decides: a 400 by 200 image in a 100 by 100 box becomes 100 by 50.
    const QSize fitted = image_.size().scaled(box.size(), Qt::KeepAspectRatio);
    QRect out(QPoint(0, 0), fitted);
    out.moveCenter(box.center());
    return out;
}

void FittedImage::paintEvent(QPaintEvent*)
{
    const QRect target = imageRect();
    if (target.isEmpty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, image_);
}

} // namespace qm
