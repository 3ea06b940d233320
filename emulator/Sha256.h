#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace travo::emu {

// SHA-256 over bytes handed in pieces; the emulator prints the digest of every firmware it
// receives, so a test can compare it with the image it sent.
class Sha256 {
public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256() { Reset(); }

    void Reset();
    void Update(const std::uint8_t* data, std::size_t count);
    // Ends the message and returns its digest; the object starts over afterwards.
    Digest Finish();

    static Digest Of(const std::uint8_t* data, std::size_t count);

private:
    void Compress(const std::uint8_t* block);

    std::array<std::uint32_t, 8> state_{};
    std::array<std::uint8_t, 64> block_{};
    std::size_t blockLength_ = 0;
    std::uint64_t totalBytes_ = 0;
};

// Lower-case hexadecimal, two digits a byte.
std::string LowerHex(const std::uint8_t* data, std::size_t count);

}  // namespace travo::emu
