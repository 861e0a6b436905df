// A byte buffer for whole files and large results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "huge_pages.h"

namespace gongjv::jami_detail {

// Bytes that start undefined: nothing is zeroed, the writer is the first to touch them. A large
// buffer is a huge-page mapping where the platform has one (its first touch faults 2 MiB at a
// time and a file read into it is copied page-aligned); others come from new[].
class ByteBuffer {
 public:
  ByteBuffer() = default;
  explicit ByteBuffer(std::size_t capacity) { allocate(capacity); }
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer() { release(); }

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }

  // Sets how many bytes count (at most the capacity).
  void set_size(std::size_t n) { size_ = n; }

  // Grows the capacity to at least n, keeping the bytes that count.
  void grow(std::size_t n) {
    if (n <= capacity_) return;
    ByteBuffer bigger(n);
    if (size_ > 0) std::memcpy(bigger.data_, data_, size_);
    bigger.size_ = size_;
    swap(bigger);
  }

  // Frees the storage.
  void clear() {
    ByteBuffer none;
    swap(none);
  }

  // Exchanges the storage of two buffers.
  void swap(ByteBuffer& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    std::swap(capacity_, o.capacity_);
    std::swap(mapped_, o.mapped_);
  }

 private:
  void allocate(std::size_t n) {
    if (n == 0) return;
    if (n >= kHugeFrom) data_ = static_cast<std::uint8_t*>(map_huge(n, &mapped_));
    if (data_ == nullptr) data_ = new std::uint8_t[n];
    capacity_ = n;
  }

  void release() noexcept {
    if (mapped_ != 0)
      unmap_huge(data_, mapped_);
    else
      delete[] data_;
    data_ = nullptr;
    mapped_ = 0;
  }

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t mapped_ = 0;  // length of the mapping, 0 when data_ is from new[]
};

}  // namespace gongjv::jami_detail
