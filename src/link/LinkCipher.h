#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace travo {

// State of the link cipher: an RC4 key schedule whose keystream starts both indices at a
// fixed offset instead of 0. The same operation enciphers and deciphers.
struct LinkCipherState {
    std::array<std::uint8_t, 256> s{};
    std::array<std::uint8_t, 256> expandedKey{};
    std::size_t keyLength = 0;
    std::uint8_t startOffset = 0;
};

// Refuses (false) a missing key or a key length of 0 or above 250.
bool LinkCipherSetup(LinkCipherState& state, const std::uint8_t* key, std::size_t keyLength,
                     std::uint8_t startOffset);

// Returns the number of bytes processed, 0 on refusal (no bytes, missing input or output).
// Input and output may be the same buffer.
std::size_t LinkCipherApply(LinkCipherState& state, const std::uint8_t* input, std::size_t count,
                            std::uint8_t* output);

// The fixed key of the link: "63hNab%q!4t" with its terminating zero byte, and its start offset.
inline constexpr std::array<std::uint8_t, 12> kLinkKey = {'6', '3', 'h', 'N', 'a', 'b',
                                                          '%', 'q', '!', '4', 't', 0};
inline constexpr std::uint8_t kLinkStartOffset = 0x6E;

// Every frame, in either direction, is combined with the keystream of a fresh link key schedule
// from its first byte, so that keystream is the same for every frame. It is worked out once, at
// compile time, by the same code as LinkCipherSetup and LinkCipherApply; a frame then costs
// one XOR a byte. Same refusals as LinkCipherApply, and more than 256 bytes is refused too.
// Input and output may be the same buffer.
inline constexpr std::size_t kLinkKeystreamLength = 256;
std::size_t LinkKeystreamApply(const std::uint8_t* input, std::size_t count, std::uint8_t* output);

}  // namespace travo
