/*
 * Pins the byte, debug name and message of transaction, record and block errors, so that a moved
 * value or a changed wording fails a test. Two tables hold the expected rows in byte order, and
 * the tests walk them by index, comparing each row with what the error object returns. Transaction
 * errors take bytes 0 to 35 and block errors 36 to 79; a block error that wraps a transaction
 * error reports the inner byte, so both kinds share one number space. The remaining tests cover
 * record errors, equality, kinds outside the known range and stream output.
 */
#include "consensus/rules/consensus_errors.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace solvenby {
namespace {

// One expected row: an error built by its factory function, and the three results it must give.
// The byte is written out by hand, so a test can hold it against both the row's position and the
// error's own answer.
struct TxCase {
  TxError error;
  std::uint8_t byte;
  // Includes the carried value in parentheses where there is one, as in MissingInput(2), and also
  // serves as the trace label when a row fails.
  const char* debug;
  const char* text;
};

// Every transaction error in value order, with a carried value that shows up
// in the text where the variant has one.
const TxCase kTxCases[] = {
    {TxError::bad_version(7), 0, "BadVersion(7)", "unsupported transaction version 7"},
    {TxError::too_large(), 1, "TooLarge", "transaction is larger than the size limit"},
    {TxError::too_many_items(), 2, "TooManyItems", "too many inputs or outputs"},
    {TxError::no_outputs(), 3, "NoOutputs", "transaction has no outputs"},
    {TxError::zero_output(), 4, "ZeroOutput", "output amount is zero"},
    {TxError::output_overflow(), 5, "OutputOverflow",
     "output total overflows or exceeds the supply cap"},
    {TxError::duplicate_input(), 6, "DuplicateInput",
     "the same coin is spent twice in one transaction"},
    {TxError::bad_condition(), 7, "BadCondition", "spend condition is malformed"},
    {TxError::bad_signature_list(), 8, "BadSignatureList", "signature list is malformed"},
    {TxError::missing_input(2), 9, "MissingInput(2)",
     "input 2 spends a coin that does not exist or is already spent"},
    {TxError::immature_coinbase(0), 10, "ImmatureCoinbase(0)",
     "input 0 spends a mining reward that is not yet mature"},
    {TxError::wrong_condition(5), 11, "WrongCondition(5)",
     "input 5 reveals a spend condition that does not match the coin"},
    {TxError::bad_pubkey(1), 12, "BadPubkey(1)", "input 1 has an invalid public key"},
    {TxError::bad_signature(18446744073709551615ull), 13, "BadSignature(18446744073709551615)",
     "input 18446744073709551615 has an invalid signature"},
    {TxError::input_overflow(), 14, "InputOverflow", "input total overflows"},
    {TxError::overspend(), 15, "Overspend", "outputs are worth more than inputs"},
    {TxError::not_final(), 16, "NotFinal", "transaction is locked until a later block"},
    {TxError::unexpected_coinbase(), 17, "UnexpectedCoinbase",
     "coinbase transaction outside the first position of a block"},
    {TxError::stake_too_small(), 18, "StakeTooSmall",
     "a stake must be at least the minimum stake amount"},
    {TxError::bad_vote_key(), 19, "BadVoteKey", "a stake's voting key is not a valid public key"},
    {TxError::bad_ffg_key(), 20, "BadFfgKey",
     "a stake's finality key is not a valid BLS public key"},
    {TxError::bad_deposit_signature(), 21, "BadDepositSignature",
     "a stake's deposit signature doesn't verify under its finality key"},
    {TxError::stakes_of_several_keys(), 22, "StakesOfSeveralKeys",
     "an unstaking transaction spends stakes of more than one finality key"},
    {TxError::still_unbonding(3), 23, "StillUnbonding(3)",
     "input 3 spends coins that are still unlocking from staking"},
    {TxError::bad_unstake(), 24, "BadUnstake",
     "staked coins can only be moved into unlocking outputs, and not mixed with other coins"},
    {TxError::unexpected_unbonding(), 25, "UnexpectedUnbonding",
     "only a transaction that unstakes coins may create unlocking outputs"},
    {TxError::unstake_fee_too_high(), 26, "UnstakeFeeTooHigh",
     "an unstaking transaction's fee is above the allowed maximum"},
    {TxError::bad_extensions(), 27, "BadExtensions",
     "extensions are malformed: too many or too large, out of order, or on a version 2 "
     "transaction"},
    {TxError::record(RecordError::BadSignature), 28, "Record(BadSignature)",
     "a record's signature is invalid"},
    {TxError::bad_data_output(), 29, "BadDataOutput",
     "a data output must have amount zero and no lock, and a transaction may have at most one"},
    {TxError::spends_data(4), 30, "SpendsData(4)",
     "input 4 spends a data output, which is never spendable"},
    {TxError::bad_witness(), 31, "BadWitness",
     "a witness is malformed: a policy branch out of place, a reserved version carrying more "
     "than its body, or anything but a plain witness on a version 2 transaction"},
    {TxError::too_soon(6), 32, "TooSoon(6)",
     "input 6 spends through a policy branch whose waiting period isn't over"},
    {TxError::unstake_leaves_policy(7), 33, "UnstakeLeavesPolicy(7)",
     "input 7 unstakes through a branch with a wait, so every output must keep its lock"},
    {TxError::bad_hash_lock(), 34, "BadHashLock",
     "a hash-locked spend is malformed: its program or its data isn't in the one valid form"},
    {TxError::wrong_secret(8), 35, "WrongSecret(8)",
     "input 8 claims a hash-locked coin with the wrong secret"},
};

// Walks the table once and uses the row index as a second source for the byte. A new variant needs
// a row at the position equal to its byte, and a higher kCount.
TEST(TxErrorTest, EveryVariantHasItsValueNameAndText) {
  // Stops the test on a mismatch, because rows that no longer line up with the variants would make
  // the later failures misleading. The table has 36 rows, for bytes 0 to 35.
  ASSERT_EQ(std::size(kTxCases), TxError::kCount);
  for (std::size_t i = 0; i < std::size(kTxCases); ++i) {
    const TxCase& c = kTxCases[i];
    // All rows share the same expectation lines, so without this label a failure wouldn't name the
    // variant it belongs to.
    SCOPED_TRACE(c.debug);
    // Checks the table itself: a swapped, skipped or repeated row fails here. BadVoteKey, for
    // example, sits at index 19 and states byte 19.
    EXPECT_EQ(c.byte, i);
    EXPECT_EQ(c.error.byte(), c.byte);
    EXPECT_EQ(c.error.debug(), c.debug);
    EXPECT_EQ(c.error.message(), c.text);
  }
}

// Each unequal pair differs in one respect only, so a failure points at the part of the comparison
// that was lost.
TEST(TxErrorTest, EqualityComparesKindAndCarriedValueOnly) {
  EXPECT_EQ(TxError::missing_input(2), TxError::missing_input(2));
  EXPECT_NE(TxError::missing_input(2), TxError::missing_input(3));
  // Both sides carry 2, so only the kind can tell them apart.
  EXPECT_NE(TxError::missing_input(2), TxError::bad_pubkey(2));
  EXPECT_NE(TxError::bad_version(1), TxError::bad_version(2));
  // The kind is the same on both sides; the nested record error has to take part in the
  // comparison.
  EXPECT_NE(TxError::record(RecordError::Expired), TxError::record(RecordError::Overflow));
  // A stray field on a variant that carries nothing doesn't make it different.
  TxError stray = TxError::no_outputs();
  // Writes the public field directly, since no_outputs() takes no input number. Equality has to
  // look at a field only when the kind uses it; a plain member-by-member comparison would see the
  // 9 and call the two errors different.
  stray.input = 9;
  EXPECT_EQ(stray, TxError::no_outputs());
}

// Errors can hold a kind that no variant has, because the field is public. Both text functions
// must then fall back to a form that shows the number rather than fail or return a neighbour's
// text.
TEST(TxErrorTest, OutOfRangeKindShowsAsUnknown) {
  TxError e = TxError::no_outputs();
  // 200 lies well above the last transaction kind, 35, so it can't match a variant.
  e.kind = static_cast<TxError::Kind>(200);
  EXPECT_EQ(e.message(), "unknown transaction error 200");
  EXPECT_EQ(e.debug(), "TxError(200)");
}

// Record errors are a plain enum with free functions debug() and message(), so the test casts the
// row index to the enum instead of using factory functions. The order of the rows is therefore the
// expected numbering, from Malformed at 0 to Overflow at 12.
TEST(RecordErrorTest, EveryValueHasItsText) {
  // Name first, message second. The position in the array is the expected enum value, so rows
  // can't be reordered for readability.
  const std::pair<const char*, const char*> cases[] = {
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
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Index 5, for example, becomes BadSignature, and its name and message must be those of the
    // sixth row.
    const auto e = static_cast<RecordError>(i);
    EXPECT_EQ(debug(e), cases[i].first);
    EXPECT_EQ(message(e), cases[i].second);
    // The transaction error shows the record's text alone, unchanged.
    EXPECT_EQ(TxError::record(e).message(), cases[i].second);
  }
  // Ties the last row to the last known enumerator. An enumerator inserted in the middle would
  // push Overflow past 12 and fail here.
  EXPECT_EQ(RecordError::Overflow, static_cast<RecordError>(12));
  // The first value past the end has to be unknown, which also catches an enumerator added after
  // Overflow without a row above. The message leaves the number out, unlike the transaction and
  // block fallbacks; only the debug form shows it.
  EXPECT_EQ(message(static_cast<RecordError>(13)), "unknown record error");
  EXPECT_EQ(debug(static_cast<RecordError>(13)), "RecordError(13)");
}

// Same shape as the transaction row, for the errors a block has of its own. Wrapped transaction
// errors aren't listed, since their byte and text come from the inner error.
struct BlockCase {
  BlockError error;
  // Runs from 36, directly after the last transaction byte, so it equals the row index plus 36.
  std::uint8_t byte;
  const char* debug;
  const char* text;
};

// Rows must stay in byte order without gaps. The carried values also pin formatting: difficulty
// bits print as 0x and eight hex digits, so 0xabcd shows as 0x0000abcd, and a carried reason is
// quoted in the debug form but bare in the message.
const BlockCase kBlockCases[] = {
    {BlockError::bad_version(3), 36, "BadVersion(3)", "unsupported block version 3"},
    {BlockError::wrong_parent(), 37, "WrongParent", "block does not build on the expected parent"},
    {BlockError::bad_bits(), 38, "BadBits",
     "difficulty bits are malformed or easier than the network limit"},
    {BlockError::wrong_bits(0x1d00ffff, 0x0000abcd), 39,
     "WrongBits { got: 0x1d00ffff, expected: 0x0000abcd }",
     "difficulty bits 0x1d00ffff do not match the required 0x0000abcd"},
    {BlockError::insufficient_work(), 40, "InsufficientWork",
     "block hash does not meet its difficulty target"},
    {BlockError::time_too_old(), 41, "TimeTooOld",
     "timestamp is not later than the median of recent blocks"},
    {BlockError::time_too_new(), 42, "TimeTooNew", "timestamp is too far in the future"},
    {BlockError::empty(), 43, "Empty", "block has no transactions"},
    {BlockError::too_large(), 44, "TooLarge", "block is larger than the size limit"},
    {BlockError::bad_merkle_root(), 45, "BadMerkleRoot",
     "merkle root does not match the transactions"},
    {BlockError::bad_filter_root(), 46, "BadFilterRoot",
     "filter root does not match the block's contents and parent"},
    {BlockError::bad_algo(255), 47, "BadAlgo(255)", "unsupported proof-of-work algorithm 255"},
    {BlockError::bad_extra_field(), 48, "BadExtraField", "the header's extra field must be zero"},
    {BlockError::bad_seed(), 49, "BadSeed",
     "a RandomX block names a seed other than the chain's (multi-algo §8.1)"},
    {BlockError::bad_mix(), 50, "BadMix",
     "a KawPow block's mix doesn't match its header (multi-algo §3)"},
    {BlockError::cap_exceeded(2), 51, "CapExceeded(2)",
     "algorithm 2 would pass 40 of the last 100 blocks while the cap is in force"},
    {BlockError::pow_engine("cache allocation failed"), 52,
     "PowEngine(\"cache allocation failed\")",
     "the proof-of-work engine failed: cache allocation failed"},
    {BlockError::bad_aux_pow("no chain tag"), 53, "BadAuxPow(\"no chain tag\")",
     "invalid merged-mining proof: no chain tag"},
    {BlockError::bad_monero_proof("short branch"), 54, "BadMoneroProof(\"short branch\")",
     "invalid Monero merge-mining proof: short branch"},
    {BlockError::seed_not_allowed(), 55, "SeedNotAllowed",
     "a merged RandomX seed introduced too soon after another (multi-algo §8.2)"},
    {BlockError::proof_not_allowed(3), 56, "ProofNotAllowed(3)",
     "algorithm 3 can't be proven by this kind of proof (multi-algo §4)"},
    {BlockError::merged_nonce(), 57, "MergedNonce",
     "a merged-mined block's header nonce must be zero (multi-algo §4)"},
    {BlockError::bad_stake_root(), 58, "BadStakeRoot",
     "the header's stake root does not match the chain's stake state"},
    {BlockError::too_many_stake_changes(), 59, "TooManyStakeChanges",
     "too many stake changes for one block"},
    {BlockError::bad_extensions(), 60, "BadExtensions",
     "block extension area is over its limits or out of order"},
    {BlockError::bad_finality_data(""), 61, "BadFinalityData(\"\")", "invalid finality data: "},
    {BlockError::missing_coinbase(), 62, "MissingCoinbase", "first transaction is not a coinbase"},
    {BlockError::bad_coinbase_height(), 63, "BadCoinbaseHeight",
     "coinbase height tag does not match the block height"},
    {BlockError::missing_fund_outputs(), 64, "MissingFundOutputs",
     "coinbase is missing the dev-fund and liquidity-pool outputs"},
    {BlockError::bad_dev_fund_output(), 65, "BadDevFundOutput",
     "coinbase does not pay the dev fund exactly"},
    {BlockError::bad_lp_output(), 66, "BadLpOutput",
     "coinbase does not pay the liquidity pool exactly"},
    {BlockError::bad_finder_outputs(), 67, "BadFinderOutputs",
     "coinbase does not pay the block finder exactly their share"},
    {BlockError::bad_coinbase_output_kind(), 68, "BadCoinbaseOutputKind",
     "coinbase outputs must be ordinary payments"},
    {BlockError::bad_staking_outputs(), 69, "BadStakingOutputs",
     "coinbase does not pay the block's voters exactly their staking rewards"},
    {BlockError::votes_not_allowed(), 70, "VotesNotAllowed",
     "block carries votes although voting is not active"},
    {BlockError::not_enough_votes(), 71, "NotEnoughVotes",
     "block does not carry enough votes for its parent"},
    {BlockError::too_many_votes(), 72, "TooManyVotes", "block carries more votes than allowed"},
    {BlockError::vote_for_wrong_block(), 73, "VoteForWrongBlock",
     "block carries a vote for a block other than its parent"},
    {BlockError::vote_not_admissible(), 74, "VoteNotAdmissible",
     "block carries a vote from a stake that may not vote on its parent"},
    {BlockError::votes_out_of_order(), 75, "VotesOutOfOrder",
     "votes are not in voting order, or a stake voted twice"},
    {BlockError::bad_vote_signature(), 76, "BadVoteSignature",
     "block carries a vote with an invalid signature"},
    {BlockError::cancelling_block_has_transactions(), 77, "CancellingBlockHasTransactions",
     "a block that cancels its parent may contain only its coinbase"},
    {BlockError::reward_overflow(), 78, "RewardOverflow", "reward or fee total overflows"},
    {BlockError::supply_cap_exceeded(), 79, "SupplyCapExceeded",
     "block would push total supply past the hard cap"},
};

// Same walk as for transaction errors, shifted by 36, with an added check that none of these
// variants counts as a wrapped transaction error.
TEST(BlockErrorTest, EveryOwnVariantHasItsByteNameAndText) {
  // Last byte minus first byte plus one gives 44 rows. A variant added at the end needs a new row
  // and a new upper bound here, and also new totals in the shared byte space test.
  ASSERT_EQ(std::size(kBlockCases), 79u - 36u + 1u);
  for (std::size_t i = 0; i < std::size(kBlockCases); ++i) {
    const BlockCase& c = kBlockCases[i];
    SCOPED_TRACE(c.debug);
    // Index 0 must state byte 36 and index 43 byte 79, so a misplaced row fails even when the
    // error agrees with its own row.
    EXPECT_EQ(c.byte, 36 + i);
    EXPECT_EQ(c.error.byte(), c.byte);
    // Callers can use is_tx() to tell a block's own fault from a bad transaction inside it, so it
    // has to be false for every row here.
    EXPECT_FALSE(c.error.is_tx());
    EXPECT_EQ(c.error.debug(), c.debug);
    EXPECT_EQ(c.error.message(), c.text);
  }
}

// Fills the hash with bytes that all differ: 1, 8, 15 and so on up to 31 * 7 + 1 = 218, which
// still fits in a byte. A reversed or shifted hex form would therefore show, which an all-equal
// pattern would hide.
Hash256 sample_txid() {
  Hash256 h;
  for (std::size_t i = 0; i < h.bytes.size(); ++i)
    h.bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return h;
}

// Checks that a wrapped transaction error keeps its own byte, while its message and debug name are
// placed inside the block error's text together with the transaction's index and id.
TEST(BlockErrorTest, TxWrapsTheTransactionErrorWithIndexAndTxid) {
  const Hash256 txid = sample_txid();
  // Written out by hand rather than taken from hex(), so it also fixes the byte order: the first
  // stored byte, 01, is printed first and the last, da, is printed last.
  const std::string hex = "01080f161d242b323940474e555c636a71787f868d949ba2a9b0b7bec5ccd3da";
  // Stops here on a mismatch, because the texts expected below are built from this string.
  ASSERT_EQ(txid.hex(), hex);

  const BlockError e = BlockError::tx(3, txid, TxError::no_outputs());
  EXPECT_TRUE(e.is_tx());
  EXPECT_EQ(e.byte(), 3);
  EXPECT_EQ(e.message(), "transaction 3 (" + hex + ") is invalid: transaction has no outputs");
  EXPECT_EQ(e.debug(), "Tx { index: 3, txid: " + hex + ", source: NoOutputs }");

  // The wrapped text is embedded unchanged, carried values included.
  const BlockError r = BlockError::tx(0, txid, TxError::record(RecordError::BadSignature));
  // The index is 0 and the byte 28, so the byte has to come from the wrapped error and not from
  // the position in the block.
  EXPECT_EQ(r.byte(), 28);
  EXPECT_EQ(r.message(), "transaction 0 (" + hex + ") is invalid: a record's signature is invalid");
  EXPECT_EQ(r.debug(), "Tx { index: 0, txid: " + hex + ", source: Record(BadSignature) }");

  // Two numbers meet in one message: 1 is the transaction's place in the block and 2 is the input
  // inside that transaction. The zero id must still be printed in full, as 64 zeros.
  const BlockError w = BlockError::tx(1, Hash256{}, TxError::wrong_secret(2));
  EXPECT_EQ(w.byte(), 35);
  EXPECT_EQ(w.message(),
            "transaction 1 (" + std::string(64, '0') +
                ") is invalid: input 2 claims a hash-locked coin with the wrong secret");
}

// Collects the byte of every row from both tables, the transaction rows wrapped in a block error
// first. A byte alone must be enough to identify the error, whether it came from a transaction or
// from the block itself.
TEST(BlockErrorTest, SharedByteSpaceHasNoOverlaps) {
  std::set<std::uint8_t> seen;
  for (const TxCase& c : kTxCases) {
    // Index and id don't matter here, since byte() reports only the wrapped error's value.
    const BlockError e = BlockError::tx(0, Hash256{}, c.error);
    // insert() returns false in second when the byte was already there, so a clash fails at the
    // row that repeats it, with its debug name printed.
    EXPECT_TRUE(seen.insert(e.byte()).second) << e.debug();
  }
  for (const BlockCase& c : kBlockCases) EXPECT_TRUE(seen.insert(c.error.byte()).second);
  // 36 transaction bytes and 44 block bytes make 80.
  EXPECT_EQ(seen.size(), 80u);
  // The set is sorted, so rbegin() is the largest byte. 80 different unsigned values with a
  // maximum of 79 can only be 0 to 79, which rules out gaps as well as overlaps.
  EXPECT_EQ(*seen.rbegin(), 79);
}

// The wrapped cases change one part at a time: the index, then the transaction id, then the inner
// error. The other cases do the same for carried numbers, kinds and text.
TEST(BlockErrorTest, EqualityComparesKindAndCarriedValues) {
  const Hash256 txid = sample_txid();
  EXPECT_EQ(BlockError::tx(3, txid, TxError::no_outputs()),
            BlockError::tx(3, txid, TxError::no_outputs()));
  EXPECT_NE(BlockError::tx(3, txid, TxError::no_outputs()),
            BlockError::tx(4, txid, TxError::no_outputs()));
  EXPECT_NE(BlockError::tx(3, txid, TxError::no_outputs()),
            BlockError::tx(3, Hash256{}, TxError::no_outputs()));
  EXPECT_NE(BlockError::tx(3, txid, TxError::no_outputs()),
            BlockError::tx(3, txid, TxError::zero_output()));
  // The same two numbers in swapped places, so the found and the required bits must each be
  // compared with their own counterpart.
  EXPECT_NE(BlockError::wrong_bits(1, 2), BlockError::wrong_bits(2, 1));
  // Both carry 4, so only the kind separates them.
  EXPECT_NE(BlockError::bad_algo(4), BlockError::cap_exceeded(4));
  EXPECT_NE(BlockError::bad_aux_pow("a"), BlockError::bad_aux_pow("b"));
  EXPECT_EQ(BlockError::bad_aux_pow("a"), BlockError::bad_aux_pow("a"));
  EXPECT_EQ(BlockError::empty(), BlockError::empty());
}

// Covers both sides of the range of a block's own errors, which is 36 to 79.
TEST(BlockErrorTest, OutOfRangeKindShowsAsUnknown) {
  BlockError e = BlockError::empty();
  // One past the last variant, so a new block error that takes 80 will fail here until this value
  // is moved.
  e.kind = static_cast<BlockError::Kind>(80);
  EXPECT_EQ(e.message(), "unknown block error 80");
  EXPECT_EQ(e.debug(), "BlockError(80)");
  // 5 is the byte of OutputOverflow, a transaction error. As a block kind it means nothing,
  // because transaction errors are held through tx() and not by storing their byte as the kind.
  e.kind = static_cast<BlockError::Kind>(5);
  EXPECT_EQ(e.message(), "unknown block error 5");
}

// Each of the three error types must print its debug form, not its message or a bare number, with
// carried values kept. Test failures and logs that stream an error then show the variant's name.
TEST(ErrorStreamTest, StreamsTheDebugForm) {
  std::ostringstream os;
  os << TxError::missing_input(1) << ' ' << BlockError::bad_algo(9) << ' ' << RecordError::OverCap;
  EXPECT_EQ(os.str(), "MissingInput(1) BadAlgo(9) OverCap");
}

}  // namespace
}  // namespace solvenby
