// The envelope a relay mailbox holds: version 1, the kind of Olm message
// inside (0 pre-key, 1 normal) and the message, at most 20,480 bytes, with
// nothing after it.
#pragma once

#include <cstdint>

#include "common/codec.h"

namespace solvenby::messaging {

inline constexpr std::uint32_t kMaxEnvelopeBody = 20480;

struct Envelope {
  enum class Kind : std::uint8_t { PreKey = 0, Normal = 1 };
  Kind kind = Kind::PreKey;
  Bytes body;

  void encode(codec::Writer& w) const;
  Bytes to_vec() const;
  bool operator==(const Envelope&) const = default;
};

namespace envelope {
// Invalid "envelope version" / "envelope kind", TooLong past the body
// limit, TrailingBytes for anything after the body.
Decoded<Envelope> decode(ByteView data);
}  // namespace envelope

}  // namespace solvenby::messaging
