/*
 * Keeps a report's rows in a temporary file until its header is known, then sends header and rows
 * to the final sink; a stream call that fails becomes a DataError, except in Restart, which
 * returns false.
 */
#include "report_spool.h"

#include <cerrno>
#include <vector>

#include <unistd.h>

#include "errors.h"

namespace tarvik_convert {

ReportSpool::ReportSpool(std::string name, std::FILE *file)
    : name_(std::move(name)), file_(file != nullptr ? file : std::tmpfile()) {
    if (!file_) throw DataError::System(name_, "cannot make a temporary file for the report's rows", errno, "");
}

void ReportSpool::Write(std::string_view bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) {
        throw DataError::System(name_, "cannot write the report's rows to a temporary file", errno, "");
    }
}

// The flush comes first so that no buffered bytes reach the file after it is cut, and the seek
// last so that new rows start at byte 0.
bool ReportSpool::Restart() {
    return std::fflush(file_.get()) == 0 && ftruncate(fileno(file_.get()), 0) == 0 &&
           std::fseek(file_.get(), 0, SEEK_SET) == 0;
}

void ReportSpool::CopyTo(const std::string &header, ByteSink &out) {
    out.Write(header);
    if (std::fflush(file_.get()) != 0 || std::fseek(file_.get(), 0, SEEK_SET) != 0) {
        throw DataError::System(name_, "cannot read back the report's rows", errno, "");
    }
    std::vector<char> block(std::size_t{1} << 16);
    for (;;) {
        const std::size_t got = std::fread(block.data(), 1, block.size(), file_.get());
        if (got > 0) out.Write(std::string_view(block.data(), got));
        // A short block means end of file or an error; ferror below tells them apart.
        if (got < block.size()) break;
    }
    if (std::ferror(file_.get())) throw DataError::System(name_, "cannot read back the report's rows", errno, "");
}

}  // namespace tarvik_convert
