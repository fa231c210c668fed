#include "views/kit/QuestionGate.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace qm {

namespace {

// Closes each modal window that shows, but the one allowed.
class HeldQuestionCloser : public QObject {
public:
    using QObject::QObject;
    QPointer<QWidget> allowed;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
        auto* window = static_cast<QWidget*>(watched);
        if (!window->isWindow() || !window->isModal() || window == allowed) return false;
        // From the event loop: the window's own loop (exec()) runs by then and ends with it.
        QMetaObject::invokeMethod(
            window,
            [window] {
                if (auto* dialog = qobject_cast<QDialog*>(window)) dialog->reject();
                else window->close();
            },
            Qt::QueuedConnection);
        return false;
    }
};

QPointer<HeldQuestionCloser>& closer()
{
    static QPointer<HeldQuestionCloser> held;
    return held;
}

} // namespace

void QuestionGate::hold()
{
    if (closer() || !qApp) return;
    closer() = new HeldQuestionCloser(qApp);
    qApp->installEventFilter(closer());
}

void QuestionGate::allow(QWidget* question)
{
    if (closer()) closer()->allowed = question;
}

void QuestionGate::release() { delete closer().data(); }

bool QuestionGate::isHeld() { return !closer().isNull(); }

} // namespace qm
