// The SHA-256 a report gives of the files it speaks of, taken of the very
// bytes a conversion read and wrote, by every host alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "byte_stream.h"
#include "sha256.h"

namespace tarvik_convert {

// The input as the conversion reads it, hashed on the way: a rewind starts
// the hash again, since the reading that ends is the one converted.
class HashedSource final : public ByteSource {
public:
    explicit HashedSource(ByteSource &source) : source_(source) {}
    std::size_t Read(char *into, std::size_t capacity) override;
    bool Rewind() override;
    std::optional<std::uint64_t> SizeHint() const override { return source_.SizeHint(); }
    // Reads what the conversion left unread (nothing, when it read to the end).
    std::string Hex();

private:
    ByteSource &source_;
    Sha256 hash_;
};

// An output written in order (no Claim), hashed on the way; a restart
// starts the hash again with the output.
class HashedSink final : public ByteSink {
public:
    explicit HashedSink(ByteSink &sink) : sink_(sink) {}
    void Write(std::string_view bytes) override;
    bool Restart() override;
    std::string Hex() { return hash_.Hex(); }

private:
    ByteSink &sink_;
    Sha256 hash_;
};

// The SHA-256 of all of `source`, read again from its first byte; a
// DataError naming `name` when it cannot be read again.
std::string Sha256Of(ByteSource &source, const std::string &name);

}  // namespace tarvik_convert
