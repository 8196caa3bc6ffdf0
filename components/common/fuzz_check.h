// What fuzz targets check with, and how a failed check is reported.
//
// FUZZ_CHECK(cond) prints the condition with its file and line and aborts,
// which libFuzzer reports as a crash and keeps the input that caused it. The
// round-trip checks decode a value from the front of arbitrary bytes and
// require it to re-encode to exactly the bytes its decoder consumed. For fuzz
// builds only; nothing here is thread-aware or meant for the program.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <type_traits>
#include <utility>

#include "common/codec.h"

namespace solvenby::fuzz {

[[noreturn]] inline void check_failed(const char* file, int line, const char* cond) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, cond);
  std::abort();
}

}  // namespace solvenby::fuzz

#define FUZZ_CHECK(cond)                                                    \
  do {                                                                      \
    if (!(cond)) ::solvenby::fuzz::check_failed(__FILE__, __LINE__, #cond); \
  } while (0)

namespace solvenby::fuzz {

inline bool same_bytes(ByteView a, ByteView b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// `decode` is Decoded<T>(codec::Reader&); `encode` is void(const T&,
// codec::Writer&) and may check more of the value. Returns the decoded value
// for further checks, or nothing when the bytes do not decode.
template <class Decode, class Encode>
auto check_round_trip(ByteView data, Decode&& decode, Encode&& encode) {
  codec::Reader r(data);
  auto v = decode(r);
  using T = std::remove_cvref_t<decltype(*v)>;
  if (!v) return std::optional<T>();
  FUZZ_CHECK(r.position() <= data.size());
  codec::Writer w;
  encode(std::as_const(*v), w);
  FUZZ_CHECK(same_bytes(data.first(r.position()), w.view()));
  return std::optional<T>(std::move(*v));
}

// The same for a type with a static T::decode(Reader&) and a member
// encode(Writer&) const.
template <class T>
std::optional<T> check_round_trip(ByteView data) {
  return check_round_trip(
      data, [](codec::Reader& r) { return T::decode(r); },
      [](const T& v, codec::Writer& w) { v.encode(w); });
}

// The same, and the value also decodes back from its own encoding to an equal
// value that uses all of it.
template <class T>
std::optional<T> check_round_trip_equal(ByteView data) {
  auto v = check_round_trip<T>(data);
  if (!v) return v;
  const Bytes enc = codec::encode_to_bytes(*v);
  codec::Reader again(enc);
  auto back = T::decode(again);
  FUZZ_CHECK(back && *back == *v && again.at_end());
  return v;
}

}  // namespace solvenby::fuzz
