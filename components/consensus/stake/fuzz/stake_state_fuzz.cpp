// Feeds arbitrary bytes to the stored stake and delegation decoders: any
// value that decodes must re-encode to exactly the bytes it was read from
// (the stored forms are canonical), and a decoded delegation state must
// hash without fault.
#include <cstddef>
#include <cstdint>

#include "common/fuzz_check.h"
#include "consensus/stake/delegation_state.h"
#include "consensus/stake/stake.h"

using namespace solvenby;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteView in(data, size);
  fuzz::check_round_trip<StakeEntry>(in);
  fuzz::check_round_trip<PayoutEntry>(in);
  fuzz::check_round_trip<StakeList>(in);
  fuzz::check_round_trip<DelegationRecord>(in);
  fuzz::check_round_trip<ServiceNodeRecord>(in);
  fuzz::check_round_trip<DelegationState>(in);
  codec::Reader r(in);
  if (auto s = DelegationState::decode(r)) {
    (void)s->root_light();
  }
  return 0;
}
