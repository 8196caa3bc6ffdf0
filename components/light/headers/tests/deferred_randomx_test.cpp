// RandomX proofs of a stored batch are checked together at its end, grouped
// by seed; a failing one refuses the whole batch.
#include <gtest/gtest.h>

#include "common/hex.h"
#include "consensus/pow/pow.h"
#include "consensus/pow/randomx_seeds.h"
#include "light/testing/fake_engines.h"
#include "light/testing/store_check.h"
#include "pow_algos/randomx_engine.h"

namespace solvenby {
namespace {

using light_testing::EngineLog;
using light_testing::FakeEngines;
using light_testing::HeaderChain;
using light_testing::sql_int;

constexpr std::uint64_t kNow = 4'000'000'000;
constexpr std::uint8_t kRandomx = 2;

Hash256 fake_hash(const Hash256& seed, ByteView input) {
  Bytes msg(seed.bytes.begin(), seed.bytes.end());
  msg.insert(msg.end(), input.begin(), input.end());
  return hashes::sha256(msg);
}

// Sets the nonce of a RandomX header so that `hash` of it meets its target.
template <class F>
void mine(HeaderWithProof& h, F&& hash) {
  const U256 target = pow::lane_target(h.header.bits, kRandomx, light_testing::regtest()).value();
  for (;; ++h.header.nonce) {
    const auto enc = h.header.encode();
    if (pow::meets_target(hash(ByteView(enc)), true, target)) return;
  }
}

class DeferredTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = HeaderStore::open(folder_.path() / "headers.db", light_testing::regtest(),
                               std::make_unique<FakeEngines>(log_, 4));
    ASSERT_TRUE(s.has_value());
    store_.emplace(std::move(*s));
  }
  // `n` RandomX headers mined against the fake engine.
  std::vector<HeaderWithProof> randomx_run(std::size_t n) {
    std::vector<HeaderWithProof> out;
    for (std::size_t i = 0; i < n; ++i) {
      HeaderWithProof h = chain_.draft(0, kRandomx);
      const Hash256 seed = chain_.next_seed();
      mine(h, [&](ByteView in) { return fake_hash(seed, in); });
      chain_.add(h);
      out.push_back(h);
    }
    return out;
  }
  std::int64_t headers() { return *sql_int(store_->raw_db(), "SELECT count(*) FROM headers"); }

  light_testing::TempFolder folder_;
  std::shared_ptr<EngineLog> log_ = std::make_shared<EngineLog>();
  std::optional<HeaderStore> store_;
  HeaderChain chain_;
};

TEST_F(DeferredTest, RandomxHeadersAreHashedTogetherAndGetTheirDrawSeeds) {
  auto batch = chain_.extend(2);
  const auto rx = randomx_run(10);
  batch.insert(batch.end(), rx.begin(), rx.end());
  auto out = store_->accept_headers(batch, kNow);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(out->stored, 12u);
  // One seed (the genesis id below height 2,112), rounds of at most 4.
  const Hash256 g = chain_.genesis().id();
  EXPECT_EQ(log_->rounds, (std::vector<std::pair<Hash256, std::size_t>>{{g, 4}, {g, 4}, {g, 2}}));
  for (const auto& h : rx) {
    const Hash256 id = h.header.id_from_proof_hash(h.proof.hash());
    const auto enc = h.header.encode();
    EXPECT_EQ(store_->draw_seed(id).value(), pow::work_hash(h.header, fake_hash(g, enc)));
  }
  // Naming the scheduled seed is no merged seed: no seed state, no pointer.
  EXPECT_EQ(*sql_int(store_->raw_db(), "SELECT count(*) FROM seed_states"), 0);
  EXPECT_EQ(store_->header(chain_.tip_id()).value()->last_merged, std::nullopt);
  EXPECT_EQ(store_->header(chain_.tip_id()).value()->last_of_algo[kRandomx], chain_.tip_id());
  EXPECT_TRUE(light_testing::store_faults(store_->raw_db()).empty());
}

TEST_F(DeferredTest, AHashAboveItsTargetRefusesTheWholeBatch) {
  auto batch = randomx_run(5);
  const Hash256 bad_id = batch[3].header.id_from_proof_hash(batch[3].proof.hash());
  const auto enc = batch[3].header.encode();
  Hash256 high;
  high.bytes.fill(0xff);
  log_->answers[Bytes(enc.begin(), enc.end())] = high;
  auto r = store_->accept_headers(batch, kNow);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "a node sent invalid data: header " + hex::encode(bad_id.bytes) +
                                     ": its proof of work doesn't meet its target");
  EXPECT_EQ(headers(), 1);
}

TEST_F(DeferredTest, AnEngineFailureBlamesThisComputer) {
  auto batch = randomx_run(2);
  log_->fail_with = "the cache couldn't be allocated";
  auto r = store_->accept_headers(batch, kNow);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "this computer couldn't check a proof of work: the cache couldn't be allocated");
  EXPECT_EQ(headers(), 1);
}

