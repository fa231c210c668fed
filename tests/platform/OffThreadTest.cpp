// What the main thread lets go of last is deleted on the thread that takes
// that work off it, never on the main thread itself.
#include "platform/OffThread.h"
#include "support/LoopWait.h"

#include <QThread>
#include <gtest/gtest.h>

#include <atomic>

using namespace qm;

namespace {

struct TellsWhereDeleted {
    std::atomic<QThread*>* deletedOn;
    ~TellsWhereDeleted() { deletedOn->store(QThread::currentThread()); }
};

} // namespace

TEST(OffThread, WhatIsLetGoOfLastIsDeletedOffTheThreadThatLetGoOfIt)
{
    std::atomic<QThread*> deletedOn{ nullptr };
    {
        auto held = makeSharedDeletedOffThread(std::unique_ptr<TellsWhereDeleted>(new TellsWhereDeleted{ &deletedOn }));
        const auto alsoHeld = held;
        held.reset();
        EXPECT_EQ(deletedOn.load(), nullptr) << "deleted while a reference is still held";
    }
    ASSERT_TRUE(test::waitUntil([&] { return deletedOn.load() != nullptr; }));
    EXPECT_NE(deletedOn.load(), QThread::currentThread());
}
