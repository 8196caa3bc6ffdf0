// Feeds arbitrary bytes to the transaction, witness and coin decoders. Any
// value that decodes must re-encode to exactly the bytes it was read from.
#include <cstddef>
#include <cstdint>

#include "common/fuzz_check.h"
#include "consensus/primitives/spend_condition.h"
#include "consensus/primitives/transaction.h"
#include "consensus/stake/vote.h"

using namespace solvenby;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteView in(data, size);
  fuzz::check_round_trip(in, Transaction::decode, [](const Transaction& tx, codec::Writer& w) {
    tx.encode(w);
    FUZZ_CHECK(tx.encoded_size() == w.size());
    (void)tx.txid();
  });
  fuzz::check_round_trip(in, Witness::decode,
                         [](const Witness& x, codec::Writer& w) { x.encode(w); });
  fuzz::check_round_trip(in, Witness::decode_v3, [](const Witness& x, codec::Writer& w) {
    x.encode_v3(w);
    // The context-free check and the lock id take any decoded witness.
    (void)x.check();
    (void)SpendCondition::lock_id(x);
    if (const Witness::Program* p = x.program()) {
      (void)HashLockCondition::parse(p->program);
      (void)HashLockCondition::decode_witness(p->items);
    }
  });
  if (auto c = HashLockCondition::decode(in))
    FUZZ_CHECK(c->encode() == Bytes(in.begin(), in.end()));
  fuzz::check_round_trip(in, Coin::decode, [](const Coin& c, codec::Writer& w) { c.encode(w); });
  fuzz::check_round_trip(in, Vote::decode, [](const Vote& v, codec::Writer& w) {
    v.encode(w);
    (void)v.verify_signature(PublicKey{0x02}, 0);
  });
  fuzz::check_round_trip(
      in, [](codec::Reader& r) { return ExtensionEntry::decode(r); },
      [](const ExtensionEntry& e, codec::Writer& w) { e.encode(w); });
  return 0;
}
