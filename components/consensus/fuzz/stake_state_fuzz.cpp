// Feeds arbitrary bytes to the stored stake and delegation decoders: any
// value that decodes must re-encode to exactly the bytes it was read from
// (the stored forms are canonical), and a decoded delegation state must
// hash without fault.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "consensus/delegation_state.h"
#include "consensus/stake.h"

using namespace solvenby;

namespace {

template <class T>
void round_trip(ByteView data) {
  codec::Reader r(data);
  auto v = T::decode(r);
  if (!v) return;
  codec::Writer w;
  v->encode(w);
  ByteView consumed = data.first(r.position());
  if (!std::equal(consumed.begin(), consumed.end(), w.bytes().begin(), w.bytes().end())) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteView in(data, size);
  round_trip<StakeEntry>(in);
  round_trip<PayoutEntry>(in);
  round_trip<StakeList>(in);
  round_trip<DelegationRecord>(in);
  round_trip<ServiceNodeRecord>(in);
  round_trip<DelegationState>(in);
  codec::Reader r(in);
  if (auto s = DelegationState::decode(r)) {
    (void)s->root_light();
  }
  return 0;
}
