// What the tests of a store found damaged while the application runs start
// from: a folder of their own, the application's settings in it, and the
// keyring in memory; the application, once a test has made it, goes first.
#pragma once

#include "app/QuillmereMacApp.h"
#include "platform/AppSettings.h"
#include "platform/Keychain.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace qm::test {

struct AppOverAStore : ::testing::Test {
    QTemporaryDir dir;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<QuillmereMacApp> app;

    void SetUp() override
    {
        setKeychainBackend(makeMemoryKeychainBackend());
        settings = std::make_unique<AppSettings>(
            std::make_unique<QSettings>(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat));
    }
    void TearDown() override
    {
        app.reset();
        setKeychainBackend(nullptr);
    }
};

} // namespace qm::test
