#include "app/Onscreen.h"

#include <QApplication>

namespace qm {

bool windowsAreSeen()
{
    // Widgets need the widget application object; without one no box opens.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

} // namespace qm
