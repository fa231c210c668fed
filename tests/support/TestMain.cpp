// Test entry point: a QApplication on the offscreen platform, with Qt's test
// mode on so that settings and standard folders never touch the user's own.
#include "views/kit/Accessibility.h"

#include <QApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("QuillmereTests"));
    QCoreApplication::setApplicationName(QStringLiteral("com.quillmere.mac"));
    QApplication app(argc, argv);
    qm::installAccessibility(); // as the application does at start
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
