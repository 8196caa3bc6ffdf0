/*
 * Tests the envelope codec at its edges: each malformed input has to fail with one exact error,
 * and both kinds have to survive encoding and decoding up to the largest body.
 */
#include "messaging/formats/envelope.h"

#include <gtest/gtest.h>

namespace solvenby::messaging {
namespace {

// Builds the wire form by hand, so that versions, kinds and sizes the decoder refuses can be
// produced. The extra zero bytes land after the length-prefixed body.
Bytes envelope_bytes(std::uint8_t version, std::uint8_t kind, std::size_t body, std::size_t extra = 0) {
  codec::Writer w;
  codec::write_u8(w, version);
  codec::write_u8(w, kind);
  codec::write_bytes(w, Bytes(body, 0x5a));
  for (std::size_t i = 0; i < extra; ++i) codec::write_u8(w, 0);
  return w.take();
}

// The body limit is tried one byte above 20480. In the last case the length says 9 while one byte
// follows.
TEST(Envelope, Refusals) {
  const struct {
    const char* name;
    Bytes input;
    DecodeError error;
  } cases[] = {
      {"version 2", envelope_bytes(2, 0, 4), DecodeError::invalid("envelope version")},
      {"kind 2", envelope_bytes(1, 2, 4), DecodeError::invalid("envelope kind")},
      {"body over the limit", envelope_bytes(1, 1, 20481), DecodeError::too_long(20481, 20480)},
      {"a byte after the body", envelope_bytes(1, 1, 4, 1), DecodeError::trailing_bytes()},
      {"two bytes", Bytes{1, 0}, DecodeError::unexpected_end()},
      {"empty", Bytes{}, DecodeError::unexpected_end()},
      {"length past the end", Bytes{1, 0, 9, 0, 0, 0, 1}, DecodeError::unexpected_end()},
  };
  for (const auto& c : cases) {
    auto r = envelope::decode(c.input);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name << ": " << r.error().message();
  }
}

TEST(Envelope, RoundTripsBothKindsUpToTheLimit) {
  for (auto kind : {Envelope::Kind::PreKey, Envelope::Kind::Normal}) {
    // Empty, smallest and largest accepted body.
    for (std::size_t n : {0u, 1u, 20480u}) {
      const Envelope e{kind, Bytes(n, 0x42)};
      auto back = envelope::decode(e.to_vec());
      ASSERT_TRUE(back) << n;
      EXPECT_EQ(*back, e);
    }
  }
}

}  // namespace
}  // namespace solvenby::messaging
