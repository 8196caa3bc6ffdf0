// The transaction builder of the wallets: coin selection over the coins it
// is given, the standard dust limits, one change output at most, the
// replace-by-fee sequences and the tip as lock time; and the fee-bump
// builder, which keeps a payment's inputs and its outputs other than
// change and pays a higher rate. Pure functions over their inputs: the
// wallet gives the candidate coins and the change script it reserves.
//
// Every input spends a P2WPKH output; the weight of a signed input is
// estimated at its largest (a 72-byte signature), so the fee paid never
// falls below the rate asked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "btc/primitives/transaction.h"
#include "common/bytes.h"
#include "common/result.h"

namespace solvenby::btc {

inline constexpr std::uint32_t kReplaceableSequence = 0xfffffffd;

struct CoinCandidate {
  OutPoint outpoint;
  TxOut prevout;
  // The key's place under the account: keychain (0, 1) and index.
  std::uint8_t keychain = 0;
  std::uint32_t index = 0;
};

struct BuildRefusal {
  enum class Kind : std::uint8_t { Dust, InsufficientFunds, Other };
  Kind kind = Kind::Other;
  std::uint64_t needed = 0;     // InsufficientFunds
  std::uint64_t available = 0;  // InsufficientFunds
  std::string text;             // Other
  bool operator==(const BuildRefusal&) const = default;
};

struct BuiltTx {
  Transaction tx;
  // The coins spent, in the order of the inputs.
  std::vector<CoinCandidate> inputs;
  // The change output's index in tx.outputs, when there is one.
  std::optional<std::size_t> change_output;
};

struct TxRequest {
  // The outputs to pay, in order (the recipient first; data outputs may
  // carry 0).
  std::vector<TxOut> outputs;
  std::uint64_t fee_rate = 0;  // sat per 1000 weight units
  std::vector<CoinCandidate> candidates;
  Bytes change_script;
  std::uint32_t lock_time = 0;
};

// Chooses coins (largest first) until the outputs and the fee at the rate
// are paid; change below its dust limit goes to the fee. Dust when an
// output other than OP_RETURN is below its limit; InsufficientFunds with
// what the outputs and the fee of every candidate would need and the sum
// of the candidates.
Result<BuiltTx, BuildRefusal> build_tx(const TxRequest& request);

struct BumpRequest {
  // The payment replaced, its spent coins (each input's previous output,
  // in order) and which of its outputs are change.
  Transaction original;
  std::vector<CoinCandidate> original_inputs;
  std::vector<bool> is_change;
  std::uint64_t fee_rate = 0;
  // Further coins that may be added.
  std::vector<CoinCandidate> candidates;
  Bytes change_script;
};

struct BumpRefusal {
  enum class Kind : std::uint8_t { FeeBelowReplaced, RateBelowRequired, Build };
  Kind kind = Kind::Build;
  std::uint64_t required_rate = 0;  // RateBelowRequired
  BuildRefusal build;               // Build
};

// Keeps every input and every output that is not change, re-makes the
// change at the new rate and adds coins if need be. Refuses a rate below
// the replaced rate + 250 (RateBelowRequired with that rate) and a fee
// not above the replaced fee.
Result<BuiltTx, BumpRefusal> build_bump(const BumpRequest& request);

// The standard dust limit of an output script at 3 sat/vB: 0 for OP_RETURN.
std::uint64_t dust_limit(ByteView script);
// The weight of a transaction: 3 x its size without witnesses + its size.
std::uint64_t tx_weight(const Transaction& tx);
// Sum of the previous outputs less the outputs; nothing when an input is
// unknown, a sum overflows or the outputs exceed the inputs.
std::optional<std::uint64_t> tx_fee(const Transaction& tx,
                                    const std::vector<std::optional<std::uint64_t>>& input_values);

}  // namespace solvenby::btc
