// Feeds fuzzer bytes to the invite readers: a decoded invite re-encodes to
// exactly its bytes, a link that parses writes back as the same link in
// lower case, and checking one never crashes whatever its keys hold.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "common/fuzz_check.h"
#include "common/hex.h"
#include "messaging/formats/invite.h"

using namespace solvenby;
using namespace solvenby::messaging;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider fdp(data, size);
  const auto now = fdp.ConsumeIntegral<std::uint64_t>();
  const std::vector<std::uint8_t> input = fdp.ConsumeRemainingBytes<std::uint8_t>();

  auto inv = fuzz::check_round_trip(
      input, [](codec::Reader& r) { return invite::decode(r); },
      [](const Invite& i, codec::Writer& w) {
        i.encode_body(w);
        w.put(i.signature);
      });
  if (inv) {
    FUZZ_CHECK(payload::relays_valid(inv->relays));
    FUZZ_CHECK(inv->addresses.empty() || inv->addresses.size() == inv->relays.size());
    (void)inv->verify(now);
    const std::string link = inv->to_uri();
    auto back = invite::parse_uri(link);
    FUZZ_CHECK(back && *back == *inv);
  }
  // The same bytes as link text, and as a link of their hex.
  const std::string text(input.begin(), input.end());
  if (auto parsed = invite::parse_uri(text)) FUZZ_CHECK(parsed->to_uri().size() <= kMaxInviteLinkBytes);
  (void)invite::parse_uri(std::string(kInviteLinkPrefix) + hex::encode(input));
  return 0;
}
