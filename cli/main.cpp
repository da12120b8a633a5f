// tarvik-convert: converts the spectral curves of a measurement file between
// instrument calibration standards with the TarvikStandard library.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "errors.h"
#include "options.h"
#include "output_file.h"
#include "run_conversion.h"

namespace {

// A standard descriptor closed from the start would go to the first file
// opened (a spool, an output), and what is meant for standard output would
// be written into that, lost, with status 0. Each one closed is held by
// /dev/null opened the other way round, so that using it fails as using a
// closed one does.
bool HoldClosedStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor: `fd`, as the ones below it are open.
        const int held = open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_NOCTTY);
        if (held != fd) return false;
    }
    return true;
}

// The threads' stacks are address space a tight limit (ulimit -v) wants for
// the rows: the default of 8 MiB each, times the workers, left too little for
// their buffers. Nothing the threads run comes near this.
void UseSmallThreadStacks() {
#ifdef __GLIBC__
    constexpr std::size_t kStack = std::size_t{1} << 20;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return;
    if (pthread_attr_setstacksize(&attributes, kStack) == 0) pthread_setattr_default_np(&attributes);
    pthread_attr_destroy(&attributes);
#endif
}

int Run(int argc, char **argv) {
    using namespace tarvik_convert;
    try {
        const Options options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
        if (options.help) {
            std::fputs(HelpText().c_str(), stdout);
            return 0;
        }
        if (options.version) {
            std::puts("tarvik-convert " TARVIK_CONVERT_VERSION);
            return 0;
        }
        RemovePendingOutputsOnSignals();
        UseSmallThreadStacks();
        return RunConversions(options);
    } catch (const UsageError &error) {
        std::fprintf(stderr, "tarvik-convert: %s\n", error.what());
        return 2;
    } catch (const DataError &error) {
        std::fprintf(stderr, "tarvik-convert: %s\n", error.what());
        return 1;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "tarvik-convert: internal error, nothing written: %s\n", error.what());
        return 1;
    }
}

// What went to standard output through stdio (help, version, --show) is
// only known to have arrived once it is flushed and closed: a full disk or
// a closed descriptor must not end in status 0. A standard output closed from
// the start is held by /dev/null, which closes cleanly when nothing was
// written to it.
int CloseStandardOutput(int status) {
    const bool failedBefore = std::ferror(stdout) != 0;
    const bool failedClose = std::fclose(stdout) != 0;
    if (failedBefore || failedClose) {
        std::fprintf(stderr, "tarvik-convert: standard output: cannot write%s%s\n",
                     failedClose ? ": " : "", failedClose ? std::strerror(errno) : "");
        return status == 0 ? 1 : status;
    }
    return status;
}

}  // namespace

int main(int argc, char **argv) {
    if (!HoldClosedStandardDescriptors()) {
        std::fprintf(stderr, "tarvik-convert: cannot open /dev/null for a closed standard "
                             "descriptor: %s\n", std::strerror(errno));
        return 1;
    }
    return CloseStandardOutput(Run(argc, argv));
}
