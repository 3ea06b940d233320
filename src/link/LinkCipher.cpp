/*
 * Implements the link cipher as an RC4-style key schedule and keystream whose two indices start at
 * a chosen offset. LinkCipherSetup schedules a key into a LinkCipherState, and LinkCipherApply
 * XORs data with keystream drawn from that state. The same two steps, run at compile time on the
 * fixed link key over 256 zero bytes, give kLinkKeystream, which LinkKeystreamApply XORs onto a
 * frame directly.
 */
#include "link/LinkCipher.h"

#include <cstring>
#include <utility>

namespace travo {
namespace {

// Repeats the key cyclically over 256 bytes, then swaps each s[i] with s[j] as j accumulates s[i]
// plus the key byte mod 256. keyLength must not be 0, as the modulo needs it.
constexpr void Schedule(LinkCipherState& state, const std::uint8_t* key, std::size_t keyLength,
                        std::uint8_t startOffset) {
    state.keyLength = keyLength;
    state.startOffset = startOffset;
    for (unsigned i = 0; i < 256; ++i) {
        state.s[i] = static_cast<std::uint8_t>(i);
        state.expandedKey[i] = key[i % keyLength];
    }
    unsigned j = 0;
    for (unsigned i = 0; i < 256; ++i) {
        j = (j + state.s[i] + state.expandedKey[i]) & 0xFFu;
        std::swap(state.s[i], state.s[j]);
    }
}

// Each call restarts i and j at startOffset but leaves s permuted, so a second call on the same
// state yields a different keystream; deciphering needs a freshly scheduled state.
constexpr void Keystream(std::array<std::uint8_t, 256>& s, std::uint8_t startOffset,
                         const std::uint8_t* input, std::size_t count, std::uint8_t* output) {
    unsigned i = startOffset;
    unsigned j = startOffset;
    for (std::size_t k = 0; k < count; ++k) {
        i = (i + 1) & 0xFFu;
        const std::uint8_t si = s[i];
        j = (j + si) & 0xFFu;
        const std::uint8_t sj = s[j];
        s[i] = sj;
        s[j] = si;
        output[k] = static_cast<std::uint8_t>(input[k] ^ s[(si + sj) & 0xFFu]);
    }
}

constexpr std::array<std::uint8_t, kLinkKeystreamLength> MakeLinkKeystream() {
    LinkCipherState state;
    Schedule(state, kLinkKey.data(), kLinkKey.size(), kLinkStartOffset);
    const std::array<std::uint8_t, kLinkKeystreamLength> zeros{};
    std::array<std::uint8_t, kLinkKeystreamLength> stream{};
    // XORing zeros leaves the bare keystream bytes.
    Keystream(state.s, state.startOffset, zeros.data(), zeros.size(), stream.data());
    return stream;
}

constexpr auto kLinkKeystream = MakeLinkKeystream();

}  // namespace

bool LinkCipherSetup(LinkCipherState& state, const std::uint8_t* key, std::size_t keyLength,
                     std::uint8_t startOffset) {
    if (key == nullptr || keyLength == 0 || keyLength > 250) {
        return false;
    }
    Schedule(state, key, keyLength, startOffset);
    return true;
}

std::size_t LinkCipherApply(LinkCipherState& state, const std::uint8_t* input, std::size_t count,
                            std::uint8_t* output) {
    if (count == 0 || input == nullptr || output == nullptr) {
        return 0;
    }
    Keystream(state.s, state.startOffset, input, count, output);
    return count;
}

std::size_t LinkKeystreamApply(const std::uint8_t* input, std::size_t count, std::uint8_t* output) {
    if (count == 0 || count > kLinkKeystreamLength || input == nullptr || output == nullptr) {
        return 0;
    }
    // Eight bytes at a time; each word is read before it is written, so the buffers may be
    // the same.
    std::size_t k = 0;
    // memcpy moves the words without alignment demands, and XOR acts on each byte alone, so byte
    // order does not matter. For 13 bytes, one word covers 0 to 7 and the tail loop covers 8 to
    // 12.
    for (; k + 8 <= count; k += 8) {
        std::uint64_t data;
        std::uint64_t key;
        std::memcpy(&data, input + k, 8);
        std::memcpy(&key, kLinkKeystream.data() + k, 8);
        data ^= key;
        std::memcpy(output + k, &data, 8);
    }
    for (; k < count; ++k) {
        output[k] = static_cast<std::uint8_t>(input[k] ^ kLinkKeystream[k]);
    }
    return count;
}

}  // namespace travo
