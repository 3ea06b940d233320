/*
 * Computes SHA-256 incrementally. Update buffers bytes into a 64-byte block, runs Compress on each
 * full block and counts every byte. Finish pads the tail, compresses the last one or two blocks,
 * writes the eight state words out big-endian and resets the object for the next message. Of wraps
 * these three steps for a single buffer.
 */
#include "emulator/Sha256.h"

namespace travo::emu {
namespace {

constexpr std::array<std::uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::array<std::uint32_t, 8> kInitialState = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

// Callers pass n from 2 to 25, so the left shift by 32 - n stays below the word width.
constexpr std::uint32_t Rotr(std::uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

}  // namespace

void Sha256::Reset() {
    state_ = kInitialState;
    blockLength_ = 0;
    totalBytes_ = 0;
}

void Sha256::Update(const std::uint8_t* data, std::size_t count) {
    // The total feeds the length field that Finish appends; a count of 0 changes nothing.
    totalBytes_ += count;
    for (std::size_t k = 0; k < count; ++k) {
        block_[blockLength_++] = data[k];
        if (blockLength_ == block_.size()) {
            Compress(block_.data());
            blockLength_ = 0;
        }
    }
}

Sha256::Digest Sha256::Finish() {
    // Taken before padding, so the padding bytes are not counted.
    const std::uint64_t bits = totalBytes_ * 8;
    // Padding: a one bit, zeros up to 56 bytes in the last block, then the length in bits.
    block_[blockLength_++] = 0x80;
    // Here there is no room for the 8-byte length after the 0x80 byte. With 56 bytes pending, 0x80
    // makes 57, so this block is zero-filled and compressed and the length goes into a fresh
    // block. With 55 pending, 0x80 makes exactly 56 and one block is enough.
    if (blockLength_ > 56) {
        while (blockLength_ < block_.size()) {
            block_[blockLength_++] = 0;
        }
        Compress(block_.data());
        blockLength_ = 0;
    }
    while (blockLength_ < 56) {
        block_[blockLength_++] = 0;
    }
    // The bit count goes in highest byte first and fills bytes 56 to 63.
    for (int k = 7; k >= 0; --k) {
        block_[blockLength_++] = static_cast<std::uint8_t>(bits >> (8 * k));
    }
    Compress(block_.data());
    Digest digest{};
    for (std::size_t k = 0; k < state_.size(); ++k) {
        for (std::size_t b = 0; b < 4; ++b) {
            // Each state word is written highest byte first, so digest bytes 0 to 3 come from
            // state_[0].
            digest[4 * k + b] = static_cast<std::uint8_t>(state_[k] >> (24 - 8 * b));
        }
    }
    // Resetting here lets the same object hash another message without a separate Reset call.
    Reset();
    return digest;
}

Sha256::Digest Sha256::Of(const std::uint8_t* data, std::size_t count) {
    Sha256 hash;
    hash.Update(data, count);
    return hash.Finish();
}

void Sha256::Compress(const std::uint8_t* block) {
    std::array<std::uint32_t, 64> w{};
    for (std::size_t t = 0; t < 16; ++t) {
        w[t] = (static_cast<std::uint32_t>(block[4 * t]) << 24) |
               (static_cast<std::uint32_t>(block[4 * t + 1]) << 16) |
               (static_cast<std::uint32_t>(block[4 * t + 2]) << 8) |
               static_cast<std::uint32_t>(block[4 * t + 3]);
    }
    // Expands the 16 block words to 64; every sum wraps modulo 2^32, as unsigned arithmetic does.
    for (std::size_t t = 16; t < 64; ++t) {
        const std::uint32_t s0 = Rotr(w[t - 15], 7) ^ Rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const std::uint32_t s1 = Rotr(w[t - 2], 17) ^ Rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    std::uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
    for (std::size_t t = 0; t < 64; ++t) {
        const std::uint32_t sum1 = Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25);
        const std::uint32_t choose = (e & f) ^ (~e & g);
        const std::uint32_t t1 = h + sum1 + choose + kRoundConstants[t] + w[t];
        const std::uint32_t sum0 = Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22);
        const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const std::uint32_t t2 = sum0 + majority;
        // The working words shift one place each round, with e and a taking the newly computed
        // values.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adding the working words back into the state chains this block onto the ones before it.
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
    state_[5] += f;
    state_[6] += g;
    state_[7] += h;
}

std::string LowerHex(const std::uint8_t* data, std::size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * count);
    for (std::size_t k = 0; k < count; ++k) {
        text += kDigits[data[k] >> 4];
        text += kDigits[data[k] & 0x0F];
    }
    return text;
}

}  // namespace travo::emu
