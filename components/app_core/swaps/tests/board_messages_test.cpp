// The board messages' pieces: ids and amounts as typed, the offer key's
// text and the messages it signs, the lock-time agreement between an
// accept and its offer, copied accepts, and where the board can be used.
#include "app_core/swaps/board_messages.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/hex.h"
#include "contract/catalog.h"
#include "contract/message.h"

namespace solvenby::offers {
namespace {

// Runs the small helpers behind board messages over tables of inputs, with the exact refusal
// expected for each. No relay or core is opened: time, coin height and relay count are handed in
// as plain numbers. Keys go from hex text through offer_signing_key into a seed, and from there
// into signed messages that are encoded and verified again. Refusals are compared with the
// catalog's own sentences, so rewording a sentence moves both sides together while picking the
// wrong one still fails.
constexpr std::uint64_t kNow = 1'800'000'000;

// The catalog's sentence with `unit` in its one place.
std::string text(std::string_view sentence, std::string_view unit) {
  std::string out(sentence);
  // The 3 is the length of "{1}". In a sentence without that placeholder find returns npos and
  // replace throws std::out_of_range, so the test fails instead of comparing an unfilled sentence.
  out.replace(out.find("{1}"), 3, unit);
  return out;
}

TEST(BoardIds, ReadTrimmedHexOfExactly32BytesInEitherCase) {
  std::string lower;
  // The bytes run from a0 to bf, so each one has at least one letter digit and the upper-case text
  // differs from the lower-case text in every byte.
  for (int i = 0; i < 32; ++i) lower += fmt::format("{:02x}", 0xa0 + i);
  Hash256 want;
  for (int i = 0; i < 32; ++i) want.bytes[i] = static_cast<std::uint8_t>(0xa0 + i);
  std::string upper = lower;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string text;
    bool ok;
  };
  // The rows ending in "g" and starting with "0x" still have 64 characters, so a length check
  // alone would let them through. Space is trimmed only at the ends: the same digits with a space
  // in the middle are refused.
  const Case cases[] = {
      {lower, true},
      {upper, true},
      {" \t" + lower + "\n", true},
      {lower.substr(0, 63), false},
      {lower + "a", false},
      {lower.substr(0, 62), false},  // even, but 31 bytes
      {lower + "ab", false},         // even, but 33 bytes
      {lower.substr(0, 63) + "g", false},
      {"0x" + lower.substr(2), false},
      {lower.substr(0, 32) + " " + lower.substr(32), false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto id = parse_board_id(c.text);
    if (c.ok) {
      ASSERT_TRUE(id) << id.error().english();
      EXPECT_EQ(*id, want);
    } else {
      ASSERT_FALSE(id);
      EXPECT_EQ(id.error(), contract::Message(kNotOnBoardSaid));
    }
  }
}

TEST(DraftAmounts, AreOneBaseUnitUpTo2To48Minus1AndNameTheirUnit) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> units;
  };
  // Amounts are read with eight decimals, so 1.5 becomes 150,000,000 base units. The top is 2^48 -
  // 1 = 281,474,976,710,655, written 2814749.76710655; one unit more is refused, and so is
  // 21000000, which would be 2,100,000,000,000,000.
  const Case cases[] = {
      {"0", std::nullopt},
      {"0.00000000", std::nullopt},
      {"  0.00000000  ", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"-1", std::nullopt},
      {"1e3", std::nullopt},
      {"1.000000001", std::nullopt},  // a ninth decimal
      {"1,5", std::nullopt},
      {"2814749.76710656", std::nullopt},  // 2^48
      {"21000000", std::nullopt},
      {"0.00000001", 1},
      {" 1.5 ", 150'000'000},
      {"\t12\n", 1'200'000'000},
      {"2814749.76710655", kMaxSwapAmount},
  };
  // The whole table is repeated for each coin because the unit may change only the words of a
  // refusal, never the scale or the limits.
  for (const std::string_view unit : {"SLVB", "BTC", "LTC"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(unit) + " '" + std::string(c.text) + "'");
      const auto got = parse_slvb_amount(c.text, unit);
      if (c.units) {
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(*got, *c.units);
      } else {
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().english(), text(contract::english_of("refusals.offerAmount"), unit));
        // A zero, a typo or more than a swap can carry: the page's words
        // name the coin.
        EXPECT_EQ(got.error().phrase(),
                  Phrase("refusals.offerAmount", {PhraseValue::of_text(std::string(unit))}));
      }
    }
  }
}

