// SHA-256 of bytes given in pieces, for the report's record of the files it
// speaks of. Our own, small: the core builds for WebAssembly too, where a
// system library is not at hand.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvik_convert {

class Sha256 {
public:
    Sha256() { Reset(); }
    void Reset();
    void Update(std::string_view bytes);
    // The digest in lower-case hex; the hash is spent after it.
    std::string Hex();

private:
    void Block(const unsigned char *block);
    std::array<std::uint32_t, 8> state_{};
    std::array<unsigned char, 64> pending_{};
    std::size_t pendingSize_ = 0;
    std::uint64_t length_ = 0;  // bytes
};

}  // namespace tarvik_convert
