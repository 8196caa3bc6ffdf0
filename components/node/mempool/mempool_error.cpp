/*
 * Turns a pool refusal into text picked by its kind, adding only what that kind carries: the two
 * fees, the reason or the nested error's own message.
 */
#include "node/mempool/mempool_error.h"

namespace solvenby {

namespace {
// Eight decimals, no unit: 999 units read "0.00000999".
std::string eight_decimals(std::uint64_t units) {
  std::string whole = std::to_string(units / 100'000'000);
  std::string frac = std::to_string(units % 100'000'000);
  // The remainder has at most eight digits, so the zero count can't wrap: 100,000,005 units give
  // "1", then seven zeros and "5".
  return whole + "." + std::string(8 - frac.size(), '0') + frac;
}
}  // namespace

std::string MempoolError::message() const {
  switch (kind) {
    case Kind::Chain:
      // of(Kind::Chain) leaves `chain` empty, hence the fallback text.
      return chain ? chain->message() : std::string("could not read chain state");
    case Kind::AlreadyPending:
      return "transaction is already in the mempool";
    case Kind::ConflictingSpend:
      return "transaction spends a coin another pending transaction already spends";
    case Kind::FeeTooLow:
      return "fee " + eight_decimals(fee) + " is below the minimum of " + eight_decimals(minimum);
    case Kind::Full:
      return "mempool is full";
    case Kind::NotRelayed:
      return "not relayed: " + std::string(reason);
    case Kind::Invalid:
      return "invalid transaction: " + tx.message();
    case Kind::BurnedFinalityKey:
      return "creates a stake with a burned finality key";
  }
  // Reached only if `kind` holds a value that is no enumerator, as every case returns.
  return "mempool refused the transaction";
}

}  // namespace solvenby
