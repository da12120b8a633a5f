// Reading the measurement file, from a path or from standard input.
#pragma once

#include <cstddef>
#include <string>

namespace tarvik_convert {

struct InputText {
    std::string bytes;        // the whole file
    std::size_t bodyStart{};  // past a UTF-8 byte order mark, which is kept
    std::string name;         // the path, or "standard input", for messages
};

// Reads the whole input; "-" is standard input. Refuses, with a DataError,
// what cannot be a text measurement file: a directory, an empty file, a
// binary file or one too large to hold.
InputText ReadInput(const std::string &path);

}  // namespace tarvik_convert
