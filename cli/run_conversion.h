// One run of the converter: read, convert, write.
#pragma once

#include "options.h"

namespace tarvik_convert {

// Throws UsageError or DataError; on any error nothing has been written.
void RunConversion(const Options &options);

}  // namespace tarvik_convert
