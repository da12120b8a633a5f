#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "errors.h"

namespace tarvik_convert {
namespace {

// LittleCMS takes a 32-bit length, and a measurement file is far smaller.
constexpr std::size_t kLargestInput = std::size_t{1} << 30;

std::string ReadAll(int fd, const std::string &name) {
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw DataError(name, std::string("cannot read: ") + std::strerror(errno));
        }
        if (got == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
        if (bytes.size() > kLargestInput) {
            throw DataError(name, "the file is larger than 1 GiB; that is no measurement file");
        }
    }
}

bool IsTextByte(unsigned char c) {
    return c >= 0x20 ? c != 0x7f : c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

InputText ReadInput(const std::string &path) {
    InputText input;
    input.name = path == "-" ? "standard input" : path;
    if (path == "-") {
        input.bytes = ReadAll(STDIN_FILENO, input.name);
    } else {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            throw DataError(input.name, std::string("cannot open: ") + std::strerror(errno));
        struct stat status {};
        if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
            close(fd);
            throw DataError(input.name, "is a directory, not a measurement file");
        }
        try {
            input.bytes = ReadAll(fd, input.name);
        } catch (...) {
            close(fd);
            throw;
        }
        close(fd);
    }

    if (input.bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) input.bodyStart = 3;
    for (std::size_t i = input.bodyStart; i < input.bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(input.bytes[i]);
        if (!IsTextByte(c)) {
            throw DataError(input.name, "this is a binary file, not CGATS or CSV text (byte " +
                                            std::to_string(c) + " at offset " + std::to_string(i) +
                                            ")");
        }
    }
    if (input.bytes.find_first_not_of(" \t\r\n", input.bodyStart) == std::string::npos) {
        throw DataError(input.name, "the file is empty");
    }
    return input;
}

}  // namespace tarvik_convert
