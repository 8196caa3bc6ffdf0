// The age-model decoy selection against a scripted provider: its refusals
// before any draw, its checks of what the provider answers, the draw limit
// when every candidate is locked, and that the same random source and
// answers give the same ring, with the real output placed by index.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>
#include <set>

#include "monero_daemon_rpc/client/decoy_selection.h"
#include "xmr_tx/group.h"
#include "xmr_tx/monero_scan.h"
#include "xmr_tx/testing/seeded_random.h"

namespace solvenby::monero_daemon_rpc {
namespace {

using xmr_tx::Key32;
using xmr_tx::testing::SeededRandom;
namespace group = xmr_tx::group;

// Index 500 lies in block 50 of the chains with 10 outputs per block. The chains of 19 blocks with
// 7 outputs hold only 133 outputs, so there the real output does not exist, and those tests look
// only at the error.
constexpr std::uint64_t kRealIndex = 500;
constexpr std::uint64_t kRealAmount = 7'000'000;

// The scalar i + 1000 times the base point: distinct small indexes give distinct points, and a
// test can work out the expected key of a ring member from its index alone.
Key32 point_of(std::uint64_t i) {
  group::Ops ops;
  return ops.mul_base(group::sc_of(i + 1000));
}

// A chain of `blocks` blocks with `per_block` outputs each; every output's
// key and commitment are points made from its index, except the real
// output's, which opens with the fixture's mask.
class ScriptedProvider : public DecoyProvider {
 public:
  ScriptedProvider(std::uint64_t blocks, std::uint64_t per_block, const Secret& mask) : blocks_(blocks) {
    // The distribution is cumulative: entry b counts the outputs of blocks 0 to b. With 10 per
    // block, entry 0 is 10 and entry 50 is 510.
    for (std::uint64_t b = 0; b < blocks; ++b) distribution.push_back((b + 1) * per_block);
    group::Ops ops;
    Key32 m{};
    std::memcpy(m.data(), mask.data(), 32);
    // The commitment is mask·G + amount·H, so it matches the mask and amount that Fixture::real()
    // hands to the selection. Any other mask here would make the real output look altered.
    real_commitment = ops.add(ops.mul_base(m), ops.mul(group::sc_of(kRealAmount), xmr_tx::commitment_base()));
  }
  std::uint64_t block_number() const override { return blocks_; }
  // The range is recorded but not applied: the answer is `distribution` as it stands, so a test
  // can shorten or falsify it.
  Result<std::vector<std::uint64_t>, DaemonTransportError> output_distribution(HeightRange range) override {
    ++distribution_requests;
    last_range = range;
    return distribution;
  }
  Result<std::vector<std::optional<OutputKeys>>, DaemonTransportError> unlocked_outputs(
      const std::vector<std::uint64_t>& indexes, bool first) override {
    requests.push_back(indexes);
    firsts.push_back(first);
    std::vector<std::optional<OutputKeys>> out;
    for (std::uint64_t i : indexes) {
      // The real output is judged before `all_locked`, which therefore locks only the candidates.
      // That lets a test run out of draws without first failing on the real output.
      if (i == kRealIndex && locked.contains(i)) {
        out.push_back(std::nullopt);
      } else if (i == kRealIndex) {
        // `real_shown` replaces the honest key and commitment when a test sets it.
        out.push_back(real_shown.value_or(OutputKeys{point_of(i), real_commitment}));
      } else if (all_locked || locked.contains(i)) {
        out.push_back(std::nullopt);
      } else {
        // The commitment's scalar is a million above the key's, so on these chains of at most 3000
        // outputs no commitment equals another output's key.
        out.push_back(OutputKeys{point_of(i), point_of(i + 1'000'000)});
      }
    }
    // The answer is shortened after it is built, so 16 indexes asked bring 15 entries back.
    if (drop_one && !out.empty()) out.pop_back();
    return out;
  }
  // True once and false from then on. The state lives in the provider, so a second selection on
  // the same object no longer counts as the first.
  bool take_first_request() override { return std::exchange(first_, false); }

  std::vector<std::uint64_t> distribution;
  std::optional<OutputKeys> real_shown;
  std::set<std::uint64_t> locked;
  bool all_locked = false, drop_one = false;
  Key32 real_commitment{};
  int distribution_requests = 0;
  HeightRange last_range;
  std::vector<std::vector<std::uint64_t>> requests;
  std::vector<bool> firsts;

