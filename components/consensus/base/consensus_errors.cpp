/*
 * Turns the consensus error values into text and compares them. Three tables hold a name and a
 * display sentence for each variant, and a variant's number picks its row, so row order is tied to
 * the enum values in the header. Both message() and debug() look up the row and fill in the value
 * the variant carries, with a numbered fallback for kinds that have no row. A block error wrapping
 * a transaction error passes on to that error's own methods, and a transaction error wrapping a
 * record error does the same. Equality follows the same split by kind, so what is printed and what
 * is compared stay in step.
 */
#include "consensus/base/consensus_errors.h"

#include <fmt/format.h>

#include <array>
#include <ostream>

namespace solvenby {
namespace {

// One table row. Both pointers refer to string literals, which live as long as the program, so
// views and pointers handed out from a row never dangle.
struct Entry {
  // Spelled like the enumerator, since debug() prints it as the variant's name.
  const char* name;
  const char* text;  // {} marks the carried value
};

// Indexed directly by the RecordError value: BadSequence is 4, so its row is the fifth. A new
// value needs its row at the same position, and the array size raised with it.
constexpr std::array<Entry, 13> kRecordErrors{{
    {"Malformed", "a delegation or service-node record doesn't decode, or breaks a format rule"},
    {"InCoinbase", "delegation and service-node records aren't allowed in a coinbase"},
    {"NotYetActive",
     "delegation and service-node records aren't allowed before the delegation height"},
    {"Expired", "a record's expiry is past, or more than an epoch ahead"},
    {"BadSequence", "a record's sequence number isn't the next one"},
    {"BadSignature", "a record's signature is invalid"},
    {"AlreadyRegistered", "the service node is already registered"},
    {"UnknownNode", "the service node isn't registered, or is retiring"},
    {"BelowMinimum", "the node's self-stake is below the minimum"},
    {"NotAStake", "a delegation names a coin that isn't an unspent stake"},
    {"SelfDelegation", "a stake can't be delegated to its own voting key"},
    {"OverCap", "the delegation would put the node over the concentration cap"},
    {"Overflow", "delegation state overflowed"},
}};

// Indexed directly by TxError::Kind. The size comes from kCount, so an extra row fails to compile,
// but a lacking one would leave the last row with null pointers. A text may hold {} only if its
// kind is BadVersion or is listed in has_input(); for other kinds the text is returned unformatted
// and the braces would show.
constexpr std::array<Entry, TxError::kCount> kTxErrors{{
    {"BadVersion", "unsupported transaction version {}"},
    {"TooLarge", "transaction is larger than the size limit"},
    {"TooManyItems", "too many inputs or outputs"},
    {"NoOutputs", "transaction has no outputs"},
    {"ZeroOutput", "output amount is zero"},
    {"OutputOverflow", "output total overflows or exceeds the supply cap"},
    {"DuplicateInput", "the same coin is spent twice in one transaction"},
    {"BadCondition", "spend condition is malformed"},
    {"BadSignatureList", "signature list is malformed"},
    {"MissingInput", "input {} spends a coin that does not exist or is already spent"},
    {"ImmatureCoinbase", "input {} spends a mining reward that is not yet mature"},
    {"WrongCondition", "input {} reveals a spend condition that does not match the coin"},
    {"BadPubkey", "input {} has an invalid public key"},
    {"BadSignature", "input {} has an invalid signature"},
    {"InputOverflow", "input total overflows"},
    {"Overspend", "outputs are worth more than inputs"},
    {"NotFinal", "transaction is locked until a later block"},
    {"UnexpectedCoinbase", "coinbase transaction outside the first position of a block"},
    {"StakeTooSmall", "a stake must be at least the minimum stake amount"},
    {"BadVoteKey", "a stake's voting key is not a valid public key"},
    {"BadFfgKey", "a stake's finality key is not a valid BLS public key"},
    {"BadDepositSignature", "a stake's deposit signature doesn't verify under its finality key"},
    {"StakesOfSeveralKeys", "an unstaking transaction spends stakes of more than one finality key"},
    {"StillUnbonding", "input {} spends coins that are still unlocking from staking"},
    {"BadUnstake",
     "staked coins can only be moved into unlocking outputs, and not mixed with other coins"},
    {"UnexpectedUnbonding", "only a transaction that unstakes coins may create unlocking outputs"},
    {"UnstakeFeeTooHigh", "an unstaking transaction's fee is above the allowed maximum"},
    {"BadExtensions",
     "extensions are malformed: too many or too large, out of order, or on a version 2 "
     "transaction"},
    {"Record", nullptr},  // the record error's own text
    {"BadDataOutput",
     "a data output must have amount zero and no lock, and a transaction may have at most one"},
    {"SpendsData", "input {} spends a data output, which is never spendable"},
    {"BadWitness",
     "a witness is malformed: a policy branch out of place, a reserved version carrying more "
     "than its body, or anything but a plain witness on a version 2 transaction"},
    {"TooSoon", "input {} spends through a policy branch whose waiting period isn't over"},
    {"UnstakeLeavesPolicy",
     "input {} unstakes through a branch with a wait, so every output must keep its lock"},
    {"BadHashLock",
     "a hash-locked spend is malformed: its program or its data isn't in the one valid form"},
    {"WrongSecret", "input {} claims a hash-locked coin with the wrong secret"},
}};

// Indexed by byte - 36.
constexpr std::array<Entry, BlockError::kLastOwn - BlockError::kFirstOwn + 1> kBlockErrors{{
    {"BadVersion", "unsupported block version {}"},
    {"WrongParent", "block does not build on the expected parent"},
    {"BadBits", "difficulty bits are malformed or easier than the network limit"},
    {"WrongBits", "difficulty bits {} do not match the required {}"},
    {"InsufficientWork", "block hash does not meet its difficulty target"},
    {"TimeTooOld", "timestamp is not later than the median of recent blocks"},
    {"TimeTooNew", "timestamp is too far in the future"},
    {"Empty", "block has no transactions"},
    {"TooLarge", "block is larger than the size limit"},
    {"BadMerkleRoot", "merkle root does not match the transactions"},
    {"BadFilterRoot", "filter root does not match the block's contents and parent"},
    {"BadAlgo", "unsupported proof-of-work algorithm {}"},
    {"BadExtraField", "the header's extra field must be zero"},
    {"BadSeed", "a RandomX block names a seed other than the chain's (multi-algo §8.1)"},
    {"BadMix", "a KawPow block's mix doesn't match its header (multi-algo §3)"},
    {"CapExceeded", "algorithm {} would pass 40 of the last 100 blocks while the cap is in force"},
    {"PowEngine", "the proof-of-work engine failed: {}"},
    {"BadAuxPow", "invalid merged-mining proof: {}"},
    {"BadMoneroProof", "invalid Monero merge-mining proof: {}"},
    {"SeedNotAllowed", "a merged RandomX seed introduced too soon after another (multi-algo §8.2)"},
    {"ProofNotAllowed", "algorithm {} can't be proven by this kind of proof (multi-algo §4)"},
    {"MergedNonce", "a merged-mined block's header nonce must be zero (multi-algo §4)"},
    {"BadStakeRoot", "the header's stake root does not match the chain's stake state"},
    {"TooManyStakeChanges", "too many stake changes for one block"},
    {"BadExtensions", "block extension area is over its limits or out of order"},
    {"BadFinalityData", "invalid finality data: {}"},
    {"MissingCoinbase", "first transaction is not a coinbase"},
    {"BadCoinbaseHeight", "coinbase height tag does not match the block height"},
    {"MissingFundOutputs", "coinbase is missing the dev-fund and liquidity-pool outputs"},
    {"BadDevFundOutput", "coinbase does not pay the dev fund exactly"},
    {"BadLpOutput", "coinbase does not pay the liquidity pool exactly"},
    {"BadFinderOutputs", "coinbase does not pay the block finder exactly their share"},
    {"BadCoinbaseOutputKind", "coinbase outputs must be ordinary payments"},
    {"BadStakingOutputs", "coinbase does not pay the block's voters exactly their staking rewards"},
    {"VotesNotAllowed", "block carries votes although voting is not active"},
    {"NotEnoughVotes", "block does not carry enough votes for its parent"},
    {"TooManyVotes", "block carries more votes than allowed"},
    {"VoteForWrongBlock", "block carries a vote for a block other than its parent"},
    {"VoteNotAdmissible", "block carries a vote from a stake that may not vote on its parent"},
    {"VotesOutOfOrder", "votes are not in voting order, or a stake voted twice"},
    {"BadVoteSignature", "block carries a vote with an invalid signature"},
    {"CancellingBlockHasTransactions",
     "a block that cancels its parent may contain only its coinbase"},
    {"RewardOverflow", "reward or fee total overflows"},
    {"SupplyCapExceeded", "block would push total supply past the hard cap"},
}};

// Kinds are only made by the constructors, but a value cast from a byte may be
// out of range; such a value shows as unknown rather than reading past a table.
const Entry* tx_entry(TxError::Kind k) {
  // Kind 35 gives the last row; 36 and above give null, which callers must check before using the
  // row.
  const auto i = static_cast<std::size_t>(k);
  return i < kTxErrors.size() ? &kTxErrors[i] : nullptr;
}

// Null for a kind without a row. That includes Tx, whose value 0 lies below kFirstOwn, so callers
// deal with Tx before they come here.
const Entry* block_entry(BlockError::Kind k) {
  const auto b = static_cast<std::size_t>(k);
  // This test must come before the subtraction below: b is unsigned, so a value under 36 would
  // wrap round to a huge index.
  if (b < BlockError::kFirstOwn || b > BlockError::kLastOwn) return nullptr;
  // WrongBits is 39, so it reads row 39 - 36 = 3; the last kind, 79, reads row 43.
  return &kBlockErrors[b - BlockError::kFirstOwn];
}

// Pads to eight hex digits so that two values line up when compared by eye: 65535 gives
// "0x0000ffff".
std::string bits_hex(std::uint32_t bits) {
  return fmt::format("0x{:08x}", bits);
}

}  // namespace

// The view points at a literal in either case, so the caller may keep it without copying.
std::string_view message(RecordError e) {
  const auto i = static_cast<std::size_t>(e);
  return i < kRecordErrors.size() ? kRecordErrors[i].text : "unknown record error";
}

// Returns a string rather than a view because the fallback is built on the spot: a value of 13
// gives "RecordError(13)".
std::string debug(RecordError e) {
  const auto i = static_cast<std::size_t>(e);
  return i < kRecordErrors.size() ? std::string(kRecordErrors[i].name)
                                  : fmt::format("RecordError({})", i);
}

// message(), debug() and operator== all rely on this list. A variant built with an input index but
// left out here would print without its index, and two such errors for different inputs would
// compare equal.
bool TxError::has_input() const {
  switch (kind) {
    case Kind::MissingInput:
    case Kind::ImmatureCoinbase:
    case Kind::WrongCondition:
    case Kind::BadPubkey:
    case Kind::BadSignature:
    case Kind::StillUnbonding:
    case Kind::SpendsData:
    case Kind::TooSoon:
    case Kind::UnstakeLeavesPolicy:
    case Kind::WrongSecret:
      return true;
    default:
      return false;
  }
}

// The kinds that carry something are handled first, and what remains is a plain sentence. For
// missing_input(2) the row's {} becomes 2: "input 2 spends a coin that does not exist or is
// already spent".
std::string TxError::message() const {
  const Entry* e = tx_entry(kind);
  if (!e) return fmt::format("unknown transaction error {}", byte());
  // Must come before any use of e->text, which is null in the Record row. The namespace is spelled
  // out because plain message would find this member function instead of the free one.
  if (kind == Kind::Record) return std::string(solvenby::message(record_error));
  // fmt::runtime is needed as the format string is read from a table, which turns off the
  // compile-time check: a placeholder that doesn't fit the argument would throw here, at run time.
  if (kind == Kind::BadVersion) return fmt::format(fmt::runtime(e->text), version);
  if (has_input()) return fmt::format(fmt::runtime(e->text), input);
  return e->text;
}

// Takes the same branches in the same order as message(), but prints the row's name in place of
// its text.
std::string TxError::debug() const {
  const Entry* e = tx_entry(kind);
  if (!e) return fmt::format("TxError({})", byte());
  if (kind == Kind::Record) return fmt::format("Record({})", solvenby::debug(record_error));
  if (kind == Kind::BadVersion) return fmt::format("BadVersion({})", version);
  if (has_input()) return fmt::format("{}({})", e->name, input);
  return e->name;
}

// Fields the kind doesn't carry are ignored, so two TooLarge errors are equal even if their input
// fields differ.
bool TxError::operator==(const TxError& o) const {
  if (kind != o.kind) return false;
  if (kind == Kind::BadVersion) return version == o.version;
  if (kind == Kind::Record) return record_error == o.record_error;
  if (has_input()) return input == o.input;
  return true;
}

// Copies the source whole, so its carried value survives and byte() can answer from it: wrapping
// missing_input(2) gives a block error whose byte() is 9.
BlockError BlockError::tx(std::uint64_t index, const Hash256& txid, const TxError& source) {
  BlockError e = of(Kind::Tx);
  e.index = index;
  e.txid = txid;
  e.source = source;
  return e;
}

// Works in two passes. The first switch takes Tx, which has no table row, and two kinds whose
// wording is written out here rather than read from the table; the rest go through block_entry().
std::string BlockError::message() const {
  switch (kind) {
    case Kind::Tx:
      // Nests the inner error's full sentence, so a record fault shows through both layers: the
      // record's text is what source.message() returns.
      return fmt::format("transaction {} ({}) is invalid: {}", index, txid.hex(), source.message());
    case Kind::BadVersion:
      return fmt::format("unsupported block version {}", version);
    case Kind::WrongBits:
      return fmt::format("difficulty bits {} do not match the required {}", bits_hex(got),
                         bits_hex(expected));
    default:
      break;
  }
  const Entry* e = block_entry(kind);
  if (!e) return fmt::format("unknown block error {}", static_cast<unsigned>(kind));
  // The cases here must match the rows whose text holds a {}: three take the lane and four take
  // the free text.
  switch (kind) {
    case Kind::BadAlgo:
    case Kind::CapExceeded:
    case Kind::ProofNotAllowed:
      return fmt::format(fmt::runtime(e->text), static_cast<unsigned>(lane));
    case Kind::PowEngine:
    case Kind::BadAuxPow:
    case Kind::BadMoneroProof:
    case Kind::BadFinalityData:
      // The carried text goes in as an argument, not as part of the format string, so braces
      // inside it are copied as they are.
      return fmt::format(fmt::runtime(e->text), text);
    default:
      return e->text;
  }
}

std::string BlockError::debug() const {
  switch (kind) {
    case Kind::Tx:
      // Doubled braces print as single ones; the inner error appears in its own debug form.
      return fmt::format("Tx {{ index: {}, txid: {}, source: {} }}", index, txid.hex(),
                         source.debug());
    case Kind::BadVersion:
      return fmt::format("BadVersion({})", version);
    case Kind::WrongBits:
      return fmt::format("WrongBits {{ got: {}, expected: {} }}", bits_hex(got),
                         bits_hex(expected));
    default:
      break;
  }
  const Entry* e = block_entry(kind);
  if (!e) return fmt::format("BlockError({})", static_cast<unsigned>(kind));
  switch (kind) {
    case Kind::BadAlgo:
    case Kind::CapExceeded:
    case Kind::ProofNotAllowed:
      return fmt::format("{}({})", e->name, static_cast<unsigned>(lane));
    case Kind::PowEngine:
    case Kind::BadAuxPow:
    case Kind::BadMoneroProof:
    case Kind::BadFinalityData:
      // The :? form quotes and escapes the text, so a quote mark or line break inside it can't be
      // mistaken for the end of the value.
      return fmt::format("{}({:?})", e->name, text);
    default:
      return e->name;
  }
}

// Compares what the kind carries and nothing else. A new kind with a carried value needs a case
// here, or the default would call two errors equal whatever they carry.
bool BlockError::operator==(const BlockError& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case Kind::Tx:
      // The index counts for Tx alone; for other kinds it is left out of the comparison even when
      // it has been set.
      return index == o.index && txid == o.txid && source == o.source;
    case Kind::BadVersion:
      return version == o.version;
    case Kind::WrongBits:
      return got == o.got && expected == o.expected;
    case Kind::BadAlgo:
    case Kind::CapExceeded:
    case Kind::ProofNotAllowed:
      return lane == o.lane;
    case Kind::PowEngine:
    case Kind::BadAuxPow:
    case Kind::BadMoneroProof:
    case Kind::BadFinalityData:
      return text == o.text;
    default:
      return true;
  }
}

// Goes through debug(), so a value outside the enum still prints, with its number.
std::ostream& operator<<(std::ostream& os, RecordError e) {
  return os << debug(e);
}
std::ostream& operator<<(std::ostream& os, const TxError& e) {
  return os << e.debug();
}
std::ostream& operator<<(std::ostream& os, const BlockError& e) {
  return os << e.debug();
}

}  // namespace solvenby
