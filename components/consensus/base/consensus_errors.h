// The errors of the consensus rules: TxError for a transaction, BlockError for
// a block or header, RecordError for a delegation or service-node record.
//
// Rules return these as values and stop at their first failure; nothing here
// throws, logs or stores. TxError and BlockError share one byte of value
// space: 0..35 are transaction errors (a BlockError::Tx keeps the wrapped
// TxError's value), 36..79 the block's own variants. message() is the fixed
// display text; debug() names the variant for logs and test output.
//
// Build values with the static constructors (TxError::missing_input(2),
// BlockError::wrong_bits(got, expected), ...): they leave the fields a variant
// does not carry at zero. Equality compares the kind and the carried values
// only. All types are plain values, safe to copy between threads.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

#include "common/hash256.h"

namespace solvenby {

// The fault in a delegation or service-node record.
enum class RecordError : std::uint8_t {
  Malformed = 0,
  InCoinbase = 1,
  NotYetActive = 2,
  Expired = 3,
  BadSequence = 4,
  BadSignature = 5,
  AlreadyRegistered = 6,
  UnknownNode = 7,
  BelowMinimum = 8,
  NotAStake = 9,
  SelfDelegation = 10,
  OverCap = 11,
  Overflow = 12,
};

// The display text of a record error; a value outside 0..12 gives
// "unknown record error".
std::string_view message(RecordError e);
// The variant's name ("BadSignature"); "RecordError(<n>)" outside 0..12.
std::string debug(RecordError e);

struct TxError {
  enum class Kind : std::uint8_t {
    BadVersion = 0,  // carries version
    TooLarge = 1,
    TooManyItems = 2,
    NoOutputs = 3,
    ZeroOutput = 4,
    OutputOverflow = 5,
    DuplicateInput = 6,
    BadCondition = 7,
    BadSignatureList = 8,
    MissingInput = 9,       // carries input
    ImmatureCoinbase = 10,  // carries input
    WrongCondition = 11,    // carries input
    BadPubkey = 12,         // carries input
    BadSignature = 13,      // carries input
    InputOverflow = 14,
    Overspend = 15,
    NotFinal = 16,
    UnexpectedCoinbase = 17,
    StakeTooSmall = 18,
    BadVoteKey = 19,
    BadFfgKey = 20,
    BadDepositSignature = 21,
    StakesOfSeveralKeys = 22,
    StillUnbonding = 23,  // carries input
    BadUnstake = 24,
    UnexpectedUnbonding = 25,
    UnstakeFeeTooHigh = 26,
    BadExtensions = 27,
    Record = 28,  // carries record_error
    BadDataOutput = 29,
    SpendsData = 30,  // carries input
    BadWitness = 31,
    TooSoon = 32,              // carries input
    UnstakeLeavesPolicy = 33,  // carries input
    BadHashLock = 34,
    WrongSecret = 35,  // carries input
  };
  static constexpr std::uint8_t kCount = 36;

  Kind kind = Kind::BadVersion;
  std::uint32_t version = 0;  // BadVersion: the transaction's version
  std::uint64_t input = 0;    // the "input" variants: index in the input list
  RecordError record_error = RecordError::Malformed;  // Record

  static TxError bad_version(std::uint32_t v) { return TxError{Kind::BadVersion, v, 0, {}}; }
  static TxError too_large() { return of(Kind::TooLarge); }
  static TxError too_many_items() { return of(Kind::TooManyItems); }
  static TxError no_outputs() { return of(Kind::NoOutputs); }
  static TxError zero_output() { return of(Kind::ZeroOutput); }
  static TxError output_overflow() { return of(Kind::OutputOverflow); }
  static TxError duplicate_input() { return of(Kind::DuplicateInput); }
  static TxError bad_condition() { return of(Kind::BadCondition); }
  static TxError bad_signature_list() { return of(Kind::BadSignatureList); }
  static TxError missing_input(std::uint64_t i) { return at(Kind::MissingInput, i); }
  static TxError immature_coinbase(std::uint64_t i) { return at(Kind::ImmatureCoinbase, i); }
  static TxError wrong_condition(std::uint64_t i) { return at(Kind::WrongCondition, i); }
  static TxError bad_pubkey(std::uint64_t i) { return at(Kind::BadPubkey, i); }
  static TxError bad_signature(std::uint64_t i) { return at(Kind::BadSignature, i); }
  static TxError input_overflow() { return of(Kind::InputOverflow); }
  static TxError overspend() { return of(Kind::Overspend); }
  static TxError not_final() { return of(Kind::NotFinal); }
  static TxError unexpected_coinbase() { return of(Kind::UnexpectedCoinbase); }
  static TxError stake_too_small() { return of(Kind::StakeTooSmall); }
  static TxError bad_vote_key() { return of(Kind::BadVoteKey); }
  static TxError bad_ffg_key() { return of(Kind::BadFfgKey); }
  static TxError bad_deposit_signature() { return of(Kind::BadDepositSignature); }
  static TxError stakes_of_several_keys() { return of(Kind::StakesOfSeveralKeys); }
  static TxError still_unbonding(std::uint64_t i) { return at(Kind::StillUnbonding, i); }
  static TxError bad_unstake() { return of(Kind::BadUnstake); }
  static TxError unexpected_unbonding() { return of(Kind::UnexpectedUnbonding); }
  static TxError unstake_fee_too_high() { return of(Kind::UnstakeFeeTooHigh); }
  static TxError bad_extensions() { return of(Kind::BadExtensions); }
  static TxError record(RecordError e) { return TxError{Kind::Record, 0, 0, e}; }
  static TxError bad_data_output() { return of(Kind::BadDataOutput); }
  static TxError spends_data(std::uint64_t i) { return at(Kind::SpendsData, i); }
  static TxError bad_witness() { return of(Kind::BadWitness); }
  static TxError too_soon(std::uint64_t i) { return at(Kind::TooSoon, i); }
  static TxError unstake_leaves_policy(std::uint64_t i) { return at(Kind::UnstakeLeavesPolicy, i); }
  static TxError bad_hash_lock() { return of(Kind::BadHashLock); }
  static TxError wrong_secret(std::uint64_t i) { return at(Kind::WrongSecret, i); }

