#pragma once

#include <cstdint>
#include <numeric>
#include <vector>

#include "link/FrameCodec.h"

namespace travo::test {

using Bytes = std::vector<std::uint8_t>;

// A frame as the tracker sends it, built with the real codec.
inline Bytes TrackerFrame(std::uint8_t code, const Bytes& payload) {
    OutgoingFrame frame;
    BuildFrame(payload.data(), static_cast<std::uint16_t>(payload.size()), code, frame);
    return Bytes(frame.bytes.begin(), frame.bytes.begin() + frame.length);
}

inline Bytes Counting(std::size_t n, std::uint8_t first = 1) {
    Bytes bytes(n);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

}  // namespace travo::test
