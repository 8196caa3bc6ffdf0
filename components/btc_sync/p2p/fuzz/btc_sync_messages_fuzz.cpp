// Arbitrary payloads through every message decoder (the first byte picks the
// command): no crash, no allocation the payload cannot back, and whatever
// decodes encodes to bytes that decode to the same message.
#include <cstddef>
#include <cstdint>
#include <string>

#include "btc_sync/p2p/messages.h"
#include "common/fuzz_check.h"

using namespace solvenby;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char* const kCommands[] = {"version",     "verack",  "ping",         "pong",
                                          "getheaders",  "headers", "getcfheaders", "cfheaders",
                                          "getcfilters", "cfilter", "inv",          "getdata",
                                          "notfound",    "block",   "feefilter",    "other"};
  constexpr std::size_t kCount = sizeof kCommands / sizeof kCommands[0];
  if (size == 0) return 0;
  const std::string command = kCommands[data[0] % kCount];
  const ByteView payload(data + 1, size - 1);
  auto m = p2p::decode_payload(command, payload);
  if (!m) return 0;
  FUZZ_CHECK(p2p::command_of(*m) == command);
  const Bytes again = p2p::encode_payload(*m);
  auto back = p2p::decode_payload(command, again);
  FUZZ_CHECK(back && *back == *m);
  // A frame of the message parses back to its header and payload.
  const p2p::Magic magic{1, 2, 3, 4};
  const Bytes frame = p2p::encode_frame(magic, *m);
  std::array<std::uint8_t, p2p::kFrameHeaderSize> head;
  std::copy_n(frame.begin(), head.size(), head.begin());
  auto h = p2p::parse_frame_header(head);
  FUZZ_CHECK(h && h->magic == magic && h->command == command);
  FUZZ_CHECK(h->length == frame.size() - p2p::kFrameHeaderSize);
  FUZZ_CHECK(h->checksum == p2p::checksum(ByteView(frame).subspan(p2p::kFrameHeaderSize)));
  return 0;
}
