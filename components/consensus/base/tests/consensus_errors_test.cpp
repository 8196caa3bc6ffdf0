/*
 * Pins down the numbering, texts and equality of the transaction, block and record errors. Two
 * tables list the transaction errors and the block's own errors in byte order, and the tests walk
 * them to compare each row's position with its byte and to check its message and debug form. One
 * collector of texts spans both tables, so a message may not repeat between a transaction error
 * and a block error either. Further tests fix exact wording, the wrapping of a transaction error
 * in a block error, and the fallback for kinds out of range. A new variant needs a row at its
 * place in the matching table.
 */
#include "consensus/base/consensus_errors.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace solvenby {
namespace {

// The form of every consensus sentence: one line, lower-case start, no
// trailing period, so callers can embed it ("transaction 3 (...) is
// invalid: <sentence>").
void expect_sentence_form(const std::string& text) {
  // A fatal check, because front() and back() below are undefined on an empty string. It leaves
  // only this helper; the calling test goes on.
  ASSERT_FALSE(text.empty());
  // islower is undefined for negative values other than EOF, hence the cast to unsigned char.
  EXPECT_TRUE(std::islower(static_cast<unsigned char>(text.front()))) << text;
  EXPECT_NE(text.back(), '.') << text;
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
}

// Texts seen so far across all kinds: each must be told apart by its text.
class DistinctTexts {
 public:
  // emplace leaves an existing entry alone and returns an iterator to it, so on a clash the
  // failure names both the new kind and the one that used the text first.
  void add(const std::string& text, const std::string& kind) {
    auto [it, fresh] = owner_.emplace(text, kind);
    EXPECT_TRUE(fresh) << kind << " and " << it->second << " share \"" << text << '"';
  }

