/*
 * Takes the environment's value only if it parses to its end, else the clock's.
 */
#include "report_time.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace tarvik_convert {

long long ReportTime() {
    if (const char *epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
        char *end = nullptr;
        // Overflow shows for certain only in errno, which strtoll never resets.
        errno = 0;
        const long long seconds = std::strtoll(epoch, &end, 10);
        if (*end == '\0' && errno == 0 && seconds >= 0) return seconds;
    }
    return static_cast<long long>(std::time(nullptr));
}

}  // namespace tarvik_convert
