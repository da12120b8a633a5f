// The floor under tarvik-convert's number text: read a CSV or CGATS file,
// read every number in it and write it back, and nothing else. No header
// parsing, no checks, no conversion, no threads; what the converter cannot
// beat by much, and what it should not fall far behind.
//
//   tarvik_text_floor copy|std|fast INPUT OUTPUT
//
// copy   the file through a 1 MiB buffer, untouched
// std    std::from_chars, then std::to_chars (shortest) of the value
// fast   fast_float, then Dragonbox's shortest digits (both Debian packages)
//
// Every number is written times (1 + 2^-30), so that, like the converter's
// output, each one takes all the digits binary64 needs. Prints the seconds
// spent and the bytes written.
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <dragonbox/dragonbox_to_chars.h>
#include <fast_float/fast_float.h>

namespace {

constexpr std::size_t kBlock = std::size_t{1} << 20;
constexpr double kScale = 1 + 0x1p-30;

enum class Mode { kCopy, kStd, kFast };

class Output {
public:
    explicit Output(int fd) : fd_(fd), buffer_(kBlock + 4096) {}
    ~Output() { Flush(); }
    char *Room(std::size_t count) {
        if (used_ + count > buffer_.size()) Flush();
        if (count > buffer_.size()) buffer_.resize(count);
        return buffer_.data() + used_;
    }
    void Commit(char *end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }
    void Flush() {
        for (std::size_t done = 0; done < used_;) {
            const ssize_t wrote = write(fd_, buffer_.data() + done, used_ - done);
            if (wrote <= 0) {
                std::perror("write");
                _exit(1);
            }
            done += static_cast<std::size_t>(wrote);
        }
        written_ += used_;
        used_ = 0;
    }
    std::size_t Written() const { return written_ + used_; }

private:
    int fd_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
    std::size_t written_ = 0;
};

bool IsSeparator(char c) { return c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

char *Rewrite(Mode mode, std::string_view token, char *out) {
    double value = 0;
    const char *first = token.data();
    const char *last = first + token.size();
    if (mode == Mode::kStd) {
        const auto [end, error] = std::from_chars(first, last, value);
        if (error == std::errc() && end == last) return std::to_chars(out, out + 64, value * kScale).ptr;
    } else {
        const auto [end, error] = fast_float::from_chars(first, last, value);
        if (error == std::errc() && end == last) return jkj::dragonbox::to_chars_n(value * kScale, out);
    }
    std::memcpy(out, first, token.size());
    return out + token.size();
}

// Rewrites the whole lines of `text`; returns how many bytes it used.
std::size_t RewriteLines(Mode mode, std::string_view text, bool atEnd, Output &out) {
    std::size_t done = 0;
    for (;;) {
        const std::size_t newline = text.find('\n', done);
        if (newline == std::string_view::npos && !atEnd) return done;
        const std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
        if (end == done) return done;
        char *at = out.Room(64 * (end - done));
        for (std::size_t i = done; i < end;) {
            std::size_t j = i;
            while (j < end && !IsSeparator(text[j])) ++j;
            if (j > i) at = Rewrite(mode, text.substr(i, j - i), at);
            while (j < end && IsSeparator(text[j])) *at++ = text[j++];
            i = j;
        }
        out.Commit(at);
        done = end;
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s copy|std|fast INPUT OUTPUT\n", argv[0]);
        return 2;
    }
    const std::string_view name = argv[1];
    if (name != "copy" && name != "std" && name != "fast") {
        std::fprintf(stderr, "unknown mode '%s'\n", argv[1]);
        return 2;
    }
    const Mode mode = name == "copy" ? Mode::kCopy : name == "std" ? Mode::kStd : Mode::kFast;
    const int in = open(argv[2], O_RDONLY);
    const int fd = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || fd < 0) {
        std::perror("open");
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    std::size_t written = 0;
    {
        Output out(fd);
        std::vector<char> buffer(2 * kBlock);
        std::size_t held = 0;
        for (;;) {
            if (buffer.size() - held < kBlock) buffer.resize(buffer.size() + kBlock);
            const ssize_t got = read(in, buffer.data() + held, buffer.size() - held);
            if (got < 0) {
                std::perror("read");
                return 1;
            }
            held += static_cast<std::size_t>(got);
            const bool atEnd = got == 0;
            if (mode == Mode::kCopy) {
                char *at = out.Room(held);
                std::memcpy(at, buffer.data(), held);
                out.Commit(at + held);
                held = 0;
            } else {
                const std::size_t used = RewriteLines(mode, {buffer.data(), held}, atEnd, out);
                std::memmove(buffer.data(), buffer.data() + used, held - used);
                held -= used;
            }
            if (atEnd) break;
        }
        out.Flush();
        written = out.Written();
    }
    close(fd);
    close(in);
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    std::printf("%.6f %zu\n", seconds.count(), written);
    return 0;
}
