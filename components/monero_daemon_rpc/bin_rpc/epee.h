// Monero's epee portable-storage format: the reader of the daemon's binary
// answers, the decoders of three of them, the status check every binary
// answer passes, and the pieces binary request bodies are written from.
//
// The reader walks the bytes in place and allocates nothing. It keeps a
// count of open items and refuses to open a 103rd (kMaxOpen): the root's
// and each object's list of fields, and each field's value (a single value
// or an array) being read or skipped, take one place each while open, so a
// field at the root holding n nested objects takes 1 + 2(n + 1) places. A field is handed to its visitor with
// its key, its type and its element count (an array's length, or 1 for a
// single value); the visitor reads the elements it wants, and whatever it
// leaves is skipped, walked through to its end and checked well-formed. A
// visitor may also stop the walk: nothing after that point is read.
//
// Every failure is a ReadError; the decoders turn it into an InvalidNode
// DaemonTransportError. Not thread-aware: one reader per answer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"
#include "monero_daemon_rpc/daemon_error.h"

namespace solvenby::monero_daemon_rpc::epee {

inline constexpr int kMaxOpen = 102;
inline constexpr std::uint8_t kSignature[8] = {0x01, 0x11, 0x01, 0x01, 0x01, 0x01, 0x02, 0x01};

enum class Type : std::uint8_t {
  Int64 = 1, Int32 = 2, Int16 = 3, Int8 = 4,
  Uint64 = 5, Uint32 = 6, Uint16 = 7, Uint8 = 8,
  Double = 9, String = 10, Bool = 11, Object = 12,
};
inline constexpr std::uint8_t kArrayFlag = 0x80;

struct ReadError {
  enum class Kind : std::uint8_t {
    Truncated,           // value: bytes needed
    BadHeader,
    UnsupportedVersion,  // value: the version byte; has_value false: none
    UnknownType,         // value: the type code
    EmptyKey,
    TooDeep,
    WrongType,
    Misuse,
  };
  Kind kind = Kind::Misuse;
  std::uint64_t value = 0;
  bool has_value = false;

  std::string text() const;
  DaemonTransportError as_daemon_error() const {
    return DaemonTransportError::invalid_node(text());
  }
  bool operator==(const ReadError&) const = default;
};

// What a visitor tells the walk after a field.
enum class Next : std::uint8_t { Continue, Stop };
using Step = Result<Next, ReadError>;

class Reader;

// A field of an object read whole (Field::plain_object): a single string
// (of exactly `size` bytes unless kAnySize), or an array of u64s, whose
// elements' bytes it gives as u64_elements() does.
struct PlainField {
  static constexpr std::uint64_t kAnySize = UINT64_MAX;
  enum class Kind : std::uint8_t { String, U64Array };
  std::string_view key;
  Kind kind = Kind::String;
  std::uint64_t size = kAnySize;
};

// One field being visited: its key, type and elements. Each element is read
// at most once, in order, with the read that matches its type; a read of
// the wrong type is WrongType.
class Field {
 public:
  std::string_view key() const { return key_; }
  Type type() const { return type_; }
  bool is_array() const { return array_; }
  std::uint64_t count() const { return count_; }
  std::uint64_t left() const { return count_ - used_; }

  Result<std::uint64_t, ReadError> u64();
  // Every element left, as u64() would read them one by one (the same
  // failure at the first that doesn't fit), as their bytes: 8 each, little
  // endian. Nothing left is no bytes, whatever the type.
  Result<ByteView, ReadError> u64_elements();
  Result<ByteView, ReadError> string();
  Result<std::uint8_t, ReadError> boolean();
  // Visits the next element, an object, field by field; `on_field(Field&)`
  // returns a Step (Stop ends that object's walk early, skipping nothing
  // further: the whole walk stops).
  template <class F>
  Result<Next, ReadError> object(F&& on_field);
  // Reads the next element, an object, in one step when it is plain: it
  // holds exactly the fields `want` (at most 63), in that order, each of
  // its kind and within the bytes left, and opening it stays within
  // kMaxOpen. `on_value(i, bytes)` is given each field's bytes as soon as
  // that field is found, before the fields after it are looked at, and
  // returns a Next (Stop ends the read there, as a visit stopped in that
  // field would: the whole walk stops). The result is that Next once every
  // field was given or one stopped; nullopt when the element is not plain,
  // in which case nothing is read, for object() to visit the element and
  // meet whatever it holds, though on_value may have been given its first
  // fields: the caller sets aside what it made of them. Visiting the
  // element with object() would see the same fields.
  template <class F>
  std::optional<Next> plain_object(std::span<const PlainField> want, F&& on_value);

  // The single value of the field: exactly one element of that type.
  Result<std::uint64_t, ReadError> single_u64();
  Result<ByteView, ReadError> single_string();
  Result<std::uint8_t, ReadError> single_bool();

 private:
  friend class Reader;
  Field(Reader& r, std::string_view key, Type type, bool array, std::uint64_t count)
      : r_(&r), key_(key), type_(type), array_(array), count_(count) {}
  Result<void, ReadError> take(Type want);

  Reader* r_;
  std::string_view key_;
  Type type_;
  bool array_;
  std::uint64_t count_;
  std::uint64_t used_ = 0;
};

class Reader {
 public:
  explicit Reader(ByteView data) : data_(data) {}

  // Checks the 9-byte header.
  Result<void, ReadError> header();
  // Visits the root object's fields; consumes the reader.
  template <class F>
  Result<Next, ReadError> root(F&& on_field);

