// A run of the converter over one or more files.
#pragma once

#include "options.h"

namespace tarvik_convert {

// Converts every input; returns the exit status (0 all done, 1 some file
// failed, 2 some file recorded no standard and --from was left out; each
// failure already reported). Throws UsageError, before anything
// is written, for paths that make no sense together.
int RunConversions(const Options &options);

}  // namespace tarvik_convert