TEST_F(DeferredTest, ChecksAreGroupedBySeedInDeferralOrder) {
  FakeEngines engines(log_, 8);
  DeferredProofs proofs(engines);
  Hash256 a, b;
  a.bytes.fill(0x0a);
  b.bytes.fill(0x0b);
  U256 any = U256::max();
  const Hash256 seeds[] = {b, a, b, a};
  std::vector<Hash256> ids;
  for (std::uint8_t i = 0; i < 4; ++i) {
    BlockHeader h;
    h.version = 5;
    h.nonce = i;
    Hash256 id;
    id.bytes.fill(i);
    ids.push_back(id);
    proofs.set_current(h, id);
    const std::array<std::uint8_t, 1> in{i};
    ASSERT_TRUE(proofs.randomx_check(seeds[i], in, any).has_value());
  }
  auto out = store_->check_proof_of_work(proofs).value();
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].first, ids[1]);
  EXPECT_EQ(out[1].first, ids[3]);
  EXPECT_EQ(out[2].first, ids[0]);
  EXPECT_EQ(out[3].first, ids[2]);
  EXPECT_EQ(log_->rounds, (std::vector<std::pair<Hash256, std::size_t>>{{a, 2}, {b, 2}}));
  EXPECT_TRUE(proofs.checks().empty());
  EXPECT_TRUE(store_->check_proof_of_work(proofs).value().empty());
}

// The store names each seed to the engine before its checks are hashed:
// the seed of a run of checks as the run starts, and a block at a seed
// height as it is stored (the seed of the blocks kSeedLag + 1 above it).
TEST_F(DeferredTest, SeedsAreNamedAheadOfTheirChecks) {
  auto batch = chain_.extend(2);
  const auto rx = randomx_run(3);
  batch.insert(batch.end(), rx.begin(), rx.end());
  ASSERT_TRUE(store_->accept_headers(batch, kNow).has_value());
  const Hash256 g = chain_.genesis().id();
  EXPECT_EQ(log_->prepared, std::vector<Hash256>{g});

  log_->prepared.clear();
  auto more = chain_.extend(seeds::kSeedEpoch - 5);
  ASSERT_EQ(more.size(), seeds::kSeedEpoch - 5);
  ASSERT_TRUE(store_->accept_headers(more, kNow).has_value());
  const auto& at_seed = more.back();
  EXPECT_EQ(log_->prepared,
            std::vector<Hash256>{at_seed.header.id_from_proof_hash(at_seed.proof.hash())});

  // Checks of changing seeds name each seed as its run starts.
  log_->prepared.clear();
  FakeEngines engines(log_, 8);
  DeferredProofs proofs(engines);
  Hash256 a, b;
  a.bytes.fill(0x0a);
  b.bytes.fill(0x0b);
  for (const Hash256& seed : {a, a, b, a}) {
    proofs.set_current(BlockHeader{}, Hash256{});
    const std::array<std::uint8_t, 1> in{1};
    ASSERT_TRUE(proofs.randomx_check(seed, in, U256::max()).has_value());
  }
  EXPECT_EQ(log_->prepared, (std::vector<Hash256>{a, b, a}));
}

// A cache set up ahead hashes as one made in the call, whichever seed is
// asked for after it, as does the one it replaced when asked for again; an
// engine dropped while one is set up waits for it.
TEST(DeferredNative, ACacheSetUpAheadHashesAsOneMadeInTheCall) {
  Hash256 a, b;
  a.bytes.fill(0x0a);
  b.bytes.fill(0x0b);
  const std::array<std::uint8_t, 3> in{1, 2, 3};
  const std::vector<ByteView> inputs{ByteView(in), ByteView(in).first(2)};
  auto expected = [&](const Hash256& seed) {
    auto light = pow_algos::RandomxLight::create(ByteView(seed.bytes));
    EXPECT_TRUE(light.has_value());
    std::vector<Hash256> out;
    for (ByteView v : inputs) out.push_back(light->hash_light(v));
    return out;
  };
  const std::vector<Hash256> want_a = expected(a);
  const std::vector<Hash256> want_b = expected(b);

  auto engines = native_pow_engines(2);
  engines->prepare(a);
  EXPECT_EQ(engines->randomx_hashes(a, inputs).value(), want_a);
  engines->prepare(a);  // the current seed: nothing to set up
  engines->prepare(b);
  engines->prepare(a);  // left aside while b is set up
  EXPECT_EQ(engines->randomx_hashes(a, inputs).value(), want_a);
  EXPECT_EQ(engines->randomx_hashes(b, inputs).value(), want_b);
  // Back and forth between the two, as a batch spanning two seeds hashes.
  EXPECT_EQ(engines->randomx_hashes(a, inputs).value(), want_a);
  EXPECT_EQ(engines->randomx_hashes(b, inputs).value(), want_b);
  // Set up ahead but never asked for, then another seed named.
  engines->prepare(a);
  EXPECT_EQ(engines->randomx_hashes(b, inputs).value(), want_b);
  engines->prepare(a);
  engines.reset();
}

// The real engine on this computer: a RandomX header mined with the
// library's own light machine passes, on every core.
TEST(DeferredNative, RandomxHeaderCheckedWithTheRealEngine) {
  light_testing::TempFolder folder;
  auto store = HeaderStore::open(folder.path() / "headers.db", light_testing::regtest(), native_pow_engines(4));
  ASSERT_TRUE(store.has_value());
  HeaderChain chain;
  auto batch = chain.extend(1);
  const Hash256 seed = chain.next_seed();
  auto light = pow_algos::RandomxLight::create(ByteView(seed.bytes));
  ASSERT_TRUE(light.has_value()) << light.error().message();
  for (int i = 0; i < 3; ++i) {
    HeaderWithProof h = chain.draft(0, kRandomx);
    mine(h, [&](ByteView in) { return light->hash_light(in); });
    chain.add(h);
    batch.push_back(h);
  }
  auto out = store->accept_headers(batch, kNow);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(out->stored, 4u);
  const auto& last = batch.back();
  const auto enc = last.header.encode();
  EXPECT_EQ(store->draw_seed(chain.tip_id()).value(), pow::work_hash(last.header, light->hash_light(enc)));
}

}  // namespace
}  // namespace solvenby
