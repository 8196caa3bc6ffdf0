// The binary codec of every record: little-endian integers, fixed arrays as
// they are, and u32-length-prefixed byte strings and collections. No tags,
// no varints, no self-description.
//
// Readers consume a borrowed byte slice from the front. Every count and
// length is checked against a caller-given maximum before anything is
// allocated or read; a failed read may have consumed part of the input, so
// callers abandon the reader after any failure. Writers append and never fail.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"

namespace solvenby {

// The error of every reader. Its kinds are ordered as listed; message() is
// the fixed display text.
struct DecodeError {
  enum class Kind : std::uint8_t { UnexpectedEnd = 0, TooLong = 1, TrailingBytes = 2, Invalid = 3 };
  Kind kind = Kind::UnexpectedEnd;
  std::uint64_t len = 0;       // TooLong: the declared count or length
  std::uint64_t max = 0;       // TooLong: the caller's maximum
  const char* what = nullptr;  // Invalid: a static text naming the fault

  static DecodeError unexpected_end() { return {Kind::UnexpectedEnd, 0, 0, nullptr}; }
  static DecodeError too_long(std::uint64_t len, std::uint64_t max) {
    return {Kind::TooLong, len, max, nullptr};
  }
  static DecodeError trailing_bytes() { return {Kind::TrailingBytes, 0, 0, nullptr}; }
  static DecodeError invalid(const char* what) { return {Kind::Invalid, 0, 0, what}; }

  // "unexpected end of input", "length {len} exceeds maximum {max}",
  // "trailing bytes after value", "invalid value: {what}".
  std::string message() const;
  bool operator==(const DecodeError& o) const;
};

template <class T>
using Decoded = Result<T, DecodeError>;

namespace codec {

// A borrowed slice consumed from the front.
class Reader {
 public:
  explicit Reader(ByteView data) : data_(data) {}
  std::size_t remaining() const { return data_.size() - pos_; }
  std::size_t position() const { return pos_; }
  bool at_end() const { return pos_ == data_.size(); }
  // The unread bytes, without consuming them.
  ByteView rest() const { return data_.subspan(pos_); }

  // Consumes n bytes and returns them borrowed; nothing when fewer remain.
  bool take(std::size_t n, ByteView& out) {
    if (n > remaining()) return false;
    out = data_.subspan(pos_, n);
    pos_ += n;
    return true;
  }

 private:
  ByteView data_;
  std::size_t pos_ = 0;
};

// An append-only growable byte vector.
class Writer {
 public:
  Writer() = default;
  explicit Writer(std::size_t reserve) { buf_.reserve(reserve); }
  const Bytes& bytes() const { return buf_; }
  ByteView view() const { return buf_; }
  Bytes take() { return std::move(buf_); }
  std::size_t size() const { return buf_.size(); }
  void reserve(std::size_t n) { buf_.reserve(n); }
  void put(ByteView data) { buf_.insert(buf_.end(), data.begin(), data.end()); }
  void put_byte(std::uint8_t b) { buf_.push_back(b); }

 private:
  Bytes buf_;
};

// The bytes of a value with a member `encode(Writer&) const`: the one body of
// every `Bytes encode() const` convenience. `reserve` is the expected size
// (0 when not known).
template <class T>
Bytes encode_to_bytes(const T& value, std::size_t reserve = 0) {
  Writer w(reserve);
  value.encode(w);
  return w.take();
}

Decoded<std::uint8_t> read_u8(Reader& r);
Decoded<std::uint16_t> read_u16(Reader& r);  // little-endian
Decoded<std::uint32_t> read_u32(Reader& r);
Decoded<std::uint64_t> read_u64(Reader& r);
// The next n bytes, borrowed from the input.
Decoded<ByteView> read_bytes(Reader& r, std::size_t n);
// A flag byte: 0 or 1; any other value is Invalid(what).
Decoded<bool> read_flag(Reader& r, const char* what);
// A u32 count; TooLong{count, max} when count > max.
Decoded<std::uint32_t> read_count(Reader& r, std::uint32_t max);
// A u32 length then that many bytes, copied. The maximum is tested before the
// remaining input.
Decoded<Bytes> read_vec(Reader& r, std::uint32_t max);

template <std::size_t N>
Decoded<std::array<std::uint8_t, N>> read_array(Reader& r) {
  ByteView v;
  if (!r.take(N, v)) return fail(DecodeError::unexpected_end());
  std::array<std::uint8_t, N> out;
  std::copy(v.begin(), v.end(), out.begin());
  return out;
}

// A counted list. `elem_size` is the encoded size of a fixed-size element or
// a fixed estimate for variable ones; room is reserved for at most
// remaining / elem_size elements, so a count the input cannot hold never
// causes a large allocation. `decode` is Decoded<T>(Reader&). The first failing
// element's error is returned unchanged.
template <class T, class F>
Decoded<std::vector<T>> read_list(Reader& r, std::uint32_t max, std::size_t elem_size, F&& decode) {
  auto count = read_count(r, max);
  if (!count) return fail(count.error());
  std::vector<T> out;
  std::size_t fit = elem_size ? r.remaining() / elem_size : r.remaining();
  out.reserve(std::min<std::size_t>(*count, fit));
  for (std::uint32_t i = 0; i < *count; ++i) {
    Decoded<T> e = decode(r);
    if (!e) return fail(std::move(e).error());
    out.push_back(std::move(*e));
  }
  return out;
}

// TrailingBytes unless every byte was consumed.
Decoded<void> expect_end(const Reader& r);

// Decodes a value that must fill `data` exactly: `decode` then expect_end.
template <class F>
auto decode_whole(ByteView data, F&& decode) -> decltype(decode(std::declval<Reader&>())) {
  Reader r(data);
  auto v = decode(r);
  if (!v) return v;
  if (!r.at_end()) return fail(DecodeError::trailing_bytes());
  return v;
}

// Little-endian stores into a caller's buffer (at least 4 or 8 bytes at p),
// for fixed-size records encoded without a Writer on a hot path.
inline void store_u32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void store_u64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void write_u8(Writer& w, std::uint8_t v);
void write_u16(Writer& w, std::uint16_t v);
void write_u32(Writer& w, std::uint32_t v);
void write_u64(Writer& w, std::uint64_t v);
void write_flag(Writer& w, bool v);
// A collection's element count as a u32. Counts above u32 never occur in any
// format (all limits are far below); one would end the process rather than
// write a prefix that disagrees with what follows.
void write_len(Writer& w, std::size_t n);
// The length as a u32, then the bytes.
void write_bytes(Writer& w, ByteView data);
// Fixed arrays: the bytes as they are, no prefix.
void write_raw(Writer& w, ByteView data);

}  // namespace codec
}  // namespace solvenby
