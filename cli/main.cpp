// tarvik-convert: converts the spectral curves of a measurement file between
// instrument calibration standards with the TarvikStandard library.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "errors.h"
#include "options.h"
#include "output_file.h"
#include "run_conversion.h"

int main(int argc, char **argv) {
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
