// Writes that the system refuses with an error number of the test's, as a
// disk whose quota is used up refuses them (EDQUOT), where no quota can be
// set up: a seccomp filter of the calling thread makes each write(2) of
// exactly a given number of bytes fail with that error, whatever file it
// goes to, before it reaches the file; every other call goes on as before.
// The code under test meets the system's own answer to its own call. The
// threads that the calling thread starts afterwards inherit the filter.
// A filter cannot be taken back: it lasts as long as the thread, so that a
// test picks a size nothing else writes at once, and runs in a process of
// its own (CTest runs each test of tests/filesystems so).
#pragma once

#include <QString>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qm::test {

// Empty when each write(2) of bytes bytes on this thread now fails with
// error; otherwise why it could not be arranged.
inline QString refuseWritesOfSize(std::uint32_t bytes, int error)
{
#if defined(__x86_64__)
    constexpr std::uint32_t arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr std::uint32_t arch = AUDIT_ARCH_AARCH64;
#else
    return QStringLiteral("no seccomp filter for this architecture");
#endif
    // The low half of the count, the third argument (a size of a test's own
    // is below 4 GiB).
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    constexpr std::uint32_t countLow = offsetof(seccomp_data, args[2]);
#else
    constexpr std::uint32_t countLow = offsetof(seccomp_data, args[2]) + 4;
#endif
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_write, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, countLow),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, bytes, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (std::uint32_t(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog filter = { static_cast<unsigned short>(sizeof program / sizeof program[0]), program };
    if (::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0) return {};
    // Without the right to, a thread may filter itself once it can gain no
    // privileges (no set-user-id program it runs gains any).
    if (errno == EACCES && ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
        && ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0)
        return {};
    return QStringLiteral("cannot filter this thread's writes: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace qm::test
