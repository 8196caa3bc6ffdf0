// Secret: an owned byte buffer for keys, seeds and passwords.
//
// The contents are wiped (sodium_memzero) when the buffer is destroyed,
// resized, moved from or assigned over. There is no implicit conversion to
// text or to Bytes; copies must be asked for explicitly with clone().
// Not thread-safe; like any value, one owner at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"

namespace solvenby {

class Secret {
 public:
  Secret() = default;
  explicit Secret(std::size_t size);  // zero-filled
  explicit Secret(ByteView data);
  static Secret from_text(std::string_view text);
  ~Secret();

  Secret(Secret&& other) noexcept;
  Secret& operator=(Secret&& other) noexcept;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;

  Secret clone() const { return Secret(view()); }

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  ByteView view() const { return {data_, size_}; }
  std::span<std::uint8_t> span() { return {data_, size_}; }
  // The bytes as text, for APIs that take a password as characters.
  std::string_view text() const { return {reinterpret_cast<const char*>(data_), size_}; }

  // Wipes and releases the contents; the buffer becomes empty.
  void clear();
  // Constant-time comparison of contents (sizes compared first).
  bool equals(ByteView other) const;

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// Zeroes every byte of the text's buffer (its spare capacity and a short
// text's in-place room included) and empties it.
void wipe_text(std::string& text);
void wipe_texts(std::vector<std::string>& texts);
// The same for a byte buffer: its whole capacity is zeroed, then emptied.
void wipe_bytes(Bytes& bytes);
// Zeroes a fixed buffer in place (a key or seed copied into a record).
void wipe_span(std::span<std::uint8_t> bytes);

}  // namespace solvenby
