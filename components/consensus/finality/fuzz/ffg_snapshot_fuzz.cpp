// Feeds arbitrary bytes to the finality record decoders. The undo record and
// burn records must re-encode to the bytes they were read from; a decoded
// snapshot (which may hold repeats or unsorted entries) must re-encode to a
// canonical form that decodes to the same state and root, and that the
// ordered rebuild accepts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "consensus/finality/ffg_lists.h"
#include "consensus/finality/ffg_state.h"

using namespace solvenby;

namespace {

template <class T, class F>
void round_trip(ByteView data, F&& decode) {
  codec::Reader r(data);
  auto v = decode(r);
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
  round_trip<FfgLists>(in, FfgLists::decode);
  round_trip<BurnRecord>(in, BurnRecord::decode);
  round_trip<FfgStake>(in, FfgStake::decode);

  codec::Reader r(in);
  auto s = FfgState::decode_snapshot(r);
  if (!s) return 0;
  codec::Writer w;
  s->encode_snapshot(w);
  auto again = codec::decode_whole(w.view(), FfgState::decode_snapshot);
  if (!again || !(again->root() == s->root())) std::abort();
  codec::Writer w2;
  again->encode_snapshot(w2);
  if (w2.bytes() != w.bytes()) std::abort();
  // A repeated validator key is the one thing the ordered rebuild still
  // refuses after canonical re-encoding.
  if (s->validator_index.size() == s->validators.size() &&
      !FfgState::from_snapshot(again->checkpoints(), again->snapshot_lists())) {
    std::abort();
  }
  return 0;
}
