/*
 * Puts text on the clipboard and keeps a short-lived copied state, sending copiedChanged only when
 * it flips.
 */
#include "views/drafts/CopyFeedback.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

namespace qm {

void CopyFeedback::copy(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    auto* mime = new QMimeData;
    mime->setText(text);
    // The clipboard takes ownership of mime.
    clipboard->setMimeData(mime);
    setCopied(true);
    QPointer<CopyFeedback> self(this);
    // Presses at 0 and 1.5 seconds give resets at 2 and 3.5 seconds; the later one finds the state
    // off and sends nothing.
    QTimer::singleShot(resetMsec, this, [self] {
        if (self) self->setCopied(false);
    });
}

void CopyFeedback::setCopied(bool copied)
{
    if (copied_ == copied) return;
    copied_ = copied;
    Q_EMIT copiedChanged(copied_);
}

} // namespace qm
