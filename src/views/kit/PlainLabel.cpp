#include "views/kit/PlainLabel.h"

#include <QTextDocument>

namespace qm {

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setFont(font);
    setLabelColor(l, color);
    return l;
}

void setLabelColor(QLabel* label, const QColor& color)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    label->setPalette(p);
    // A label inside a button would otherwise take the button's text role
    // and draw in the button's text colour instead.
    label->setForegroundRole(QPalette::WindowText);
}

QString plainToolTip(const QString& text)
{
    if (text.isEmpty()) return text;
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

void setShownText(QLabel* label, const QString& text)
{
    if (!label) return;
    if (label->text() != text) label->setText(text);
    label->setVisible(!text.isEmpty());
}

} // namespace qm
