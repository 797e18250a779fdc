/*
 * Maps the buffer as private anonymous memory, which starts zero-filled, and frees its front a
 * page at a time with madvise.
 */
#include "platform/page_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <utility>

namespace qmk::platform {

namespace {
size_t PageSize() {
  static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return page;
}
}  // namespace

bool TPageBuffer::assign(size_t size) {
  clear();
  if (size == 0) return true;
  const size_t page = PageSize();
  // Rounded up to whole pages: 5000 bytes with 4096-byte pages map 8192.
  const size_t length = (size + page - 1) / page * page;
  void* at = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) return false;
  data_ = static_cast<uint8_t*>(at);
  size_ = size;
  mapped_ = length;
  return true;
}

void TPageBuffer::clear() {
  if (data_ != nullptr) munmap(data_, mapped_);
  data_ = nullptr;
  size_ = mapped_ = released_ = 0;
}

void TPageBuffer::ReleaseFront(size_t bytes) {
  if (data_ == nullptr) return;
  if (bytes > size_) bytes = size_;
  // Rounded down so that a partly copied page stays: 5000 bytes release 4096. Only pages past
  // `released_` are advised, so a repeated call never redoes work or moves back.
  const size_t upTo = bytes / PageSize() * PageSize();
  if (upTo <= released_) return;
  madvise(data_ + released_, upTo - released_, MADV_DONTNEED);
  released_ = upTo;
}

void TPageBuffer::swap(TPageBuffer& other) noexcept {
  std::swap(data_, other.data_);
  std::swap(size_, other.size_);
  std::swap(mapped_, other.mapped_);
  std::swap(released_, other.released_);
}

}  // namespace qmk::platform
