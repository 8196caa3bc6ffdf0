// Arbitrary bytes read as a transaction, then through both validation stages
// and through connecting a one-transaction block: no crash, and the coin view
// either comes back exactly as it was (refused block) or is restored exactly
// by the undo view (connected block).
#include <cstddef>
#include <cstdint>

#include "common/fuzz_check.h"
#include "consensus/base/network_params.h"
#include "consensus/primitives/spend_condition.h"
#include "consensus/rules/tx_validation.h"

using namespace solvenby;

namespace {

// A coin for an input: its lock is the one the witness reveals, so the
// signature paths run; the kind, amount and height come from the outpoint.
Coin coin_for(const TxInput& in) {
  Coin c;
  c.output.lock = SpendCondition::lock_id(in.witness).value_or(Hash256{});
  c.output.amount = (static_cast<std::uint64_t>(in.prevout.txid.bytes[0]) << 56) |
                    (static_cast<std::uint64_t>(in.prevout.txid.bytes[1]) << 8) |
                    in.prevout.txid.bytes[2];
  c.height = in.prevout.txid.bytes[3];
  c.coinbase = (in.prevout.txid.bytes[4] & 1) != 0;
  switch (in.prevout.index % 5) {
    case 0:
      c.output.kind = OutputKind::Payment{};
      break;
    case 1:
      c.output.kind = OutputKind::Stake{};
      break;
    case 2:
      c.output.kind = OutputKind::Unbonding{};
      break;
    case 3:
      c.output.kind = OutputKind::Data{};
      break;
    default:
      c.output.kind = OutputKind::Extension{9, {}};
      break;
  }
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto tx = codec::decode_whole(ByteView(data, size),
                                [](codec::Reader& r) { return Transaction::decode(r); });
  if (!tx) return 0;
  (void)validate::check_tx_context_free(*tx);

  CoinView view;
  for (const TxInput& in : tx->inputs) view.add(in.prevout, coin_for(in));
  const NetworkParams& params = NetworkParams::of(Network::regtest);
  const std::uint64_t height = tx->lock_time + static_cast<std::uint64_t>(size % 200);
  (void)validate::check_tx(*tx, view, height, params, Hash256{});

  const std::vector<Transaction> block = {Transaction{}, *tx};
  const CoinView before = view;
  auto changes = validate::connect_block_coins(block, height, view, params, Hash256{});
  // A refused block leaves the view as it was; a connected one is undone exactly.
  if (changes) view.apply(changes->undo);
  FUZZ_CHECK(view.entries() == before.entries());
  return 0;
}
