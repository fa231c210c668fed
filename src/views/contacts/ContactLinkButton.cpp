#include "views/contacts/ContactLinkButton.h"

#include "views/kit/BrandFont.h"
#include "views/kit/ButtonText.h"
#include "views/kit/LinkTarget.h"

#include <QDesktopServices>

namespace qm {

ContactLinkButton::ContactLinkButton(QWidget* parent) : QPushButton(parent)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setFont(BrandFont::bodyRegular());
    setStyleSheet(QStringLiteral("QPushButton { color: #2D5F3F; border: none; text-align: left; padding: 0; }"));
    connect(this, &QPushButton::clicked, this, [this] {
        if (!LinkTarget::isOpenable(url_)) return;
        Q_EMIT opening(url_);
        QDesktopServices::openUrl(url_);
    });
}

void ContactLinkButton::setLink(const QString& text, const QUrl& url)
{
    url_ = url;
    if (this->text() != noMnemonic(text)) setText(noMnemonic(text));
    setAccessibleName(text);
    setToolTip(url.toString().toHtmlEscaped());
}

} // namespace qm
