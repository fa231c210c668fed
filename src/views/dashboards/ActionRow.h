// A clickable row of a dashboard card: a coloured symbol, a title and a
// chevron; the whole row, blank space included, takes the click. Used by the
// next actions and the attention items.
#pragma once

#include <QAbstractButton>

class QLabel;

namespace qm {

class SystemSymbol;

class ActionRow : public QAbstractButton {
    Q_OBJECT
public:
    ActionRow(const QString& icon, const QColor& color, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QString title() const { return text(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override {}
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* title_;
};

} // namespace qm