 private:
  friend class Field;
  Result<std::uint64_t, ReadError> varint();
  Result<ByteView, ReadError> bytes(std::uint64_t n);
  Result<void, ReadError> open();
  void close() { --open_; }
  // The next field's head: key, type byte and count.
  Result<Field, ReadError> field_head();
  // Skips `n` elements of `type`.
  Result<void, ReadError> skip_elements(Type type, std::uint64_t n);
  Result<void, ReadError> skip_section();
  template <class F>
  Result<Next, ReadError> section(F&& on_field);

  ByteView data_;
  std::size_t pos_ = 0;
  int open_ = 0;
  bool used_ = false;
};

// ---- the decoders of the binary answers ----

// The root's first "status" must be the single string "OK".
Result<void, DaemonTransportError> decode_status(ByteView answer);
// The "o_indexes" of get_o_indexes.bin (absent: none).
Result<std::vector<std::uint64_t>, DaemonTransportError> decode_o_indexes(ByteView answer);

struct OutputEntry {
  std::uint64_t height = 0;
  std::array<std::uint8_t, 32> key{};
  std::array<std::uint8_t, 32> commitment{};  // a canonical point encoding
  std::array<std::uint8_t, 32> txid{};
  bool unlocked = false;
};
// Appends the "outs" of get_outs.bin to `out`; `asked` outputs must come.
// Entries appended before a failure stay.
Result<void, DaemonTransportError> decode_get_outs(ByteView answer, std::uint64_t asked,
                                                   std::vector<OutputEntry>& out);
// The distribution's start height (first pass).
Result<std::uint64_t, DaemonTransportError> decode_output_distribution_entry(ByteView answer);
// The distribution's `n` values (second pass).
Result<std::vector<std::uint64_t>, DaemonTransportError> decode_output_distribution(
    ByteView answer, std::uint64_t n);

// ---- request bodies ----

// The epee varint: value*4 in one byte below 64, else value*4+3 in eight
// bytes little-endian (values below 2^62).
void put_varint(Bytes& out, std::uint64_t v);
void put_header(Bytes& out, std::uint64_t field_count);
// A field's name (1..255 bytes) and type byte.
void put_name(Bytes& out, std::string_view name, std::uint8_t type);
void put_u64(Bytes& out, std::uint64_t v);

// ---- templates ----

template <class F>
Result<Next, ReadError> Reader::section(F&& on_field) {
  auto n = varint();
  if (!n) return fail(n.error());
  if (auto o = open(); !o) return fail(o.error());
  for (std::uint64_t i = 0; i < *n; ++i) {
    auto f = field_head();
    if (!f) return fail(f.error());
    if (auto o = open(); !o) return fail(o.error());
    Step s = on_field(*f);
    if (!s) return s;
    if (*s == Next::Stop) return Next::Stop;
    if (auto k = skip_elements(f->type_, f->left()); !k) return fail(k.error());
    close();
  }
  close();
  return Next::Continue;
}

template <class F>
Result<Next, ReadError> Reader::root(F&& on_field) {
  if (used_) return fail(ReadError{ReadError::Kind::Misuse});
  used_ = true;
  if (auto h = header(); !h) return fail(h.error());
  return section(on_field);
}

template <class F>
std::optional<Next> Field::plain_object(std::span<const PlainField> want, F&& on_value) {
  if (used_ >= count_ || type_ != Type::Object || want.size() >= 64) return std::nullopt;
  // object() opens the object's list of fields and then one field at a time.
  if (r_->open_ > kMaxOpen - 2) return std::nullopt;
  const std::uint8_t* const p = r_->data_.data();
  const std::size_t size = r_->data_.size();
  std::size_t pos = r_->pos_;
  // The epee varint at pos, as Reader::varint reads it.
  auto varint = [&](std::uint64_t& v) {
    if (pos >= size) return false;
    const std::size_t n = std::size_t{1} << (p[pos] & 3);
    if (size - pos < n) return false;
    v = 0;
    for (std::size_t i = n; i-- > 0;) v = v << 8 | p[pos + i];
    v >>= 2;
    pos += n;
    return true;
  };
  std::uint64_t n_fields = 0;
  if (!varint(n_fields) || n_fields != want.size()) return std::nullopt;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const std::string_view key = want[i].key;
    // Keys are short: compared in place rather than through a call.
    if (size - pos < key.size() + 2 || p[pos] != key.size()) return std::nullopt;
    for (std::size_t k = 0; k < key.size(); ++k) {
      if (p[pos + 1 + k] != static_cast<std::uint8_t>(key[k])) return std::nullopt;
    }
    pos += 1 + key.size();
    const std::uint8_t type_byte = p[pos++];
    std::uint64_t len = 0;
    if (want[i].kind == PlainField::Kind::String) {
      if (type_byte != static_cast<std::uint8_t>(Type::String) || !varint(len)) return std::nullopt;
      if (want[i].size != PlainField::kAnySize && len != want[i].size) return std::nullopt;
    } else {
      std::uint64_t n = 0;
      if (type_byte != (static_cast<std::uint8_t>(Type::Uint64) | kArrayFlag) || !varint(n)) {
        return std::nullopt;
      }
      if (n > (size - pos) / 8) return std::nullopt;
      len = n * 8;
    }
    if (len > size - pos) return std::nullopt;
    const ByteView value(p + pos, static_cast<std::size_t>(len));
    pos += static_cast<std::size_t>(len);
    if (on_value(i, value) == Next::Stop) {
      r_->pos_ = pos;
      ++used_;
      return Next::Stop;
    }
  }
  r_->pos_ = pos;
  ++used_;
  return Next::Continue;
}

template <class F>
Result<Next, ReadError> Field::object(F&& on_field) {
  if (auto t = take(Type::Object); !t) return fail(t.error());
  return r_->section(on_field);
}

}  // namespace solvenby::monero_daemon_rpc::epee
