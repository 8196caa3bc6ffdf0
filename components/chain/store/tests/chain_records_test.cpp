/*
 * Checks the byte layouts, length rules and error texts of the chain's stored records. The tests
 * encode a value, or build bytes by hand, then decode them and compare the result or the exact
 * message. Damage is done at fixed offsets or by adding and removing bytes, so a change of field
 * order or width breaks these tests even when encoder and decoder still agree. Decode errors reach
 * callers through ChainError::from_decode, which puts the corrupt-data prefix before the decoder's
 * own text. The list decoder tests add a bound on count and on memory reserved.
 */
#include "chain/store/chain_records.h"

#include <gtest/gtest.h>

#include "chain/store/chain_error.h"
#include "chain/store/record_decoders.h"
#include "consensus/base/network_params.h"
#include "consensus/rules/genesis.h"
#include "consensus/testing/alloc_probe.h"
#include "consensus/testing/block_fixtures.h"

namespace solvenby {
namespace {

using block_fixtures::h;

// Each id gets a different hash, and every lane its own (10, 11 and so on), so a round trip that
// swaps two fields can't compare equal. All the optional ids are set, which is what makes this
// entry encode to kMaxSize.
IndexEntry full_entry() {
  IndexEntry e;
  e.header.prev_id = h(1);
  e.header.time = 1234;
  e.height = 77;
  e.chain_work = U512(999);
  for (std::size_t i = 0; i < e.lane_last.size(); ++i) e.lane_last[i] = h(10 + i);
  e.has_proof = true;
  e.seed_last = h(20);
  e.proof_hash = h(21);
  e.work_hash = h(22);
  return e;
}

// Offsets of the single-byte fields of an entry with no optional ids.
constexpr std::size_t kInvalidAt = 217 + 8 + 64;
// An absent id takes one presence byte and nothing more, so these offsets hold only for an entry
// whose lanes and seed are unset. The invalid byte is at 217 + 8 + 64 = 289, the lane flags at 290
// to 293, the proof flag at 294 and the seed flag at 295.
constexpr std::size_t kLaneFlagAt = kInvalidAt + 1;
constexpr std::size_t kProofFlagAt = kLaneFlagAt + 4;
constexpr std::size_t kSeedFlagAt = kProofFlagAt + 1;

// The bare entry has no optional ids and the full one has them all, so the two cover both ends of
// the size range. Testing seed_last alone is enough to tell them apart here.
TEST(IndexEntry, RoundTripsAtBothSizes) {
  IndexEntry bare;
  bare.height = 3;
  IndexEntry full = full_entry();
  for (const IndexEntry& e : {bare, full}) {
    Bytes bytes = e.to_bytes();
    EXPECT_EQ(bytes.size(), e.seed_last ? IndexEntry::kMaxSize : IndexEntry::kMinSize);
    auto back = IndexEntry::decode_exact(bytes);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, e);
  }
}

TEST(IndexEntry, ChainWorkIsBigEndian) {
  IndexEntry e;
  // The sum sets bits 256 and 0. In 64 big-endian bytes bit 0 falls in byte 63 and bit 256 in byte
  // 63 - 32 = 31, so a little-endian or word-swapped encoding would put the ones elsewhere.
  e.chain_work = (U512(1) << 256) + U512(1);
  Bytes bytes = e.to_bytes();
  std::array<std::uint8_t, 64> want{};
  want[31] = 1;
  want[63] = 1;
  EXPECT_TRUE(std::equal(want.begin(), want.end(), bytes.begin() + 217 + 8));
}

// Decoding this byte is lenient and encoding is canonical: 7 reads as true and is written back as
// 1. Re-encoding a decoded entry can therefore change its bytes.
TEST(IndexEntry, InvalidByteAnyNonZeroIsTrueAndRewrittenAsOne) {
  Bytes bytes = IndexEntry{}.to_bytes();
  bytes[kInvalidAt] = 7;
  auto e = IndexEntry::decode_exact(bytes);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->invalid);
  EXPECT_EQ(e->to_bytes()[kInvalidAt], 1);
}

// Unlike the invalid byte, the presence and proof flags accept only 0 and 1, so a 2 is an error
// that names the field. Each case starts from a fresh default entry, where the offsets above are
// valid.
TEST(IndexEntry, DecodeFaults) {
  struct Case {
    const char* name;
    std::size_t at;  // byte set to 2; SIZE_MAX for none
    int cut;         // bytes removed (negative: added)
    const char* text;
  };
  const Case cases[] = {
      {"lane presence byte", kLaneFlagAt + 2, 0, "invalid value: a back-pointer flag"},
      {"proof flag", kProofFlagAt, 0, "invalid value: a proof flag"},
      {"seed presence byte", kSeedFlagAt, 0, "invalid value: a merged-seed back-pointer flag"},
      {"short", SIZE_MAX, 1, "unexpected end of input"},
      {"header only", SIZE_MAX, 360 - 217, "unexpected end of input"},
      {"one byte over", SIZE_MAX, -1, "trailing bytes after value"},
  };
  for (const Case& c : cases) {
    Bytes bytes = IndexEntry{}.to_bytes();
    if (c.at != SIZE_MAX) bytes[c.at] = 2;
    // The header-only case removes 360 - 217 = 143 bytes, which leaves the 217 header bytes of a
    // 360-byte entry and nothing of the fields after it.
    if (c.cut > 0) bytes.resize(bytes.size() - c.cut);
    if (c.cut < 0) bytes.push_back(0);
    auto e = IndexEntry::decode_exact(bytes);
    ASSERT_FALSE(e) << c.name;
    EXPECT_EQ(ChainError::from_decode(e.error()).message(),
              std::string("chain data is corrupt: ") + c.text)
        << c.name;
  }
}

