/*
 * Checks KawPoW from the bottom up: first the ProgPoW primitives, then the Ethash sizes, seeds,
 * light cache and dataset items, and last the complete hash and the heights and epochs it refuses.
 * When a complete hash is wrong, the first failing test below it shows which layer broke. Tests
 * that need a light cache take it from one shared map of epoch contexts, so they must leave those
 * contexts unchanged. The table of vectors feeds both the full hash and the shortcut that starts
 * from a known mix, which ties the two paths to the same results.
 */
#include "pow_algos/kawpow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "common/hex.h"
#include "pow_algos/progpow.h"

namespace solvenby::pow_algos {
namespace {

// Text that doesn't parse records a failure and gives the zero hash, so the test runs on to its
// other checks instead of reading an empty result.
Hash256 h(std::string_view hex_text) {
  auto v = hashes::parse_hash_hex(hex_text);
  EXPECT_TRUE(v) << hex_text;
  return v.value_or(Hash256{});
}

// Epoch contexts are built once per test program: each takes about half a second.
const KawpowEpoch& epoch_context(std::uint64_t epoch) {
  static std::map<std::uint64_t, std::unique_ptr<KawpowEpoch>> contexts;
  // The first request for an epoch inserts a null pointer here, which is what sends it into the
  // branch below. Later requests find the built context, and inserting other epochs doesn't move
  // it, so references handed out stay valid until the program ends.
  auto& slot = contexts[epoch];
  if (!slot) {
    auto ctx = KawpowEpoch::create(epoch);
    EXPECT_TRUE(ctx);
    slot = std::make_unique<KawpowEpoch>(std::move(*ctx));
  }
  return *slot;
}

TEST(ProgpowPrimitives, Fnv1aAndKiss99) {
  // The three calls form a chain: each result is the first argument of the next, as when words are
  // absorbed into a running hash. The last word is zero and must still change the state.
  EXPECT_EQ(progpow::fnv1a(0x811C9DC5, 0xDDD0A47B), 0xD37EE61Au);
  EXPECT_EQ(progpow::fnv1a(0xD37EE61A, 0xEE304846), 0xDEDC7AD4u);
  EXPECT_EQ(progpow::fnv1a(0xDEDC7AD4, 0x00000000), 0xA9155BBCu);

  progpow::Kiss99 k{362436069, 521288629, 123456789, 380116160};
  EXPECT_EQ(k.next(), 769445856u);
  EXPECT_EQ(k.next(), 742012328u);
  EXPECT_EQ(k.next(), 2121196314u);
  EXPECT_EQ(k.next(), 2805620942u);
  // Four values were drawn above and this loop draws 99,995 more (i from 5 to 99,999), so the
  // check after it sees the 100,000th. An error that needs many steps to show would pass the first
  // four checks.
  for (int i = 5; i < 100000; ++i) k.next();
  EXPECT_EQ(k.next(), 941074834u);
}

TEST(ProgpowPrimitives, FillMix) {
  // The seed's halves are the words 0xEE304846 and 0xDDD0A47B. Lanes 0 and 13 share the seed, so
  // their different registers show that the lane number enters the mix. Registers 0 and 31 are the
  // two ends of a lane.
  const auto lane0 = progpow::fill_mix(0xEE304846DDD0A47BULL, 0);
  EXPECT_EQ(lane0[0], 0x10C02F0Du);
  EXPECT_EQ(lane0[1], 0x99891C9Eu);
  EXPECT_EQ(lane0[31], 0x6D175B7Eu);
  const auto lane13 = progpow::fill_mix(0xEE304846DDD0A47BULL, 13);
  EXPECT_EQ(lane13[0], 0x4E46D05Du);
  EXPECT_EQ(lane13[16], 0xEA7A10E7u);
  EXPECT_EQ(lane13[31], 0x3837DDA3u);
}

TEST(ProgpowPrimitives, MergeAndMath) {
  struct Case {
    std::uint32_t a, b, r, expected;
  };
  // The merge is picked by r mod 4, and these four r give 0, 1, 2 and 3 in turn. In the first row
  // a * 33 + b, cut to 32 bits, is 0x9C82231D + 0xA0212004 = 0x3CA34321.
  const Case merges[] = {
      {0x3B0BB37D, 0xA0212004, 0x9BD26AB0, 0x3CA34321},
      {0x10C02F0D, 0x870FA227, 0xD4F45515, 0x91C1326A},
      {0x24D2BAE4, 0x0FFB4C9B, 0x7FDBC2F2, 0x2EDDD94C},
      {0xDA39E821, 0x089C4008, 0x8B6CD8C3, 0x8A81E396},
  };
  // A failure prints r, because r decides which operation ran.
  for (const Case& c : merges) EXPECT_EQ(progpow::merge(c.a, c.b, c.r), c.expected) << c.r;
  // One row for each operation that r can pick, with two for the minimum. The second of those has
  // b = 0xE0596B32, which a signed comparison would take as negative and wrongly return. The two
  // rows expecting 0x1E3968A8 rotate the same a left by 0x3F4BDFAC mod 32 = 12 and right by
  // 0x7E70CB54 mod 32 = 20, which is the same turn of a 32-bit word.
  const Case maths[] = {
      {0x8626BB1F, 0xBBDFBC4E, 0x883E5B49, 0x4206776D},
      {0x3F4BDFAC, 0xD79E414F, 0x36B71236, 0x4C5CB214},
      {0x6D175B7E, 0xC4E89D4C, 0x944ECABB, 0x53E9023F},
      {0x2EDDD94C, 0x7E70CB54, 0x3F472A85, 0x2EDDD94C},
      {0x61AE0E62, 0xe0596b32, 0x3F472A85, 0x61AE0E62},
      {0x8A81E396, 0x3F4BDFAC, 0xCEC46E67, 0x1E3968A8},
      {0x8A81E396, 0x7E70CB54, 0xDBE71FF7, 0x1E3968A8},
      {0xA7352F36, 0xA0EB7045, 0x59E7B9D8, 0xA0212004},
      {0xC89805AF, 0x64291E2F, 0x1BDC84A9, 0xECB91FAF},
      {0x760726D3, 0x79FC6A48, 0xC675CAC5, 0x0FFB4C9B},
      {0x75551D43, 0x3383BA34, 0x2863AD31, 0x00000003},
      {0xEA260841, 0xE92C44B7, 0xF83FFE7D, 0x0000001B},
  };
  for (const Case& c : maths) EXPECT_EQ(progpow::math(c.a, c.b, c.r), c.expected) << c.r;
  // clz of zero counts all 32 bits.
  EXPECT_EQ(progpow::math(0, 0, 9), 64u);
}

TEST(ProgpowPrimitives, ProgramInitShuffles) {
  // Published for program seed 600.
  const auto p = progpow::program_init(600);
  // Both tables hold each register number from 0 to 31 exactly once, so a swap error shows up as a
  // repeated or missing number.
  const int src[32] = {0x1A, 0x1E, 0x01, 0x13, 0x0B, 0x15, 0x0F, 0x12, 0x03, 0x11, 0x1F,
                       0x10, 0x1C, 0x04, 0x16, 0x17, 0x02, 0x0D, 0x1D, 0x18, 0x0A, 0x0C,
                       0x05, 0x14, 0x07, 0x08, 0x0E, 0x1B, 0x06, 0x19, 0x09, 0x00};
  const int dst[32] = {0x00, 0x04, 0x1B, 0x1A, 0x0D, 0x0F, 0x11, 0x07, 0x0E, 0x08, 0x09,
                       0x0C, 0x03, 0x0A, 0x01, 0x0B, 0x06, 0x10, 0x1C, 0x1F, 0x02, 0x13,
                       0x1E, 0x16, 0x1D, 0x05, 0x18, 0x12, 0x19, 0x17, 0x15, 0x14};
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(p.src[i], src[i]) << i;
    EXPECT_EQ(p.dst[i], dst[i]) << i;
  }
  // The generator's state after the shuffles matters as much as the shuffles: later random picks
  // continue from it, so one draw too many or too few here would change the rest of the program.
  EXPECT_EQ(p.rnd.z, 0x6535921Cu);
  EXPECT_EQ(p.rnd.w, 0x29345B16u);
  EXPECT_EQ(p.rnd.jsr, 0xC0DD7F78u);
  EXPECT_EQ(p.rnd.jcong, 0x1165D7EBu);
}

TEST(EthashData, SizesAndSeeds) {
  // The functions return item counts, hence the factors: a light cache item has 64 bytes and a
  // full dataset item 128. Epoch 0 therefore has 16776896 / 64 = 262139 cache items.
  EXPECT_EQ(ethash::light_cache_items(0) * 64, 16776896u);
  EXPECT_EQ(ethash::full_dataset_items(0) * 128, 1073739904u);
  EXPECT_EQ(ethash::light_cache_items(14) * 64, 18611392u);
  EXPECT_EQ(ethash::full_dataset_items(14) * 128, 1191180416u);
  EXPECT_EQ(ethash::light_cache_items(2047) * 64, 285081536u);
  // This size is above 2^32, so the count has to be 64 bits wide for the product to hold.
  EXPECT_EQ(ethash::full_dataset_items(2047) * 128, 18245220736u);
  EXPECT_EQ(hex::encode(ethash::epoch_seed(0)), std::string(64, '0'));
  EXPECT_EQ(hex::encode(ethash::epoch_seed(1)),
            "290decd9548b62a8d60345a988386fc84ba6bc95484008f6362f93160ef3e563");
  // Each epoch's seed is the hash of the one before, so this value depends on all 171 rounds.
  EXPECT_EQ(hex::encode(ethash::epoch_seed(171)),
            "a9b0e0c9aca72c07ba06b5bbdae8b8f69e61878301508473379bb4f71807d707");
}

TEST(EthashData, EpochZeroLightCacheMatchesEthash) {
  const KawpowEpoch& ctx = epoch_context(0);
  const auto cache = ctx.light_cache();
  // A wrong size must stop the test, since the last item below ends exactly at this length: 262138
  // * 64 + 64 = 16776896. With a shorter cache its subspan would reach past the end.
  ASSERT_EQ(cache.size(), 16776896u);
  struct Item {
    std::size_t index;
    const char* hex;
  };
  const Item items[] = {
      {0,
       "5e493e76a1318e50815c6ce77950425532964ebbb8dcf94718991fa9a82eaf37"
       "658de68ca6fe078884e803da3a26a4aa56420a6867ebcd9ab0f29b08d1c48fed"},
      {1,
       "47bcbf5825d4ba95ed8d9074291fa2242cd6aabab201fd923565086c6d19b93c"
       "6936bba8def3c8e40f891288f9926eb87318c30b22611653439801d2a596a78c"},
      {52459,
       "a1cfe59d6fcb93fe54a090f4d440472253b1d18962acc64a949c955ee5785c0a"
       "577bbbe8e02acdcc2d829df28357ec6ba7bb37d5026a6bd2c43e2f990b416fa9"},
      {262138,
       "724f2f86c24c487809dc3897acbbd32d5d791e4536aa1520e65e93891a40dde5"
       "887899ffc556cbd174f426e32ae2ab711be859601c024d1514b29a27370b662e"},
  };
  for (const Item& it : items) {
    EXPECT_EQ(hex::encode(cache.subspan(it.index * 64, 64)), it.hex) << it.index;
  }
}

TEST(EthashData, EpochZeroL1CacheFrom512ParentItems) {
  const KawpowEpoch& ctx = epoch_context(0);
  const std::uint32_t expected[20] = {2492749011, 430724829,  2029256771, 3095580433, 3583790154,
                                      3025086503, 805985885,  4121693337, 2320382801, 3763444918,
                                      1006127899, 1480743010, 2592936015, 2598973744, 3038068233,
                                      2754267228, 2867798800, 2342573634, 467767296,  246004123};
  const auto l1 = ctx.l1_cache();
  // An item has 16 words, so 20 values cover the first item and run four words into the second.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(l1[i], expected[i]) << i;
  // The L1 cache is the dataset's first items.
  const ethash::Node item1 = ctx.dataset_item(1);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(l1[16 + k], item1.w[k]);
  // Items computed four at a time equal those computed one by one.
  ethash::Node four[4];
  // The context exposes its cache as bytes while dataset_items4 wants nodes of 64 bytes, so the
  // count below is the byte size divided by 64.
  const auto cache = reinterpret_cast<const ethash::Node*>(ctx.light_cache().data());
  const std::uint64_t n = ctx.light_cache().size() / 64;
  // The last group covers 0xFFFFFFFC to 0xFFFFFFFF, the highest 32-bit indexes, and first + k just
  // avoids wrapping to 0.
  for (std::uint32_t first : {0u, 1000u, 0xFFFFFFFCu}) {
    ethash::dataset_items4(cache, n, first, ethash::kKawpowParents, four);
    for (std::uint32_t k = 0; k < 4; ++k) {
      const ethash::Node one = ctx.dataset_item(first + k);
      EXPECT_TRUE(std::equal(std::begin(one.w), std::end(one.w), std::begin(four[k].w)))
          << first + k;
    }
  }
  // The same count as in the size test: 1073739904 / 128 = 8388593.
  EXPECT_EQ(ctx.item_count(), 8388593u);
}

struct Vector {
  std::uint64_t height;
  const char* header;
  std::uint64_t nonce;
  const char* mix;
  const char* final_hash;
};

// Published KawPoW vectors.
const Vector kVectors[] = {
    {0, "0000000000000000000000000000000000000000000000000000000000000000", 0x0000000000000000,
     "6e97b47b134fda0c7888802988e1a373affeb28bcd813b6e9a0fc669c935d03a",
     "e601a7257a70dc48fccc97a7330d704d776047623b92883d77111fb36870f3d1"},
    {49, "63155f732f2bf556967f906155b510c917e48e99685ead76ea83f4eca03ab12b", 0x0000000007073c07,
     "d36f7e815ee09e74eceb9c96993a3d681edf2bf0921fc7bb710364042db99777",
     "e7ced124598fd2500a55ad9f9f48e3569327fe50493c77a4ac9799b96efb9463"},
    {50, "9e7248f20914913a73d80a70174c331b1d34f260535ac3631d770e656b5dd922", 0x00000000076e482e,
     "d6dc634ae837e2785b347648ea515e25e5d8821ae0b95e1c2a9c2d497e0dcfbd",
     "ab0ad7ef8d8ee317dd12d10310aceed7321d34fb263791c2de5776a6658d177e"},
    {99, "de37e1824c86d35d154cf65a88de6d9286aec4f7f10c3fc9f0fa1bcc2687188d", 0x000000003917afab,
     "fa706860e5e0e830d5d1d7157e5bea7f5f8a350c7c8612ac1d1fcf2974d64244",
     "aa85340690f2e907054324a5021937910e15edfd1ef1577231843e7d32ec3a61"},
    {29950, "ac7b55e801511b77e11d52e9599206101550144525b5679f2dab19386f23dcce", 0x005d409dbc23a62a,
     "5359807b77a74878269c3a3044df8618a576ce8dc52e1c48d927d4a60e7c6b79",
     "022019e5408683f7f8326b4e46b42864a3a069f17b6151e434fcaedecaadd918"},
    {30000, "ffeeddccbbaa9988776655443322110000112233445566778899aabbccddeeff", 0x123456789abcdef0,
     "177b565752a375501e11b6d9d3679c2df6197b2cab3a1ba2d6b10b8c71a3d459",
     "c824bee0418e3cfb7fae56e0d5b3b8b14ba895777feea81c70c0ba947146da69"},
};

TEST(KawpowEpoch, PublishedVectors) {
  for (const Vector& v : kVectors) {
    // With 7500 heights to an epoch, heights 0 to 99 share epoch 0, while 29950 falls in epoch 3
    // and 30000 opens epoch 4. The whole table needs three contexts.
    const KawpowEpoch& ctx = epoch_context(v.height / kKawpowEpochLength);
    auto r = ctx.hash(v.height, h(v.header), v.nonce);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->mix.hex(), v.mix) << v.height;
    EXPECT_EQ(r->final_hash.hex(), v.final_hash) << v.height;
  }
}

