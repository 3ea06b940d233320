#include "link/LinkCipher.h"

#include <utility>

namespace travo {

bool LinkCipherSetup(LinkCipherState& state, const std::uint8_t* key, std::size_t keyLength,
                     std::uint8_t startOffset) {
    if (key == nullptr || keyLength == 0 || keyLength > 250) {
        return false;
    }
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
    return true;
}

std::size_t LinkCipherApply(LinkCipherState& state, const std::uint8_t* input, std::size_t count,
                            std::uint8_t* output) {
    if (count == 0 || input == nullptr || output == nullptr) {
        return 0;
    }
    auto& s = state.s;
    unsigned i = state.startOffset;
    unsigned j = state.startOffset;
    for (std::size_t k = 0; k < count; ++k) {
        i = (i + 1) & 0xFFu;
        j = (j + s[i]) & 0xFFu;
        std::swap(s[i], s[j]);
        output[k] = static_cast<std::uint8_t>(input[k] ^ s[(s[i] + s[j]) & 0xFFu]);
    }
    return count;
}

const LinkCipherState& LinkKeySchedule() {
    static const LinkCipherState scheduled = [] {
        LinkCipherState state;
        LinkCipherSetup(state, kLinkKey.data(), kLinkKey.size(), kLinkStartOffset);
        return state;
    }();
    return scheduled;
}

}  // namespace travo