// Only the key is set and the rest keeps its defaults, so whether signing with this record works
// or fails comes down to the key text.
swaps::OfferRecord record_with_key(std::string_view key_text) {
  swaps::OfferRecord r;
  r.key = Secret::from_text(key_text);
  return r;
}

TEST(OfferKeys, FreshKeysAreLowerCaseHexAndSignMessagesThatPassTheBoardsCheck) {
  auto a = new_board_key();
  auto b = new_board_key();
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->size(), 64u);
  for (char c : a->text()) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << c;
  EXPECT_FALSE(a->equals(b->view()));

  const auto seed = offer_signing_key(*a);
  ASSERT_TRUE(seed) << seed.error();
  ASSERT_EQ(seed->size(), 32u);
  const auto offer = record_with_key(a->text());
  SwapOfferNotice body;
  body.offer_id.bytes.fill(7);
  const auto signed_message = sign_board_message(Network::regtest, offer, body, kNow);
  ASSERT_TRUE(signed_message) << signed_message.error();
  EXPECT_EQ(signed_message->time, kNow);
  EXPECT_EQ(signed_message->network, Network::regtest);
  EXPECT_EQ(signed_message->poster, board_public_key(*seed));
  // Verifies the encoded bytes rather than the object in memory, so what is checked is the form a
  // relay would carry, and the body has to come back equal to the one signed.
  const auto checked =
      swap_board::verify_message(signed_message->encode(), Network::regtest, 2, kNow, kNow - 900);
  ASSERT_TRUE(checked) << checked.error().message();
  EXPECT_EQ(checked->body, SwapBoardMessage::Body(body));
  // The same seed signs the same bytes; a fresh accept key is another poster.
  EXPECT_EQ(sign_with_seed(Network::regtest, *seed, body, kNow), *signed_message);
  EXPECT_NE(board_public_key(*offer_signing_key(*b)), signed_message->poster);
}

