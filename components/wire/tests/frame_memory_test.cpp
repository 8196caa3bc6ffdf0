// A frame's buffer past its first 64 KiB grows only by what its FrameMemory
// grants, and everything granted comes back however the read ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "common/codec.h"
#include "common/hashes.h"
#include "wire/frame_reader.h"

namespace solvenby {
namespace {

constexpr std::uint32_t kMagic = 0x11223344;

// Memory that hands out at most `chunk` bytes per read and can end early.
struct MemStream {
  ByteView data;
  std::size_t pos = 0;
  std::size_t chunk = 50'000;

  Result<std::size_t, IoError> read(std::span<std::uint8_t> out) {
    std::size_t n = std::min({out.size(), data.size() - pos, chunk});
    std::copy_n(data.begin() + pos, n, out.begin());
    pos += n;
    return n;
  }
};

// Grants `allow` takes, then refuses; records what it was asked.
struct CountingMemory final : frame::FrameMemory {
  std::size_t allow = SIZE_MAX;
  std::vector<std::size_t> takes;
  std::size_t given_back = 0;
  std::size_t held = 0;
  bool take(std::size_t bytes) override {
    takes.push_back(bytes);
    if (takes.size() > allow) return false;
    held += bytes;
    return true;
  }
  void give_back() override {
    ++given_back;
    held = 0;
  }
};

// A headers-with-proofs frame of `n` bytes that are not a valid list: read
// whole, it fails as Malformed (its checksum held, so the bytes arrived
// intact).
Bytes frame_of(std::size_t n, bool good_checksum = true) {
  Bytes payload(n);
  for (std::size_t i = 0; i < n; ++i) payload[i] = static_cast<std::uint8_t>(i * 31 + 7);
  if (n > 0) payload[0] = 0xFF;
  codec::Writer w;
  codec::write_u32(w, kMagic);
  codec::write_u8(w, Message::HeadersWithProofs::kCommand);
  codec::write_u32(w, static_cast<std::uint32_t>(n));
  const Hash256 digest = hashes::sha256d(payload);
  Bytes sum(digest.bytes.begin(), digest.bytes.begin() + 4);
  if (!good_checksum) sum[0] ^= 1;
  codec::write_raw(w, sum);
  codec::write_raw(w, payload);
  return w.take();
}

TEST(FrameMemory, TakesCoverAllButTheFirstChunkAndComeBackOnce) {
  struct Case {
    std::size_t length;
    std::size_t takes;  // chunks past the first
    std::size_t last;   // the size of the last take
  };
  const Case cases[] = {
      {1'000, 0, 0},
      {frame::kPayloadChunk, 0, 0},
      {frame::kPayloadChunk + 1, 1, 1},
      {3 * frame::kPayloadChunk + 10, 3, 10},
      {3'999'999, 61, 3'999'999 - 61 * frame::kPayloadChunk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const Bytes f = frame_of(c.length);
    MemStream s{f};
    CountingMemory memory;
    auto m = frame::read(s, kMagic, frame::kEstablishedCap, 31, &memory);
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(m.error().kind, WireError::Kind::Malformed);
    EXPECT_EQ(s.pos, f.size());
    ASSERT_EQ(memory.takes.size(), c.takes);
    if (c.takes > 0) {
      EXPECT_EQ(memory.takes.back(), c.last);
      for (std::size_t i = 0; i + 1 < c.takes; ++i) EXPECT_EQ(memory.takes[i], frame::kPayloadChunk);
    }
    EXPECT_EQ(memory.given_back, c.takes > 0 ? 1u : 0u);
  }
}

TEST(FrameMemory, EveryEndGivesTheGrantBack) {
  struct Case {
    const char* what;
    Bytes frame;
    std::size_t allow;
    WireError::Kind kind;
  };
  Bytes cut = frame_of(500'000);
  cut.resize(300'000);
  const Case cases[] = {
      {"refused on the third take", frame_of(500'000), 2, WireError::Kind::Io},
      {"refused at once", frame_of(500'000), 0, WireError::Kind::Io},
      {"the stream ends early", cut, SIZE_MAX, WireError::Kind::Io},
      {"bad checksum", frame_of(500'000, false), SIZE_MAX, WireError::Kind::BadChecksum},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemStream s{c.frame};
    CountingMemory memory;
    memory.allow = c.allow;
    auto m = frame::read(s, kMagic, frame::kEstablishedCap, 31, &memory);
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(m.error().kind, c.kind);
    EXPECT_EQ(memory.given_back, 1u);
    EXPECT_EQ(memory.held, 0u);
    if (c.allow != SIZE_MAX) {
      // Nothing is read past what was granted: the header and one chunk per
      // grant, the first chunk free.
      EXPECT_EQ(m.error().io.kind, IoErrorKind::Other);
      EXPECT_EQ(s.pos, frame::kHeaderSize + (c.allow + 1) * frame::kPayloadChunk);
    }
  }
}

TEST(FrameMemory, AFrameReadsTheSameWithAndWithoutMemory) {
  Bytes both = *frame::encode_current(Message::Ping{9}, kMagic);
  MemStream s{both};
  CountingMemory memory;
  auto m = frame::read(s, kMagic, frame::kEstablishedCap, 31, &memory);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->get<Message::Ping>()->nonce, 9u);
  EXPECT_TRUE(memory.takes.empty());
}

}  // namespace
}  // namespace solvenby
