// One selectable row of the event sidebar: the portfolio, an active event or
// an archived event. Selected rows stand on the accent colour at 80 %. A
// click, or Space or Return while it has the focus, chooses it; assistive
// technology sees a list item with its selected state and a press action.
// An event row's context menu is offered on it by the sidebar
// (ContextMenu).
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QUuid>
#include <optional>

class QLabel;

namespace qm {

class SidebarRow : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { Portfolio, Active, Archived };

    struct Content {
        Kind kind = Kind::Portfolio;
        QUuid eventID;
        QString title;
        QString detail;       // date line (active rows)
        QString count;        // "n events" / "n contacts", or the figure of one not read
        QString countAbout;   // what assistive technology hears of the count, when not count itself
        std::optional<QColor> syncDot;
        QString syncTooltip;
        bool operator==(const Content&) const = default;
    };

    SidebarRow(const Content& content, bool selected, QWidget* parent = nullptr);

    // Shows other content or selection in place: the row stays the same
    // widget (its focus and place kept); nothing is made again when both
    // are as shown.
    void setContent(const Content& content, bool selected);

    const Content& content() const { return content_; }
    bool isSelected() const { return selected_; }
    QColor backgroundColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    // The labels and symbols of the content, with what assistive technology
    // hears of it.
    void build();

    Content content_;
    bool selected_;
};

} // namespace qm
