/*
 * Checks the Sha256 class against known digests and checks that input fed in pieces gives the same
 * digest as hashing it in one go. HexOf hashes a string with the one-shot Sha256::Of and prints
 * the digest as lower-case hex for comparison with the expected strings.
 */
#include "emulator/Sha256.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace travo::emu {
namespace {

std::string HexOf(const std::string& message) {
    const auto digest =
        Sha256::Of(reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
    return LowerHex(digest.data(), digest.size());
}

TEST(Sha256Test, KnownDigests) {
    struct Case {
        std::string message;
        const char* digest;
    };
    const std::vector<Case> cases = {
        // The one-block, empty and two-block messages of the FIPS 180-2 examples.
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        // Around the padding's edges (55 bytes still fit one block with the length, 56 do not),
        // worked out with coreutils' sha256sum.
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
        // FIPS 180-2: one million times 'a'.
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.size());
        EXPECT_EQ(HexOf(c.message), c.digest);
    }
}

TEST(Sha256Test, AnyCutIntoTwoPiecesGivesTheWholeDigest) {
    std::vector<std::uint8_t> message(200);
    // Bytes 0 to 199, a little over three 64-byte blocks, so cuts land inside blocks and on the
    // boundaries at 64, 128 and 192.
    std::iota(message.begin(), message.end(), 0);
    const Sha256::Digest whole = Sha256::Of(message.data(), message.size());
    Sha256 hash;
    // All 201 cuts, including 0 and 200, where one of the two Updates is given zero bytes; the
    // same object serves every pass.
    for (std::size_t cut = 0; cut <= message.size(); ++cut) {
        hash.Update(message.data(), cut);
        hash.Update(message.data() + cut, message.size() - cut);
        EXPECT_EQ(hash.Finish(), whole) << "cut at " << cut;  // Finish starts over
    }
}

}  // namespace
}  // namespace travo::emu
