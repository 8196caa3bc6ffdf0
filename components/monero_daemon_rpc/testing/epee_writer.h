// Epee answers written by hand for the readers' tests: fields of each type,
// arrays, objects and the header, composed as byte strings. The varint is
// written in its smallest size (1, 2, 4 or 8 bytes).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"

namespace solvenby::monero_daemon_rpc::epee_testing {

inline Bytes varint(std::uint64_t v) {
  Bytes b;
  int size = v < (1u << 6) ? 0 : v < (1u << 14) ? 1 : v < (1u << 30) ? 2 : 3;
  const std::uint64_t x = v << 2 | static_cast<std::uint64_t>(size);
  for (int i = 0; i < (1 << size); ++i) b.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
  return b;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes le64(std::uint64_t v) {
  Bytes b;
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return b;
}

inline Bytes str_value(std::string_view s) {
  return cat({varint(s.size()), Bytes(s.begin(), s.end())});
}
inline Bytes str_value(const Bytes& s) { return cat({varint(s.size()), s}); }

// An object: its field count and fields.
inline Bytes object(const std::vector<Bytes>& fields) {
  Bytes out = varint(fields.size());
  for (const Bytes& f : fields) out.insert(out.end(), f.begin(), f.end());
  return out;
}

inline Bytes head(std::string_view name, std::uint8_t type) {
  Bytes b{static_cast<std::uint8_t>(name.size())};
  b.insert(b.end(), name.begin(), name.end());
  b.push_back(type);
  return b;
}

inline Bytes u64_field(std::string_view name, std::uint64_t v) {
  return cat({head(name, 5), le64(v)});
}
inline Bytes u32_field(std::string_view name, std::uint32_t v) {
  return cat({head(name, 6), Bytes{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                  static_cast<std::uint8_t>(v >> 16),
                                  static_cast<std::uint8_t>(v >> 24)}});
}
inline Bytes str_field(std::string_view name, std::string_view v) {
  return cat({head(name, 10), str_value(v)});
}
inline Bytes bytes_field(std::string_view name, const Bytes& v) {
  return cat({head(name, 10), str_value(v)});
}
inline Bytes bool_field(std::string_view name, std::uint8_t v) {
  return cat({head(name, 11), Bytes{v}});
}
inline Bytes object_field(std::string_view name, const std::vector<Bytes>& fields) {
  return cat({head(name, 12), object(fields)});
}
// An array field: the element type code with the array flag, the count
// and the elements (each already written as a value).
inline Bytes array_field(std::string_view name, std::uint8_t type,
                         const std::vector<Bytes>& elements) {
  Bytes out = cat({head(name, static_cast<std::uint8_t>(type | 0x80)), varint(elements.size())});
  for (const Bytes& e : elements) out.insert(out.end(), e.begin(), e.end());
  return out;
}

inline Bytes header() { return {0x01, 0x11, 0x01, 0x01, 0x01, 0x01, 0x02, 0x01, 0x01}; }

// A whole answer: the header and the root object.
inline Bytes answer(const std::vector<Bytes>& root_fields) {
  return cat({header(), object(root_fields)});
}

}  // namespace solvenby::monero_daemon_rpc::epee_testing