TEST(KawpowHashFromMix, AgreesWithTheFullHashAndNeedsTheRightMix) {
  for (const Vector& v : kVectors) {
    // This path takes the mix as given and needs no epoch context, so it can't tell whether the
    // mix is genuine. Only the full hash can confirm that.
    auto f = kawpow_hash_from_mix(v.height, h(v.header), h(v.mix), v.nonce);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->hex(), v.final_hash) << v.height;
    Hash256 wrong = h(v.mix);
    // A single flipped bit in the mix has to give another final hash.
    wrong.bytes[7] ^= 1;
    EXPECT_NE(kawpow_hash_from_mix(v.height, h(v.header), wrong, v.nonce)->hex(), v.final_hash);
  }
  // A mainnet header of a chain that uses KawPoW, far from epoch 0.
  auto f = kawpow_hash_from_mix(
      2543241, h("0565cd49085a5b50b783aa1ba12b7fc73fffd6dc5345de1fb5389b0977e4caa2"),
      h("7e8b16f02604df24780ddcc56297fa66c062c2db26a8d54e102ef8c53111e15b"), 0xc9b1000029c69813ULL);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->hex(), "3755265d35ae6bd9b205850a6b9166a67cd7880bd49bc5ba832d21c583ff90d4");

  // The limit is exclusive: the limit itself is refused and the height just below it is accepted.
  auto high = kawpow_hash_from_mix(kKawpowHeightLimit, Hash256{}, Hash256{}, 0);
  ASSERT_FALSE(high);
  EXPECT_EQ(high.error(), PowError::height_too_high(kKawpowHeightLimit));
  EXPECT_TRUE(kawpow_hash_from_mix(kKawpowHeightLimit - 1, Hash256{}, Hash256{}, 0));
}

