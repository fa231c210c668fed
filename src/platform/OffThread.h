// Work the main thread hands off so that it never waits on it: freeing what
// a worker thread made (that memory belongs to the worker's malloc arena,
// whose lock the main thread would wait for while the worker reads the next
// message) and deleting files whose blocks the disk then discards. One
// thread takes the jobs in the order they are given; a job given once that
// thread is gone (at the end of the process) runs at once where it is given.
#pragma once

#include <functional>
#include <memory>

namespace qm {

void runOffThread(std::function<void()> job);

// A deleter for std::shared_ptr: the object is deleted by runOffThread(),
// wherever its last reference goes.
struct DeleteOffThread {
    template <class T> void operator()(T* object) const
    {
        runOffThread([object] { delete object; });
    }
};

// value, moved into a shared object that is deleted off the thread that
// lets go of it last.
template <class T> std::shared_ptr<T> makeSharedDeletedOffThread(T value)
{
    return std::shared_ptr<T>(new T(std::move(value)), DeleteOffThread{});
}

} // namespace qm
