// A link made from stored text: shows the stored text as plain text on one
// line (ending in an ellipsis when narrower than the text) and opens its
// address (http, https or an encoded mailto) when clicked.
#pragma once

#include <QPushButton>
#include <QUrl>

namespace qm {

class ContactLinkButton : public QPushButton {
    Q_OBJECT
public:
    explicit ContactLinkButton(QWidget* parent = nullptr);
    void setLink(const QString& text, const QUrl& url);
    QUrl url() const { return url_; }
    // The stored text as drawn at the present width.
    QString shownText() const;

    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // Just before the address is handed to the system.
    void opening(const QUrl& url);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QUrl url_;
    QString stored_;
};

} // namespace qm
