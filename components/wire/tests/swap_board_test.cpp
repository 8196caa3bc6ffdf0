/*
 * Checks swap-board messages from room ids and byte layout to the verdict of verify_message.
 * good_offer and good_accept give bodies that pass, message() adds network and time, and sign()
 * completes the result. The refusal tests spoil such messages and compare the whole sentence,
 * while the accepted list sits on the limits that the refusals cross. Lock times run through many
 * rows: a window counts blocks of one chain, and the rules compare windows in seconds.
 */
#include "wire/swap_board.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/hashes.h"
#include "wire/room_posts.h"

namespace solvenby {
namespace {

using M = SwapBoardMessage;
constexpr std::uint64_t kNow = 1'800'000'000;
constexpr Network R = Network::regtest;

Hash256 h(const char* hex) {
  return *hashes::parse_hash_hex(hex);
}
Hash256 filled(std::uint8_t b) {
  Hash256 x;
  x.bytes.fill(b);
  return x;
}

ed25519::SigningKey key_of(std::uint8_t fill) {
  Bytes seed(32, fill);
  return *ed25519::SigningKey::from_seed(seed);
}
// The team's key on regtest; a mainnet message signed with it isn't a team message.
ed25519::SigningKey team_key() {
  return *ed25519::SigningKey::from_seed(room::regtest_team_seed().bytes);
}

// The windows sit exactly on a limit: twice the taker's lock time may equal the maker's but not
// exceed it. Both come to 3,600 s here, so raising taker_window to 4 gives 4,800 s and a refusal.
// A test that changes one window must keep the other in mind.
M::Offer good_offer() {
  M::Offer o;
  o.maker_gives_slvb = true;
  o.coin = SwapCoin::Bitcoin;
  o.slvb_amount = 100'000'000;
  o.coin_amount = 250'000;
  o.maker_key.fill(0x02);
  o.secret_hash = filled(0x5e);
  o.maker_window = 60;  // 3,600 s of SLVB blocks
  o.taker_window = 3;   // 2 * 3 * 600 = 3,600 s
  // One day after the message's time, well within the limit of 604,800 s.
  o.expires = kNow + 86'400;
  o.fee_txid = filled(0xfe);
  o.fee_height = 1234;
  return o;
}

// The type of the body decides the kind byte and the room, so neither is set here.
M message(M::Body body, Network n = R, std::uint64_t time = kNow) {
  M m;
  m.network = n;
  m.time = time;
  m.body = std::move(body);
  return m;
}

// The offer id is made up, and verify_message still accepts this message in room 1, so it doesn't
// look for the offer.
M::Accept good_accept() {
  M::Accept a;
  a.offer_id = filled(0x0f);
  a.taker_key.fill(0x03);
  a.maker_window = 60;
  a.taker_window = 3;
  return a;
}

TEST(SwapBoardRooms, IdsAndFeeIds) {
  // Python: sha256(b"SLVB/swap-room/v1" + bytes([n + 1, room + 1])).
  EXPECT_EQ(swap_board::room_id(Network::mainnet, 0),
            h("d56c2fc334215f77b09684667c018a549204c28fad0b4551e2e0ba389bb3e3ad"));
  EXPECT_EQ(swap_board::room_id(Network::testnet, 1),
            h("215bacb1044ed3277b7d7d5294434edae6db03cc87b37df4412a7931f047ca57"));
  EXPECT_EQ(swap_board::room_id(Network::regtest, 0),
            h("9170feb83f36e1ff8a5e809f250f5684b4f0a5e93f51f3fb1a21d5ad42c00c5c"));
  // Python: sha256(b"SLVB/swap-offer-fee/v1" + bytes([2]) + b"\x33" * 32).
  EXPECT_EQ(swap_board::offer_fee_id(Network::testnet, filled(0x33)),
            h("3fd3e40670b60446b9130698cf4e1dea3d2bc2ce5de68c2172ff54422dad6bd2"));

  for (std::uint8_t room = 0; room < kSwapBoardRooms; ++room) {
    // Room 0 is a real answer, so kind_of_room has to tell it apart from no match, which the next
    // line tests as an empty result.
    EXPECT_EQ(swap_board::kind_of_room(R, swap_board::room_id(R, room)), room);
    EXPECT_FALSE(swap_board::kind_of_room(Network::testnet, swap_board::room_id(R, room)));
    auto ref = swap_board::public_room_ref(R, room);
    EXPECT_EQ(ref.key, swap_board::room_id(R, room));
    EXPECT_TRUE(ref.is_public_room());
  }
  // Board rooms and channel rooms never share ids.
  EXPECT_FALSE(swap_board::kind_of_room(R, room::room_id(R, Channel::dev)));
}

TEST(SwapBoardMessages, EncodingRoundTripsWithFixedSizes) {
  auto k = key_of(4);
  // A message is 11 bytes of version, network, kind and time, then the body, then 96 bytes of
  // signer and signature. A withdraw with its 32-byte id thus takes 11 + 32 + 96 = 139 bytes, an
  // accept 11 + 73 + 96 = 180 and an offer 11 + 139 + 96 = 246. The last column is the room in
  // which that kind belongs.
  struct Case {
    M::Body body;
    std::size_t size;
    std::uint8_t room;
  } cases[] = {
      {good_offer(), 246, 0},
      {M::Withdraw{filled(1)}, 139, 0},
      {M::Confirm{filled(1), filled(2)}, 171, 0},
      {good_accept(), 180, 1},
      {M::OfferNotice{filled(3)}, 139, 2},
      {M::FeeSetting{500'000}, 115, 0},
  };
  for (const Case& c : cases) {
    M m = message(c.body).sign(k);
    Bytes enc = m.encode();
    EXPECT_EQ(enc.size(), c.size) << int(m.kind_byte());
    EXPECT_EQ(enc[2], m.kind_byte());
    EXPECT_EQ(m.room(), c.room);
    auto back = codec::decode_whole(enc, M::decode);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, m);
    EXPECT_TRUE(back->verify_signature());

    Bytes id_input = to_bytes("SLVB/swap-board-id/v1");
    // The id leaves out the signature, which is the last 64 bytes.
    append(id_input, ByteView(enc).first(enc.size() - 64));
    EXPECT_EQ(m.id(), hashes::sha256(id_input));
  }
  // Offer body layout: direction, coin, then the amounts little-endian.
  Bytes enc = message(good_offer()).sign(k).encode();
  // Offset 11 is the first byte of the body, after version, network, kind and the 8-byte time.
  EXPECT_EQ(enc[11], 1);
  EXPECT_EQ(enc[12], 1);
  EXPECT_EQ(enc[13], 0x00);
  EXPECT_EQ(enc[14], 0xe1);  // 100,000,000 = 0x05f5e100
  // The low byte comes first, so 0x05f5e100 is stored as 00 e1 f5 05 in bytes 13 to 16.
  EXPECT_EQ(enc[16], 0x05);
}

TEST(SwapBoardMessages, DecodingRefusesEachBadField) {
  Bytes good = message(good_offer()).sign(key_of(4)).encode();
  // Patches the bytes after signing. The stale signature doesn't matter, as decode reports the bad
  // field without checking it.
  auto with = [&](std::size_t at, std::uint8_t v) {
    Bytes b = good;
    b[at] = v;
    return b;
  };
  struct Case {
    const char* what;
    Bytes bytes;
    std::string message;
  } cases[] = {
      {"version", with(0, 0), "invalid value: swap-board message version"},
      {"network 0", with(1, 0), "invalid value: network"},
      {"network 4", with(1, 4), "invalid value: network"},
      {"kind 0", with(2, 0), "invalid value: swap-board message kind"},
      {"kind 7", with(2, 7), "invalid value: swap-board message kind"},
      {"direction 2", with(11, 2), "invalid value: offer direction"},
      {"coin 0", with(12, 0), "invalid value: offer coin"},
      {"coin 3", with(12, 3), "invalid value: offer coin"},
      {"truncated", Bytes(good.begin(), good.end() - 1), "unexpected end of input"},
      {"empty", Bytes{}, "unexpected end of input"},
  };
  for (const Case& c : cases) {
    auto d = codec::decode_whole(c.bytes, M::decode);
    ASSERT_FALSE(d) << c.what;
    EXPECT_EQ(d.error().message(), c.message) << c.what;
  }
}

struct Check {
  const char* what;
  Bytes bytes;
  Network network = R;
  std::uint8_t room = 0;
  std::uint64_t now = kNow;
  std::optional<std::uint64_t> min_time = std::nullopt;
};

// The room comes before the network here, the other way round than in Check, so a row can give a
// room and leave out the rest. now is fixed at kNow: rows about time move the message's own time
// or min_time instead.
Check check(const char* what, Bytes bytes, std::uint8_t room = 0, Network n = R,
            std::optional<std::uint64_t> min_time = std::nullopt) {
  return Check{what, std::move(bytes), n, room, kNow, min_time};
}

// The change is made before signing, so the signature holds and a refusal comes from the offer's
// own rules.
Bytes offer_with(const std::function<void(M::Offer&)>& change) {
  M::Offer o = good_offer();
  change(o);
  return message(o).sign(key_of(4)).encode();
}

TEST(SwapBoardMessages, VerifyRefusesInOrderWithFixedSentences) {
  auto user = key_of(4);
  auto team = team_key();
  Bytes offer = message(good_offer()).sign(user).encode();
  Bytes padded = offer;
  // An offer is 246 bytes, so filling up to 512 adds 266 zero bytes. The size check lets these
  // through and decoding refuses them; with one byte more, the size check answers first.
  padded.resize(kMaxSwapBoardMessageBytes, 0);
  Bytes too_large = padded;
  too_large.push_back(0);
  Bytes tampered = offer;
  tampered.back() ^= 1;

  // Some rows break two rules to fix the order of the checks. A zero amount with an expiry long
  // past reports the amount, and a fee of 100,000,001 from a plain user reports the range and not
  // the signer. No key counts as the team's on mainnet, so a fee within range is refused there
  // even with the regtest team's signature.
  struct Case {
    Check c;
    std::string message;
  } cases[] = {
      {check("513 bytes", too_large), "the message is too large"},
      {check("512 bytes", padded), "the message is malformed: trailing bytes after value"},
      {check("other network", offer, 0, Network::testnet), "the message is for another network"},
      {check("accept in room 0", message(good_accept()).sign(user).encode(), 0),
       "that kind of message doesn't belong in this room"},
      {check("offer in room 1", offer, 1), "that kind of message doesn't belong in this room"},
      {check("notice in room 0", message(M::OfferNotice{filled(1)}).sign(user).encode(), 0),
       "that kind of message doesn't belong in this room"},
      {check("withdraw in room 3", message(M::Withdraw{filled(1)}).sign(user).encode(), 3),
       "that kind of message doesn't belong in this room"},
      {check("3,601 s ahead", message(M::Withdraw{filled(1)}, R, kNow + 3601).sign(user).encode()),
       "the message is dated in the future"},
      {check("older than kept", offer, 0, R, kNow + 1), "the message is too old"},
      {check("coin amount 0", offer_with([](M::Offer& o) { o.coin_amount = 0; })),
       "an offer must say what it swaps: amounts above zero and not too large"},
      {check("coin amount 2^48",
             offer_with([](M::Offer& o) { o.coin_amount = kMaxSwapAmount + 1; })),
       "an offer must say what it swaps: amounts above zero and not too large"},
      {check("slvb amount 0 before expiry",
             offer_with([](M::Offer& o) { o.slvb_amount = 0, o.expires = 0; })),
       "an offer must say what it swaps: amounts above zero and not too large"},
      {check("expires at its time", offer_with([](M::Offer& o) { o.expires = kNow; })),
       "an offer can be open for at most a week"},
      {check("expires before its time", offer_with([](M::Offer& o) { o.expires = kNow - 1; })),
       "an offer can be open for at most a week"},
      {check("open 604,801 s", offer_with([](M::Offer& o) { o.expires = kNow + 604'801; })),
       "an offer can be open for at most a week"},
      {check("slvb maker, bitcoin taker 4", offer_with([](M::Offer& o) { o.taker_window = 4; })),
       "the offer's lock times don't work"},
      {check("maker lock below an hour", offer_with([](M::Offer& o) { o.maker_window = 59; })),
       "the offer's lock times don't work"},
      {check("taker window 0", offer_with([](M::Offer& o) { o.taker_window = 0; })),
       "the offer's lock times don't work"},
      {check("bitcoin maker 433", offer_with([](M::Offer& o) {
               // 433 * 600 = 259,800 s, over the longest maker lock that passes, 432 blocks or
               // 259,200 s. The taker's single block keeps the doubling rule satisfied, so the
               // maker's lock alone is at fault.
               o.maker_gives_slvb = false, o.maker_window = 433, o.taker_window = 1;
             })),
       "the offer's lock times don't work"},
      {check("litecoin maker, slvb taker 31", offer_with([](M::Offer& o) {
               o.maker_gives_slvb = false, o.coin = SwapCoin::Litecoin;
               // Litecoin blocks count as 150 s, so 24 of them make 3,600 s. The taker's 31 blocks
               // of 60 s double to 2 * 31 * 60 = 3,720 s, just too much; 30 blocks fit exactly.
               o.maker_window = 24, o.taker_window = 31;
             })),
       "the offer's lock times don't work"},
      {check("slvb maker, litecoin taker 13",
             offer_with([](M::Offer& o) { o.coin = SwapCoin::Litecoin, o.taker_window = 13; })),
       "the offer's lock times don't work"},
      // 7,158,285 * 600 = 4,294,971,000, which 32-bit arithmetic would wrap
      // to 3,704 seconds, inside the allowed range.
      {check("window that wraps 32 bits", offer_with([](M::Offer& o) {
               o.maker_gives_slvb = false, o.maker_window = 7'158'285, o.taker_window = 1;
             })),
       "the offer's lock times don't work"},
      {check("huge taker window", offer_with([](M::Offer& o) {
               // Doubled, the taker's time is 2 * 4,294,967,295 * 60 = 515,396,075,400 s, which
               // needs more than 32 bits and is far over the maker's 259,200 s.
               o.maker_gives_slvb = false, o.maker_window = 432, o.taker_window = UINT32_MAX;
             })),
       "the offer's lock times don't work"},
      {check("team fee 100,000,001", message(M::FeeSetting{100'000'001}).sign(team).encode()),
       "that posting fee is out of range"},
      {check("user fee out of range", message(M::FeeSetting{100'000'001}).sign(user).encode()),
       "that posting fee is out of range"},
      {check("user fee", message(M::FeeSetting{1'000'000}).sign(user).encode()),
       "only the Solvenby team sets the posting fee"},
      {check("mainnet fee", message(M::FeeSetting{1'000'000}, Network::mainnet).sign(team).encode(),
             0, Network::mainnet),
       "only the Solvenby team sets the posting fee"},
      {check("tampered", tampered), "the signature doesn't hold"},
      {check("notice relabelled a withdraw",
             [&] {
               // The relabelled bytes still decode and fit room 0, so the signature, which covers
               // the kind byte, is what refuses them.
               Bytes b = message(M::OfferNotice{filled(1)}).sign(user).encode();
               b[2] = 2;  // relabelled a withdraw: same body size, other kind
               return b;
             }()),
       "the signature doesn't hold"},
  };
  for (const Case& c : cases) {
    auto got = swap_board::verify_message(c.c.bytes, c.c.network, c.c.room, c.c.now, c.c.min_time);
    ASSERT_FALSE(got) << c.c.what;
    EXPECT_EQ(got.error().message(), c.message) << c.c.what;
  }

  Check accepted[] = {
      check("good offer", offer),
      check("amounts 2^48 - 1", offer_with([](M::Offer& o) {
              o.slvb_amount = kMaxSwapAmount, o.coin_amount = kMaxSwapAmount;
            })),
      check("amounts 1", offer_with([](M::Offer& o) { o.slvb_amount = 1, o.coin_amount = 1; })),
      check("open 604,800 s", offer_with([](M::Offer& o) { o.expires = kNow + 604'800; })),
      check("bitcoin maker 432", offer_with([](M::Offer& o) {
              o.maker_gives_slvb = false, o.maker_window = 432, o.taker_window = 1;
            })),
      check("bitcoin maker, slvb taker 2,160", offer_with([](M::Offer& o) {
              // 2 * 2160 * 60 = 259,200 s equals 432 * 600, so the maker's upper limit and the
              // doubling rule are both met with nothing to spare.
              o.maker_gives_slvb = false, o.maker_window = 432, o.taker_window = 2160;
            })),
      check("litecoin maker, slvb taker 30", offer_with([](M::Offer& o) {
              o.maker_gives_slvb = false, o.coin = SwapCoin::Litecoin;
              // 24 * 150 and 2 * 30 * 60 are both 3,600 s, so one more taker block would be
              // refused.
              o.maker_window = 24, o.taker_window = 30;
            })),
      check("slvb maker, litecoin taker 12",
            offer_with([](M::Offer& o) { o.coin = SwapCoin::Litecoin, o.taker_window = 12; })),
      check("3,600 s ahead", message(M::Withdraw{filled(1)}, R, kNow + 3600).sign(user).encode()),
      check("min time equal", offer, 0, R, kNow),
      check("withdraw", message(M::Withdraw{filled(1)}).sign(user).encode()),
      check("confirm", message(M::Confirm{filled(1), filled(2)}).sign(user).encode()),
      check("accept in room 1", message(good_accept()).sign(user).encode(), 1),
      check("notice in room 2", message(M::OfferNotice{filled(1)}).sign(user).encode(), 2),
      check("team fee 0", message(M::FeeSetting{0}).sign(team).encode()),
      check("team fee 100,000,000", message(M::FeeSetting{100'000'000}).sign(team).encode()),
  };
  for (const Check& c : accepted) {
    auto got = swap_board::verify_message(c.bytes, c.network, c.room, c.now, c.min_time);
    ASSERT_TRUE(got) << c.what << ": " << got.error().message();
    // The accepted message must encode to the very bytes received, so nothing was changed in
    // reading.
    EXPECT_EQ(got->encode(), c.bytes) << c.what;
  }
}

TEST(SwapBoardMessages, TeamMessagesAndErrorTexts) {
  auto team = team_key();
  // A team message needs the team key of its own network: the first one has it, the second is on
  // mainnet, which has none, and the third is signed by another key.
  EXPECT_TRUE(message(M::FeeSetting{1}).sign(team).is_team_message());
  EXPECT_FALSE(message(M::FeeSetting{1}, Network::mainnet).sign(team).is_team_message());
  EXPECT_FALSE(message(M::FeeSetting{1}).sign(key_of(1)).is_team_message());

  const char* texts[] = {"the message is too large",
                         "the message is malformed: trailing bytes after value",
                         "the message is for another network",
                         "that kind of message doesn't belong in this room",
                         "only the Solvenby team sets the posting fee",
                         "the message is dated in the future",
                         "the message is too old",
                         "an offer must say what it swaps: amounts above zero and not too large",
                         "an offer can be open for at most a week",
                         "the offer's lock times don't work",
                         "that posting fee is out of range",
                         "the signature doesn't hold"};
  using K = SwapBoardError::Kind;
  // The index is cast to a Kind, so the texts must keep the enum's order. That isn't the order of
  // the checks: the fee's range comes after the team rule in this list, yet verify_message tests
  // the range first.
  for (std::uint8_t i = 0; i < std::size(texts); ++i) {
    auto k = static_cast<K>(i);
    // Malformed carries a decode error, whose text follows the colon.
    auto e = k == K::Malformed ? SwapBoardError::malformed(DecodeError::trailing_bytes())
                               : SwapBoardError::of(k);
    EXPECT_EQ(e.message(), texts[i]);
  }
}

}  // namespace
}  // namespace solvenby
