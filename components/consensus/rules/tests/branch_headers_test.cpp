#include "consensus/rules/branch_headers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/hashes.h"
#include "consensus/pow/pow_check.h"
#include "consensus/rules/block_validation.h"
#include "consensus/testing/chain_fixture.h"

namespace solvenby {
namespace {

using chain_fixture::Chain;
using chain_fixture::ChainIds;
using chain_fixture::NoEngines;

const Hash256 kNoProof = PowProof{}.hash();

BranchView view_at(const Chain& c) {
  return BranchView(c.tip(), c.tip_id(), c.next_height() - 1, c.state, c.entries);
}

// Engines for the deferred checks: a "RandomX" hash of sha256d(seed || input).
class FakeEngines : public NoEngines {
 public:
  struct Machine : RandomxMachine {
    Hash256 seed;
    Hash256 hash(ByteView input) override {
      Bytes buf(seed.bytes.begin(), seed.bytes.end());
      append(buf, input);
      return hashes::sha256d(buf);
    }
  };
  Result<std::shared_ptr<RandomxMachine>, BlockError> randomx_machine(
      const Hash256& seed) override {
    auto m = std::make_shared<Machine>();
    m->seed = seed;
    return m;
  }
};

class Branch : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 10; ++i) base.mine_and_add(base.next());
    known = base;
    for (int i = 0; i < 5; ++i) known.mine_and_add(known.next());
    // The peer's branch leaves the known chain at the base's tip.
    branch = base;
    for (int i = 0; i < 8; ++i) branch.mine_and_add(branch.next(0, 45));
  }

  std::uint64_t now() const { return branch.tip().time + 100; }

  Chain base, known, branch;
};

TEST_F(Branch, ViewFollowsTheBranchHeaderByHeader) {
  ChainIds ids(known.ids);
  BranchView view = view_at(base);
  EXPECT_EQ(view.recent.size(), 11u);
  EXPECT_EQ(view.recent.back(), base.entries.back());

  U512 total{};
  for (std::size_t h = base.ids.size(); h < branch.headers.size(); ++h) {
    const BranchView before = view;
    auto work = branch::check_header(view, branch.headers[h], kNoProof, now(), base.params, ids);
    ASSERT_TRUE(work) << h << ": " << work.error().debug();
    // What the view counted is the work of the header over its parent.
    auto want = stake::header_counted_work(branch.headers[h], branch.headers[h - 1], h - 1,
                                           before.state, base.params);
    EXPECT_EQ(*work, *want);
    total = total + U512(*work);
  }
  EXPECT_EQ(view.state, branch.state);
  EXPECT_EQ(view.tip_id, branch.tip_id());
  EXPECT_EQ(view.tip_height, branch.next_height() - 1);
  EXPECT_EQ(view.header_count, 8u);
  EXPECT_EQ(view.total_work, total);
  EXPECT_FALSE(view.total_work.is_zero());
  EXPECT_EQ(view.fork_height, base.next_height() - 1);
  std::vector<LaneEntry> last11(branch.entries.end() - 11, branch.entries.end());
  EXPECT_EQ(view.recent, last11);
}

TEST_F(Branch, FailedHeaderLeavesTheViewUnchanged) {
  ChainIds ids(known.ids);
  BranchView view = view_at(base);
  ASSERT_TRUE(branch::check_header(view, branch.headers[11], kNoProof, now(), base.params, ids));

  struct Case {
    std::string name;
    BlockHeader header;
    BlockError want;
  };
  BlockHeader skip = branch.headers[13];  // its parent is not the view's tip
  BlockHeader bits = branch.headers[12];
  bits.bits = 0x1d00ffff;
  BlockHeader old = branch.headers[12];
  old.time = base.headers[5].time;
  const std::vector<Case> cases = {
      {"not the next header", skip, BlockError::wrong_parent()},
      {"wrong bits", bits, BlockError::wrong_bits(0x1d00ffff, 0x207fffff)},
      {"time too old", old, BlockError::time_too_old()},
  };
  for (const auto& c : cases) {
    const BranchView before = view;
    auto r = branch::check_header(view, c.header, kNoProof, now(), base.params, ids);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.want) << c.name << ": " << r.error().debug();
    EXPECT_EQ(view, before) << c.name;
  }
}

TEST_F(Branch, LaneStateOutOfStepWithTheTipIsRefused) {
  ChainIds ids(known.ids);
  BranchView view = view_at(base);
  view.state = known.state;  // a state several blocks ahead of the tip
  const BranchView before = view;
  auto r = branch::check_header(view, branch.headers[11], kNoProof, now(), base.params, ids);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, BlockError::Kind::PowEngine);
  EXPECT_EQ(view, before);
}

