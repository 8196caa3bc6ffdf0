// Feeds arbitrary bytes to the transaction, witness and coin decoders. Any
// value that decodes must re-encode to exactly the bytes it was read from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "consensus/spend_condition.h"
#include "consensus/transaction.h"
#include "consensus/vote.h"

using namespace solvenby;

namespace {

template <class Decode, class Encode>
void round_trip(ByteView data, Decode decode, Encode encode) {
  codec::Reader r(data);
  auto v = decode(r);
  if (!v) return;
  codec::Writer w;
  encode(*v, w);
  ByteView consumed = data.first(r.position());
  if (w.size() != consumed.size() ||
      !std::equal(consumed.begin(), consumed.end(), w.bytes().begin()))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteView in(data, size);
  round_trip(in, Transaction::decode, [](const Transaction& tx, codec::Writer& w) {
    tx.encode(w);
    if (tx.encoded_size() != w.size()) std::abort();
    (void)tx.txid();
  });
  round_trip(in, Witness::decode, [](const Witness& x, codec::Writer& w) { x.encode(w); });
  round_trip(in, Witness::decode_v3, [](const Witness& x, codec::Writer& w) {
    x.encode_v3(w);
    // The context-free check and the lock id take any decoded witness.
    (void)x.check();
    (void)SpendCondition::lock_id(x);
    if (const Witness::Program* p = x.program()) {
      (void)HashLockCondition::parse(p->program);
      (void)HashLockCondition::decode_witness(p->items);
    }
  });
  if (auto c = HashLockCondition::decode(in)) {
    if (c->encode() != Bytes(in.begin(), in.end())) std::abort();
  }
  round_trip(in, Coin::decode, [](const Coin& c, codec::Writer& w) { c.encode(w); });
  round_trip(in, Vote::decode, [](const Vote& v, codec::Writer& w) {
    v.encode(w);
    (void)v.verify_signature(PublicKey{0x02}, 0);
  });
  round_trip(
      in, [](codec::Reader& r) { return ExtensionEntry::decode(r); },
      [](const ExtensionEntry& e, codec::Writer& w) { e.encode(w); });
  return 0;
}
