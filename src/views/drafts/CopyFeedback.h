// The "Copied" state of a copy button: a press puts plain text on the
// clipboard (replacing whatever it held) and turns the state on; each press
// turns it off again two seconds later, and no reset is ever cancelled.
#pragma once

#include <QObject>
#include <QString>

namespace qm {

class CopyFeedback : public QObject {
    Q_OBJECT
public:
    static constexpr int resetMsec = 2000;

    using QObject::QObject;

    bool copied() const { return copied_; }
    // Clears the clipboard, puts text on it as plain text and turns the state on.
    void copy(const QString& text);

Q_SIGNALS:
    void copiedChanged(bool copied);

private:
    void setCopied(bool copied);

    bool copied_ = false;
};

} // namespace qm
