#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A set of 64-bit keys for one repaint: open addressing with linear probing, emptied in
// constant time by moving to the next generation, so a repaint neither allocates (once the
// table has grown to the track's size) nor clears megabytes.
namespace travo {

class SegmentSet {
public:
    SegmentSet() : slots_(kInitialSlots) {}

    void Clear() {
        used_ = 0;
        if (++generation_ == 0) {  // after 4 billion repaints: start the stamps afresh
            for (Slot& slot : slots_) {
                slot.generation = 0;
            }
            generation_ = 1;
        }
    }

    // True when the key was not in the set.
    bool Insert(std::uint64_t key) {
        if (2 * (used_ + 1) > slots_.size()) {
            Grow();
        }
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = Hash(key) & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.generation != generation_) {
                slot = {key, generation_};
                ++used_;
                return true;
            }
            if (slot.key == key) {
                return false;
            }
        }
    }

    std::size_t size() const { return used_; }

private:
    struct Slot {
        std::uint64_t key = 0;
        std::uint32_t generation = 0;
    };
    static constexpr std::size_t kInitialSlots = 4096;  // a power of two

    static std::size_t Hash(std::uint64_t key) {
        key ^= key >> 33;
        key *= 0xFF51AFD7ED558CCDull;
        key ^= key >> 33;
        return static_cast<std::size_t>(key);
    }

    void Grow() {
        std::vector<Slot> old;
        old.swap(slots_);
        slots_.assign(old.size() * 2, Slot{});
        const std::uint32_t current = generation_;
        used_ = 0;
        for (const Slot& slot : old) {
            if (slot.generation == current) {
                Insert(slot.key);
            }
        }
    }

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
    std::uint32_t generation_ = 1;
};

}  // namespace travo
