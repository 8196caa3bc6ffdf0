// MempoolError: why a transaction was not taken into the pool. One tag byte
// in the space TxError, BlockError and ChainError share: 89 and above are
// the pool's own refusals, a chain read failure carries the ChainError.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "chain/store/chain_error.h"
#include "consensus/base/consensus_errors.h"

namespace solvenby {

namespace not_relayed {
inline constexpr std::string_view kExtension = "an extension no upgrade has given rules";
inline constexpr std::string_view kOutputKind = "an output kind no upgrade has given rules";
inline constexpr std::string_view kTooManyStakes =
    "more new stakes than half a block's signature checks";
inline constexpr std::string_view kSpendsOutputKind =
    "spends an output kind no upgrade has given rules";
inline constexpr std::string_view kWitnessVersion = "a witness version no upgrade has given rules";
inline constexpr std::string_view kRecords =
    "a delegation or service-node record that doesn't hold on the tip";
}  // namespace not_relayed

struct MempoolError {
  enum class Kind : std::uint8_t {
    Chain = 0,
    AlreadyPending = 89,
    ConflictingSpend = 90,
    FeeTooLow = 91,
    Full = 92,
    NotRelayed = 93,
    Invalid = 94,
    BurnedFinalityKey = 95,
  };

  Kind kind = Kind::Full;
  std::optional<ChainError> chain;  // Chain
  TxError tx;                       // Invalid
  std::uint64_t fee = 0;            // FeeTooLow
  std::uint64_t minimum = 0;        // FeeTooLow
  std::string_view reason;          // NotRelayed: one of not_relayed's texts

  static MempoolError from_chain(ChainError e) {
    MempoolError m;
    m.kind = Kind::Chain;
    m.chain = std::move(e);
    return m;
  }
  static MempoolError of(Kind k) {
    MempoolError m;
    m.kind = k;
    return m;
  }
  static MempoolError already_pending() { return of(Kind::AlreadyPending); }
  static MempoolError conflicting_spend() { return of(Kind::ConflictingSpend); }
  static MempoolError full() { return of(Kind::Full); }
  static MempoolError burned_finality_key() { return of(Kind::BurnedFinalityKey); }
  static MempoolError fee_too_low(std::uint64_t fee, std::uint64_t minimum) {
    MempoolError m = of(Kind::FeeTooLow);
    m.fee = fee;
    m.minimum = minimum;
    return m;
  }
  static MempoolError not_relayed(std::string_view reason) {
    MempoolError m = of(Kind::NotRelayed);
    m.reason = reason;
    return m;
  }
  static MempoolError invalid(TxError e) {
    MempoolError m = of(Kind::Invalid);
    m.tx = e;
    return m;
  }

  // 89..95 for the pool's own refusals; a chain failure answers its
  // ChainError's kind number (below 89).
  std::uint8_t tag() const {
    if (kind == Kind::Chain) return chain ? static_cast<std::uint8_t>(chain->kind) : 0;
    return static_cast<std::uint8_t>(kind);
  }
  std::string message() const;
  // An invalid transaction for a bad key or signature: what a peer is
  // banned for sending too many of.
  bool broken_signatures() const {
    return kind == Kind::Invalid && (tx.kind == TxError::Kind::BadPubkey ||
                                     tx.kind == TxError::Kind::BadSignature ||
                                     tx.kind == TxError::Kind::BadDepositSignature);
  }

  bool operator==(const MempoolError& o) const {
    return kind == o.kind && chain == o.chain && (kind != Kind::Invalid || tx == o.tx) &&
           fee == o.fee && minimum == o.minimum && reason == o.reason;
  }
};

}  // namespace solvenby
