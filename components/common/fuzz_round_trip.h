// For fuzz targets: a value decoded from the front of arbitrary bytes must
// re-encode to exactly the bytes its decoder consumed; anything else aborts,
// which the fuzzer reports as a crash.
#pragma once

#include <algorithm>
#include <cstdlib>

#include "common/codec.h"

namespace solvenby::fuzz {

// `decode` is Decoded<T>(codec::Reader&); `encode` is void(const T&, Writer&).
template <class Decode, class Encode>
void check_round_trip(ByteView data, Decode decode, Encode encode) {
  codec::Reader r(data);
  auto v = decode(r);
  if (!v) return;
  codec::Writer w;
  encode(*v, w);
  ByteView consumed = data.first(r.position());
  if (!std::equal(consumed.begin(), consumed.end(), w.bytes().begin(), w.bytes().end()))
    std::abort();
}

// The same for a type with static T::decode(Reader&) and T::encode(Writer&).
template <class T>
void check_round_trip(ByteView data) {
  check_round_trip(data, T::decode, [](const T& v, codec::Writer& w) { v.encode(w); });
}

}  // namespace solvenby::fuzz
