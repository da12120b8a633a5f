// The report's SHA-256 against the published test vectors, and the same
// digest whatever pieces the bytes come in (block edges, a rewind's reset).
#include <gtest/gtest.h>

#include <string>

#include "sha256.h"

namespace tarvik_convert {
namespace {

// The piece size must not be zero, or the loop would never advance. substr shortens the last
// piece, and empty input reaches Hex without any Update.
std::string Digest(const std::string &bytes, std::size_t piece) {
    Sha256 hash;
    for (std::size_t at = 0; at < bytes.size(); at += piece) hash.Update(std::string_view(bytes).substr(at, piece));
    return hash.Hex();
}

TEST(Sha256, GivesThePublishedDigestsInAnyPieces) {
    // The 56-byte message leaves 8 bytes in its 64-byte block, too few for the padding byte and
    // the 8-byte length, so the padding spills into a second block.
    const struct {
        std::string bytes, digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
         "nopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 20) + " (" + std::to_string(c.bytes.size()) + " bytes)");
        // Sizes just under, at and over the 64-byte block, and one of 1048576 bytes that takes
        // even the longest input in a single Update.
        for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{63}, std::size_t{64},
                                  std::size_t{65}, std::size_t{1} << 20}) {
            EXPECT_EQ(Digest(c.bytes, piece), c.digest) << piece;
        }
    }
}

TEST(Sha256, ResetStartsAgain) {
    Sha256 hash;
    hash.Update("something read before a rewind");
    // The 30 bytes before it fill no block, so Reset must drop buffered bytes and the length count
    // as well as the state.
    hash.Reset();
    hash.Update("abc");
    EXPECT_EQ(hash.Hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace tarvik_convert
