// Feeds arbitrary bytes to the finality record decoders. The undo record and
// burn records must re-encode to the bytes they were read from; a decoded
// snapshot (which may hold repeats or unsorted entries) must re-encode to a
// canonical form that decodes to the same state and root, and that the
// ordered rebuild accepts.
#include <cstddef>
#include <cstdint>

#include "common/fuzz_check.h"
#include "consensus/finality/ffg_lists.h"
#include "consensus/finality/ffg_state.h"

using namespace solvenby;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteView in(data, size);
  fuzz::check_round_trip<FfgLists>(in);
  fuzz::check_round_trip<BurnRecord>(in);
  fuzz::check_round_trip<FfgStake>(in);

  codec::Reader r(in);
  auto s = FfgState::decode_snapshot(r);
  if (!s) return 0;
  codec::Writer w;
  s->encode_snapshot(w);
  auto again = codec::decode_whole(w.view(), FfgState::decode_snapshot);
  FUZZ_CHECK(again && again->root() == s->root());
  codec::Writer w2;
  again->encode_snapshot(w2);
  FUZZ_CHECK(w2.bytes() == w.bytes());
  // A repeated validator key is the one thing the ordered rebuild still
  // refuses after canonical re-encoding.
  FUZZ_CHECK(s->validator_index.size() != s->validators.size() ||
             FfgState::from_snapshot(again->checkpoints(), again->snapshot_lists()));
  return 0;
}
