/*
 * Passes reads and writes through to the wrapped stream and feeds the same bytes to a SHA-256, or
 * hashes a whole source from its start.
 */
#include "hashed_streams.h"

#include <vector>

#include "errors.h"

namespace tarvik_convert {

std::size_t HashedSource::Read(char *into, std::size_t capacity) {
    const std::size_t got = source_.Read(into, capacity);
    // Only the `got` bytes are fresh; the rest of the buffer may be stale.
    hash_.Update({into, got});
    return got;
}

bool HashedSource::Rewind() {
    // A refused rewind leaves the hash matching the bytes already read.
    if (!source_.Rewind()) return false;
    hash_.Reset();
    return true;
}

std::string HashedSource::Hex() {
    std::vector<char> rest(1 << 16);
    // Read() feeds hash_, so the body stays empty.
    while (Read(rest.data(), rest.size()) > 0) {
    }
    return hash_.Hex();
}

void HashedSink::Write(std::string_view bytes) {
    sink_.Write(bytes);
    hash_.Update(bytes);
}

bool HashedSink::Restart() {
    if (!sink_.Restart()) return false;
    hash_.Reset();
    return true;
}

std::string Sha256Of(ByteSource &source, const std::string &name) {
    if (!source.Rewind()) throw DataError(name, "cannot be read a second time to hash it for the report");
    Sha256 hash;
    std::vector<char> block(1 << 16);
    for (std::size_t n; (n = source.Read(block.data(), block.size())) > 0;) hash.Update({block.data(), n});
    return hash.Hex();
}

}  // namespace tarvik_convert
