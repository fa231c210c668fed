// Two equal columns of facts, each a label over its value, filled row by
// row; an absent fact leaves no gap. Cells are reused when the facts change.
#pragma once

#include "views/companies/CompanyDetailData.h"

#include <QColor>
#include <QFont>
#include <QWidget>

class QGridLayout;
class QLabel;

namespace qm {

class FactGrid : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QFont labelFont;
        QColor labelColor;
        QFont valueFont;
        QColor valueColor;
        bool upperCaseLabels = false;
        int rowSpacing = 6;
    };

    explicit FactGrid(const Look& look, QWidget* parent = nullptr);

    void setFacts(const QList<CompanyFact>& facts);
    // The shown value labels, in fact order.
    QList<QLabel*> values() const { return values_.mid(0, shown_); }

private:
    Look look_;
    QGridLayout* grid_;
    QList<QWidget*> cells_;
    QList<QLabel*> labels_;
    QList<QLabel*> values_;
    qsizetype shown_ = 0;
};

} // namespace qm
