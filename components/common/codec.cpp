#include "common/codec.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace solvenby {

std::string DecodeError::message() const {
  switch (kind) {
    case Kind::UnexpectedEnd:
      return "unexpected end of input";
    case Kind::TooLong:
      return "length " + std::to_string(len) + " exceeds maximum " + std::to_string(max);
    case Kind::TrailingBytes:
      return "trailing bytes after value";
    case Kind::Invalid:
      return std::string("invalid value: ") + (what ? what : "");
  }
  return "invalid value: ";
}

bool DecodeError::operator==(const DecodeError& o) const {
  if (kind != o.kind) return false;
  if (kind == Kind::TooLong) return len == o.len && max == o.max;
  if (kind == Kind::Invalid) return std::strcmp(what ? what : "", o.what ? o.what : "") == 0;
  return true;
}

namespace codec {
namespace {
template <class T>
Decoded<T> read_le(Reader& r) {
  ByteView v;
  if (!r.take(sizeof(T), v)) return fail(DecodeError::unexpected_end());
  T out = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i)
    out |= static_cast<T>(static_cast<T>(v[i]) << (8 * i));
  return out;
}

template <class T>
void write_le(Writer& w, T v) {
  std::uint8_t b[sizeof(T)];
  for (std::size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  w.put(ByteView(b, sizeof(T)));
}
}  // namespace

Decoded<std::uint8_t> read_u8(Reader& r) {
  return read_le<std::uint8_t>(r);
}
Decoded<std::uint16_t> read_u16(Reader& r) {
  return read_le<std::uint16_t>(r);
}
Decoded<std::uint32_t> read_u32(Reader& r) {
  return read_le<std::uint32_t>(r);
}
Decoded<std::uint64_t> read_u64(Reader& r) {
  return read_le<std::uint64_t>(r);
}

Decoded<ByteView> read_bytes(Reader& r, std::size_t n) {
  ByteView v;
  if (!r.take(n, v)) return fail(DecodeError::unexpected_end());
  return v;
}

Decoded<bool> read_flag(Reader& r, const char* what) {
  auto b = read_u8(r);
  if (!b) return fail(b.error());
  if (*b > 1) return fail(DecodeError::invalid(what));
  return *b == 1;
}

Decoded<std::uint32_t> read_count(Reader& r, std::uint32_t max) {
  auto n = read_u32(r);
  if (!n) return n;
  if (*n > max) return fail(DecodeError::too_long(*n, max));
  return n;
}

Decoded<Bytes> read_vec(Reader& r, std::uint32_t max) {
  auto n = read_count(r, max);
  if (!n) return fail(n.error());
  ByteView v;
  if (!r.take(*n, v)) return fail(DecodeError::unexpected_end());
  return Bytes(v.begin(), v.end());
}

Decoded<void> expect_end(const Reader& r) {
  if (!r.at_end()) return fail(DecodeError::trailing_bytes());
  return {};
}

void write_u8(Writer& w, std::uint8_t v) {
  w.put_byte(v);
}
void write_u16(Writer& w, std::uint16_t v) {
  write_le(w, v);
}
void write_u32(Writer& w, std::uint32_t v) {
  write_le(w, v);
}
void write_u64(Writer& w, std::uint64_t v) {
  write_le(w, v);
}
void write_flag(Writer& w, bool v) {
  w.put_byte(v ? 1 : 0);
}

void write_len(Writer& w, std::size_t n) {
  if (n > std::numeric_limits<std::uint32_t>::max()) std::abort();
  write_u32(w, static_cast<std::uint32_t>(n));
}

void write_bytes(Writer& w, ByteView data) {
  write_len(w, data.size());
  w.put(data);
}

void write_raw(Writer& w, ByteView data) {
  w.put(data);
}

}  // namespace codec
}  // namespace solvenby
