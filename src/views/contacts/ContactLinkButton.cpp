/*
 * Draws a stored text as a link and opens its URL on a click. setLink keeps the unchanged text in
 * stored_ beside the button's own text, because shortening and measuring work on the former. When
 * the width falls below the size hint, paintEvent draws the result of shownText in place of the
 * full text.
 */
#include "views/contacts/ContactLinkButton.h"

#include "views/kit/BrandFont.h"
#include "views/kit/ButtonText.h"
#include "views/kit/LinkTarget.h"

#include <QDesktopServices>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace qm {

ContactLinkButton::ContactLinkButton(QWidget* parent) : QPushButton(parent)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setFont(BrandFont::bodyRegular());
    setStyleSheet(QStringLiteral("QPushButton { color: #2D5F3F; border: none; text-align: left; padding: 0; }"));
    // Narrower than its text when the layout offers less: never widens a column.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(this, &QPushButton::clicked, this, [this] {
        // Checked at the click, so a button that was never given an openable URL stays inert and
        // emits nothing.
        if (!LinkTarget::isOpenable(url_)) return;
        Q_EMIT opening(url_);
        QDesktopServices::openUrl(url_);
    });
}

void ContactLinkButton::setLink(const QString& text, const QUrl& url)
{
    url_ = url;
    stored_ = text;
    if (this->text() != noMnemonic(text)) setText(noMnemonic(text));
    setAccessibleName(text);
    // Escaped because a tool tip may otherwise interpret its text as HTML.
    setToolTip(url.toString().toHtmlEscaped());
}

QString ContactLinkButton::shownText() const
{
    const QSize full = sizeHint();
    if (width() >= full.width()) return stored_;
    // What the button draws besides its text (icon, padding) stays.
    const int room = width() - (full.width() - fontMetrics().horizontalAdvance(stored_));
    return fontMetrics().elidedText(stored_, Qt::ElideRight, std::max(0, room));
}

QSize ContactLinkButton::minimumSizeHint() const
{
    // Room for the ellipsis alone, so a layout may squeeze the button that far.
    return { fontMetrics().horizontalAdvance(QChar(0x2026)) + 2, sizeHint().height() };
}

void ContactLinkButton::paintEvent(QPaintEvent* e)
{
    if (width() >= sizeHint().width()) {
        QPushButton::paintEvent(e);
        return;
    }
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Only the option is changed, not the button's text, so sizeHint keeps reporting the full
    // width and the whole text returns once there is room.
    option.text = noMnemonic(shownText());
    p.drawControl(QStyle::CE_PushButton, option);
}

} // namespace qm