  // The shared one-byte value (0..35).
  std::uint8_t byte() const { return static_cast<std::uint8_t>(kind); }
  // True for the variants that carry an input index.
  bool has_input() const;
  // The fixed display text with the carried value filled in.
  std::string message() const;
  // "MissingInput(2)", "BadVersion(7)", "Record(BadSignature)", "NoOutputs".
  std::string debug() const;

  bool operator==(const TxError& o) const;

 private:
  static TxError of(Kind k) { return TxError{k, 0, 0, {}}; }
  static TxError at(Kind k, std::uint64_t i) { return TxError{k, 0, i, {}}; }
};

struct BlockError {
  // The block's own variants are numbered 36..79 in the shared byte space.
  // Tx has no byte of its own: byte() gives the wrapped TxError's value.
  enum class Kind : std::uint8_t {
    Tx = 0,           // carries index, txid, source
    BadVersion = 36,  // carries version
    WrongParent = 37,
    BadBits = 38,
    WrongBits = 39,  // carries got, expected
    InsufficientWork = 40,
    TimeTooOld = 41,
    TimeTooNew = 42,
    Empty = 43,
    TooLarge = 44,
    BadMerkleRoot = 45,
    BadFilterRoot = 46,
    BadAlgo = 47,  // carries lane
    BadExtraField = 48,
    BadSeed = 49,
    BadMix = 50,
    CapExceeded = 51,     // carries lane
    PowEngine = 52,       // carries text
    BadAuxPow = 53,       // carries text
    BadMoneroProof = 54,  // carries text
    SeedNotAllowed = 55,
    ProofNotAllowed = 56,  // carries lane
    MergedNonce = 57,
    BadStakeRoot = 58,
    TooManyStakeChanges = 59,
    BadExtensions = 60,
    BadFinalityData = 61,  // carries text
    MissingCoinbase = 62,
    BadCoinbaseHeight = 63,
    MissingFundOutputs = 64,
    BadDevFundOutput = 65,
    BadLpOutput = 66,
    BadFinderOutputs = 67,
    BadCoinbaseOutputKind = 68,
    BadStakingOutputs = 69,
    VotesNotAllowed = 70,
    NotEnoughVotes = 71,
    TooManyVotes = 72,
    VoteForWrongBlock = 73,
    VoteNotAdmissible = 74,
    VotesOutOfOrder = 75,
    BadVoteSignature = 76,
    CancellingBlockHasTransactions = 77,
    RewardOverflow = 78,
    SupplyCapExceeded = 79,
  };
  static constexpr std::uint8_t kFirstOwn = 36;
  static constexpr std::uint8_t kLastOwn = 79;

  Kind kind = Kind::WrongParent;
  std::uint32_t version = 0;   // BadVersion
  std::uint32_t got = 0;       // WrongBits: the header's bits
  std::uint32_t expected = 0;  // WrongBits: the required bits
  std::uint8_t lane = 0;       // BadAlgo, CapExceeded, ProofNotAllowed
  std::string text;            // PowEngine, BadAuxPow, BadMoneroProof, BadFinalityData
  // Tx: position of the transaction in the block; a refused vote's: its
  // position among the block's votes (not compared).
  std::uint64_t index = 0;
  Hash256 txid{};              // Tx
  TxError source{};            // Tx

