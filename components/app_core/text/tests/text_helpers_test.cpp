// The shared text helpers: dollar amounts both ways, the coin ids a user
// picks, the backup quiz's positions from scripted random bytes, the refusal
// of a looser spending limit, the reuse of Bitcoin texts, the error texts,
// the sequence a helper change carries for a stake.
#include "app_core/text/text_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app_core/text/error_text.h"
#include "common/hex.h"
#include "consensus/stake/delegation_records.h"
#include "contract/catalog.h"
#include "transport/io_error.h"
#include "wallet_core/vault/keystore.h"
#include "work_api/work_source.h"

namespace solvenby::app {
namespace {

// One sentence serves every refused amount, whether the text is empty, signed, fractional or too
// large; the coin id refusals below share one in the same way.
const contract::Message kWholeDollars(kWholeDollarsSaid);
const contract::Message kNotRecognised(kCoinNotRecognisedSaid);

// Amounts are in millionths of a dollar. Cents are left out only when nothing remains after the
// whole dollars: 1'009'999 leaves 9'999, less than one cent of 10'000, and shows as 1.00 rather
// than 1. The largest 64-bit value checks that nothing overflows or rounds up on the way.
TEST(TextHelpers, DollarAmountsShowWholeDollarsOrTruncatedCents) {
  struct Case {
    std::uint64_t micros;
    const char* text;
  };
  const Case cases[] = {
      {0, "0"},
      {1'000'000, "1"},
      {1'500'000, "1.50"},
      {1'009'999, "1.00"},  // cents round down
      {12'345, "0.01"},
      {5'000, "0.00"},  // not a whole dollar, so the cents show
      {12'050'000, "12.05"},
      {1'234'567'000'000, "1234567"},  // no digit grouping
      {UINT64_MAX, "18446744073709.55"},
  };
  for (const Case& c : cases) EXPECT_EQ(usd_text(c.micros), c.text) << c.micros;
}

// Unlike the dollar text above, a whole number keeps its decimals, so 100 gives 1.00 and not 1.
// Values below ten need a padding zero: 5 is 0.05.
TEST(TextHelpers, HundredthsAlwaysShowTwoDecimals) {
  struct Case {
    std::uint64_t hundredths;
    const char* text;
  };
  const Case cases[] = {{1234, "12.34"}, {5, "0.05"}, {0, "0.00"}, {100, "1.00"}, {99, "0.99"}};
  for (const Case& c : cases) EXPECT_EQ(hundredths_text(c.hundredths), c.text) << c.hundredths;
}

// Space around the number is dropped, but space inside it is refused. Leading zeros are fine as
// long as the value is at least 1. The upper limit of 1'000'000'000 dollars gives
// 1'000'000'000'000'000 micros, which fits in 64 bits.
TEST(TextHelpers, WholeDollarsFromOneToABillion) {
  struct Case {
    // Each row here has a text, which the messages below rely on when they dereference it. The
    // case of no text at all follows after the loop.
    std::optional<std::string> text;
    std::optional<std::uint64_t> micros;  // none: refused
  };
  const Case cases[] = {
      {" 25 ", 25'000'000},
      {"\t7\n", 7'000'000},
      {"1", 1'000'000},
      {"1000000000", 1'000'000'000'000'000},
      {"0001", 1'000'000},
      {"+25", std::nullopt},
      {"-25", std::nullopt},
      {"0", std::nullopt},
      {"000", std::nullopt},
      {"1000000001", std::nullopt},
      {"99999999999999999999999", std::nullopt},  // past 64 bits
      {"2.5", std::nullopt},
      {"2,500", std::nullopt},
      {"2 5", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"25$", std::nullopt},
      {"\xD9\xA3", std::nullopt},  // a digit of another script
  };
  for (const Case& c : cases) {
    const auto got = parse_whole_dollars(c.text);
    if (c.micros) {
      ASSERT_TRUE(got) << *c.text << ": " << got.error();
      // The parser's success value is itself an optional, so this compares two optionals and would
      // also fail on a success that carries no amount.
      EXPECT_EQ(*got, c.micros) << *c.text;
    } else {
      ASSERT_FALSE(got) << *c.text;
      EXPECT_EQ(got.error(), kWholeDollars) << *c.text;
    }
  }
  // No text is a success without an amount, whereas an empty text is an error. Callers can thus
  // tell a limit that was not given from one that was typed wrongly.
  const auto none = parse_whole_dollars(std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);
}

// The index is decimal, may start with a single plus sign or with zeros, and must fit in 32 bits:
// 4294967295 is the last one accepted. Unlike whole dollar amounts, spaces are not trimmed. The
// txid must be exactly 64 hex digits.
TEST(TextHelpers, CoinIdsAreTxidColonIndex) {
  const std::string txid(64, 'a');
  Hash256 a;
  // Every byte is the same, matching 64 letters a, so these rows say nothing about the byte order
  // of a parsed txid.
  a.bytes.fill(0xAA);
  struct Case {
    std::string text;
    std::optional<OutPoint> coin;  // none: refused
  };
  const Case cases[] = {
      {txid + ":0", OutPoint{a, 0}},
      {txid + ":+5", OutPoint{a, 5}},
      {std::string(64, 'A') + ":7", OutPoint{a, 7}},  // either case
      {txid + ":4294967295", OutPoint{a, UINT32_MAX}},
      {txid + ":007", OutPoint{a, 7}},
      {txid + ":4294967296", std::nullopt},  // past u32
      {txid + ":99999999999999999999", std::nullopt},
      {txid + ":-1", std::nullopt},
      {txid + ":", std::nullopt},
      {txid + ":+", std::nullopt},
      {txid + ":++5", std::nullopt},
      {txid + ": 5", std::nullopt},
      {txid + ":5 ", std::nullopt},
      {txid + ":5:6", std::nullopt},  // split at the first ":"
      {txid + ":0x10", std::nullopt},
      {txid, std::nullopt},  // no ":"
      {std::string(63, 'a') + ":1", std::nullopt},
      {std::string(65, 'a') + ":1", std::nullopt},
      {std::string(63, 'a') + "g:1", std::nullopt},
      {":1", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = parse_coin_id(c.text);
    if (c.coin) {
      ASSERT_TRUE(got) << c.text;
      EXPECT_EQ(*got, *c.coin) << c.text;
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error(), kNotRecognised) << c.text;
    }
  }
}

// Hands out its scripted bytes one fill at a time and fails once they run
// out, counting the fills asked for.
class ScriptedRandom final : public RandomSource {
 public:
  // The bytes go into a deque so that each fill can take them from the front.
  explicit ScriptedRandom(std::vector<std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}
  bool fill(std::span<std::uint8_t> out) const override {
    // Counted before the length check, so a fill that fails is counted as well. The failure test
    // depends on this.
    ++fills_;
    // A fill that cannot be served completely takes nothing from the script and leaves the output
    // untouched.
    if (bytes_.size() < out.size()) return false;
    for (auto& b : out) {
      b = bytes_.front();
      bytes_.pop_front();
    }
    return true;
  }
  std::size_t left() const { return bytes_.size(); }
  std::size_t fills() const { return fills_; }

 private:
  // The interface declares fill as const, so the remaining script and the counter have to be
  // mutable.
  mutable std::deque<std::uint8_t> bytes_;
  mutable std::size_t fills_ = 0;
};

// Each byte is reduced modulo the word count, a position already held is drawn again, and the
// result is sorted. Drawing stops at three positions, or at the word count if that is smaller. For
// 12 words, 5 gives 5, then 5, 17 and 5 all give 5 again, 0 and 9 complete the set, and the last
// byte stays unused.
TEST(TextHelpers, QuizPositionsAreDistinctAscendingDraws) {
  struct Case {
    const char* what;
    std::size_t n;
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> positions;
    std::size_t bytes_left;
  };
  const Case cases[] = {
      {"no words, no draw", 0, {5}, {}, 1},
      {"one word: position 0 whatever the byte", 1, {200}, {0}, 0},
      {"two words: a repeat is drawn again", 2, {1, 3, 4, 9}, {0, 1}, 1},
      {"three words take all three", 3, {2, 255, 5, 1}, {0, 1, 2}, 0},  // 5 % 3 = 2 again
      {"24 words, sorted", 24, {20, 3, 11}, {3, 11, 20}, 0},
      {"24 words, b >= n wraps", 24, {24, 48, 25, 200, 7}, {0, 1, 8}, 1},  // 48 % 24 = 0 again
      {"12 words, repeats drawn again", 12, {5, 5, 17, 5, 0, 9, 1}, {0, 5, 9}, 1},
  };
  for (const Case& c : cases) {
    ScriptedRandom random(c.bytes);
    const auto got = pick_quiz_positions(c.n, random);
    ASSERT_TRUE(got) << c.what << ": " << got.error();
    EXPECT_EQ(*got, c.positions) << c.what;
    // The bytes left over pin the number of draws: a picker that drew once too often or gave up on
    // repeats would leave a different count, even if its positions were right.
    EXPECT_EQ(random.left(), c.bytes_left) << c.what;
  }
}

TEST(TextHelpers, QuizGivesTheRandomSourcesFailure) {
  // The expected message is built from the phrase key and the catalog's English for it, so a
  // change of wording in the catalog does not break this test.
  const contract::Message failed(Phrase(std::string(kRandomGeneratorFailedKey)),
                                 std::string(contract::english_of(kRandomGeneratorFailedKey)));
  // Failing at the first draw, and after one good draw.
  for (const std::vector<std::uint8_t>& bytes :
       {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{4}}) {
    ScriptedRandom random(bytes);
    const auto got = pick_quiz_positions(12, random);
    ASSERT_FALSE(got) << bytes.size();
    EXPECT_EQ(got.error(), failed);
    // The script's length is the number of good draws, and the failing one adds 1. With the single
    // byte 4 the first fill succeeds and the second fails, so two fills are expected.
    EXPECT_EQ(random.fills(), bytes.size() + 1);  // no draw after the failure
  }
}

// The flag says whether a password was entered. The same wrong-password error therefore becomes
// two sentences: with true the password was wrong, with false one is still needed.
TEST(TextHelpers, LooserLimitsNeedTheRightPassword) {
  const WalletError refused =
      WalletError::keystore(KeystoreError::of(KeystoreError::Kind::WrongPassword));
  EXPECT_EQ(safety_change_error_text(refused, true), contract::Message(kLooserWrongPasswordSaid));
  EXPECT_EQ(safety_change_error_text(refused, false), contract::Message(kLooserNeedsPasswordSaid));
  // Other errors, also other keystore errors, keep their own sentence and
  // the page's words for it.
  const WalletError others[] = {
      WalletError::keystore(KeystoreError::of(KeystoreError::Kind::Malformed)),
      WalletError::of(WalletError::Kind::NoWallet),
      WalletError::safety(SafetyError::of(SafetyError::Kind::Paused)),
  };
  // For these errors the flag must make no difference, so each is tried with both values and must
  // equal the plain wallet message.
  for (const WalletError& e : others) {
    EXPECT_EQ(safety_change_error_text(e, true), wallet_error_message(e));
    EXPECT_EQ(safety_change_error_text(e, false), wallet_error_message(e));
  }
}

// The match is case-sensitive and needs no word boundary, so two names run together are both
// replaced. Inserted text is not searched again; otherwise a new name that itself contains
// Bitcoin, as in the Bitcoin Cash row, would be expanded over and over. An empty name deletes the
// word and leaves the spaces on both sides.
TEST(TextHelpers, BitcoinIsReplacedWhereverItIsSpelledSo) {
  struct Case {
    const char* text;
    const char* name;
    const char* out;
  };
  const Case cases[] = {
      {"Bitcoin", "Litecoin", "Litecoin"},
      {"send Bitcoin; Bitcoin fees", "Monero", "send Monero; Monero fees"},
      {"BitcoinBitcoin", "X", "XX"},
      {"bitcoin and BITCOIN stay", "Litecoin", "bitcoin and BITCOIN stay"},
      {"Bitcoi n", "Litecoin", "Bitcoi n"},
      {"Bitcoin", "Bitcoin Cash", "Bitcoin Cash"},  // not replaced again
      {"", "Litecoin", ""},
      {"over the Bitcoin limit", "", "over the  limit"},
  };
  for (const Case& c : cases) EXPECT_EQ(replace_bitcoin_word(c.text, c.name), c.out) << c.text;
}

TEST(TextHelpers, FixedSentencesAndHex) {
  EXPECT_EQ(contract::Message(kEthAmountSaid).english(),
            "Enter the amount in ETH as a number with at most 9 decimal places, for example 0.05.");

  Hash256 h;
  // The bytes all differ, so a reversed or shuffled output would show. The last one wraps: 31 * 8
  // + 15 is 263, which the cast cuts to 7, hence the 07 at the end of the expected text.
  for (std::size_t i = 0; i < 32; ++i) h.bytes[i] = static_cast<std::uint8_t>(i * 8 + 0x0F);
  EXPECT_EQ(hash_hex(h), "0f171f272f373f474f575f676f777f878f979fa7afb7bfc7cfd7dfe7eff7ff07");
  // The bytes 0x00 and 0x10 check that zeros are kept on both sides, and 0xAB that letters come
  // out in lower case.
  const std::uint8_t bytes[] = {0x00, 0xAB, 0x10, 0xFF};
  EXPECT_EQ(hex_text(bytes), "00ab10ff");
  EXPECT_EQ(hex_text({}), "");
}

TEST(TextHelpers, ErrorTextsAreEachTypesOwnSentence) {
  // The parser's own message comes first, and the position is appended from the line and column
  // fields.
  const json::JsonError json{"invalid type: string, expected u64", 3, 14};
  EXPECT_EQ(json_error_text(json), "invalid type: string, expected u64 at line 3 column 14");
  // The file error's message already names the path and the cause, so the text must be that
  // message alone, without the path or the number 28 added again.
  EXPECT_EQ(io_error_text(FileError{28, "/w/wallet.json",
                                    "could not write /w/wallet.json: No space left on device"}),
            "could not write /w/wallet.json: No space left on device");
  // Compared with the error's own message rather than a literal, since the system's words for a
  // reset connection differ between platforms.
  const IoError io = IoError::from_errno(ECONNRESET);
  EXPECT_EQ(io_error_text(io), io.message());
  // An error the page has words for says the catalog's.
  EXPECT_EQ(address_error_text(AddressError::bad_encoding()).english(),
            "This is not a valid Solvenby address. Check every character.");
  EXPECT_EQ(miner_error_text(MineError::other("no peers yet")), "no peers yet");

  // The rest forward to their type's message() untouched, or say the
  // catalog's words where it has them.
  const KeyError key = KeyError::missing_keys(1, 2);
  EXPECT_EQ(key_error_text(key), key.message());
  const PhraseError phrase = PhraseError::unknown_word("zzz");
  EXPECT_EQ(phrase_error_text(phrase).english(), phrase.message());
  const AtRestError seal = AtRestError::of(AtRestError::Kind::Damaged, "btc.db");
  EXPECT_EQ(history_seal_error_text(seal), seal.message());
  // The two amounts are in the smallest unit, with eight decimals to a coin, so 5 and 9 appear as
  // 0.00000005 and 0.00000009. The spendable amount is the first argument and the needed one the
  // second.
  const WalletError wallet = WalletError::not_enough_money(5, 9);
  EXPECT_EQ(wallet_error_text(wallet).english(),
            "Not enough money: you can spend 0.00000005 SLVB, but this needs 0.00000009 SLVB including the network "
            "fee.");
  const ChainError chain = ChainError::orphan();
  EXPECT_EQ(chain_error_text(chain), "block's parent is unknown");
  const BlockError block = BlockError::wrong_bits(0x1d00ffff, 0x1c00ffff);
  EXPECT_EQ(header_check_error_text(block), block.message());
  const MineError capped = MineError::capped(PowAlgo::scrypt);
  EXPECT_EQ(miner_error_text(capped), capped.message());
}

// A helper change's transaction: one input (records are refused without),
// its extensions the given records.
namespace change {

// The generator point: a valid compressed key for items and records.
PublicKey helper_key() {
  PublicKey k{};
  // A googletest ASSERT needs a function that returns void, so this helper can only use EXPECT. If
  // decoding failed, the test would be marked as failed but would carry on with the key as it
  // stands.
  EXPECT_TRUE(hex::decode_into("0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798", k));
  return k;
}
Hash256 filled(std::uint8_t b) {
  Hash256 h;
  h.bytes.fill(b);
  return h;
}
// A take-back is an entry whose node key is left at its default. It still carries a sequence, and
// the take-back row below expects that sequence to be reported.
DelegationItem item(OutPoint stake, std::uint32_t sequence, bool take_back = false) {
  DelegationItem i;
  i.stake = stake;
  if (!take_back) i.node_key = helper_key();
  i.sequence = sequence;
  i.expiry = 900;
  return i;
}
// This only encodes and leaves the judgement to the reader, which is how the tests can build lists
// that are empty, too long or name a stake twice.
ExtensionEntry list(std::vector<DelegationItem> items) {
  return ExtensionEntry{delegation::kDelegationListType, DelegationList{std::move(items)}.encode()};
}
// The sequence here belongs to the node and not to any stake. The row with a record of sequence 2
// followed by an entry of sequence 3 expects 3, so the two must not be confused.
ExtensionEntry node_record(std::uint32_t sequence) {
  NodeRecord r;
  r.node_key = helper_key();
  r.sequence = sequence;
  r.expiry = 900;
  r.reward_lock = filled(0x33);
  r.commission = 250;
  r.name = Bytes{'O', 'a', 'k'};
  return ExtensionEntry{delegation::kNodeRecordType, r.encode()};
}
Transaction tx(std::vector<ExtensionEntry> extensions, bool with_input = true) {
  Transaction t;
  t.version = 3;
  // The input spends a coin that none of the rows use as a stake, so a match can come only from
  // the records. Leaving it out builds the case of refused records.
  if (with_input) t.inputs.push_back(TxInput{OutPoint{filled(0x01), 0}, {}});
  t.extensions = std::move(extensions);
  return t;
}

}  // namespace change

// The value is the sequence of the first entry, in record order, whose stake equals the one asked
// for. Zero stands for no such entry as well as for records that cannot be read.
TEST(TextHelpers, HelperChangeValueIsTheFirstEntryNamingTheStake) {
  using namespace change;
  const OutPoint stake{filled(0xaa), 2};
  // This differs from the stake in the index alone and the next one in the txid alone, so a
  // comparison that looked at only one of the two parts would give 5 instead of 0 in their rows.
  const OutPoint other_index{filled(0xaa), 3};
  const OutPoint other_txid{filled(0xab), 2};
  const OutPoint other{filled(0xcc), 0};
  std::vector<DelegationItem> eight;
  for (std::uint32_t i = 0; i < 8; ++i) eight.push_back(item(OutPoint{filled(0x10), i}, 1));
  // The stake is placed among the eight with sequence 4, so the expected 0 can come only from the
  // list being refused as a whole, not from the stake being absent.
  eight[5] = item(stake, 4);
  struct Case {
    const char* what;
    Transaction tx;
    std::uint32_t value;
  };
  // One unreadable record spoils the whole answer, wherever it stands. In the last row the first
  // list reads well and names the stake with sequence 2, yet the bad record after it still makes
  // the value 0. The search therefore must not return at the first match before all the records
  // have been read.
  const Case cases[] = {
      {"no extensions", tx({}), 0},
      {"an extension of another type", tx({ExtensionEntry{9, Bytes{1, 2}}}), 0},
      {"a service-node record only", tx({node_record(1)}), 0},
      {"the second of three entries", tx({list({item(other, 7), item(stake, 5), item(other_txid, 6)})}), 5},
      {"after a service-node record", tx({node_record(2), list({item(stake, 3)})}), 3},
      {"the same txid, another index", tx({list({item(other_index, 5)})}), 0},
      {"the same index, another txid", tx({list({item(other_txid, 5)})}), 0},
      {"a take-back", tx({list({item(stake, 9, true)})}), 9},
      {"the earlier of two records", tx({list({item(stake, 2)}), list({item(stake, 3)})}), 2},
      // Records that do not read give 0 though an entry names the stake.
      {"a list of eight", tx({list(eight)}), 0},
      {"an empty list", tx({list({}), list({item(stake, 2)})}), 0},
      {"a stake named twice", tx({list({item(stake, 2), item(stake, 3)})}), 0},
      {"no inputs", tx({list({item(stake, 2)})}, false), 0},
      {"a record that does not decode", tx({list({item(stake, 2)}), ExtensionEntry{2, Bytes{7}}}), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(helper_change_value(c.tx, stake), c.value) << c.what;
}

}  // namespace
}  // namespace solvenby::app