TEST(OfferKeys, ADamagedKeyTextIsTheDamagedRecordAndNeverShowsTheKey) {
  const std::string sound(64, 'c');
  struct Case {
    const char* what;
    std::string key;
    bool hex;  // the text is hex digits, so the answer is the damaged record
  };
  // Only wrong characters give the "not hex" refusal. A wrong count of good digits is a damaged
  // record, and so is the empty text, which holds no bad character.
  const Case cases[] = {
      {"63 digits", sound.substr(1), true},
      {"65 digits", sound + "d", true},
      {"62 digits", sound.substr(2), true},
      {"empty", "", true},
      {"a letter past f", sound.substr(1) + "x", false},
      {"a space inside", sound.substr(0, 32) + " " + sound.substr(33), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto seed = offer_signing_key(Secret::from_text(c.key));
    ASSERT_FALSE(seed);
    // Either way the refusal carries its phrase.
    EXPECT_EQ(seed.error(), contract::Message(c.hex ? kDamagedOfferSaid : kKeyNotHexSaid));
    // Looks for the key's first eight characters in the refusal. The guard leaves out the empty
    // key: an empty search text is found at position 0 in any string, so the check would fail
    // without any key being shown.
    if (c.key.size() >= 8) {
      EXPECT_EQ(seed.error().english().find(c.key.substr(0, 8)), std::string::npos);
    }
    // Signing with such a record always names the damaged record.
    const auto signed_message = sign_board_message(Network::regtest, record_with_key(c.key),
                                                   SwapOfferNotice{}, kNow);
    ASSERT_FALSE(signed_message);
    EXPECT_EQ(signed_message.error(), contract::Message(kDamagedOfferSaid));
  }
  // Upper-case digits are hex all the same.
  EXPECT_TRUE(offer_signing_key(Secret::from_text(std::string(64, 'C'))));
}

SwapOffer board_offer(bool maker_gives_slvb, SwapCoin coin, std::uint32_t maker_window,
                      std::uint32_t taker_window) {
  SwapOffer o;
  o.maker_gives_slvb = maker_gives_slvb;
  o.coin = coin;
  o.maker_window = maker_window;
  o.taker_window = taker_window;
  return o;
}

// The two fields hold different kinds of number. The coin's side is an absolute height, such as h
// + 66, while the SLVB side repeats the offer's window in blocks, such as 1,440. Which field is
// which follows from who gives SLVB.
SwapAccept locks(std::uint32_t maker_lock, std::uint32_t taker_lock) {
  SwapAccept a;
  a.maker_window = maker_lock;
  a.taker_window = taker_lock;
  return a;
}

TEST(AcceptLockTimes, AgreeWithTheOfferWithinTheCoinsLeewayAndKeepTheSecondLockHalfTheFirst) {
  constexpr std::uint64_t h = 800'000;
  constexpr std::uint32_t h32 = 800'000;
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  // The windows match across coins in time: 66 Bitcoin blocks of 600 s and 264 Litecoin blocks of
  // 150 s are both 39,600 s. The leeways match too, 3 and 12 blocks being 1,800 s each.
  const SwapOffer slvb_btc = board_offer(true, SwapCoin::Bitcoin, 1'440, 66);
  const SwapOffer slvb_ltc = board_offer(true, SwapCoin::Litecoin, 1'440, 264);
  const SwapOffer btc = board_offer(false, SwapCoin::Bitcoin, 132, 660);
  const SwapOffer ltc = board_offer(false, SwapCoin::Litecoin, 576, 660);
  struct Case {
    const char* what;
    SwapOffer offer;
    SwapAccept accept;
    std::uint64_t h;
    std::string_view error;  // empty: agrees
  };
  // The coin lock may be 3 blocks off for Bitcoin and 12 for Litecoin; the SLVB window must match
  // exactly. Then the first lock must last at least twice the second. One block later the Bitcoin
  // lock has 131 x 600 = 78,600 s left, under the 79,200 s needed, so it is too short although
  // still within the leeway. In the last row the capped lock agrees but lies 5 blocks below the
  // height.
  const Case cases[] = {
      {"SLVB for BTC at h + 66", slvb_btc, locks(1'440, h32 + 66), h, ""},
      {"SLVB for BTC 3 blocks later", slvb_btc, locks(1'440, h32 + 69), h, ""},
      {"SLVB for BTC 3 blocks earlier", slvb_btc, locks(1'440, h32 + 63), h, ""},
      {"SLVB for BTC 4 blocks later", slvb_btc, locks(1'440, h32 + 70), h, contract::english_of("refusals.acceptLockTimesDiffer")},
      {"SLVB for BTC 4 blocks earlier", slvb_btc, locks(1'440, h32 + 62), h, contract::english_of("refusals.acceptLockTimesDiffer")},
      {"SLVB for BTC, another SLVB window", slvb_btc, locks(1'439, h32 + 66), h, contract::english_of("refusals.acceptLockTimesDiffer")},
      {"SLVB for LTC 12 blocks off", slvb_ltc, locks(1'440, h32 + 276), h, ""},
      {"SLVB for LTC 13 blocks off", slvb_ltc, locks(1'440, h32 + 277), h, contract::english_of("refusals.acceptLockTimesDiffer")},
      // 79,200 s against 39,600 s: exactly twice.
      {"BTC at the taker's height", btc, locks(h32 + 132, 660), h, ""},
      {"BTC a block later", btc, locks(h32 + 132, 660), h + 1, contract::english_of("refusals.acceptLockTimesShort")},
      {"BTC, another SLVB window", btc, locks(h32 + 132, 661), h, contract::english_of("refusals.acceptLockTimesDiffer")},
      {"BTC 4 blocks off", btc, locks(h32 + 136, 660), h, contract::english_of("refusals.acceptLockTimesDiffer")},
      {"LTC 12 blocks earlier", ltc, locks(h32 + 564, 660), h, ""},
      {"LTC lock already reached", board_offer(false, SwapCoin::Litecoin, 0, 660), locks(h32, 660), h,
       contract::english_of("refusals.acceptLockTimesShort")},
      {"SLVB for BTC with no taker window", board_offer(true, SwapCoin::Bitcoin, 1'440, 0),
       locks(1'440, h32), h, contract::english_of("refusals.acceptLockTimesShort")},
      // The coin's height near the top: the sum is capped at the largest u32.
      {"capped sum", slvb_btc, locks(1'440, kMax), kMax - 10, ""},
      {"height past u32", slvb_btc, locks(1'440, kMax), std::uint64_t{kMax} + 5, contract::english_of("refusals.acceptLockTimesShort")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = check_accept_lock_times(c.offer, c.accept, c.h);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().english(), c.error);
    }
  }
}

TEST(CopiedAccepts, AreTwoOrMoreWithTheTakersKey) {
  const auto entry = [](std::uint8_t key) {
    chat_sync::swap_board::BoardAccept e;
    e.accept.taker_key.fill(key);
    return e;
  };
  SwapAccept mine;
  mine.taker_key.fill(1);
  EXPECT_FALSE(count_same_taker_key({}, mine));
  // The list holds the accept being asked about as well, so one entry with its key is just itself.
  // Only a second entry with key 1 makes it a copy.
  EXPECT_FALSE(count_same_taker_key({entry(1), entry(2), entry(3)}, mine));
  EXPECT_TRUE(count_same_taker_key({entry(2), entry(1), entry(1)}, mine));
}

TEST(BoardAvailability, NeedsSwapLocksRelaysAndATeamKey) {
  NetworkParams main_on = NetworkParams::of(Network::mainnet);
  // Changes a copy, so the shared mainnet parameters that the first two rows point to keep their
  // swap locks off.
  main_on.hashlock_height = 100;
  struct Case {
    const char* what;
    const NetworkParams* params;
    std::size_t relays;
    std::string_view error;
    std::string key;  // the page's words for it
  };
  // The reasons have an order: swap locks first, then relays, then the team key. A mainnet without
  // locks gives the same answer with 0 or 3 relays, and the missing team key is named only once
  // both others are met.
  const Case cases[] = {
      {"main, no swap locks, no relays", &NetworkParams::of(Network::mainnet), 0, contract::english_of("refusals.boardSwapsOff"), "refusals.boardSwapsOff"},
      {"main, no swap locks, relays", &NetworkParams::of(Network::mainnet), 3, contract::english_of("refusals.boardSwapsOff"), "refusals.boardSwapsOff"},
      {"main, swap locks, no relays", &main_on, 0, contract::english_of("refusals.boardChooseRelays"), "refusals.boardChooseRelays"},
      {"main, swap locks, relays", &main_on, 3, contract::english_of("refusals.boardNoTeamKey"), "refusals.boardNoTeamKey"},
      {"test, no relays", &NetworkParams::of(Network::testnet), 0, contract::english_of("refusals.boardChooseRelays"), "refusals.boardChooseRelays"},
      {"test, one relay", &NetworkParams::of(Network::testnet), 1, "", ""},
      {"regtest, no relays", &NetworkParams::of(Network::regtest), 0, contract::english_of("refusals.boardChooseRelays"), "refusals.boardChooseRelays"},
      {"regtest, relays", &NetworkParams::of(Network::regtest), 3, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = board_availability(*c.params, c.relays);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().english(), c.error);
      EXPECT_EQ(r.error().phrase(), Phrase(c.key));
    }
  }
}

}  // namespace
}  // namespace solvenby::offers
