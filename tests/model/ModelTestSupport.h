// A real store of the application's record types in a temporary folder,
// which a test can close and open again.
#pragma once

#include "model/Schema.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qm::test {

class TempStore {
public:
    QString path() const { return dir_.filePath(QStringLiteral("QuillmereMac.store")); }

    ModelContext* open()
    {
        container_.reset();
        QString error;
        container_ = makeContainer(path(), &error);
        EXPECT_TRUE(container_) << error.toStdString();
        return container_ ? container_->mainContext() : nullptr;
    }
    ModelContext* reopen() { return open(); }
    // Closed, the store is its one file: its own connection closes last and
    // removes the log files.
    void close()
    {
        container_.reset();
        for (const char* suffix : { "-wal", "-shm" })
            EXPECT_FALSE(QFile::exists(path() + QLatin1String(suffix))) << "left behind: " << suffix;
    }
    ~TempStore() { close(); }

    ModelContext* context() const { return container_ ? container_->mainContext() : nullptr; }

    void save()
    {
        QString error;
        ASSERT_TRUE(context()->save(&error)) << error.toStdString();
    }

    template <class T> QList<T*> all() { return context()->fetch<T>(); }

private:
    QTemporaryDir dir_;
    std::unique_ptr<ModelContainer> container_;
};

} // namespace qm::test