TEST(KawpowEpoch, HeightMustBeInTheContextsEpoch) {
  const KawpowEpoch& ctx = epoch_context(0);
  // Heights 0 to 7499 belong to epoch 0, so 7500 is the first one outside it.
  auto wrong = ctx.hash(7500, Hash256{}, 0);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), PowError::wrong_epoch(7500, 0));
  EXPECT_EQ(wrong.error().message(), "KawPow: height 7500 isn't in epoch 0");
  EXPECT_TRUE(ctx.hash(7499, Hash256{}, 0));
  // A height at the limit is also outside epoch 0, and here the epoch error is the one reported,
  // not height_too_high.
  EXPECT_EQ(ctx.hash(kKawpowHeightLimit, Hash256{}, 0).error(),
            PowError::wrong_epoch(kKawpowHeightLimit, 0));
}

TEST(KawpowEpoch, EpochsPastTheLastAreRefused) {
  auto e = KawpowEpoch::create(32640);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), PowError::epoch_too_high(32640));
  EXPECT_EQ(e.error().message(),
            "KawPow: epoch 32640 is past the last one the reference handles (32639)");
  // The largest 64-bit value must be refused too, rather than wrap round to a small epoch during
  // size calculations.
  EXPECT_FALSE(KawpowEpoch::create(~0ULL));
  // The last epoch's dataset still has fewer than 2^31 items of 128 bytes.
  EXPECT_LT(ethash::full_dataset_items(kKawpowLastEpoch), 1ULL << 31);
}

}  // namespace
}  // namespace solvenby::pow_algos
