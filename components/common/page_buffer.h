// PageBuffer: a growable byte buffer in memory mapped for it alone.
//
// The allocator keeps freed memory in the heap of the thread that freed it
// (one heap per thread, up to eight per core, each keeping kHeapSlack of
// free pages at its top: common/heap_slack.h), so megabytes that one
// connection thread held for a while stay resident after it has gone. A
// PageBuffer takes its pages straight from the system and gives them back
// the moment it is dropped or shrunk, whichever thread does it; growing
// moves the mapping (mremap) rather than copying into a doubled buffer, so
// it holds its size rounded up to whole pages and no more. New pages are
// faulted in at once (they are about to be written), one call per grow.
//
// Meant for large, short-lived buffers (a peer's frame of megabytes); every
// grow is a system call, so small or many-times-grown buffers belong in a
// Bytes. Not thread-safe; movable, not copyable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace solvenby {

class PageBuffer {
 public:
  PageBuffer() = default;
  ~PageBuffer() { release(); }
  PageBuffer(PageBuffer&& o) noexcept;
  PageBuffer& operator=(PageBuffer&& o) noexcept;
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;

  // Sets the size to `n` bytes: the first min(old size, n) keep their
  // values, new bytes read as zero. False (and nothing changed) when the
  // system has no memory for it. resize(0) gives every page back.
  [[nodiscard]] bool resize(std::size_t n);
  std::size_t size() const { return size_; }
  // The bytes held in memory for it: the size rounded up to whole pages.
  std::size_t mapped() const { return mapped_; }

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::span<std::uint8_t> span() { return {data_, size_}; }
  std::span<const std::uint8_t> span() const { return {data_, size_}; }

 private:
  void release();

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;
};

}  // namespace solvenby
