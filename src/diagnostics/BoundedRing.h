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
        items_[(start_ + size_) % items_.size()] = item;
        if (size_ < items_.size()) {
            ++size_;
        } else {
            start_ = (start_ + 1) % items_.size();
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
    const T& operator[](std::size_t index) const {
        return items_[(start_ + index) % items_.size()];
    }
    T& operator[](std::size_t index) { return items_[(start_ + index) % items_.size()]; }
    const T& back() const { return (*this)[size_ - 1]; }
    const T& front() const { return (*this)[0]; }

private:
    std::vector<T> items_;
    std::size_t start_ = 0;
    std::size_t size_ = 0;
};

}  // namespace travo