 private:
  std::uint64_t blocks_;
  bool first_ = true;
};

// The mask here must also go to the ScriptedProvider constructor, or the two sides disagree about
// the commitment. real() returns a pointer to this mask, so the fixture has to outlive the
// selection.
struct Fixture {
  Secret mask{ByteView(group::sc_of(99))};
  RealOutput real() const { return {kRealIndex, point_of(kRealIndex), &mask, kRealAmount}; }
};

TEST(DecoySelection, RefusalsBeforeAnyRingMemberIsAsked) {
  struct Case {
    const char* name;
    // `blocks` is what the provider holds and `block_number` is what the selection is asked for;
    // they are separate so that a case can ask for block 201 of a chain of 200.
    std::uint64_t blocks, per_block, block_number;
    std::size_t ring;
    std::function<void(ScriptedProvider&)> edit;
    DaemonTransportError error;
  };
  const auto none = [](ScriptedProvider&) {};
  // Each row breaks one condition. "falling" puts 3 after an entry of 500. "9 entries" leaves no
  // tenth entry from the end. In the last row that tenth entry is 10 * 7 = 70, too few for a ring
  // of 11.
  const std::vector<Case> cases = {
      {"ring of 0", 200, 10, 200, 0, none, DaemonTransportError::internal("requesting a ring of length 0")},
      {"block 10", 200, 10, 10, 16, none, DaemonTransportError::internal("not enough blocks to select decoys")},
      {"beyond the provider", 200, 10, 201, 16, none,
       DaemonTransportError::internal("decoys being requested from blocks this node doesn't have")},
      {"9 entries", 200, 10, 11, 16, [](ScriptedProvider& p) { p.distribution.resize(9); },
       DaemonTransportError::internal("not enough blocks to select decoys")},
      {"falling", 200, 10, 200, 16, [](ScriptedProvider& p) { p.distribution[50] = 3; },
       DaemonTransportError::invalid_node("received output distribution didn't increase monotonically")},
      {"ring of 11 over 70", 19, 7, 19, 11, none, DaemonTransportError::internal("not enough decoy candidates")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    ScriptedProvider p(c.blocks, c.per_block, f.mask);
    // The edit comes after construction because it alters the finished distribution.
    c.edit(p);
    SeededRandom rng(1);
    auto r = select_decoys(rng, p, c.block_number, c.ring, f.real());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    // `requests` records the calls for outputs only; a refusal may still come after the
    // distribution was read.
    EXPECT_TRUE(p.requests.empty());
  }
}

TEST(DecoySelection, SeventyOutputsBelowTheBoundAllowRingsOfTen) {
  // 19 blocks of 7 outputs: entry 10 from the end is 70.
  for (std::size_t ring : {10, 11}) {
    Fixture f;
    ScriptedProvider p(19, 7, f.mask);
    SeededRandom rng(2);
    auto r = select_decoys(rng, p, 19, ring, f.real());
    // Only this one error text is judged. The ring of 10 may still fail for another reason, since
    // index 500 is not on this chain, and that does not count against the limit.
    const bool too_few = !r && r.error().text == "not enough decoy candidates";
    EXPECT_EQ(too_few, ring == 11) << ring;
  }
}

TEST(DecoySelection, ARingOfOneNeedsNoDraw) {
  Fixture f;
  ScriptedProvider p(200, 10, f.mask);
  SeededRandom rng(3);
  auto r = select_decoys(rng, p, 200, 1, f.real());
  ASSERT_TRUE(r) << r.error().display();
  // The first offset is the absolute index, so a ring of one holds just 500.
  EXPECT_EQ(r->offsets, std::vector<std::uint64_t>{kRealIndex});
  EXPECT_EQ(r->real, 0);
  // The distribution is still fetched, so its checks are not skipped for a ring without decoys;
  // only the random source stays untouched.
  EXPECT_EQ(p.distribution_requests, 1);
  EXPECT_EQ(rng.calls(), 0u);
}

TEST(DecoySelection, ARingOfSixteenIsOrderedAndPlacesTheRealOutput) {
  Fixture f;
  ScriptedProvider p(300, 10, f.mask);
  p.locked = {};
  SeededRandom rng(4);
  auto r = select_decoys(rng, p, 300, 16, f.real());
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_EQ(r->offsets.size(), 16u);
  ASSERT_EQ(r->members.size(), 16u);
  std::vector<std::uint64_t> abs(16);
  // Offsets are distances from the member before, so a running sum restores the indexes: 100, 50,
  // 350 become 100, 150, 500.
  std::partial_sum(r->offsets.begin(), r->offsets.end(), abs.begin());
  EXPECT_TRUE(std::is_sorted(abs.begin(), abs.end()));
  // A repeated member would have offset 0 and still pass the sorted check; the set drops repeats,
  // so its size shows them.
  EXPECT_EQ(std::set<std::uint64_t>(abs.begin(), abs.end()).size(), 16u) << "no member twice";
  EXPECT_EQ(abs[r->real], kRealIndex);
  EXPECT_EQ(r->members[r->real].commitment, p.real_commitment);
  for (std::size_t k = 0; k < 16; ++k) {
    // Entry 290 is 291 * 10 = 2910, so indexes 2910 to 2999, the outputs of the newest nine
    // blocks, must not appear.
    EXPECT_LT(abs[k], p.distribution[300 - 10]) << "only outputs below the bound";
    if (k != r->real) {
      EXPECT_EQ(r->members[k].key, point_of(abs[k]));
    }
  }
  ASSERT_FALSE(p.requests.empty());
  EXPECT_EQ(p.requests[0].size(), 16u) << "the first round asks for the decoys and the real output";
  EXPECT_EQ(p.firsts[0], true);
  for (std::size_t k = 1; k < p.firsts.size(); ++k) EXPECT_FALSE(p.firsts[k]);
  // The end is excluded, so 300 asks for blocks 0 to 299, which gives the 300 entries.
  EXPECT_EQ(p.last_range.end, std::optional<std::uint64_t>(300));
  EXPECT_FALSE(p.last_range.end_included);

  // The same source and answers: the same ring; another seed: another one.
  ScriptedProvider q(300, 10, f.mask);
  // Both runs use new providers, because the one above has already given away its first request.
  SeededRandom same(4), other(5);
  EXPECT_EQ(*select_decoys(same, q, 300, 16, f.real()), *r);
  ScriptedProvider q2(300, 10, f.mask);
  EXPECT_NE(*select_decoys(other, q2, 300, 16, f.real()), *r);
}

TEST(DecoySelection, LockedCandidatesAreReplacedInLaterRounds) {
  Fixture f;
  ScriptedProvider p(300, 10, f.mask);
  // This locks the 450 even indexes from 2000 to 2898, half of a recent stretch of the chain, so
  // some draws meet locked outputs while enough others remain.
  for (std::uint64_t i = 2000; i < 2900; i += 2) p.locked.insert(i);
  SeededRandom rng(6);
  auto r = select_decoys(rng, p, 300, 16, f.real());
  ASSERT_TRUE(r) << r.error().display();
  std::uint64_t at = 0;
  for (std::uint64_t o : r->offsets) {
    at += o;
    EXPECT_FALSE(p.locked.contains(at)) << at;
  }
  // More than one request means that at least one candidate of the first round had to be replaced.
  // This depends on the seed: another seed could miss every locked index.
  EXPECT_GT(p.requests.size(), 1u);
  for (std::size_t k = 1; k < p.requests.size(); ++k)
    EXPECT_FALSE(std::count(p.requests[k].begin(), p.requests[k].end(), kRealIndex)) << "the real output is asked once";
}

TEST(DecoySelection, FaultsInTheProvidersAnswers) {
  struct Case {
    const char* name;
    std::function<void(ScriptedProvider&)> edit;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"every candidate locked", [](ScriptedProvider& p) { p.all_locked = true; }, "hit decoy selection round limit"},
      {"the real output locked", [](ScriptedProvider& p) { p.real_shown = OutputKeys{}; },
       "node presented different view of output we're trying to spend"},
      {"the real output with another key",
       [](ScriptedProvider& p) { p.real_shown = OutputKeys{point_of(1), p.real_commitment}; },
       "node presented different view of output we're trying to spend"},
      {"the real output with another commitment",
       [](ScriptedProvider& p) { p.real_shown = OutputKeys{point_of(kRealIndex), point_of(2)}; },
       "node presented different view of output we're trying to spend"},
      {"one output short", [](ScriptedProvider& p) { p.drop_one = true; },
       "the unlocked outputs request returned 15 outputs, 16 expected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    ScriptedProvider p(300, 10, f.mask);
    c.edit(p);
    // A default OutputKeys in the table is a marker, not an answer to show. It is turned into a
    // missing entry here, so the provider returns nullopt at the real output's place.
    if (p.real_shown && p.real_shown->key == Key32{}) {
      // "locked": the provider shows nothing for the real output.
      p.real_shown.reset();
      p.locked.insert(kRealIndex);
    }
    SeededRandom rng(7);
    auto r = select_decoys(rng, p, 300, 16, f.real());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, c.text);
  }
}

TEST(DecoySelection, TheDrawLimitIsTenDrawsPerMember) {
  Fixture f;
  ScriptedProvider p(300, 10, f.mask);
  p.all_locked = true;
  SeededRandom rng(8);
  auto r = select_decoys(rng, p, 300, 16, f.real());
  ASSERT_FALSE(r);
  std::size_t asked = 0;
  // The requests are summed because the limit covers the whole selection, not a single round: 16
  // members allow 160 draws.
  for (const auto& q : p.requests) asked += q.size();
  // At most 159 candidates drawn before the 160th draw fails, plus the real one.
  EXPECT_LE(asked, 160u);
}

TEST(DecoySelection, MalformedMembersAreSkipped) {
  Fixture f;
  // The base class answers first and this override spoils some entries: keys where the index is 0
  // modulo 5, commitments where it is 1. Indexes with remainder 2, 3 or 4 stay usable.
  struct Torsioned : ScriptedProvider {
    using ScriptedProvider::ScriptedProvider;
    Result<std::vector<std::optional<OutputKeys>>, DaemonTransportError> unlocked_outputs(
        const std::vector<std::uint64_t>& indexes, bool first) override {
      auto out = ScriptedProvider::unlocked_outputs(indexes, first);
      if (!out) return out;
      for (std::size_t k = 0; k < indexes.size(); ++k) {
        // The real output must be left alone: 500 % 5 is 0, so its key would become the identity
        // and the selection would fail on the real output instead of skipping decoys.
        if (indexes[k] == kRealIndex || !(*out)[k]) continue;
        if (indexes[k] % 5 == 0) (*out)[k]->key = group::identity();
        // A point plus a torsion point of order 2 (y = -1): not torsion-free.
        if (indexes[k] % 5 == 1) {
          // The little-endian bytes of 2^255 - 20, which is -1 modulo the field prime: 0xec,
          // thirty bytes of 0xff, then 0x7f.
          Key32 minus_one{};
          minus_one[0] = 0xec;
          for (int i = 1; i < 31; ++i) minus_one[i] = 0xff;
          minus_one[31] = 0x7f;
          group::Ops ops;
          (*out)[k]->commitment = ops.add((*out)[k]->commitment, minus_one);
        }
      }
      return out;
    }
  } p(300, 10, f.mask);
  SeededRandom rng(9);
  auto r = select_decoys(rng, p, 300, 16, f.real());
  ASSERT_TRUE(r) << r.error().display();
  std::uint64_t at = 0;
  for (std::uint64_t o : r->offsets) {
    at += o;
    // The real output is exempt, as its own remainder is 0.
    if (at != kRealIndex) {
      EXPECT_GE(at % 5, 2u) << at;
    }
  }
}

TEST(GammaDraw, TheMeanAndSpreadOfManyDrawsFitTheShapeAndScale) {
  SeededRandom rng(10);
  double sum = 0, sq = 0;
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    const double g = *gamma_draw(rng, 19.28, 1 / 1.61);
    sum += g;
    sq += g * g;
  }
  // The variance is the mean of the squares less the square of the mean.
  const double mean = sum / n, var = sq / n - mean * mean;
  // A gamma variable has mean shape * scale, here about 11.98, and variance shape * scale², about
  // 7.44. With 20000 draws the mean's standard error is about 0.02, so 0.1 leaves wide room, yet
  // passing the rate as the scale would fail at once.
  EXPECT_NEAR(mean, 19.28 / 1.61, 0.1);
  EXPECT_NEAR(var, 19.28 / (1.61 * 1.61), 0.5);
  // When the random source fails, the draw must return no value rather than a number made from
  // nothing.
  SeededRandom broken(1, 0);
  EXPECT_FALSE(gamma_draw(broken, 19.28, 1 / 1.61));
}

}  // namespace
}  // namespace solvenby::monero_daemon_rpc
