/*
 * Cuts byte ranges from the last block of a growing list and zeroes whole blocks in clear(), which
 * the destructor and move assignment also go through.
 */
#include "contract/wiping_arena.h"

#include <string.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace solvenby::contract {
namespace {
constexpr std::size_t kBlockSize = 4096;
}  // namespace

WipingArena::WipingArena(WipingArena&& other) noexcept
    : blocks_(std::move(other.blocks_)), capacity_(std::exchange(other.capacity_, 0)) {
  other.blocks_.clear();
}

WipingArena& WipingArena::operator=(WipingArena&& other) noexcept {
  if (this != &other) {
    // Must come before the move: replacing `blocks_` directly would free the old blocks without
    // wiping them.
    clear();
    blocks_ = std::move(other.blocks_);
    other.blocks_.clear();
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

char* WipingArena::allocate(std::size_t size) {
  // An empty request still takes one byte, so each call gets an address of its own.
  if (size == 0) size = 1;
  if (blocks_.empty() || blocks_.back().size - blocks_.back().used < size) {
    // A request above 4096 bytes gets a block of exactly its size.
    const std::size_t block = std::max(kBlockSize, size);
    blocks_.push_back(Block{std::make_unique<char[]>(block), block, 0});
    capacity_ += block;
  }
  Block& b = blocks_.back();
  char* at = b.bytes.get() + b.used;
  b.used += size;
  return at;
}

std::string_view WipingArena::copy(std::string_view text) {
  char* at = allocate(text.size());
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  return {at, text.size()};
}

void WipingArena::clear() {
  // explicit_bzero: a wipe the compiler may not drop as a dead store.
  for (Block& b : blocks_) explicit_bzero(b.bytes.get(), b.size);
  blocks_.clear();
  capacity_ = 0;
}

}  // namespace solvenby::contract
