/*
 * Owns a heap buffer that is zeroed before it is freed, and wipes strings and byte vectors held
 * elsewhere. Destruction and move assignment both go through clear(), while a move hands over the
 * pointer and leaves the source null with size 0, so one buffer never has two owners.
 */
#include "common/secret.h"

#include <sodium.h>

#include <cstring>
#include <new>
#include <utility>

namespace solvenby {

Secret::Secret(std::size_t size) : data_(size ? new std::uint8_t[size]() : nullptr), size_(size) {}

Secret::Secret(ByteView data) : Secret(data.size()) {
  if (!data.empty()) std::memcpy(data_, data.data(), data.size());
}

Secret Secret::from_text(std::string_view text) {
  return Secret(as_bytes(text));
}

Secret::~Secret() {
  clear();
}

Secret::Secret(Secret&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

Secret& Secret::operator=(Secret&& other) noexcept {
  // Self-assignment would otherwise wipe the very bytes about to be taken.
  if (this != &other) {
    clear();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void Secret::clear() {
  if (data_) {
    sodium_memzero(data_, size_);
    delete[] data_;
  }
  data_ = nullptr;
  size_ = 0;
}

bool Secret::equals(ByteView other) const {
  if (other.size() != size_) return false;
  // An empty secret holds a null pointer, so equality is settled before any bytes are compared.
  if (size_ == 0) return true;
  return sodium_memcmp(data_, other.data(), size_) == 0;
}

void wipe_text(std::string& text) {
  sodium_memzero(text.data(), text.capacity());
  text.clear();
}

void wipe_texts(std::vector<std::string>& texts) {
  for (std::string& t : texts) wipe_text(t);
}

void wipe_bytes(Bytes& bytes) {
  sodium_memzero(bytes.data(), bytes.capacity());
  bytes.clear();
}

void wipe_span(std::span<std::uint8_t> bytes) {
  sodium_memzero(bytes.data(), bytes.size());
}

}  // namespace solvenby
