/* Faults on chosen files, for the tests: loaded with LD_PRELOAD into the
 * program (or Python), it makes the calls on a file whose path matches a
 * pattern (fnmatch, on the path /proc/self/fd gives) fail, and logs the
 * renames and fsyncs, so the tests can see the order of the output's
 * steps without strace. Set in the environment:
 *
 *   TARVIK_FAULT_WRITE, _FSYNC, _CLOSE  patterns: write/pwrite, the syncs
 *                                       (fsync, fdatasync, syncfs on a
 *                                       matching descriptor, sync_file_range),
 *                                       close (which still closes) fail
 *   TARVIK_FAULT_ERRNO                  their errno, a number (default EIO)
 *   TARVIK_FAULT_LOG                    a file that gets "fsync PATH",
 *                                       "syncfs PATH", "waited PATH" (a
 *                                       sync_file_range that waits for the
 *                                       writes), "wrote PATH" (after a pwrite
 *                                       returns) and "rename FROM TO" lines
 *   TARVIK_FAULT_REWIND                 a pattern: the first seek to the start
 *                                       of a matching file changes it first, as
 *                                       TARVIK_FAULT_REWIND_DO says: "truncate N"
 *                                       (to N bytes), "touch" (its time of
 *                                       change a second on) or "replace" (a
 *                                       copy renamed over it)
 *   TARVIK_FAULT_THREADS                a number N: pthread_create succeeds N
 *                                       times, then fails with EAGAIN, as under
 *                                       a process limit
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

/* The next definition of `name`; memcpy, since ISO C has no cast from an
 * object pointer to a function pointer. */