 private:
  // Maps each text to the first kind that produced it.
  std::map<std::string, std::string> owner_;
};

// One row of the transaction table. The name must be the start of the debug form, and the whole of
// it when shows is empty.
struct TxCase {
  TxError error;
  const char* name;
  std::vector<std::string> shows;  // carried values, as the texts must show them
};

// Every transaction error in value order: the byte is the index, a value
// shared with peers and with BlockError.
const TxCase kTxCases[] = {
    {TxError::bad_version(7), "BadVersion", {"7"}},
    {TxError::too_large(), "TooLarge", {}},
    {TxError::too_many_items(), "TooManyItems", {}},
    {TxError::no_outputs(), "NoOutputs", {}},
    {TxError::zero_output(), "ZeroOutput", {}},
    {TxError::output_overflow(), "OutputOverflow", {}},
    {TxError::duplicate_input(), "DuplicateInput", {}},
    {TxError::bad_condition(), "BadCondition", {}},
    {TxError::bad_signature_list(), "BadSignatureList", {}},
    {TxError::missing_input(2), "MissingInput", {"2"}},
    {TxError::immature_coinbase(10), "ImmatureCoinbase", {"10"}},
    {TxError::wrong_condition(5), "WrongCondition", {"5"}},
    {TxError::bad_pubkey(12), "BadPubkey", {"12"}},
    {TxError::bad_signature(18446744073709551615ull), "BadSignature", {"18446744073709551615"}},
    {TxError::input_overflow(), "InputOverflow", {}},
    {TxError::overspend(), "Overspend", {}},
    {TxError::not_final(), "NotFinal", {}},
    {TxError::unexpected_coinbase(), "UnexpectedCoinbase", {}},
    {TxError::stake_too_small(), "StakeTooSmall", {}},
    {TxError::bad_vote_key(), "BadVoteKey", {}},
    {TxError::bad_ffg_key(), "BadFfgKey", {}},
    {TxError::bad_deposit_signature(), "BadDepositSignature", {}},
    {TxError::stakes_of_several_keys(), "StakesOfSeveralKeys", {}},
    {TxError::still_unbonding(3), "StillUnbonding", {"3"}},
    {TxError::bad_unstake(), "BadUnstake", {}},
    {TxError::unexpected_unbonding(), "UnexpectedUnbonding", {}},
    {TxError::unstake_fee_too_high(), "UnstakeFeeTooHigh", {}},
    {TxError::bad_extensions(), "BadExtensions", {}},
    {TxError::record(RecordError::BadSignature), "Record(BadSignature)", {}},
    {TxError::bad_data_output(), "BadDataOutput", {}},
    {TxError::spends_data(4), "SpendsData", {"4"}},
    {TxError::bad_witness(), "BadWitness", {}},
    {TxError::too_soon(6), "TooSoon", {"6"}},
    {TxError::unstake_leaves_policy(7), "UnstakeLeavesPolicy", {"7"}},
    {TxError::bad_hash_lock(), "BadHashLock", {}},
    {TxError::wrong_secret(8), "WrongSecret", {"8"}},
};

// Has the same member names as TxCase, which is what lets check_variant take either type.
struct BlockCase {
  BlockError error;
  const char* name;
  std::vector<std::string> shows;
};

// The block's own variants in value order, from byte 36.
const BlockCase kBlockCases[] = {
    {BlockError::bad_version(3), "BadVersion", {"3"}},
    {BlockError::wrong_parent(), "WrongParent", {}},
    {BlockError::bad_bits(), "BadBits", {}},
    {BlockError::wrong_bits(0x1d00ffff, 0x0000abcd), "WrongBits", {"0x1d00ffff", "0x0000abcd"}},
    {BlockError::insufficient_work(), "InsufficientWork", {}},
    {BlockError::time_too_old(), "TimeTooOld", {}},
    {BlockError::time_too_new(), "TimeTooNew", {}},
    {BlockError::empty(), "Empty", {}},
    {BlockError::too_large(), "TooLarge", {}},
    {BlockError::bad_merkle_root(), "BadMerkleRoot", {}},
    {BlockError::bad_filter_root(), "BadFilterRoot", {}},
    {BlockError::bad_algo(255), "BadAlgo", {"255"}},
    {BlockError::bad_extra_field(), "BadExtraField", {}},
    {BlockError::bad_seed(), "BadSeed", {}},
    {BlockError::bad_mix(), "BadMix", {}},
    {BlockError::cap_exceeded(2), "CapExceeded", {"2"}},
    {BlockError::pow_engine("cache allocation failed"), "PowEngine", {"cache allocation failed"}},
    {BlockError::bad_aux_pow("no chain tag"), "BadAuxPow", {"no chain tag"}},
    {BlockError::bad_monero_proof("short branch"), "BadMoneroProof", {"short branch"}},
    {BlockError::seed_not_allowed(), "SeedNotAllowed", {}},
    {BlockError::proof_not_allowed(3), "ProofNotAllowed", {"3"}},
    {BlockError::merged_nonce(), "MergedNonce", {}},
    {BlockError::bad_stake_root(), "BadStakeRoot", {}},
    {BlockError::too_many_stake_changes(), "TooManyStakeChanges", {}},
    {BlockError::bad_extensions(), "BadExtensions", {}},
    {BlockError::bad_finality_data("bad root"), "BadFinalityData", {"bad root"}},
    {BlockError::missing_coinbase(), "MissingCoinbase", {}},
    {BlockError::bad_coinbase_height(), "BadCoinbaseHeight", {}},
    {BlockError::missing_fund_outputs(), "MissingFundOutputs", {}},
    {BlockError::bad_dev_fund_output(), "BadDevFundOutput", {}},
    {BlockError::bad_lp_output(), "BadLpOutput", {}},
    {BlockError::bad_finder_outputs(), "BadFinderOutputs", {}},
    {BlockError::bad_coinbase_output_kind(), "BadCoinbaseOutputKind", {}},
    {BlockError::bad_staking_outputs(), "BadStakingOutputs", {}},
    {BlockError::votes_not_allowed(), "VotesNotAllowed", {}},
    {BlockError::not_enough_votes(), "NotEnoughVotes", {}},
    {BlockError::too_many_votes(), "TooManyVotes", {}},
    {BlockError::vote_for_wrong_block(), "VoteForWrongBlock", {}},
    {BlockError::vote_not_admissible(), "VoteNotAdmissible", {}},
    {BlockError::votes_out_of_order(), "VotesOutOfOrder", {}},
    {BlockError::bad_vote_signature(), "BadVoteSignature", {}},
    {BlockError::cancelling_block_has_transactions(), "CancellingBlockHasTransactions", {}},
    {BlockError::reward_overflow(), "RewardOverflow", {}},
    {BlockError::supply_cap_exceeded(), "SupplyCapExceeded", {}},
};

// Checks one row of either table. The collector comes in by reference and must be the same object
// for all rows that are to be compared with each other; a fresh one per call would never find a
// clash.
template <typename Case>
void check_variant(const Case& c, DistinctTexts& texts) {
  const std::string text = c.error.message();
  const std::string debug = c.error.debug();
  expect_sentence_form(text);
  texts.add(text, debug);
  // The debug form is the variant's name, with the carried values after it.
  EXPECT_EQ(debug.rfind(c.name, 0), 0u) << debug;
  // With nothing listed as carried, the debug form must be the bare name. Record(BadSignature)
  // falls here too, since its row spells out the inner name.
  if (c.shows.empty()) {
    EXPECT_EQ(debug, c.name);
  }
  // These are substring searches, so the exact format matters: WrongBits has to print 0x0000abcd
  // with its leading zeros, and BadSignature has to print 18446744073709551615, the largest u64,
  // without narrowing or a sign.
  for (const std::string& v : c.shows) {
    EXPECT_NE(text.find(v), std::string::npos) << text << " lacks " << v;
    EXPECT_NE(debug.find(v), std::string::npos) << debug << " lacks " << v;
  }
}

// Walks both tables in order. The row index stands in for the expected byte, so a swapped, missing
// or extra row shows up as a mismatch from that place on.
TEST(ConsensusErrorTest, EveryVariantHasItsByteAndATextOfItsOwn) {
  // Ties the table to the enum's own count, so a variant added without a row fails here before the
  // loop reports shifted bytes.
  ASSERT_EQ(std::size(kTxCases), TxError::kCount);
  // The block's own bytes run from 36 to 79, both included, which makes 44 rows.
  ASSERT_EQ(std::size(kBlockCases), 79u - 36u + 1u);
  DistinctTexts texts;
  // Names are collected per table, because some, such as BadVersion and TooLarge, occur in both.
  // Their messages still have to differ, since the texts go into the shared collector.
  std::set<std::string> tx_names;
  for (std::size_t i = 0; i < std::size(kTxCases); ++i) {
    const TxCase& c = kTxCases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.byte(), i);
    EXPECT_TRUE(tx_names.insert(c.name).second);
    check_variant(c, texts);
  }
  std::set<std::string> block_names;
  for (std::size_t i = 0; i < std::size(kBlockCases); ++i) {
    const BlockCase& c = kBlockCases[i];
    SCOPED_TRACE(c.name);
    // Block bytes continue after the 36 transaction bytes 0 to 35: WrongBits is row 3 and so has
    // byte 39.
    EXPECT_EQ(c.error.byte(), 36 + i);
    EXPECT_FALSE(c.error.is_tx());
    EXPECT_TRUE(block_names.insert(c.name).second);
    check_variant(c, texts);
  }
}

