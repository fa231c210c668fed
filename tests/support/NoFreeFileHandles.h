// Every file handle the process may have is in use, as in a program that
// leaks them: each open() fails with EMFILE ("Too many open files") while
// this lives, until release(). The process's limit on handles is lowered to
// just above the highest one open, and the free ones below it are taken.
// For a test whose other threads open nothing meanwhile. Not under the
// sanitizers: their checks need handles of their own (UndefinedBehavior-
// Sanitizer tells whether memory can be read by writing it to a pipe, and
// takes an object it cannot read for one of the wrong type).
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace qm::test {

class NoFreeFileHandles {
public:
#if defined(__SANITIZE_ADDRESS__)
    static constexpr bool possible = false;
#else
    static constexpr bool possible = true;
#endif

    NoFreeFileHandles()
    {
        if (::getrlimit(RLIMIT_NOFILE, &limit_) != 0) return;
        int highest = 2;
        if (DIR* open = ::opendir("/proc/self/fd")) {
            while (const dirent* entry = ::readdir(open)) highest = std::max(highest, std::atoi(entry->d_name));
            ::closedir(open);
        }
        rlimit lowered = limit_;
        lowered.rlim_cur = rlim_t(highest) + 1;
        if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) return;
        lowered_ = true;
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                inEffect_ = errno == EMFILE;
                break;
            }
            held_.push_back(fd);
        }
    }
    ~NoFreeFileHandles() { release(); }
    NoFreeFileHandles(const NoFreeFileHandles&) = delete;
    NoFreeFileHandles& operator=(const NoFreeFileHandles&) = delete;

    // Whether an open() fails now.
    bool inEffect() const { return inEffect_; }
    // The handles are free again, and the limit as it was.
    void release()
    {
        for (const int fd : held_) ::close(fd);
        held_.clear();
        if (lowered_) ::setrlimit(RLIMIT_NOFILE, &limit_);
        lowered_ = inEffect_ = false;
    }

private:
    rlimit limit_ {};
    bool lowered_ = false;
    bool inEffect_ = false;
    std::vector<int> held_;
};

} // namespace qm::test