#define REAL(name)                                                     \
    static __typeof__(name) *real_##name;                              \
    if (__atomic_load_n(&real_##name, __ATOMIC_ACQUIRE) == NULL) {     \
        void *symbol = dlsym(RTLD_NEXT, #name);                        \
        __typeof__(name) *found;                                       \
        memcpy(&found, &symbol, sizeof found);                         \
        __atomic_store_n(&real_##name, found, __ATOMIC_RELEASE);       \
    }

static int path_of(int fd, char *path, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t got = readlink(link, path, size - 1);
    if (got < 0) return 0;
    path[got] = '\0';
    return 1;
}

static int matches(const char *variable, int fd) {
    const char *pattern = getenv(variable);
    char path[PATH_MAX];
    return pattern != NULL && *pattern != '\0' && path_of(fd, path, sizeof path) &&
           fnmatch(pattern, path, 0) == 0;
}

static int fault(void) {
    const char *number = getenv("TARVIK_FAULT_ERRNO");
    errno = number != NULL && *number != '\0' ? atoi(number) : EIO;
    return -1;
}

static void log_line(const char *what, const char *first, const char *second) {
    const char *name = getenv("TARVIK_FAULT_LOG");
    if (name == NULL || *name == '\0') return;
    REAL(write)
    REAL(close)
    const int saved = errno;
    const int log = open(name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (log >= 0) {
        char line[2 * PATH_MAX + 64];
        const int size = snprintf(line, sizeof line, "%s %s%s%s\n", what, first,
                                  second != NULL ? " " : "", second != NULL ? second : "");
        if (size > 0) (void)!real_write(log, line, (size_t)size);
        real_close(log);
    }
    errno = saved;
}

static void log_sync(const char *call, int fd) {
    char path[PATH_MAX];
    if (getenv("TARVIK_FAULT_LOG") != NULL && path_of(fd, path, sizeof path)) {
        log_line(call, path, NULL);
    }
}

ssize_t write(int fd, const void *bytes, size_t size) {
    REAL(write)
    if (matches("TARVIK_FAULT_WRITE", fd)) return fault();
    return real_write(fd, bytes, size);
}

ssize_t writev(int fd, const struct iovec *vector, int count) {
    REAL(writev)
    if (matches("TARVIK_FAULT_WRITE", fd)) return fault();
    return real_writev(fd, vector, count);
}

ssize_t pwrite(int fd, const void *bytes, size_t size, off_t offset) {
    REAL(pwrite)
    if (matches("TARVIK_FAULT_WRITE", fd)) return fault();
    const ssize_t wrote = real_pwrite(fd, bytes, size, offset);
    log_sync("wrote", fd);
    return wrote;
}

ssize_t pwrite64(int fd, const void *bytes, size_t size, off64_t offset) {
    REAL(pwrite64)
    if (matches("TARVIK_FAULT_WRITE", fd)) return fault();
    const ssize_t wrote = real_pwrite64(fd, bytes, size, offset);
    log_sync("wrote", fd);
    return wrote;
}

int fsync(int fd) {
    REAL(fsync)
    log_sync("fsync", fd);
    if (matches("TARVIK_FAULT_FSYNC", fd)) return fault();
    return real_fsync(fd);
}

int fdatasync(int fd) {
    REAL(fdatasync)
    log_sync("fsync", fd);
    if (matches("TARVIK_FAULT_FSYNC", fd)) return fault();
    return real_fdatasync(fd);
}

int syncfs(int fd) {
    REAL(syncfs)
    log_sync("syncfs", fd);
    if (matches("TARVIK_FAULT_FSYNC", fd)) return fault();
    return real_syncfs(fd);
}

int sync_file_range(int fd, off64_t offset, off64_t size, unsigned int flags) {
    REAL(sync_file_range)
    if ((flags & SYNC_FILE_RANGE_WAIT_AFTER) != 0) log_sync("waited", fd);
    if (matches("TARVIK_FAULT_FSYNC", fd)) return fault();
    return real_sync_file_range(fd, offset, size, flags);
}

int close(int fd) {
    REAL(close)
    const int failing = matches("TARVIK_FAULT_CLOSE", fd);
    const int done = real_close(fd);
    return failing ? fault() : done;
}

int rename(const char *from, const char *to) {
    REAL(rename)
    const int done = real_rename(from, to);
    if (done == 0) log_line("rename", from, to);
    return done;
}

/* The file behind `fd` changed as TARVIK_FAULT_REWIND_DO says, once. */
static void change_on_rewind(int fd) {
    static int changed;
    char path[PATH_MAX];
    const char *action = getenv("TARVIK_FAULT_REWIND_DO");
    if (action == NULL || !matches("TARVIK_FAULT_REWIND", fd) || !path_of(fd, path, sizeof path) ||
        __atomic_exchange_n(&changed, 1, __ATOMIC_ACQ_REL)) {
        return;
    }
    const int saved = errno;
    struct stat status;
    if (strncmp(action, "truncate ", 9) == 0) {
        if (truncate(path, atoll(action + 9)) != 0) abort();
    } else if (strcmp(action, "touch") == 0) {
        if (stat(path, &status) != 0) abort();
        struct timespec times[2] = {status.st_atim, status.st_mtim};
        times[1].tv_sec += 1;
        if (utimensat(AT_FDCWD, path, times, 0) != 0) abort();
    } else if (strcmp(action, "replace") == 0) {
        REAL(write)
        REAL(close)
        REAL(rename)
        char copy[PATH_MAX + 8];
        snprintf(copy, sizeof copy, "%s.copy", path);
        const int from = open(path, O_RDONLY | O_CLOEXEC);
        const int to = open(copy, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (from < 0 || to < 0) abort();
        char block[65536];
        ssize_t got;
        while ((got = read(from, block, sizeof block)) > 0) {
            if (real_write(to, block, (size_t)got) != got) abort();
        }
        real_close(from);
        real_close(to);
        if (real_rename(copy, path) != 0) abort();
    } else {
        abort();
    }
    errno = saved;
}

off_t lseek(int fd, off_t offset, int whence) {
    REAL(lseek)
    if (offset == 0 && whence == SEEK_SET) change_on_rewind(fd);
    return real_lseek(fd, offset, whence);
}

off64_t lseek64(int fd, off64_t offset, int whence) {
    REAL(lseek64)
    if (offset == 0 && whence == SEEK_SET) change_on_rewind(fd);
    return real_lseek64(fd, offset, whence);
}

int pthread_create(pthread_t *thread, const pthread_attr_t *attributes, void *(*body)(void *),
                   void *argument) {
    REAL(pthread_create)
    static int started;
    const char *allowed = getenv("TARVIK_FAULT_THREADS");
    if (allowed != NULL && *allowed != '\0' &&
        __atomic_fetch_add(&started, 1, __ATOMIC_ACQ_REL) >= atoi(allowed)) {
        return EAGAIN;
    }
    return real_pthread_create(thread, attributes, body, argument);
}