// Carried values change the text, so two errors of one kind read apart.
TEST(ConsensusErrorTest, CarriedValuesReachTheText) {
  EXPECT_NE(TxError::missing_input(1).message(), TxError::missing_input(2).message());
  // The same two numbers swapped must read differently, so the text has to keep the two roles
  // apart and not merely show both values.
  EXPECT_NE(BlockError::wrong_bits(1, 2).message(), BlockError::wrong_bits(2, 1).message());
  EXPECT_NE(BlockError::bad_aux_pow("a").message(), BlockError::bad_aux_pow("b").message());
}

// What a wallet shows when the network refuses a payment: these stay word
// for word.
TEST(ConsensusErrorTest, RefusalsAWalletShowsAreExact) {
  // Full strings are compared here, unlike the substring checks above, so any change of wording in
  // these messages fails.
  const std::pair<TxError, const char*> cases[] = {
      {TxError::missing_input(2), "input 2 spends a coin that does not exist or is already spent"},
      {TxError::immature_coinbase(0), "input 0 spends a mining reward that is not yet mature"},
      {TxError::overspend(), "outputs are worth more than inputs"},
      {TxError::stake_too_small(), "a stake must be at least the minimum stake amount"},
      {TxError::still_unbonding(3), "input 3 spends coins that are still unlocking from staking"},
      {TxError::too_soon(6),
       "input 6 spends through a policy branch whose waiting period isn't over"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.message(), text);
}

TEST(TxErrorTest, EqualityComparesKindAndCarriedValueOnly) {
  EXPECT_EQ(TxError::missing_input(2), TxError::missing_input(2));
  EXPECT_NE(TxError::missing_input(2), TxError::missing_input(3));
  // Both carry the number 2, so only the kind can tell them apart.
  EXPECT_NE(TxError::missing_input(2), TxError::bad_pubkey(2));
  EXPECT_NE(TxError::bad_version(1), TxError::bad_version(2));
  // Both are record errors, so the comparison has to reach the wrapped value.
  EXPECT_NE(TxError::record(RecordError::Expired), TxError::record(RecordError::Overflow));
  // A stray field on a variant that carries nothing doesn't make it different.
  TxError stray = TxError::no_outputs();
  // Sets a field that the factory for this variant has no argument for. Equality must choose which
  // fields to compare by the kind; comparing all members would fail here.
  stray.input = 9;
  EXPECT_EQ(stray, TxError::no_outputs());
}

TEST(TxErrorTest, OutOfRangeKindShowsAsUnknown) {
  TxError e = TxError::no_outputs();
  e.kind = static_cast<TxError::Kind>(200);
  // The value must come out as a decimal number; a uint8_t sent straight to a stream would print
  // as a character.
  EXPECT_EQ(e.message(), "unknown transaction error 200");
  EXPECT_EQ(e.debug(), "TxError(200)");
}

TEST(RecordErrorTest, EveryValueHasANameAndATextOfItsOwn) {
  // The order is that of the enum, since the index is cast to RecordError below.
  const char* const names[] = {"Malformed",    "InCoinbase",   "NotYetActive",      "Expired",
                               "BadSequence",  "BadSignature", "AlreadyRegistered", "UnknownNode",
                               "BelowMinimum", "NotAStake",    "SelfDelegation",    "OverCap",
                               "Overflow"};
  DistinctTexts texts;
  for (std::size_t i = 0; i < std::size(names); ++i) {
    const auto e = static_cast<RecordError>(i);
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(debug(e), names[i]);
    const std::string text(message(e));
    expect_sentence_form(text);
    // This collector is local to the test, so record texts are compared only with each other.
    texts.add(text, names[i]);
    // The transaction error shows the record's text alone, unchanged.
    EXPECT_EQ(TxError::record(e).message(), text);
    EXPECT_EQ(TxError::record(e).debug(), std::string("Record(") + names[i] + ")");
  }
  // Fixes the last value at 12, matching the 13 names above. A value added after it would make the
  // checks for 13 below fail, which is the reminder to extend the list.
  EXPECT_EQ(RecordError::Overflow, static_cast<RecordError>(12));
  EXPECT_EQ(message(static_cast<RecordError>(13)), "unknown record error");
  EXPECT_EQ(debug(static_cast<RecordError>(13)), "RecordError(13)");
}

// Byte i is i * 7 + 1, from 0x01 up to 31 * 7 + 1 = 218 = 0xda. The bytes never wrap and all
// differ, so a dropped or reordered byte changes the hex text.
Hash256 sample_txid() {
  Hash256 h;
  for (std::size_t i = 0; i < h.bytes.size(); ++i)
    h.bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return h;
}

TEST(BlockErrorTest, TxWrapsTheTransactionErrorWithIndexAndTxid) {
  const Hash256 txid = sample_txid();
  const std::string hex = "01080f161d242b323940474e555c636a71787f868d949ba2a9b0b7bec5ccd3da";
  // Checks the expected hex first, since the messages below are built from it. It also fixes the
  // order: byte 0 prints first, and a reversed print would begin with da.
  ASSERT_EQ(txid.hex(), hex);

  const BlockError e = BlockError::tx(3, txid, TxError::no_outputs());
  EXPECT_TRUE(e.is_tx());
  // The byte is that of the wrapped NoOutputs error. It equals the transaction index 3 only by
  // coincidence; the cases below, with index 0 and byte 28, and index 1 and byte 35, separate the
  // two.
  EXPECT_EQ(e.byte(), 3);
  EXPECT_EQ(e.message(), "transaction 3 (" + hex + ") is invalid: transaction has no outputs");
  EXPECT_EQ(e.debug(), "Tx { index: 3, txid: " + hex + ", source: NoOutputs }");

  // The wrapped text is embedded unchanged, carried values included.
  const BlockError r = BlockError::tx(0, txid, TxError::record(RecordError::BadSignature));
  EXPECT_EQ(r.byte(), 28);
  EXPECT_EQ(r.message(), "transaction 0 (" + hex + ") is invalid: a record's signature is invalid");
  EXPECT_EQ(r.debug(), "Tx { index: 0, txid: " + hex + ", source: Record(BadSignature) }");

  // WrongSecret has the last transaction byte, 35, directly below the block's first, 36. The input
  // number 2 differs from the transaction index 1, so the message cannot mix them up unnoticed.
  const BlockError w = BlockError::tx(1, Hash256{}, TxError::wrong_secret(2));
  EXPECT_EQ(w.byte(), 35);
  EXPECT_EQ(w.message(),
            "transaction 1 (" + std::string(64, '0') +
                ") is invalid: input 2 claims a hash-locked coin with the wrong secret");
}

TEST(BlockErrorTest, SharedByteSpaceHasNoOverlaps) {
  std::set<std::uint8_t> seen;
  for (const TxCase& c : kTxCases) {
    // Index and txid stay the same in each round, so distinct bytes can come only from the wrapped
    // error.
    const BlockError e = BlockError::tx(0, Hash256{}, c.error);
    EXPECT_TRUE(seen.insert(e.byte()).second) << e.debug();
  }
  for (const BlockCase& c : kBlockCases) EXPECT_TRUE(seen.insert(c.error.byte()).second);
  // 36 wrapped transaction errors plus 44 block errors make 80 distinct bytes. The set is ordered,
  // so rbegin is the largest; 80 distinct unsigned values with a maximum of 79 fill 0 to 79
  // without a gap.
  EXPECT_EQ(seen.size(), 80u);
  EXPECT_EQ(*seen.rbegin(), 79);
}

TEST(BlockErrorTest, EqualityComparesKindAndCarriedValues) {
  const Hash256 txid = sample_txid();
  EXPECT_EQ(BlockError::tx(3, txid, TxError::no_outputs()),
            BlockError::tx(3, txid, TxError::no_outputs()));
  // This and the next two comparisons change one part at a time, first the index, then the txid,
  // then the wrapped error, so a part left out of equality fails its own line.
  EXPECT_NE(BlockError::tx(3, txid, TxError::no_outputs()),
            BlockError::tx(4, txid, TxError::no_outputs()));
  EXPECT_NE(BlockError::tx(3, txid, TxError::no_outputs()),
            BlockError::tx(3, Hash256{}, TxError::no_outputs()));
  EXPECT_NE(BlockError::tx(3, txid, TxError::no_outputs()),
            BlockError::tx(3, txid, TxError::zero_output()));
  EXPECT_NE(BlockError::wrong_bits(1, 2), BlockError::wrong_bits(2, 1));
  // The same number under two kinds, so equality may not rest on the carried value alone.
  EXPECT_NE(BlockError::bad_algo(4), BlockError::cap_exceeded(4));
  EXPECT_NE(BlockError::bad_aux_pow("a"), BlockError::bad_aux_pow("b"));
  EXPECT_EQ(BlockError::bad_aux_pow("a"), BlockError::bad_aux_pow("a"));
  EXPECT_EQ(BlockError::empty(), BlockError::empty());
}

TEST(BlockErrorTest, OutOfRangeKindShowsAsUnknown) {
  BlockError e = BlockError::empty();
  // The first value past the last kind, 79.
  e.kind = static_cast<BlockError::Kind>(80);
  EXPECT_EQ(e.message(), "unknown block error 80");
  EXPECT_EQ(e.debug(), "BlockError(80)");
  // As a byte, 5 belongs to the transaction range, but set directly as a block kind it must still
  // read as unknown and not borrow a transaction error's text.
  e.kind = static_cast<BlockError::Kind>(5);
  EXPECT_EQ(e.message(), "unknown block error 5");
}

TEST(ErrorStreamTest, StreamsTheDebugForm) {
  std::ostringstream os;
  // Covers the stream operator of all three error types. The output has to be the short debug
  // form, which is also what a failed comparison in a test is most useful with, and not the
  // sentence from message().
  os << TxError::missing_input(1) << ' ' << BlockError::bad_algo(9) << ' ' << RecordError::OverCap;
  EXPECT_EQ(os.str(), "MissingInput(1) BadAlgo(9) OverCap");
}

}  // namespace
}  // namespace solvenby
