// Feeds fuzzer bytes to the frame reader and to every payload decoder.
//
// The first byte picks the peer's protocol version (29, 30 or 31), the size
// cap (greeting or established) and the mode: either the rest is a byte
// stream read frame by frame until the first error, or its first byte is a
// command and the remainder that command's payload. Every message that
// decodes must re-encode to exactly the bytes it was read from, and a frame
// read from the stream must rebuild to the same frame bytes. Memory stays
// within the fuzzer's malloc limit however large the announced lengths and
// counts are.
#include <cstring>

#include "common/bytes.h"
#include "common/fuzz_check.h"
#include "wire/frame_reader.h"
#include "wire/message.h"

using namespace solvenby;

namespace {

constexpr std::uint32_t kMagic = 0x11223344;

struct MemStream {
  ByteView data;
  std::size_t pos = 0;
  std::size_t chunk = 1;

  Result<std::size_t, IoError> read(std::span<std::uint8_t> out) {
    std::size_t n = std::min({out.size(), data.size() - pos, chunk});
    std::memcpy(out.data(), data.data() + pos, n);
    pos += n;
    return n;
  }
};

void check_payload(const Message& m, ByteView payload, std::uint32_t version) {
  FUZZ_CHECK(m.encode_payload(version) == Bytes(payload.begin(), payload.end()));
  FUZZ_CHECK(payload.size() <= m.limit());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t sel = data[0];
  const std::uint32_t version = 29 + (sel % 3);
  const std::uint64_t cap = (sel & 0x04) ? frame::kGreetingCap : frame::kEstablishedCap;
  ByteView rest(data + 1, size - 1);

  if (sel & 0x08) {
    const std::uint8_t cmd = rest[0];
    ByteView payload = rest.subspan(1);
    auto m = Message::decode(cmd, payload, version);
    if (!m) {
      FUZZ_CHECK(m.error().kind == WireError::Kind::Malformed ||
                 m.error().kind == WireError::Kind::UnknownCommand);
      FUZZ_CHECK(!m.error().message().empty());
      FUZZ_CHECK((m.error().kind == WireError::Kind::UnknownCommand) == !is_known_command(cmd));
      return 0;
    }
    FUZZ_CHECK(m->command() == cmd);
    check_payload(*m, payload, version);
    return 0;
  }

  MemStream s{rest, 0, static_cast<std::size_t>(1 + (sel >> 4))};
  while (true) {
    const std::size_t start = s.pos;
    auto m = frame::read(s, kMagic, cap, version);
    if (!m) {
      FUZZ_CHECK(!m.error().message().empty());
      break;
    }
    ByteView frame_bytes = rest.subspan(start, s.pos - start);
    FUZZ_CHECK(frame_bytes.size() >= frame::kHeaderSize);
    FUZZ_CHECK(frame_bytes.size() - frame::kHeaderSize <= cap);
    check_payload(*m, frame_bytes.subspan(frame::kHeaderSize), version);
    auto again = frame::encode(*m, kMagic, version);
    FUZZ_CHECK(again);
    FUZZ_CHECK(*again == Bytes(frame_bytes.begin(), frame_bytes.end()));
  }
  return 0;
}
