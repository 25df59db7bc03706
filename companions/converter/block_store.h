// A growing array kept in large blocks that never move, for what the converters' checks
// keep of a whole layer (millions of flashes): nothing is copied as it grows, as a vector
// would copy it, and each block is one large allocation, where a deque's many small ones
// grow the heap of a worker thread's arena a page at a time.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace kavrinth {

template <typename T>
class BlockStore {
 public:
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  T& operator[](size_t i) { return blocks_[i >> kShift][i & kMask]; }
  const T& operator[](size_t i) const { return blocks_[i >> kShift][i & kMask]; }
  T& back() { return (*this)[size_ - 1]; }

  void push_back(const T& value) {
    if (size_ == blocks_.size() << kShift) {
      blocks_.push_back(std::make_unique_for_overwrite<T[]>(kBlock));
    }
    (*this)[size_++] = value;
  }

  void append(std::span<const T> values) {
    while (!values.empty()) {
      if (size_ == blocks_.size() << kShift) {
        blocks_.push_back(std::make_unique_for_overwrite<T[]>(kBlock));
      }
      const size_t room = kBlock - (size_ & kMask);
      const size_t n = std::min(room, values.size());
      std::copy_n(values.begin(), n, &(*this)[size_]);
      size_ += n;
      values = values.subspan(n);
    }
  }

  // Room for `n` values side by side (at most a block's), at the index returned: the
  // end of the current block is left unused when they do not fit in it.
  size_t Extend(size_t n) {
    if ((size_ & kMask) + n > kBlock) size_ = (size_ | kMask) + 1;
    while (size_ + n > blocks_.size() << kShift) {
      blocks_.push_back(std::make_unique_for_overwrite<T[]>(kBlock));
    }
    const size_t at = size_;
    size_ += n;
    return at;
  }

  // Drops the values from `size` on; the blocks stay for the values that come next.
  void shrink(size_t size) {
    if (size < size_) size_ = size;
  }

 private:
  // Blocks of at least 256 KiB, a power of two of values long.
  static constexpr size_t kShift =
      std::bit_width(((size_t{256} << 10) + sizeof(T) - 1) / sizeof(T) - 1);
  static constexpr size_t kBlock = size_t{1} << kShift;
  static constexpr size_t kMask = kBlock - 1;

  std::vector<std::unique_ptr<T[]>> blocks_;
  size_t size_ = 0;
};

}  // namespace kavrinth