TEST(IndexEntry, GenesisEntryFollowsTheGenesisBlock) {
  const NetworkParams& p = NetworkParams::of(Network::regtest);
  Block g = genesis::block(p);
  IndexEntry e = IndexEntry::genesis(g);
  EXPECT_EQ(e.height, 0u);
  EXPECT_FALSE(e.chain_work.is_zero());
  // The block id is derived from the header together with the stored proof hash, so the entry must
  // carry the right proof_hash even though has_proof is false.
  EXPECT_EQ(e.header.id_from_proof_hash(e.proof_hash), g.id());
  EXPECT_FALSE(e.has_proof);
  EXPECT_FALSE(e.seed_last);
}

TEST(MetaValues, ExactLengths) {
  struct Case {
    const char* name;
    std::size_t len;
    bool ok;
    const char* text;
  };
  // The length must match exactly: one byte less and one byte more fail with different messages.
  // The filler value 1 plays no part in the result.
  const Case totals[] = {{"16 bytes", 16, true, ""},
                         {"15 bytes", 15, false, "unexpected end of input"},
                         {"17 bytes", 17, false, "trailing bytes after value"}};
  for (const Case& c : totals) {
    auto t = meta::decode_totals(Bytes(c.len, 1));
    EXPECT_EQ(t.has_value(), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(t.error().message(), c.text) << c.name;
    }
  }
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(meta::decode_totals(meta::encode_totals({5, 6})), (ChainTotals{5, 6}));

  auto tip = decode_hash_exact(Bytes(33, 0));
  ASSERT_FALSE(tip);
  EXPECT_EQ(ChainError::from_decode(tip.error()).message(),
            "chain data is corrupt: trailing bytes after value");

  // The encoded value is a 32-byte hash followed by 24 bytes of totals, 56 in all.
  // decode_fund_totals takes only the part after the hash, so starting at 31 hands it 25 bytes and
  // must fail.
  FundTotals f{1, 2, 3};
  Bytes fund = f.encode(h(9));
  ASSERT_EQ(fund.size(), 56u);
  EXPECT_EQ(Hash256::from(ByteView(fund).first(32)), h(9));
  EXPECT_EQ(meta::decode_fund_totals(ByteView(fund).subspan(32)), f);
  EXPECT_FALSE(meta::decode_fund_totals(ByteView(fund).subspan(31)));
}

TEST(MetaValues, FinalityConflict) {
  FinalityConflict c{4, h(1), 5, h(2), h(3), 66, true};
  Bytes bytes = meta::encode_ffg_conflict(c);
  ASSERT_EQ(bytes.size(), FinalityConflict::kSize);
  EXPECT_EQ(meta::decode_ffg_conflict(bytes), c);
  bytes.back() = 9;  // any non-zero byte is set
  EXPECT_TRUE(meta::decode_ffg_conflict(bytes)->validated);
  // Copied before pop_back, so the long and the short input are each one byte away from a valid
  // record.
  Bytes longer = bytes;
  longer.push_back(0);
  EXPECT_FALSE(meta::decode_ffg_conflict(longer));
  bytes.pop_back();
  EXPECT_FALSE(meta::decode_ffg_conflict(bytes));
}

// A key is one kind byte, a 32-byte hash and a four-byte index: 37 bytes. With the index
// big-endian, bytewise key order equals page order; little-endian would sort page 256 before page
// 1.
TEST(ServeKeys, PageIndexIsBigEndian) {
  Bytes key = serve_key::page('d', h(7), 0x01020304);
  ASSERT_EQ(key.size(), 37u);
  EXPECT_EQ(key[0], 'd');
  EXPECT_EQ((Bytes(key.end() - 4, key.end())), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(meta_key::ffg(h(1)).size(), 36u);
  EXPECT_EQ(meta_key::snapshot(h(1)).size(), 41u);
  EXPECT_EQ(meta_key::stakeroot(h(1)).size(), 42u);
}

TEST(ServeVotes, GenesisRecordRoundTrips) {
  Block g = genesis::block(NetworkParams::of(Network::testnet));
  // The first list is empty, so this covers a record whose content is the genesis block's merkle
  // proofs alone.
  ServeVotes v{{}, g.merkle_proofs(), false};
  auto back = ServeVotes::decode_exact(v.to_bytes());
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, v);
}

