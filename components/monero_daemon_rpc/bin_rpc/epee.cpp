/*
 * Turns epee binary answers into plain values and writes the pieces of requests in the same
 * layout. A decoder gives Reader::root a lambda, which pulls elements through a Field; the Field
 * moves the Reader's one shared position, so it has to be read during its own visit and in order.
 * Decoders keep what they find in captured locals and judge it after the walk, where a ReadError
 * becomes a daemon error and a field that never came is told apart from a malformed one. Byte
 * views handed out borrow from the answer.
 */
#include "monero_daemon_rpc/bin_rpc/epee.h"

#include <cstring>

#include "common/ed25519_field.h"

namespace solvenby::monero_daemon_rpc::epee {

namespace {

ReadError truncated(std::uint64_t needed) {
  return ReadError{ReadError::Kind::Truncated, needed, true};
}
ReadError error_of(ReadError::Kind k) { return ReadError{k, 0, false}; }

// The byte size of one element of a fixed-size type; 0 for the others.
std::size_t fixed_size(Type t) {
  switch (t) {
    case Type::Int64: case Type::Uint64: case Type::Double: return 8;
    case Type::Int32: case Type::Uint32: return 4;
    case Type::Int16: case Type::Uint16: return 2;
    case Type::Int8: case Type::Uint8: case Type::Bool: return 1;
    default: return 0;
  }
}

// Starts at the highest byte so that each shift makes room for the next lower one: the bytes 01 02
// followed by six zeros give 0x0201, which is 513. Eight readable bytes are the caller's duty.
std::uint64_t le64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

DaemonTransportError missing(const char* field) {
  return DaemonTransportError::invalid_node(std::string("expected field ") + field +
                                            " but it wasn't present");
}

}  // namespace

std::string ReadError::text() const {
  switch (kind) {
    case Kind::Truncated:
      return "epee answer truncated (" + std::to_string(value) + " bytes needed)";
    case Kind::BadHeader: return "epee answer with a bad header";
    case Kind::UnsupportedVersion:
      return has_value ? "epee answer of unsupported version " + std::to_string(value)
                       : "epee answer of unsupported version (no version)";
    case Kind::UnknownType: return "epee answer with unknown type " + std::to_string(value);
    case Kind::EmptyKey: return "epee answer with an empty key";
    case Kind::TooDeep: return "epee answer nested too deep";
    case Kind::WrongType: return "epee answer with a field of the wrong type";
    case Kind::Misuse: return "epee reader misused";
  }
  // Reached only if kind holds a value outside the enum, since each named kind returns from the
  // switch.
  return "epee answer unreadable";
}

// ---- Reader ----

Result<void, ReadError> Reader::header() {
  if (data_.size() < 8) return fail(truncated(8));
  if (std::memcmp(data_.data(), kSignature, 8) != 0) return fail(error_of(ReadError::Kind::BadHeader));
  // The signature is compared before the ninth byte is looked for, so eight correct bytes on their
  // own are reported as a missing version and not as a truncation.
  if (data_.size() < 9) return fail(ReadError{ReadError::Kind::UnsupportedVersion, 0, false});
  if (data_[8] != 1) return fail(ReadError{ReadError::Kind::UnsupportedVersion, data_[8], true});
  pos_ = 9;
  return {};
}

Result<void, ReadError> Reader::open() {
  // Tested before the increment, so the 102nd item opens and the next one fails. This also bounds
  // the recursion between skip_section and skip_elements on nested objects.
  if (open_ >= kMaxOpen) return fail(error_of(ReadError::Kind::TooDeep));
  ++open_;
  return {};
}

Result<ByteView, ReadError> Reader::bytes(std::uint64_t n) {
  // Comparing with what is left avoids computing pos_ + n, which could wrap for a huge length.
  // Past the check n is no larger than a size_t, so the casts lose nothing.
  const std::size_t left = data_.size() - pos_;
  if (n > left) return fail(truncated(n));
  ByteView out = data_.subspan(pos_, static_cast<std::size_t>(n));
  pos_ += static_cast<std::size_t>(n);
  return out;
}

Result<std::uint64_t, ReadError> Reader::varint() {
  if (pos_ >= data_.size()) return fail(truncated(1));
  const std::uint8_t first = data_[pos_];
  // The two low bits of the first byte choose 1, 2, 4 or 8 bytes, and the value sits above them.
  // Bytes 91 01: 0x91 & 3 is 1, so two bytes are read as 0x0191 = 401, and 401 >> 2 gives 100.
  const std::size_t size = std::size_t{1} << (first & 3);
  if (data_.size() - pos_ < size) return fail(truncated(size));
  std::uint64_t v = 0;
  for (std::size_t i = size; i-- > 0;) v = v << 8 | data_[pos_ + i];
  pos_ += size;
  return v >> 2;
}

Result<Field, ReadError> Reader::field_head() {
  if (pos_ >= data_.size()) return fail(truncated(1));
  const std::uint8_t klen = data_[pos_++];
  if (klen == 0) return fail(error_of(ReadError::Kind::EmptyKey));
  auto key = bytes(klen);
  if (!key) return fail(key.error());
  if (pos_ >= data_.size()) return fail(truncated(1));
  const std::uint8_t tb = data_[pos_++];
  // The top bit marks an array and the rest is the type: 0x8C is an array of type 12. An unknown
  // type is reported with the whole byte, flag included, so 0x8D shows as 141.
  const std::uint8_t code = tb & 0x7F;
  if (code < 1 || code > 12) {
    return fail(ReadError{ReadError::Kind::UnknownType, tb, true});
  }
  const bool array = (tb & kArrayFlag) != 0;
  std::uint64_t count = 1;
  if (array) {
    auto n = varint();
    if (!n) return fail(n.error());
    // An array's count is taken as sent, and may be zero or far beyond the data. The reads and
    // skips that follow check the bytes for their elements themselves.
    count = *n;
  }
  std::string_view k(reinterpret_cast<const char*>(key->data()), key->size());
  // The key is a view into the answer's bytes, so it is valid no longer than they are.
  return Field(*this, k, static_cast<Type>(code), array, count);
}

Result<void, ReadError> Reader::skip_section() {
  // The visitor reads nothing, which makes section() pass each field to skip_elements; an object
  // inside comes back here one level deeper.
  auto r = section([](Field&) -> Step { return Next::Continue; });
  if (!r) return fail(r.error());
  return {};
}

Result<void, ReadError> Reader::skip_elements(Type type, std::uint64_t n) {
  if (n == 0) return {};
  if (const std::size_t size = fixed_size(type)) {
    const std::size_t left = data_.size() - pos_;
    // Dividing the room by the element size keeps the test free of overflow. The product is needed
    // for the error alone, and is capped at UINT64_MAX when it would not fit.
    if (n > left / size) return fail(truncated(n > UINT64_MAX / size ? UINT64_MAX : n * size));
    pos_ += static_cast<std::size_t>(n) * size;
    return {};
  }
  // Strings and objects carry their own lengths and must be walked one by one. Each takes at least
  // one byte for its varint, so an inflated count runs into Truncated at the end of the data.
  for (std::uint64_t i = 0; i < n; ++i) {
    if (type == Type::String) {
      auto len = varint();
      if (!len) return fail(len.error());
      if (auto b = bytes(*len); !b) return fail(b.error());
    } else {
      if (auto s = skip_section(); !s) return s;
    }
  }
  return {};
}

// ---- Field ----

Result<void, ReadError> Field::take(Type want) {
  // Reading past the last element is Misuse even when the type is wrong too, because this test
  // comes first. The element counts as used before its bytes are read.
  if (used_ >= count_) return fail(error_of(ReadError::Kind::Misuse));
  if (type_ != want) return fail(error_of(ReadError::Kind::WrongType));
  ++used_;
  return {};
}

Result<std::uint64_t, ReadError> Field::u64() {
  if (auto t = take(Type::Uint64); !t) return fail(t.error());
  auto b = r_->bytes(8);
  if (!b) return fail(b.error());
  return le64(b->data());
}

Result<ByteView, ReadError> Field::u64_elements() {
  const std::uint64_t n = left();
  if (n == 0) return ByteView{};
  if (type_ != Type::Uint64) return fail(error_of(ReadError::Kind::WrongType));
  // One by one, the first element that doesn't fit would need 8 bytes.
  const std::size_t room = r_->data_.size() - r_->pos_;
  if (n > room / 8) return fail(truncated(8));
  // Marks the elements as used, so the walk skips nothing after this field. The product below
  // can't overflow, as n is at most room / 8.
  used_ = count_;
  return r_->bytes(n * 8);
}

Result<ByteView, ReadError> Field::string() {
  if (auto t = take(Type::String); !t) return fail(t.error());
  auto len = r_->varint();
  if (!len) return fail(len.error());
  return r_->bytes(*len);
}

Result<std::uint8_t, ReadError> Field::boolean() {
  if (auto t = take(Type::Bool); !t) return fail(t.error());
  auto b = r_->bytes(1);
  if (!b) return fail(b.error());
  // The raw byte is returned, not checked to be 0 or 1; decode_get_outs takes anything but zero as
  // true.
  return (*b)[0];
}

Result<std::uint64_t, ReadError> Field::single_u64() {
  // It is the count that matters, not the array flag: an array of one passes as a single value,
  // while an empty array is WrongType before u64() could call it Misuse.
  if (count_ != 1) return fail(error_of(ReadError::Kind::WrongType));
  return u64();
}
Result<ByteView, ReadError> Field::single_string() {
  if (count_ != 1) return fail(error_of(ReadError::Kind::WrongType));
  return string();
}
Result<std::uint8_t, ReadError> Field::single_bool() {
  if (count_ != 1) return fail(error_of(ReadError::Kind::WrongType));
  return boolean();
}

// ---- decoders ----

namespace {

// A 32-byte single string, or WrongType.
Result<std::array<std::uint8_t, 32>, ReadError> key32(Field& f) {
  auto s = f.single_string();
  if (!s) return fail(s.error());
  if (s->size() != 32) return fail(error_of(ReadError::Kind::WrongType));
  std::array<std::uint8_t, 32> out{};
  std::memcpy(out.data(), s->data(), 32);
  return out;
}

// The one distributions object: a single object or an array of one.
// Visits its fields with `inner`.
template <class F>
Result<void, DaemonTransportError> with_distribution(ByteView answer, F&& inner) {
  Reader r(answer);
  bool found = false;
  auto walk = r.root([&](Field& f) -> Step {
    if (f.key() != "distributions") return Next::Continue;
    found = true;
    if (f.type() != Type::Object || f.count() != 1) return fail(error_of(ReadError::Kind::WrongType));
    auto o = f.object([&](Field& g) -> Step { return inner(g); });
    if (!o) return fail(o.error());
    // Stopping is required here, not just quicker: if `inner` stopped early, the position is still
    // inside the object, and going on would read its remaining bytes as fields of the root.
    return Next::Stop;
  });
  if (!walk) return fail(walk.error().as_daemon_error());
  if (!found) return fail(missing("distributions"));
  return {};
}

}  // namespace

Result<void, DaemonTransportError> decode_status(ByteView answer) {
  Reader r(answer);
  // Unset means that no status field was met, false that it held something other than OK; the two
  // give different errors below.
  std::optional<bool> ok;
  auto walk = r.root([&](Field& f) -> Step {
    if (f.key() != "status") return Next::Continue;
    auto s = f.single_string();
    if (!s) return fail(s.error());
    ok = s->size() == 2 && (*s)[0] == 'O' && (*s)[1] == 'K';
    return Next::Stop;
  });
  if (!walk) return fail(walk.error().as_daemon_error());
  if (!ok) return fail(missing("status"));
  if (!*ok) return fail(DaemonTransportError::invalid_node("epee `status` wasn't \"OK\""));
  return {};
}

Result<std::vector<std::uint64_t>, DaemonTransportError> decode_o_indexes(ByteView answer) {
  Reader r(answer);
  std::vector<std::uint64_t> out;
  auto walk = r.root([&](Field& f) -> Step {
    if (f.key() != "o_indexes") return Next::Continue;
    // Each element takes 8 bytes, so the answer's length bounds the list.
    if (f.type() == Type::Uint64 && f.count() <= answer.size() / 8) {
      out.reserve(static_cast<std::size_t>(f.count()));
    }
    // A wrong type fails at the first u64(). An empty array never enters the loop, so it gives an
    // empty list whatever its type.
    while (f.left() > 0) {
      auto v = f.u64();
      if (!v) return fail(v.error());
      out.push_back(*v);
    }
    return Next::Stop;
  });
  if (!walk) return fail(walk.error().as_daemon_error());
  return out;
}

Result<void, DaemonTransportError> decode_get_outs(ByteView answer, std::uint64_t asked,
                                                   std::vector<OutputEntry>& out) {
  // `out` may already hold entries from earlier calls, so the final count is taken from this size
  // onwards.
  const std::size_t before = out.size();
  Reader r(answer);
  bool found = false;
  // Holds failures that have no ReadError kind. The visitor sets it and stops the walk, which then
  // counts as a success, so it must be looked at before the missing-field and count checks.
  std::optional<DaemonTransportError> own;
  auto walk = r.root([&](Field& f) -> Step {
    if (f.key() != "outs") return Next::Continue;
    found = true;
    while (f.left() > 0) {
      OutputEntry e;
      std::array<std::uint8_t, 32> mask{};
      // One bit per required field: key 1, mask 2, txid 4, height 8, unlocked 16, together 31. An
      // entry with just the three keys reaches 7 and is refused. A repeated field sets the same
      // bit again and its last value stays.
      unsigned seen = 0;
      auto o = f.object([&](Field& g) -> Step {
        const std::string_view k = g.key();
        if (k == "key" || k == "mask" || k == "txid") {
          auto v = key32(g);
          if (!v) return fail(v.error());
          if (k == "key") e.key = *v, seen |= 1;
          if (k == "mask") mask = *v, seen |= 2;
          if (k == "txid") e.txid = *v, seen |= 4;
        } else if (k == "height") {
          auto v = g.single_u64();
          if (!v) return fail(v.error());
          e.height = *v;
          seen |= 8;
        } else if (k == "unlocked") {
          auto v = g.single_bool();
          if (!v) return fail(v.error());
          e.unlocked = *v != 0;
          seen |= 16;
        }
        return Next::Continue;
      });
      if (!o) return fail(o.error());
      if (seen != 31) {
        own = DaemonTransportError::invalid_node("missing field in output from `get_outs.bin`");
        return Next::Stop;
      }
      auto p = ed25519_field::decompress(mask);
      // Decompressing alone could accept a second encoding of the same point. Compressing the
      // result again and comparing leaves the canonical encoding as the one that passes.
      if (!p || ed25519_field::compress(*p) != mask) {
        own = DaemonTransportError::invalid_node("`get_outs.bin` returned an invalid commitment");
        return Next::Stop;
      }
      e.commitment = mask;
      out.push_back(e);
    }
    return Next::Stop;
  });
  if (!walk) return fail(walk.error().as_daemon_error());
  if (own) return fail(std::move(*own));
  if (!found) return fail(missing("outs"));
  if (out.size() - before != asked) {
    return fail(DaemonTransportError::invalid_node(
        "`get_outs.bin` had a distinct amount of outs than expected"));
  }
  return {};
}

Result<std::uint64_t, DaemonTransportError> decode_output_distribution_entry(ByteView answer) {
  std::optional<std::uint64_t> start;
  auto d = with_distribution(answer, [&](Field& g) -> Step {
    if (g.key() != "start_height") return Next::Continue;
    auto v = g.single_u64();
    if (!v) return fail(v.error());
    start = *v;
    return Next::Stop;
  });
  if (!d) return fail(d.error());
  if (!start) return fail(missing("start_height"));
  return *start;
}

Result<std::vector<std::uint64_t>, DaemonTransportError> decode_output_distribution(
    ByteView answer, std::uint64_t n) {
  std::optional<ByteView> blob;
  // From 2^61 on, n * 8 no longer fits in 64 bits: 2^61 * 8 wraps to 0, and an empty string would
  // then match the size. The flag keeps that product from being computed.
  const bool too_long = n >= (std::uint64_t{1} << 61);
  auto d = with_distribution(answer, [&](Field& g) -> Step {
    if (g.key() != "distribution") return Next::Continue;
    if (too_long) return Next::Stop;
    auto s = g.single_string();
    if (!s) return fail(s.error());
    if (s->size() != n * 8) return fail(error_of(ReadError::Kind::WrongType));
    blob = *s;
    return Next::Stop;
  });
  if (!d) return fail(d.error());
  if (too_long) {
    return fail(DaemonTransportError::internal(
        "the byte length of the requested distribution can't be represented"));
  }
  if (!blob) return fail(missing("distribution"));
  // The blob is exactly 8 * n bytes of the bounded answer.
  std::vector<std::uint64_t> out(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = le64(blob->data() + 8 * i);
  return out;
}

// ---- request bodies ----

void put_varint(Bytes& out, std::uint64_t v) {
  // 63 becomes the single byte 0xFC. 64 becomes 64 * 4 + 3 = 259, written as 03 01 and six zeros;
  // varint() also knows two and four byte forms, which are not written here.
  if (v < 64) {
    out.push_back(static_cast<std::uint8_t>(v << 2));
    return;
  }
  put_u64(out, v << 2 | 3);
}

// `field_count` has to equal the number of fields appended afterwards, since section() reads
// exactly that many.
void put_header(Bytes& out, std::uint64_t field_count) {
  out.insert(out.end(), std::begin(kSignature), std::end(kSignature));
  out.push_back(1);
  put_varint(out, field_count);
}

// The caller appends the value next or, when the type has the array flag, a varint count and then
// the elements, in the order field_head expects.
void put_name(Bytes& out, std::string_view name, std::uint8_t type) {
  out.push_back(static_cast<std::uint8_t>(name.size()));
  out.insert(out.end(), name.begin(), name.end());
  out.push_back(type);
}

void put_u64(Bytes& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace solvenby::monero_daemon_rpc::epee