TEST(BranchSeed, BelowTheForkFromTheHookAboveFromTheBranch) {
  const Hash256 below = Hash256{};
  struct Ids : BlockIdSource {
    std::optional<Hash256> block_id_at(std::uint64_t height) const override {
      if (height == 0) return Hash256{};
      return std::nullopt;
    }
  } ids;
  BranchView view(BlockHeader{}, Hash256{}, 2'000, MultiState{}, {});
  view.state.next_height = 2'001;
  // Up to height 2,112 the seed is block 0, below the fork.
  EXPECT_EQ(*branch::native_seed(view, ids), below);

  // At height 2,113 the seed is block 2,048, above this fork: only the
  // branch can know it.
  view.tip_height = 2'112;
  const BlockError unknown = BlockError::pow_engine("a native seed below the fork is unknown");
  EXPECT_EQ(chain_fixture::error_of(branch::native_seed(view, ids)), unknown);
  Hash256 own;
  own.bytes.fill(0x48);
  view.seed_ids[2'048] = own;
  EXPECT_EQ(*branch::native_seed(view, ids), own);

  // A fork above the seed height asks the hook, which lacks block 2,048.
  BranchView high(BlockHeader{}, Hash256{}, 2'100, MultiState{}, {});
  high.tip_height = 2'112;
  EXPECT_EQ(chain_fixture::error_of(branch::native_seed(high, ids)), unknown);
}

// A branch that crosses a seed height records its own block there and uses
// it as the native seed once the schedule reaches it.
TEST(BranchSeed, BranchRecordsItsOwnSeedBlock) {
  Chain base;
  while (base.next_height() < 2'040) base.add(base.next());
  Chain branch = base;
  while (branch.next_height() < 2'113) branch.add(branch.next(0, 61));
  ChainIds ids(base.ids);

  BranchView view = view_at(base);
  const std::uint64_t now = branch.tip().time + 100;
  for (std::size_t h = base.ids.size(); h < branch.headers.size(); ++h)
    ASSERT_TRUE(branch::check_header(view, branch.headers[h], kNoProof, now, base.params, ids));
  ASSERT_EQ(view.seed_ids.size(), 1u);
  EXPECT_EQ(view.seed_ids.at(2'048), branch.ids[2'048]);
  EXPECT_EQ(*branch::native_seed(view, ids), branch.ids[2'048]);
  EXPECT_EQ(view.state, branch.state);

  // A native RandomX header at 2,113 on that seed: checked through the
  // deferring hooks its hashing waits, with the branch's seed.
  FakeEngines engines;
  std::vector<DeferredRandomxCheck> checks;
  presync::DeferringHooks hooks(engines, checks);
  BlockHeader rx = branch.next(2);
  ASSERT_EQ(rx.extra, branch.ids[2'048].bytes);
  const Hash256 rx_id = rx.id_from_proof_hash(kNoProof);
  hooks.set_block_id(rx_id);
  auto r = branch::check_pow(view, rx, PowProof{}, base.params, hooks, ids);
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_FALSE(r->has_value());
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].seed, branch.ids[2'048]);
  EXPECT_TRUE(presync::was_deferred(checks, rx_id));
}

// scrypt hashes made ahead in one batch: each header finds its own hash
// whatever its place in the batch, a new batch replaces the old, and the
// hooks answer the same check result with the batch as without it.
TEST_F(Branch, DeferringHooksTakeScryptHashesMadeAhead) {
  ChainIds ids(known.ids);
  const BranchView view = view_at(base);
  std::vector<BlockHeader> headers;
  std::vector<Bytes> encodings;
  for (std::uint32_t k = 0; k < presync::ScryptAhead::kBatch + 1; ++k) {
    BlockHeader h = base.next(1);
    h.nonce = k;
    const auto e = h.encode();
    headers.push_back(h);
    encodings.emplace_back(e.begin(), e.end());
  }
  std::vector<Hash256> expected;
  for (const Bytes& e : encodings) expected.push_back(*pow::scrypt_pow_hash(e));

  presync::ScryptAhead ahead;
  EXPECT_FALSE(ahead.find(encodings[0]));
  ahead.hash(std::vector<Bytes>(encodings.begin(), encodings.end() - 1));
  for (std::size_t k = encodings.size() - 1; k-- > 0;) {
    EXPECT_EQ(ahead.find(encodings[k]), expected[k]) << k;
  }
  EXPECT_FALSE(ahead.find(encodings.back()));

  FakeEngines engines;
  std::vector<DeferredRandomxCheck> checks;
  presync::DeferringHooks hooks(engines, checks);
  presync::DeferringHooks plain(engines, checks);
  hooks.set_scrypt_ahead(&ahead);
  for (std::size_t k = 0; k < headers.size(); ++k) {
    EXPECT_EQ(hooks.scrypt_hash(encodings[k]), expected[k]) << k;
    auto with = branch::check_pow(view, headers[k], PowProof{}, base.params, hooks, ids);
    auto without = branch::check_pow(view, headers[k], PowProof{}, base.params, plain, ids);
    ASSERT_EQ(with.has_value(), without.has_value()) << k;
    if (with) {
      EXPECT_EQ(*with, *without) << k;
    } else {
      EXPECT_EQ(with.error(), without.error()) << k;
    }
  }
  EXPECT_TRUE(checks.empty());

  ahead.hash({encodings.back()});
  EXPECT_EQ(ahead.find(encodings.back()), expected.back());
  EXPECT_FALSE(ahead.find(encodings[0]));
}

TEST_F(Branch, DeferringHooksPutOffOnlyRandomxHashing) {
  ChainIds ids(known.ids);
  const BranchView view = view_at(base);
  FakeEngines engines;
  std::vector<DeferredRandomxCheck> checks;
  presync::DeferringHooks hooks(engines, checks);

  // A lane-2 header whose RandomX hash misses its target still passes,
  // with no hash, and is recorded for later.
  BlockHeader rx = base.next(2);
  const U256 target = *pow::bits_to_target(rx.bits);
  FakeEngines::Machine rx_engine;
  rx_engine.seed = base.native_seed_for(base.next_height());
  auto rx_hash = [&] {
    const auto e = rx.encode();
    return rx_engine.hash(ByteView(e.data(), e.size()));
  };
  while (pow::meets_target(rx_hash(), true, target)) ++rx.nonce;
  const Hash256 rx_id = rx.id_from_proof_hash(kNoProof);
  hooks.set_block_id(rx_id);
  auto r = branch::check_pow(view, rx, PowProof{}, base.params, hooks, ids);
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_FALSE(r->has_value());
  ASSERT_EQ(checks.size(), 1u);
  const auto enc = rx.encode();
  EXPECT_EQ(checks[0].input, Bytes(enc.begin(), enc.end()));
  EXPECT_EQ(checks[0].seed, base.native_seed_for(base.next_height()));
  EXPECT_EQ(checks[0].target, *pow::bits_to_target(rx.bits));
  EXPECT_EQ(checks[0].block_id, rx_id);
  EXPECT_TRUE(presync::was_deferred(checks, rx_id));
  EXPECT_EQ(view, view_at(base));

  // Running the record later hashes it for real, and finds the miss.
  EXPECT_EQ(chain_fixture::error_of(presync::run_deferred(checks[0], engines)),
            BlockError::insufficient_work());
  DeferredRandomxCheck easy = checks[0];
  easy.target = U256::max();
  auto ran = presync::run_deferred(easy, engines);
  ASSERT_TRUE(ran);
  FakeEngines::Machine m;
  m.seed = easy.seed;
  EXPECT_EQ(*ran, m.hash(easy.input));
  DeferredRandomxCheck hard = checks[0];
  hard.target = U256{};
  EXPECT_EQ(chain_fixture::error_of(presync::run_deferred(hard, engines)),
            BlockError::insufficient_work());

  // Lane 0 is checked at once and leaves the list alone.
  BlockHeader sha = branch.headers[11];
  hooks.set_block_id(sha.id_from_proof_hash(kNoProof));
  auto s = branch::check_pow(view, sha, PowProof{}, base.params, hooks, ids);
  ASSERT_TRUE(s) << s.error().debug();
  EXPECT_TRUE(s->has_value());
  EXPECT_EQ(checks.size(), 1u);
  EXPECT_FALSE(presync::was_deferred(checks, sha.id_from_proof_hash(kNoProof)));

  // Lane 0 that misses its target fails at once.
  BlockHeader weak = branch.headers[11];
  while (pow::check_hash_bits(weak.hash(), weak.bits, base.params)) ++weak.nonce;
  EXPECT_EQ(
      chain_fixture::error_of(branch::check_pow(view, weak, PowProof{}, base.params, hooks, ids)),
      BlockError::insufficient_work());
  EXPECT_EQ(checks.size(), 1u);

  // A lane-2 header naming another seed fails before any RandomX work.
  BlockHeader wrong = rx;
  wrong.extra[0] ^= 1;
  hooks.set_block_id(wrong.id_from_proof_hash(kNoProof));
  EXPECT_EQ(
      chain_fixture::error_of(branch::check_pow(view, wrong, PowProof{}, base.params, hooks, ids)),
      BlockError::bad_seed());
  EXPECT_EQ(checks.size(), 1u);

  // A Monero-parent header whose merged seed is refused, and one whose
  // proof is bad: each fails with its own error before any RandomX work.
  BlockHeader merged = base.next(2);
  merged.nonce = 0;
  merged.extra = Hash256{}.bytes;
  merged.extra[0] = 0xEE;
  PowProof monero;
  monero.value = MoneroProof{};
  BranchView blocked = view;
  blocked.state.seeds.introductions.push_back(SeedIntro{base.next_height() - 1, Hash256{}});
  hooks.set_block_id(merged.id_from_proof_hash(monero.hash()));
  EXPECT_EQ(
      chain_fixture::error_of(branch::check_pow(blocked, merged, monero, base.params, hooks, ids)),
      BlockError::seed_not_allowed());
  auto bad_proof = branch::check_pow(view, merged, monero, base.params, hooks, ids);
  ASSERT_FALSE(bad_proof);
  EXPECT_EQ(bad_proof.error().kind, BlockError::Kind::BadMoneroProof) << bad_proof.error().debug();
  EXPECT_EQ(checks.size(), 1u);
}

}  // namespace
}  // namespace solvenby
