#pragma once

#include <cstddef>
#include <vector>

// A ring of at most `capacity` items, oldest first; a push onto a full ring drops the oldest.
// The storage is taken once, when the ring is made, so a long session allocates nothing more.
namespace travo {

template <typename T>
class BoundedRing {
public:
    explicit BoundedRing(std::size_t capacity) : items_(capacity > 0 ? capacity : 1) {}

    void Push(const T& item) {
        items_[Slot(size_)] = item;
        if (size_ < items_.size()) {
            ++size_;
        } else {
            start_ = Slot(1);
        }
    }
    void Clear() {
        start_ = 0;
        size_ = 0;
    }

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return items_.size(); }
    bool empty() const { return size_ == 0; }

    // 0 is the oldest item, size() - 1 the newest.
    const T& operator[](std::size_t index) const { return items_[Slot(index)]; }
    T& operator[](std::size_t index) { return items_[Slot(index)]; }
    const T& back() const { return (*this)[size_ - 1]; }
    const T& front() const { return (*this)[0]; }

private:
    // Where item `index` lies; a compare instead of a division, for the loops over a day.
    std::size_t Slot(std::size_t index) const {
        const std::size_t slot = start_ + index;
        return slot < items_.size() ? slot : slot - items_.size();
    }

    std::vector<T> items_;
    std::size_t start_ = 0;
    std::size_t size_ = 0;
};

}  // namespace travo
