// Failures the converter reports to the user. Each carries the words the user
// reads; main() adds the program name and picks the exit status.
#pragma once

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "option_words.h"

namespace tarvik_convert {

// A message whose options are named symbolically (option_words.h): what()
// is the program's words, Words() any host's.
class HostMessage {
public:
    explicit HostMessage(std::string marked) : marked_(std::move(marked)) {}
    std::string Words(Host host) const { return InWords(marked_, host); }
    const std::string &Marked() const { return marked_; }

private:
    std::string marked_;
};

// Wrong use of the command line: exit status 2.
struct UsageError : HostMessage, std::runtime_error {
    explicit UsageError(const std::string &what) : HostMessage(what), std::runtime_error(InWords(what, Host::kProgram)) {}
};

// Where in a file a fault lies, for hosts that show it other than in words
// (the Python binding's FileError attributes).
struct ErrorPlace {
    ErrorPlace() = default;
    ErrorPlace(std::string file, int line, std::optional<std::string> patch = std::nullopt)
        : file(std::move(file)), line(line), patch(std::move(patch)) {}

    std::string file;
    int line = 0;  // from 1; 0 when the fault has no one line
    std::optional<std::string> patch;
};

// Bad data, a refused conversion or a file that cannot be read or written:
// exit status 1. `where` names the file and, when there is one, the line.
// The same facts stand apart in `line`, `patch` and `field` where the
// thrower knew them; the message alone is what the command line prints.
struct DataError : HostMessage, std::runtime_error {
    DataError(const std::string &where, const std::string &what)
        : HostMessage(where.empty() ? what : where + ": " + what), std::runtime_error(InWords(Marked(), Host::kProgram)) {}
    DataError(const ErrorPlace &place, const std::string &what) : DataError(Where(place), what) {
        line = place.line;
        patch = place.patch;
    }

    // "file:line", or the file alone. Appended, not concatenated: GCC 12
    // warns falsely (-Wrestrict) where `a + ":" + b` is inlined at -O3.
    static std::string Where(const ErrorPlace &place) {
        std::string where = place.file;
        if (place.line > 0) {
            where += ':';
            where += std::to_string(place.line);
        }
        return where;
    }

    // A system call's failure on a path (cannot open, read, create): the
    // errno and the path a host raises it as (Python's OSError), `what` the
    // words before strerror's.
    static DataError System(const std::string &name, const std::string &what, int number,
                            std::string path) {
        DataError error(name, what + ": " + std::strerror(number));
        error.errorNumber = number;
        error.path = std::move(path);
        return error;
    }

    int line = 0;                      // 0: none
    std::optional<std::string> patch;  // the patch's id as the file gives it
    std::optional<std::string> field;  // the field's name
    int errorNumber = 0;               // 0: not a system call's failure
    std::string path;                  // the path errorNumber is about
};

}  // namespace tarvik_convert
