// An image drawn as large as fits inside the widget's rectangle less a
// padding, its aspect ratio kept, centred. The fit is worked out at every
// paint from the widget's size at that moment, so it follows every resize.
#pragma once

#include <QImage>
#include <QWidget>

namespace qm {

class FittedImage : public QWidget {
    Q_OBJECT
public:
    explicit FittedImage(int padding, QWidget* parent = nullptr);

    void setImage(const QImage& image);
    QImage image() const { return image_; }
    // Where the image is drawn at the widget's present size; empty without
    // an image.
    QRect imageRect() const;

    QSize sizeHint() const override { return { 320, 240 }; }
    QSize minimumSizeHint() const override { return { 1, 1 }; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int padding_;
    QImage image_;
};

} // namespace qm
