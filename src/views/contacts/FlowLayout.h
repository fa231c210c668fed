// A layout that places its items left to right and starts a new row when
// the next item would pass the available width; rows are leading-aligned and
// the items of a row centred vertically. Items keep their size hints.
#pragma once

#include <QLayout>
#include <QList>
#include <QSize>
#include <optional>

namespace qm {

class FlowLayout : public QLayout {
    Q_OBJECT
public:
    explicit FlowLayout(int spacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    // The items of each row, by index, for the given widths (none: one
    // unbounded row). Always at least one row; only the first can be empty.
    static QList<QList<int>> arrangeRows(const QList<QSize>& sizes, std::optional<int> width, int spacing);
    // Height of those rows: the tallest item of each plus spacing between rows.
    static int rowsHeight(const QList<QList<int>>& rows, const QList<QSize>& sizes, int spacing);

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    QList<QSize> visibleSizes(QList<QLayoutItem*>* visible) const;
    int spacing_;
    QList<QLayoutItem*> items_;
};

} // namespace qm