// These texts are compared whole, so rewording one breaks the test. A refusal is passed through
// bare, while storage, corruption and invalid-block errors put a prefix before their detail.
TEST(ChainError, Sentences) {
  EXPECT_EQ(ChainError::store("missing column family utxo").message(),
            "storage error: missing column family utxo");
  EXPECT_EQ(ChainError::orphan().message(), "block's parent is unknown");
  EXPECT_EQ(ChainError::corrupt("missing tip").message(), "chain data is corrupt: missing tip");
  EXPECT_EQ(ChainError::refused("that block is on this node's chain").message(),
            "that block is on this node's chain");
  EXPECT_EQ(ChainError::invalid(BlockError::empty()).message(),
            "invalid block: " + BlockError::empty().message());
  EXPECT_EQ(ChainError::wrong_chain().debug(), "WrongChain");
}

// --- bounded list decoders ---

Bytes count_then(std::uint32_t count, std::size_t filler) {
  codec::Writer w;
  codec::write_u32(w, count);
  for (std::size_t i = 0; i < filler; ++i) codec::write_u8(w, 0);
  return w.take();
}

TEST(ListDecoders, CountsAgainstTheirMaximum) {
  {
    Bytes empty = count_then(0, 0);
    codec::Reader r(empty);
    auto list = chain_codec::decode_spent_coins(r, undo_limits::kMaxSpentCoins);
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->empty());
    // Zero capacity shows that an empty list reserves nothing.
    EXPECT_EQ(list->capacity(), 0u);
  }
  {
    PayoutEntry p{h(1), 10, h(2)};
    codec::Writer w;
    codec::write_u32(w, 5);
    for (int i = 0; i < 5; ++i) p.encode(w);
    Bytes five = w.take();
    codec::Reader r(five);
    auto list = chain_codec::decode_endpoints(r, undo_limits::kMaxEndpoints);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 5u);
    // The maximum itself is allowed, and the reader must end exactly after the fifth element, or
    // whatever follows the list would be read from the wrong place.
    EXPECT_TRUE(r.at_end());
  }
  {
    // No elements follow the count, yet the error is about the maximum and not the end of input:
    // the limit is checked before any element is read.
    Bytes six = count_then(6, 0);
    codec::Reader r(six);
    auto list = chain_codec::decode_endpoints(r, undo_limits::kMaxEndpoints);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().message(), "length 6 exceeds maximum 5");
  }
  {
    // The count needs four bytes, so the input ends inside the count itself.
    Bytes three = {1, 0, 0};
    codec::Reader r(three);
    auto list = chain_codec::decode_burns(r, undo_limits::kMaxBurns);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().message(), "unexpected end of input");
  }
}

TEST(ListDecoders, AFalseCountReservesOnlyWhatTheInputCouldHold) {
  // The count is under the decoder's maximum, so only the 100 bytes that follow can limit the
  // reservation. The input is built before the probe starts so that its own buffer isn't measured.
  Bytes bytes = count_then(10'000'000, 100);
  alloc_probe::Scope probe;
  codec::Reader r(bytes);
  auto list = chain_codec::decode_flagged_coins(r, undo_limits::kMaxFlaggedCoins);
  // Read before the assertions, which may allocate memory themselves.
  std::size_t largest = probe.max();
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().message(), "unexpected end of input");
  EXPECT_LE(largest, 1024u);
}

TEST(ListDecoders, FlaggedCoinFlagAnyNonZeroIsSet) {
  FlaggedCoin f{OutPoint{h(3), 1}, Coin{block_fixtures::payment(5, h(4)), 9, false}, true};
  codec::Writer w;
  chain_codec::encode_flagged_coins(w, {f});
  Bytes bytes = w.take();
  // The flag is the last byte of the encoded list, so this changes nothing else of the coin.
  bytes.back() = 7;
  codec::Reader r(bytes);
  auto list = chain_codec::decode_flagged_coins(r, 10);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->at(0), f);
}

TEST(ScanReaders, UtxoAndStakes) {
  OutPoint op{h(1), 2};
  Coin coin{block_fixtures::payment(5, h(4)), 9, true};
  KeyValue good{codec::encode_to_bytes(op), codec::encode_to_bytes(coin)};
  auto e = utxo::decode_entry(good);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->first, op);
  EXPECT_EQ(e->second, coin);

  KeyValue long_key = good;
  // One bad key fails the whole collect, even though the good entry before it decodes.
  long_key.first.push_back(0);
  auto all = utxo::collect({good, long_key});
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().message(), "chain data is corrupt: trailing bytes after value");

  StakeEntry s;
  s.amount = 42;
  KeyValue stake{Bytes{1, 2, 3}, codec::encode_to_bytes(s)};  // the key is not read
  auto stakes = stakes_key::collect({stake});
  ASSERT_TRUE(stakes);
  EXPECT_EQ(stakes->at(0), s);
  stake.second.pop_back();
  EXPECT_EQ(stakes_key::decode_entry(stake).error().kind, ChainError::Kind::Corrupt);
}

}  // namespace
}  // namespace solvenby
