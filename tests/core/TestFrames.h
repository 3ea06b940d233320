/*
 * Byte-vector helpers shared by the frame tests.
 */
#pragma once

#include <cstdint>
#include <numeric>
#include <vector>

#include "support/Frames.h"
#include "support/Hex.h"

namespace travo::test {

// Bytes first, first + 1 and on, wrapping after 255, so Counting(160, 40) runs 40 to 199.
inline Bytes Counting(std::size_t n, std::uint8_t first = 1) {
    Bytes bytes(n);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// Joins the parts in the order given.
inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

}  // namespace travo::test
