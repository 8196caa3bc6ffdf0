// Feeds fuzzer bytes to the payload reader and the shared list readers: a
// decoded payload re-encodes to exactly the bytes it was read from and reads
// back equal; every list it holds keeps within its limits.
#include <vector>

#include "common/fuzz_check.h"
#include "messaging/formats/payload.h"

using namespace solvenby;
using namespace solvenby::messaging;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> input(data, data + size);
  if (auto p = fuzz::check_round_trip_equal<Payload>(input)) {
    FUZZ_CHECK(p->to_vec().size() <= input.size());
    if (const auto* roster = std::get_if<GroupRosterBody>(&p->body)) {
      FUZZ_CHECK(!roster->members.empty() && roster->members.size() <= kMaxRosterMembers);
      for (const auto& m : roster->members) FUZZ_CHECK(payload::relays_valid(m.relays));
    }
    if (const auto* relays = std::get_if<RelaysBody>(&p->body))
      FUZZ_CHECK(!relays->relays.empty() && payload::relays_valid(relays->relays));
  }
  fuzz::check_round_trip(
      input, [](codec::Reader& r) { return payload::read_member(r); },
      [](const RosterMember& m, codec::Writer& w) { payload::write_member(w, m); });
  for (bool with : {false, true}) {
    codec::Reader r(input);
    if (auto roster = payload::read_roster(r, with)) FUZZ_CHECK(roster->size() <= kMaxRosterMembers);
  }
  return 0;
}
