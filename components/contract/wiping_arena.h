// WipingArena: the memory of one request's decoded texts.
//
// Every string a request's JSON decodes to (arguments, record fields,
// secrets among them) is copied into the arena and handed out as a view that
// lives as long as the arena. Clearing or destroying the arena overwrites
// every byte of every block with zeros before the memory is freed, so a
// password read as an argument leaves nothing behind once its request is
// done, whichever way the command ended. Moving an arena moves its blocks
// (the views stay valid); the arena moved from is empty.
// Not thread-safe; one owner at a time, like the request it belongs to.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace solvenby::contract {

class WipingArena {
 public:
  WipingArena() = default;
  ~WipingArena() { clear(); }
  WipingArena(WipingArena&& other) noexcept;
  WipingArena& operator=(WipingArena&& other) noexcept;
  WipingArena(const WipingArena&) = delete;
  WipingArena& operator=(const WipingArena&) = delete;

  // Room for `size` bytes, valid until clear(); the caller fills it.
  char* allocate(std::size_t size);
  // A copy of `text` in the arena.
  std::string_view copy(std::string_view text);
  // Wipes every block with zeros and frees them; views given out end here.
  void clear();
  // Bytes held in blocks (for the tests and the limits).
  std::size_t capacity() const { return capacity_; }

 private:
  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    std::size_t used = 0;
  };
  std::vector<Block> blocks_;
  std::size_t capacity_ = 0;
};

}  // namespace solvenby::contract