  static BlockError tx(std::uint64_t index, const Hash256& txid, const TxError& source);
  static BlockError bad_version(std::uint32_t v) {
    BlockError e = of(Kind::BadVersion);
    e.version = v;
    return e;
  }
  static BlockError wrong_parent() { return of(Kind::WrongParent); }
  static BlockError bad_bits() { return of(Kind::BadBits); }
  static BlockError wrong_bits(std::uint32_t got, std::uint32_t expected) {
    BlockError e = of(Kind::WrongBits);
    e.got = got;
    e.expected = expected;
    return e;
  }
  static BlockError insufficient_work() { return of(Kind::InsufficientWork); }
  static BlockError time_too_old() { return of(Kind::TimeTooOld); }
  static BlockError time_too_new() { return of(Kind::TimeTooNew); }
  static BlockError empty() { return of(Kind::Empty); }
  static BlockError too_large() { return of(Kind::TooLarge); }
  static BlockError bad_merkle_root() { return of(Kind::BadMerkleRoot); }
  static BlockError bad_filter_root() { return of(Kind::BadFilterRoot); }
  static BlockError bad_algo(std::uint8_t lane) { return on_lane(Kind::BadAlgo, lane); }
  static BlockError bad_extra_field() { return of(Kind::BadExtraField); }
  static BlockError bad_seed() { return of(Kind::BadSeed); }
  static BlockError bad_mix() { return of(Kind::BadMix); }
  static BlockError cap_exceeded(std::uint8_t lane) { return on_lane(Kind::CapExceeded, lane); }
  static BlockError pow_engine(std::string t) { return with_text(Kind::PowEngine, std::move(t)); }
  static BlockError bad_aux_pow(std::string t) { return with_text(Kind::BadAuxPow, std::move(t)); }
  static BlockError bad_monero_proof(std::string t) {
    return with_text(Kind::BadMoneroProof, std::move(t));
  }
  static BlockError seed_not_allowed() { return of(Kind::SeedNotAllowed); }
  static BlockError proof_not_allowed(std::uint8_t lane) {
    return on_lane(Kind::ProofNotAllowed, lane);
  }
  static BlockError merged_nonce() { return of(Kind::MergedNonce); }
  static BlockError bad_stake_root() { return of(Kind::BadStakeRoot); }
  static BlockError too_many_stake_changes() { return of(Kind::TooManyStakeChanges); }
  static BlockError bad_extensions() { return of(Kind::BadExtensions); }
  static BlockError bad_finality_data(std::string t) {
    return with_text(Kind::BadFinalityData, std::move(t));
  }
  static BlockError missing_coinbase() { return of(Kind::MissingCoinbase); }
  static BlockError bad_coinbase_height() { return of(Kind::BadCoinbaseHeight); }
  static BlockError missing_fund_outputs() { return of(Kind::MissingFundOutputs); }
  static BlockError bad_dev_fund_output() { return of(Kind::BadDevFundOutput); }
  static BlockError bad_lp_output() { return of(Kind::BadLpOutput); }
  static BlockError bad_finder_outputs() { return of(Kind::BadFinderOutputs); }
  static BlockError bad_coinbase_output_kind() { return of(Kind::BadCoinbaseOutputKind); }
  static BlockError bad_staking_outputs() { return of(Kind::BadStakingOutputs); }
  static BlockError votes_not_allowed() { return of(Kind::VotesNotAllowed); }
  static BlockError not_enough_votes() { return of(Kind::NotEnoughVotes); }
  static BlockError too_many_votes() { return of(Kind::TooManyVotes); }
  static BlockError vote_for_wrong_block() { return of(Kind::VoteForWrongBlock); }
  static BlockError vote_not_admissible() { return of(Kind::VoteNotAdmissible); }
  static BlockError votes_out_of_order() { return of(Kind::VotesOutOfOrder); }
  static BlockError bad_vote_signature() { return of(Kind::BadVoteSignature); }
  static BlockError cancelling_block_has_transactions() {
    return of(Kind::CancellingBlockHasTransactions);
  }
  static BlockError reward_overflow() { return of(Kind::RewardOverflow); }
  static BlockError supply_cap_exceeded() { return of(Kind::SupplyCapExceeded); }

  // The shared one-byte value: 0..35 for Tx (the wrapped TxError's value),
  // 36..79 otherwise.
  std::uint8_t byte() const {
    return kind == Kind::Tx ? source.byte() : static_cast<std::uint8_t>(kind);
  }
  bool is_tx() const { return kind == Kind::Tx; }
  // The fixed display text with the carried values filled in.
  std::string message() const;
  // "WrongBits { got: 0x..., expected: 0x... }",
  // "Tx { index: 3, txid: <64 hex>, source: NoOutputs }", "BadAlgo(7)", ...
  std::string debug() const;

  bool operator==(const BlockError& o) const;

 private:
  static BlockError of(Kind k) {
    BlockError e;
    e.kind = k;
    return e;
  }
  static BlockError on_lane(Kind k, std::uint8_t lane) {
    BlockError e = of(k);
    e.lane = lane;
    return e;
  }
  static BlockError with_text(Kind k, std::string t) {
    BlockError e = of(k);
    e.text = std::move(t);
    return e;
  }
};

// For test output: the debug form.
std::ostream& operator<<(std::ostream& os, RecordError e);
std::ostream& operator<<(std::ostream& os, const TxError& e);
std::ostream& operator<<(std::ostream& os, const BlockError& e);

}  // namespace solvenby
