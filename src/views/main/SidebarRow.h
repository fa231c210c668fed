// One selectable row of the event sidebar: the portfolio, an active event or
// an archived event. Selected rows stand on the accent colour at 80 %.
#pragma once

#include <QColor>
#include <QUuid>
#include <QWidget>
#include <optional>

class QLabel;

namespace qm {

class SidebarRow : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Portfolio, Active, Archived };

    struct Content {
        Kind kind = Kind::Portfolio;
        QUuid eventID;
        QString title;
        QString detail;       // date line (active rows)
        QString count;        // "n events" / "n contacts"
        std::optional<QColor> syncDot;
        QString syncTooltip;
    };

    SidebarRow(const Content& content, bool selected, QWidget* parent = nullptr);

    const Content& content() const { return content_; }
    bool isSelected() const { return selected_; }
    QColor backgroundColor() const;

Q_SIGNALS:
    void clicked();
    void contextMenuRequested(const QPoint& globalPos);

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    Content content_;
    bool selected_;
};

} // namespace qm
