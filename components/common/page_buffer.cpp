#include "common/page_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace solvenby {
namespace {

#ifdef MADV_POPULATE_WRITE
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23;  // Linux 5.14's value; older kernels refuse it
#endif

std::size_t page_size() {
  static const std::size_t size = [] {
    const long p = ::sysconf(_SC_PAGESIZE);
    return p > 0 ? static_cast<std::size_t>(p) : std::size_t{4096};
  }();
  return size;
}

}  // namespace

PageBuffer::PageBuffer(PageBuffer&& o) noexcept
    : data_(std::exchange(o.data_, nullptr)),
      size_(std::exchange(o.size_, 0)),
      mapped_(std::exchange(o.mapped_, 0)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& o) noexcept {
  if (this != &o) {
    release();
    data_ = std::exchange(o.data_, nullptr);
    size_ = std::exchange(o.size_, 0);
    mapped_ = std::exchange(o.mapped_, 0);
  }
  return *this;
}

void PageBuffer::release() {
  if (data_ != nullptr) ::munmap(data_, mapped_);
  data_ = nullptr;
  size_ = 0;
  mapped_ = 0;
}

bool PageBuffer::resize(std::size_t n) {
  if (n == 0) {
    release();
    return true;
  }
  const std::size_t page = page_size();
  if (n > SIZE_MAX - (page - 1)) return false;
  const std::size_t want = (n + page - 1) / page * page;
  if (want != mapped_) {
    void* p = data_ == nullptr
                  ? ::mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                  : ::mremap(data_, mapped_, want, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) return false;
    data_ = static_cast<std::uint8_t*>(p);
    // The new pages are about to be written whole: fault them in with one
    // call rather than one trap per page. A kernel without it (or short of
    // memory now) leaves them to fault in as they are written.
    if (want > mapped_) (void)::madvise(data_ + mapped_, want - mapped_, kPopulateWrite);
    mapped_ = want;
  }
  // Bytes past the old size within a kept page may hold what was there
  // before a shrink; fresh pages are zero already.
  if (n > size_) {
    const std::size_t kept_end = std::min(n, (size_ + page - 1) / page * page);
    if (kept_end > size_) std::memset(data_ + size_, 0, kept_end - size_);
  }
  size_ = n;
  return true;
}

}  // namespace solvenby
