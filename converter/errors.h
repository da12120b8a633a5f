// Failures the converter reports to the user. Each carries the words the user
// reads; main() adds the program name and picks the exit status.
#pragma once

#include <stdexcept>
#include <string>

namespace tarvik_convert {

// Wrong use of the command line: exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Bad data, a refused conversion or a file that cannot be read or written:
// exit status 1. `where` names the file and, when there is one, the line.
struct DataError : std::runtime_error {
    DataError(std::string where, const std::string &what)
        : std::runtime_error(where.empty() ? what : where + ": " + what) {}
};

}  // namespace tarvik_convert
