// A link made from stored text: shows the stored text as plain text and
// opens its address (http, https or an encoded mailto) when clicked.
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

Q_SIGNALS:
    // Just before the address is handed to the system.
    void opening(const QUrl& url);

private:
    QUrl url_;
};

} // namespace qm
