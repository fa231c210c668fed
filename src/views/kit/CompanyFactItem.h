// One company fact: its label over its value, both shown exactly as given
// (plain text, not translated). Shared by the contact and opportunity details.
#pragma once

#include <QWidget>

class QLabel;

namespace qm {

class CompanyFactItem : public QWidget {
    Q_OBJECT
public:
    CompanyFactItem(const QString& label, const QString& value, QWidget* parent = nullptr);
    void setFact(const QString& label, const QString& value);
    QLabel* labelLabel() const { return label_; }
    QLabel* valueLabel() const { return value_; }

private:
    QLabel* label_;
    QLabel* value_;
};

} // namespace qm
