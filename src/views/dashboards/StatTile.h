// One big figure of a dashboard's header over its label, such as "128" over
// "Contacts"; the pipeline tile shows a money text in the accent colour.
#pragma once

#include <QWidget>

class QLabel;

namespace qm {

class StatTile : public QWidget {
    Q_OBJECT
public:
    // label: already translated.
    StatTile(const QString& label, bool money = false, QWidget* parent = nullptr);
    // The count as an integer of the current locale.
    void setValue(qint64 value);
    void setValueText(const QString& text);
    // The figure could not be read: a dash, which assistive technology
    // hears as "<label> could not be read".
    void setUnread();
    QString valueText() const;
    QString label() const;

private:
    QLabel* value_;
    QLabel* label_;
};

} // namespace qm
