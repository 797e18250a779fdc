// A large zero-filled byte buffer taken straight from the system, whose front
// can be given back while the rest is still in use. An image header of a
// large tree runs to tens of megabytes; it is streamed front to back into the
// write cache, so the part already copied need not stay resident beside it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qmk::platform {

class TPageBuffer {
 public:
  TPageBuffer() = default;
  ~TPageBuffer() { clear(); }
  TPageBuffer(const TPageBuffer&) = delete;
  TPageBuffer& operator=(const TPageBuffer&) = delete;
  TPageBuffer(TPageBuffer&& other) noexcept { swap(other); }
  TPageBuffer& operator=(TPageBuffer&& other) noexcept {
    if (this != &other) {
      clear();
      swap(other);
    }
    return *this;
  }

  // `size` zero bytes (pages are only made resident when touched). False,
  // leaving the buffer empty, when the system has no memory for it.
  bool assign(size_t size);
  void clear();
  // Gives back the whole pages of the first `bytes` bytes: they read as zero
  // afterwards.
  void ReleaseFront(size_t bytes);

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const uint8_t* begin() const { return data_; }
  const uint8_t* end() const { return data_ + size_; }
  void swap(TPageBuffer& other) noexcept;

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t mapped_ = 0;
  size_t released_ = 0;  // bytes at the front already given back
};

}  // namespace qmk::platform
