// A CSV report's rows while the file converts: its facts (the output's
// SHA-256) are known only once the output is complete, and they stand in
// the header, before the rows. The rows wait in an unnamed temporary file,
// so memory stays bounded whatever the number of patches, and are copied
// in blocks after the header into the report's own (pending) output.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "byte_stream.h"

namespace tarvik_convert {

class ReportSpool final : public ByteSink {
public:
    // `name`: the report's, for messages. `file`: an anonymous read-write
    // stream the host made where its temporaries belong (taken over), or
    // nullptr for the C library's tmpfile().
    explicit ReportSpool(std::string name, std::FILE *file = nullptr);
    void Write(std::string_view bytes) override;
    bool Restart() override;
    // `header`, then every row written, into `out`.
    void CopyTo(const std::string &header, ByteSink &out);

private:
    struct Close {
        void operator()(std::FILE *file) const { std::fclose(file); }
    };
    std::string name_;
    std::unique_ptr<std::FILE, Close> file_;
};

}  // namespace tarvik_convert
