// The chips above the contact list, one per filter flag, that wrap onto
// further lines in a narrow pane, and a "Clear" chip while any flag is on.
// The bar holds no state: it shows the flags it is given and reports clicks.
#pragma once

#include "views/contacts/ContactFilters.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

namespace qm {

class FilterChip : public QAbstractButton {
    Q_OBJECT
public:
    // A filter chip is checkable; the clear chip (no symbol) is not.
    FilterChip(const QString& title, const QString& symbol, bool checkable, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString symbol_;
};

class FilterChipBar : public QWidget {
    Q_OBJECT
public:
    struct ChipSpec {
        QString title;
        QString symbol;
        bool ContactFilters::*flag;
    };
    // The seven chips in their order.
    static const QList<ChipSpec>& chipSpecs();

    explicit FilterChipBar(QWidget* parent = nullptr);
    void setFilters(const ContactFilters& filters);
    const QList<FilterChip*>& chips() const { return chips_; }
    FilterChip* clearChip() const { return clear_; }

Q_SIGNALS:
    void filtersChanged(const qm::ContactFilters& filters);
    void clearRequested();

private:
    ContactFilters filters_;
    QList<FilterChip*> chips_;
    FilterChip* clear_;
};

} // namespace qm
