// tarvik-convert: converts the spectral curves of a measurement file between
// instrument calibration standards with the TarvikStandard library.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "errors.h"
#include "options.h"
#include "output_file.h"
#include "platform.h"
#include "run_conversion.h"

namespace {

int Run(const std::vector<std::string> &arguments) {
    using namespace tarvik_convert;
    try {
        const Options options = ParseOptions(
            arguments.empty() ? std::vector<std::string>{}
                              : std::vector<std::string>(arguments.begin() + 1, arguments.end()));
        if (options.help) {
            std::fputs(HelpText().c_str(), stdout);
            return 0;
        }
        if (options.version) {
            std::puts("tarvik-convert " TARVIK_CONVERT_VERSION);
            return 0;
        }
        RemovePendingOutputsOnSignals();
        platform::UseSmallThreadStacks();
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
// the start is held by the null device, which closes cleanly when nothing
// was written to it.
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
    using namespace tarvik_convert;
    if (!platform::PrepareStandardStreams()) {
        std::fprintf(stderr, "tarvik-convert: cannot open the null device for a closed standard "
                             "descriptor: %s\n", platform::ErrorText(platform::LastError()).c_str());
        return 1;
    }
    return CloseStandardOutput(Run(platform::Arguments(argc, argv)));
}
