// Loaded with LD_PRELOAD into the program by bench/unreadable_pages.sh: every
// pread of the store file (a path ending in /QuillmereMac.store) that touches
// one of the stretches in QMF_RANGES ("offset:length,...") fails with the
// error number QMF_ERRNO until the time QMF_UNTIL (seconds since the epoch),
// as a stale network handle or a failing disk makes a read fail. Each failed
// read is written to the file QMF_LOG.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

static int failing(int fd, off_t off, size_t n)
{
    const char* until = getenv("QMF_UNTIL");
    const char* ranges = getenv("QMF_RANGES");
    if (!until || !ranges || time(NULL) >= atol(until)) return 0;
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t l = readlink(link, path, sizeof path - 1);
    if (l < 0) return 0;
    path[l] = 0;
    const char* suf = "/QuillmereMac.store";
    size_t pl = strlen(path), sl = strlen(suf);
    if (pl < sl || strcmp(path + pl - sl, suf) != 0) return 0;
    const char* p = ranges;
    while (*p) {
        long long o = strtoll(p, (char**)&p, 10);
        if (*p == ':') ++p;
        long long len = strtoll(p, (char**)&p, 10);
        if (*p == ',') ++p;
        if ((long long)off < o + len && (long long)(off + n) > o) {
            FILE* log = fopen(getenv("QMF_LOG"), "a");
            if (log) { fprintf(log, "%ld failed read at %lld\n", (long)time(NULL), (long long)off); fclose(log); }
            return 1;
        }
    }
    return 0;
}

ssize_t pread64(int fd, void* buf, size_t n, off_t off)
{
    static ssize_t (*real)(int, void*, size_t, off_t);
    if (!real) real = dlsym(RTLD_NEXT, "pread64");
    if (failing(fd, off, n)) { errno = atoi(getenv("QMF_ERRNO")); return -1; }
    return real(fd, buf, n, off);
}
ssize_t pread(int fd, void* buf, size_t n, off_t off)
{
    static ssize_t (*real)(int, void*, size_t, off_t);
    if (!real) real = dlsym(RTLD_NEXT, "pread");
    if (failing(fd, off, n)) { errno = atoi(getenv("QMF_ERRNO")); return -1; }
    return real(fd, buf, n, off);
}
