/*
 * Lays out label and value pairs in two columns and updates them in place. Cells are created when
 * a longer list arrives and are hidden, not deleted, when a shorter one follows, so the three cell
 * lists stay parallel.
 */
#include "views/companies/FactGrid.h"

#include "views/kit/PlainLabel.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace qm {

FactGrid::FactGrid(const Look& look, QWidget* parent) : QWidget(parent), look_(look)
{
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(12);
    grid_->setVerticalSpacing(look_.rowSpacing);
    grid_->setColumnStretch(0, 1);
    grid_->setColumnStretch(1, 1);
    grid_->setColumnMinimumWidth(0, 10);
    grid_->setColumnMinimumWidth(1, 10);
}

void FactGrid::setFacts(const QList<CompanyFact>& facts)
{
    while (cells_.size() < facts.size()) {
        auto* cell = new QWidget(this);
        auto* v = new QVBoxLayout(cell);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(1);
        labels_.append(plainLabel(QString(), look_.labelFont, look_.labelColor, cell));
        values_.append(plainLabel(QString(), look_.valueFont, look_.valueColor, cell));
        v->addWidget(labels_.last());
        v->addWidget(values_.last());
        const int i = int(cells_.size());
        // Index 0 goes to row 0 left, 1 to row 0 right, and 3 to row 1 right.
        grid_->addWidget(cell, i / 2, i % 2, Qt::AlignLeft | Qt::AlignTop);
        cells_.append(cell);
    }
    // values() cuts its list at this count, which leaves out labels of hidden cells.
    shown_ = facts.size();
    for (qsizetype i = 0; i < cells_.size(); ++i) {
        const bool shown = i < facts.size();
        cells_[i]->setVisible(shown);
        if (!shown) continue;
        const QString label = look_.upperCaseLabels ? facts[i].label.toUpper() : facts[i].label;
        // Unchanged texts are not set again, which spares needless updates.
        if (labels_[i]->text() != label) labels_[i]->setText(label);
        if (values_[i]->text() != facts[i].value) values_[i]->setText(facts[i].value);
    }
    // With no facts the whole grid hides and takes no space in its parent's layout.
    setVisible(!facts.isEmpty());
}

} // namespace qm
