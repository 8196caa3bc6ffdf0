// The evidence pool on its own: tiers, ranks and capacities, vote
// observation and conflicts, intake by check result, refresh and selection,
// and its bounds under a flood of records.
#include "node/pools/evidence_pool.h"

#include <gtest/gtest.h>

#include "consensus/testing/ffg_fixtures.h"

namespace solvenby {
namespace {

using ffg_test::hash_of;
using ffg_test::key_of;
using Entry = EvidencePool::PoolEntry;

const NetworkParams& params() {
  return NetworkParams::of(Network::regtest);
}

// Keys spaced so that key_of(a) < key_of(b) for a < b.
FinalityKey K(std::uint32_t n) {
  FinalityKey k{};
  k[0] = static_cast<std::uint8_t>(n >> 16);
  k[1] = static_cast<std::uint8_t>(n >> 8);
  k[2] = static_cast<std::uint8_t>(n);
  return k;
}

std::vector<FinalityKey> keys(std::initializer_list<std::uint32_t> ns) {
  std::vector<FinalityKey> out;
  for (auto n : ns) out.push_back(K(n));
  return out;
}

AttestationData data(std::uint64_t source, std::uint64_t target, std::uint8_t block = 0,
                     std::uint64_t slot = 0) {
  AttestationData d;
  d.slot = slot;
  d.source_epoch = source;
  d.target_epoch = target;
  d.target_block = hash_of(block);
  return d;
}

IndexedVote vote(std::vector<FinalityKey> ks, AttestationData d, std::uint8_t sig = 1) {
  IndexedVote v;
  v.keys = std::move(ks);
  v.data = d;
  v.signature.fill(sig);
  return v;
}

// A double vote at `epoch` by `ks`; `tag` tells records apart.
Evidence record(std::vector<FinalityKey> ks, std::uint64_t epoch, std::uint8_t tag = 0) {
  return Evidence{vote(ks, data(epoch - 1, epoch, tag)), vote(ks, data(epoch - 1, epoch, tag + 100)),
                  {}};
}

const KeyTest all = [](const FinalityKey&) { return true; };
const KeyTest none = [](const FinalityKey&) { return false; };

EvidenceCheck verified(std::vector<std::pair<FinalityKey, std::uint64_t>> w) {
  EvidenceCheck::Verified v;
  for (auto& [k, x] : w) v.weights[k] = x;
  return {v};
}
const EvidenceCheck failed{EvidenceCheck::Failed{}};
const EvidenceCheck unchecked{EvidenceCheck::Unchecked{}};
const EvidenceCheck no_validator{EvidenceCheck::NoCurrentValidator{}};

Entry entry(const Evidence& r, std::uint64_t weight, std::uint64_t epoch) {
  Entry e;
  e.evidence = std::make_shared<const Evidence>(r);
  e.weight = weight;
  e.epoch = epoch;
  return e;
}

// Every primary/reserve entry has its own rank record and no other exists;
// a key is in at most one tier; held-back keys are pending; the vote count
// matches the log.
void expect_invariants(const EvidencePool& pool) {
  for (auto [tier, rank] : {std::pair{&pool.primary(), &pool.primary_rank()},
                            std::pair{&pool.reserve(), &pool.reserve_rank()}}) {
    ASSERT_EQ(tier->size(), rank->size());
    for (const auto& [k, e] : *tier) {
      EXPECT_TRUE(rank->contains(EvidencePool::Rank{e.weight, e.epoch, k}));
    }
  }
  for (const auto& [k, e] : pool.primary()) EXPECT_FALSE(pool.reserve().contains(k));
  for (const auto& k : pool.held_back()) EXPECT_TRUE(pool.pending().contains(k));
  std::uint64_t n = 0;
  for (const auto& [k, log] : pool.vote_log()) n += log.size();
  EXPECT_EQ(n, pool.logged_votes());
  EXPECT_LE(pool.primary().size(), EvidencePool::kMaxPrimary);
  EXPECT_LE(pool.reserve().size(), EvidencePool::kMaxReserve);
  EXPECT_LE(pool.pending().size(), EvidencePool::kMaxPending);
  EXPECT_LE(pool.logged_votes(), EvidencePool::kMaxLoggedVotes);
  EXPECT_LE(pool.logged_bytes(), EvidencePool::kMaxLoggedBytes);
}

TEST(EvidenceRecords, SlashableKeysAndRank) {
  Evidence r{vote(keys({1, 2, 3}), data(1, 5)), vote(keys({2, 3, 4}), data(1, 5, 9)), {}};
  EXPECT_EQ(evidence::slashable_keys(r), keys({2, 3}));
  r.vote2.keys = keys({4});
  EXPECT_TRUE(evidence::slashable_keys(r).empty());
  // A second list out of order hides keys from the binary search.
  r.vote2.keys = keys({3, 1, 2});
  EXPECT_EQ(evidence::slashable_keys(r), keys({2}));

  const Evidence e = record(keys({7}), 6);
  EXPECT_EQ(evidence::pending_rank(e, 6, all), (evidence::PendingRank{true, true, 6}));
  EXPECT_EQ(evidence::pending_rank(e, 7, none), (evidence::PendingRank{false, false, 6}));
  EXPECT_EQ(evidence::pending_rank(e, std::nullopt, all), (evidence::PendingRank{true, false, 6}));
}

TEST(EvidenceRecords, ConflictsBetweenVotes) {
  struct Case {
    const char* name;
    AttestationData logged, fresh;
    int order;  // 0 none, 1 logged first, 2 new first
  };
  const Case cases[] = {
      {"identical data", data(2, 5), data(2, 5), 0},
      {"double vote", data(2, 5, 1), data(2, 5, 2), 1},
      {"double vote, other source", data(1, 5), data(3, 5), 1},
      {"logged surrounds new", data(2, 5), data(3, 4), 1},
      {"new surrounds logged", data(3, 4), data(2, 5), 2},
      {"overlap without surround", data(2, 4), data(3, 5), 0},
      {"same source, other targets", data(2, 4), data(2, 5), 0},
      {"only the slot differs", data(2, 5, 0, 1), data(2, 5, 0, 2), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto l = std::make_shared<const IndexedVote>(vote(keys({1}), c.logged));
    auto v = std::make_shared<const IndexedVote>(vote(keys({1}), c.fresh));
    auto got = evidence::conflict_between(l, v, 4);
    ASSERT_EQ(got.has_value(), c.order != 0);
    if (!got) continue;
    EXPECT_EQ(got->first, c.order == 1 ? l : v);
    EXPECT_EQ(got->second, c.order == 1 ? v : l);
    EXPECT_EQ(got->epoch, std::min(c.logged.target_epoch, c.fresh.target_epoch));
    EXPECT_EQ(got->admissible, got->epoch >= 4);
  }
  auto l = std::make_shared<const IndexedVote>(vote(keys({1}), data(2, 5, 1)));
  auto v = std::make_shared<const IndexedVote>(vote(keys({1}), data(2, 5, 2)));
  EXPECT_FALSE(evidence::conflict_between(l, v, std::nullopt)->admissible);
}

TEST(EvidencePoolTiers, PutReserve) {
  EvidencePool pool;
  const Evidence a = record(keys({1}), 5, 1);
  Entry first = entry(a, 10, 5);
  ASSERT_TRUE(pool.put_reserve(K(1), first, false));
  // The same record with a lower pair replaces only with replace_same.
  Entry lower = first;
  lower.weight = 3;
  EXPECT_FALSE(pool.put_reserve(K(1), lower, false));
  EXPECT_EQ(pool.reserve().at(K(1)).weight, 10u);
  EXPECT_TRUE(pool.put_reserve(K(1), lower, true));
  EXPECT_EQ(pool.reserve().at(K(1)).weight, 3u);
  // An equal record (another copy) counts as the same.
  EXPECT_TRUE(pool.put_reserve(K(1), entry(a, 1, 5), true));
  // Another record replaces only with a higher pair.
  EXPECT_FALSE(pool.put_reserve(K(1), entry(record(keys({1}), 5, 2), 1, 5), true));
  EXPECT_TRUE(pool.put_reserve(K(1), entry(record(keys({1}), 6, 2), 1, 6), false));
  expect_invariants(pool);

  // Full: a tie with the lowest keeps the old entry; a better one evicts it.
  EvidencePool full;
  for (std::uint32_t i = 0; i < EvidencePool::kMaxReserve; ++i) {
    ASSERT_TRUE(full.put_reserve(K(i), entry(record(keys({i}), 5), 10 + i, 5), false));
  }
  EXPECT_FALSE(full.put_reserve(K(50'000), entry(record(keys({50'000}), 5), 10, 5), false));
  EXPECT_TRUE(full.reserve().contains(K(0)));
  EXPECT_TRUE(full.put_reserve(K(50'000), entry(record(keys({50'000}), 6), 10, 6), false));
  EXPECT_FALSE(full.reserve().contains(K(0)));
  EXPECT_EQ(full.reserve().size(), EvidencePool::kMaxReserve);
  expect_invariants(full);
}

TEST(EvidencePoolTiers, ParkPending) {
  EvidencePool pool;
  const Evidence a = record(keys({1}), 5, 1);
  pool.park_pending(K(1), a, 4, all, true);
  EXPECT_TRUE(pool.held_back().contains(K(1)));
  // The equal record with held unset leaves held_back alone.
  pool.park_pending(K(1), a, 4, all, false);
  EXPECT_TRUE(pool.held_back().contains(K(1)));
  // Another record of the same epoch changes nothing.
  pool.park_pending(K(1), record(keys({1}), 5, 2), 4, all, false);
  EXPECT_EQ(pool.pending().at(K(1)), a);
  EXPECT_TRUE(pool.held_back().contains(K(1)));
  // A newer one replaces it and takes its held flag.
  const Evidence newer = record(keys({1}), 6, 2);
  pool.park_pending(K(1), newer, 4, all, false);
  EXPECT_EQ(pool.pending().at(K(1)), newer);
  EXPECT_FALSE(pool.held_back().contains(K(1)));

  // Full with equal ranks: the newcomer is discarded; a better one evicts
  // the lowest, and among equals the smallest key.
  EvidencePool full;
  for (std::uint32_t i = 0; i < EvidencePool::kMaxPending; ++i) {
    full.park_pending(K(10 + i), record(keys({10 + i}), 5), 4, none, true);
  }
  full.park_pending(K(1), record(keys({1}), 5), 4, none, false);
  EXPECT_FALSE(full.pending().contains(K(1)));
  full.park_pending(K(1), record(keys({1}), 6), 4, none, false);  // a later epoch ranks higher
  EXPECT_TRUE(full.pending().contains(K(1)));
  EXPECT_FALSE(full.pending().contains(K(10)));
  EXPECT_FALSE(full.held_back().contains(K(10)));
  EXPECT_EQ(full.pending().size(), EvidencePool::kMaxPending);
  expect_invariants(full);
}

TEST(EvidencePoolTiers, CoversAllKeysAndUnrank) {
  EvidencePool pool;
  const Evidence r = record(keys({1, 2}), 5);
  EXPECT_TRUE(pool.insert_evidence(r, verified({{K(1), 10}}), 4, all));
  EXPECT_FALSE(pool.covers_all_keys(r, 4));  // K(2) is not ranked
  EXPECT_TRUE(pool.insert_evidence(r, verified({{K(2), 10}}), 4, all));
  EXPECT_TRUE(pool.covers_all_keys(r, 4));
  EXPECT_FALSE(pool.covers_all_keys(r, std::nullopt));
  EXPECT_FALSE(pool.covers_all_keys(r, 6));  // no longer admissible
  Evidence disjoint{vote(keys({1}), data(4, 5)), vote(keys({2}), data(4, 5, 9)), {}};
  EXPECT_TRUE(pool.covers_all_keys(disjoint, std::nullopt));

  Entry e = pool.primary().at(K(1));
  e.failed = true;
  pool.unrank_primary(K(1), e);
  EXPECT_EQ(pool.primary().at(K(1)).weight, 0u);
  EXPECT_TRUE(pool.primary().at(K(1)).failed);
  EXPECT_TRUE(pool.primary_rank().contains(EvidencePool::Rank{0, 5, K(1)}));
  expect_invariants(pool);
}

TEST(EvidencePoolVotes, ObserveFindsConflicts) {
  EvidencePool pool;
  // Too many or no keys: ignored.
  std::vector<FinalityKey> many;
  for (std::uint32_t i = 0; i < 65; ++i) many.push_back(K(i));
  EXPECT_FALSE(pool.observe_votes(vote(many, data(1, 2)), params(), 0, all).logged);
  EXPECT_FALSE(pool.observe_votes(vote({}, data(1, 2)), params(), 0, all).logged);
  EXPECT_EQ(pool.logged_votes(), 0u);

  const IndexedVote first = vote(keys({1}), data(2, 5, 1), 1);
  auto got = pool.observe_votes(first, params(), 0, all);
  EXPECT_TRUE(got.logged);
  EXPECT_TRUE(got.evidence.empty());
  // The same vote again: no conflict, nothing new.
  got = pool.observe_votes(first, params(), 0, all);
  EXPECT_FALSE(got.logged);
  EXPECT_TRUE(got.evidence.empty());
  EXPECT_EQ(pool.logged_votes(), 1u);

  // A double vote gives one record, the earlier vote first; the new vote is
  // not logged for the key.
  const IndexedVote second = vote(keys({1}), data(2, 5, 2), 2);
  got = pool.observe_votes(second, params(), 0, all);
  ASSERT_EQ(got.evidence.size(), 1u);
  EXPECT_EQ(got.evidence[0], (Evidence{first, second, {}}));
  EXPECT_FALSE(got.logged);
  EXPECT_TRUE(pool.contains_key(K(1), first.data, 0));
  EXPECT_FALSE(pool.contains_key(K(1), data(2, 5, 1, 7), 0));  // only the slot differs

  // Without a floor the conflict is parked and the vote logged.
  EvidencePool off;
  off.observe_votes(vote(keys({1}), data(3, 4)), params(), std::nullopt, all);
  got = off.observe_votes(vote(keys({1}), data(2, 5)), params(), std::nullopt, all);
  EXPECT_TRUE(got.evidence.empty());
  EXPECT_TRUE(got.logged);
  ASSERT_TRUE(off.pending().contains(K(1)));
  EXPECT_EQ(off.pending().at(K(1)).vote1.data, data(2, 5));  // the surrounding vote first
  EXPECT_FALSE(off.held_back().contains(K(1)));
  expect_invariants(off);
}

TEST(EvidencePoolVotes, BestConflictFirstAndCheckedByConsensus) {
  EvidencePool pool;
  // Two logged votes of K(1): targets 4 and 8. The new vote (source 1,
  // target 8, other block) double-votes the second and surrounds nothing.
  pool.observe_votes(vote(keys({1}), data(3, 4)), params(), 0, all);
  pool.observe_votes(vote(keys({1}), data(6, 8)), params(), 0, all);
  auto got = pool.observe_votes(vote(keys({1}), data(2, 8, 5)), params(), 0, all);
  ASSERT_EQ(got.evidence.size(), 1u);
  EXPECT_EQ(evidence::evidence_epoch(got.evidence[0]), 8u);  // higher epoch wins

  // When the best conflict fails the consensus check (a vote with keys out
  // of order), the next one is taken.
  EvidencePool p2;
  p2.observe_votes(vote(keys({1}), data(3, 4)), params(), 0, all);
  p2.observe_votes(vote(keys({2, 1}), data(6, 8)), params(), 0, all);
  got = p2.observe_votes(vote(keys({1}), data(2, 8, 5)), params(), 0, all);
  ASSERT_EQ(got.evidence.size(), 1u);
  EXPECT_EQ(got.evidence[0].vote1.data, data(2, 8, 5));  // surrounds target 4
  EXPECT_EQ(got.evidence[0].vote2.data, data(3, 4));

  // A covered key is skipped: no search, no logging.
  EvidencePool p3;
  p3.insert_evidence(record(keys({1}), 5), verified({{K(1), 9}}), 0, all);
  got = p3.observe_votes(vote(keys({1}), data(1, 6)), params(), 0, all);
  EXPECT_FALSE(got.logged);
  EXPECT_TRUE(p3.vote_log().empty());
  EXPECT_TRUE(p3.contains_key(K(1), data(7, 9), 0));
}

TEST(EvidencePoolVotes, LogLimits) {
  EvidencePool pool;
  for (std::uint64_t t = 10; t < 26; ++t) pool.observe_votes(vote(keys({1}), data(t, t)), params(), 0, all);
  EXPECT_EQ(pool.vote_log().at(K(1)).size(), 16u);
  // A 17th vote below all of them is logged and dropped at once.
  auto got = pool.observe_votes(vote(keys({1}), data(3, 3)), params(), 0, all);
  EXPECT_FALSE(got.logged);
  EXPECT_EQ(pool.vote_log().at(K(1)).begin()->first, 10u);
  EXPECT_EQ(pool.logged_votes(), 16u);
  // Shared with another key that keeps it: the flag is true.
  got = pool.observe_votes(vote(keys({1, 2}), data(3, 3)), params(), 0, all);
  EXPECT_TRUE(got.logged);
  EXPECT_EQ(pool.logged_votes(), 17u);
  expect_invariants(pool);
}

// A flood of valid-looking votes under fresh keys: the log trims to 100,000
// by dropping the oldest epochs first, and keys with nothing left go.
TEST(EvidencePoolVotes, FloodOfVotesStaysBounded) {
  EvidencePool pool;
  std::uint32_t n = 0;
  for (std::uint64_t epoch = 1; n < 130'000; ++epoch) {
    for (int i = 0; i < 1000; ++i, ++n) {
      pool.observe_votes(vote(keys({n}), data(epoch - 1, epoch)), params(), 0, all);
    }
  }
  EXPECT_LE(pool.logged_votes(), EvidencePool::kMaxLoggedVotes);
  EXPECT_GE(pool.logged_votes(), EvidencePool::kMaxLoggedVotes - 1000);
  EXPECT_EQ(pool.vote_log().size(), pool.logged_votes());
  EXPECT_FALSE(pool.vote_log().contains(K(0)));        // epoch 1 went first
  EXPECT_TRUE(pool.vote_log().contains(K(n - 1)));
  expect_invariants(pool);
}

// Votes that each name 64 keys of which only one is logged (the others are
// covered by evidence already): entries of about 3.6 KB each, so the byte
// bound is reached long before 100,000 entries. The trim drops whole epochs,
// the oldest first, exactly as the entry bound does.
TEST(EvidencePoolVotes, FloodOfLargeVotesStaysWithinBytes) {
  constexpr std::uint32_t kPerEpoch = 1000;
  constexpr std::uint32_t kFiller = 1'000'000;  // keys K(kFiller + i), covered
  std::vector<FinalityKey> filler;
  for (std::uint32_t i = 0; i < 63; ++i) filler.push_back(K(kFiller + i));
  std::map<FinalityKey, std::uint64_t> weights;
  for (const FinalityKey& k : filler) weights[k] = 1;
  auto large_vote = [&](std::uint32_t n, std::uint64_t epoch) {
    std::vector<FinalityKey> ks{K(n)};
    ks.insert(ks.end(), filler.begin(), filler.end());
    return vote(std::move(ks), data(epoch - 1, epoch));
  };
  auto covered_pool = [&] {
    EvidencePool pool;
    pool.insert_evidence(record(filler, 1), EvidenceCheck{EvidenceCheck::Verified{weights}}, 0, all);
    return pool;
  };

  // One epoch's worth on its own: what each whole epoch of the flood costs.
  EvidencePool one = covered_pool();
  for (std::uint32_t i = 0; i < kPerEpoch; ++i) one.observe_votes(large_vote(i, 1), params(), 0, all);
  ASSERT_EQ(one.logged_votes(), kPerEpoch);
  const std::uint64_t epoch_bytes = one.logged_bytes();

  EvidencePool pool = covered_pool();
  constexpr std::uint64_t kEpochs = 40;
  std::uint32_t n = 0;
  bool newest_logged = false;
  for (std::uint64_t epoch = 1; epoch <= kEpochs; ++epoch) {
    for (std::uint32_t i = 0; i < kPerEpoch; ++i, ++n) {
      newest_logged = pool.observe_votes(large_vote(n, epoch), params(), 0, all).logged;
    }
  }
  EXPECT_TRUE(newest_logged);
  EXPECT_LE(pool.logged_bytes(), EvidencePool::kMaxLoggedBytes);
  EXPECT_LT(pool.logged_votes(), kEpochs * kPerEpoch / 2);  // far below the entry bound too
  // Whole epochs went, no more than needed, and the total is what the kept
  // epochs cost when logged afresh.
  ASSERT_EQ(pool.logged_votes() % kPerEpoch, 0u);
  const std::uint64_t kept = pool.logged_votes() / kPerEpoch;
  EXPECT_GT(pool.logged_bytes() + epoch_bytes, EvidencePool::kMaxLoggedBytes);
  EXPECT_EQ(pool.logged_bytes(), kept * epoch_bytes);
  // The kept keys are those of the newest epochs.
  const std::uint32_t first_kept = static_cast<std::uint32_t>((kEpochs - kept) * kPerEpoch);
  EXPECT_FALSE(pool.vote_log().contains(K(first_kept - 1)));
  for (std::uint32_t i = first_kept; i < n; i += 97) EXPECT_TRUE(pool.vote_log().contains(K(i)));
  EXPECT_TRUE(pool.vote_log().contains(K(n - 1)));
  expect_invariants(pool);
}

// The byte total follows the log, not the way it got there: a log reached
// through drops holds exactly the bytes of the same log built directly, and
// a vote logged under several keys is counted once.
TEST(EvidencePoolVotes, LoggedBytesFollowTheLog) {
  auto observe = [](EvidencePool& p, std::vector<FinalityKey> ks, std::uint64_t target) {
    p.observe_votes(vote(std::move(ks), data(target, target)), params(), 0, all);
  };
  auto epochs = [&](EvidencePool& p, std::uint32_t key, std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t t = from; t < to; ++t) observe(p, keys({key}), t);
  };
  auto cover = [](EvidencePool& p, std::uint32_t key) {
    p.insert_evidence(record(keys({key}), 30), verified({{K(key), 9}}), 0, all);
  };
  struct Case {
    const char* name;
    std::function<void(EvidencePool&)> through_drops;
    std::function<void(EvidencePool&)> direct;
  };
  const Case cases[] = {
      {"the per-key bound drops the oldest votes",
       [&](EvidencePool& p) { epochs(p, 1, 3, 26); },
       [&](EvidencePool& p) { epochs(p, 1, 10, 26); }},
      {"a shared vote loses one key's entry and stays under the other",
       [&](EvidencePool& p) {
         epochs(p, 1, 10, 26);
         observe(p, keys({1, 2}), 3);
       },
       [&](EvidencePool& p) {
         epochs(p, 1, 10, 26);
         cover(p, 1);
         observe(p, keys({1, 2}), 3);
       }},
      {"a vote logged and dropped at once leaves nothing",
       [&](EvidencePool& p) {
         epochs(p, 1, 10, 26);
         observe(p, keys({1}), 3);
       },
       [&](EvidencePool& p) { epochs(p, 1, 10, 26); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EvidencePool a;
    EvidencePool b;
    c.through_drops(a);
    c.direct(b);
    ASSERT_EQ(a.logged_votes(), b.logged_votes());
    EXPECT_EQ(a.logged_bytes(), b.logged_bytes());
    expect_invariants(a);
  }

  // One vote of 64 keys logged under all of them costs less than 64 votes
  // of one key each under the same keys: its key list is held once.
  std::vector<FinalityKey> ks;
  for (std::uint32_t i = 0; i < 64; ++i) ks.push_back(K(i));
  EvidencePool shared;
  observe(shared, ks, 5);
  EvidencePool single;
  for (const FinalityKey& k : ks) observe(single, {k}, 5);
  ASSERT_EQ(shared.logged_votes(), 64u);
  ASSERT_EQ(single.logged_votes(), 64u);
  EXPECT_LT(shared.logged_bytes(), single.logged_bytes());
  EXPECT_GT(shared.logged_bytes(), 64 * sizeof(FinalityKey));
}

TEST(EvidencePoolIntake, Verified) {
  {
    SCOPED_TRACE("no nonzero weight: parked held back");
    EvidencePool pool;
    const Evidence r = record(keys({1, 2}), 5);
    EXPECT_FALSE(pool.insert_evidence(r, verified({{K(1), 0}}), 4, all));
    EXPECT_EQ(pool.pending().size(), 2u);
    EXPECT_EQ(pool.held_back().size(), 2u);
  }
  {
    SCOPED_TRACE("a higher or equal primary entry stays");
    EvidencePool pool;
    pool.insert_evidence(record(keys({1}), 5, 1), verified({{K(1), 10}}), 4, all);
    EXPECT_FALSE(pool.insert_evidence(record(keys({1}), 5, 2), verified({{K(1), 10}}), 4, all));
    EXPECT_FALSE(pool.insert_evidence(record(keys({1}), 4, 3), verified({{K(1), 10}}), 4, all));
    EXPECT_EQ(pool.primary().at(K(1)).evidence->vote1.data.target_block, hash_of(1));
    EXPECT_TRUE(pool.insert_evidence(record(keys({1}), 5, 4), verified({{K(1), 11}}), 4, all));
    EXPECT_EQ(pool.primary().at(K(1)).evidence->vote1.data.target_block, hash_of(4));
    expect_invariants(pool);
  }
  {
    SCOPED_TRACE("a reserve entry with another record moves to pending");
    EvidencePool pool;
    const Evidence other = record(keys({1}), 5, 1);
    pool.insert_evidence(other, unchecked, 4, all);
    ASSERT_TRUE(pool.reserve().contains(K(1)));
    pool.park_pending(K(1), record(keys({1}), 3, 9), 4, all, true);
    EXPECT_TRUE(pool.insert_evidence(record(keys({1}), 5, 2), verified({{K(1), 8}}), 4, all));
    EXPECT_FALSE(pool.reserve().contains(K(1)));
    EXPECT_EQ(pool.pending().at(K(1)), other);
    EXPECT_FALSE(pool.held_back().contains(K(1)));
    expect_invariants(pool);
  }
}

TEST(EvidencePoolIntake, VerifiedIntoFullPrimary) {
  EvidencePool pool;
  for (std::uint32_t i = 0; i < EvidencePool::kMaxPrimary; ++i) {
    ASSERT_TRUE(pool.insert_evidence(record(keys({i}), 5), verified({{K(i), 100 + i}}), 4, all));
  }
  // Equal to the lowest pair: goes to reserve.
  EXPECT_TRUE(pool.insert_evidence(record(keys({90'000}), 5), verified({{K(90'000), 100}}), 4, all));
  EXPECT_TRUE(pool.reserve().contains(K(90'000)));
  EXPECT_FALSE(pool.primary().contains(K(90'000)));
  // Better: the lowest primary entry moves unchanged to reserve.
  EXPECT_TRUE(pool.insert_evidence(record(keys({90'001}), 5), verified({{K(90'001), 5000}}), 4, all));
  EXPECT_TRUE(pool.primary().contains(K(90'001)));
  ASSERT_TRUE(pool.reserve().contains(K(0)));
  EXPECT_EQ(pool.reserve().at(K(0)).weight, 100u);
  EXPECT_EQ(pool.primary().size(), EvidencePool::kMaxPrimary);
  expect_invariants(pool);
}

TEST(EvidencePoolIntake, FailedUncheckedAndNoValidator) {
  const Evidence r = record(keys({1}), 5);
  EvidencePool pool;
  pool.insert_evidence(r, verified({{K(1), 10}}), 4, all);
  // No re-check was asked for (check_round absent): ignored.
  pool.insert_evidence(r, failed, 4, all);
  EXPECT_EQ(pool.primary().at(K(1)).weight, 10u);
  // First failure answering a re-check: unranked and marked.
  auto out = pool.revalidate(hash_of(1), 4, all, false);
  EXPECT_TRUE(out.empty());  // ranked primary entries are not re-checked
  // An unranked entry is; drop the rank by judging it for a block.
  pool.remove_inadmissible(hash_of(1), {r});
  out = pool.revalidate(hash_of(2), 4, all, false);
  ASSERT_EQ(out.size(), 1u);
  pool.insert_evidence(r, failed, 4, all);
  EXPECT_TRUE(pool.primary().at(K(1)).failed);
  EXPECT_FALSE(pool.primary().at(K(1)).check_round);
  // A second failure, answering a later re-check: parked held back.
  out = pool.revalidate(hash_of(3), 4, all, false);
  ASSERT_EQ(out.size(), 1u);
  pool.insert_evidence(r, failed, 4, all);
  EXPECT_FALSE(pool.primary().contains(K(1)));
  EXPECT_TRUE(pool.held_back().contains(K(1)));
  expect_invariants(pool);

  // A failure for a key without entry parks the record (not held).
  EvidencePool fresh;
  fresh.insert_evidence(r, failed, 4, all);
  EXPECT_TRUE(fresh.pending().contains(K(1)));
  EXPECT_FALSE(fresh.held_back().contains(K(1)));

  // Unchecked: a primary entry is left alone; room in reserve takes it;
  // a full reserve parks it.
  EvidencePool u;
  u.insert_evidence(r, verified({{K(1), 10}}), 4, all);
  EXPECT_FALSE(u.insert_evidence(record(keys({1}), 6, 3), unchecked, 4, all));
  EXPECT_FALSE(u.reserve().contains(K(1)));
  for (std::uint32_t i = 10; i < 10 + EvidencePool::kMaxReserve; ++i) {
    ASSERT_TRUE(u.insert_evidence(record(keys({i}), 5), unchecked, 4, all));
  }
  EXPECT_FALSE(u.insert_evidence(record(keys({2}), 5), unchecked, 4, all));
  EXPECT_TRUE(u.pending().contains(K(2)));

  // No current validator: parked unless the key has an entry.
  EXPECT_FALSE(u.insert_evidence(record(keys({1, 3}), 7), no_validator, 4, all));
  EXPECT_FALSE(u.pending().contains(K(1)));
  EXPECT_TRUE(u.pending().contains(K(3)));
  expect_invariants(u);
}

TEST(EvidencePoolRefresh, RankPromotionAndMarks) {
  {
    SCOPED_TRACE("no floor: everything unranked, nothing promoted or returned");
    EvidencePool pool;
    pool.insert_evidence(record(keys({1}), 5), verified({{K(1), 10}}), 4, all);
    pool.insert_evidence(record(keys({2}), 5), unchecked, 4, all);
    pool.park_pending(K(3), record(keys({3}), 5), 4, all, false);
    EXPECT_TRUE(pool.revalidate(hash_of(1), std::nullopt, all, false).empty());
    EXPECT_EQ(pool.primary().at(K(1)).weight, 0u);
    EXPECT_TRUE(pool.pending().contains(K(3)));
    expect_invariants(pool);
  }
  {
    SCOPED_TRACE("held back stays pending until a reset");
    EvidencePool pool;
    pool.park_pending(K(3), record(keys({3}), 5), 4, all, true);
    EXPECT_TRUE(pool.revalidate(hash_of(1), 4, all, false).empty());
    EXPECT_TRUE(pool.pending().contains(K(3)));
    auto out = pool.revalidate(hash_of(2), 4, all, true);
    EXPECT_TRUE(pool.reserve().contains(K(3)));
    EXPECT_FALSE(pool.pending().contains(K(3)));
    EXPECT_EQ(out.size(), 1u);  // and sent for its first check
    // Checked at this tip: not again at the same tip, again at a new one.
    EXPECT_TRUE(pool.revalidate(hash_of(2), 4, all, false).empty());
    EXPECT_EQ(pool.revalidate(hash_of(3), 4, all, false).size(), 1u);
    expect_invariants(pool);
  }
  {
    SCOPED_TRACE("a key that left the validator set loses its rank");
    EvidencePool pool;
    pool.insert_evidence(record(keys({1}), 5), verified({{K(1), 10}}), 4, all);
    pool.revalidate(hash_of(1), 4, none, false);
    EXPECT_EQ(pool.primary().at(K(1)).weight, 0u);
  }
}

TEST(EvidencePoolRefresh, RecheckChoiceAndSharedRecords) {
  EvidencePool pool;
  for (std::uint32_t i = 0; i < EvidencePool::kMaxPrimary; ++i) {
    pool.insert_evidence(record(keys({i}), 5), verified({{K(i), 100}}), 4, all);
  }
  // Ranked reserve entries: one equal to primary's lowest, one better.
  pool.put_reserve(K(90'000), entry(record(keys({90'000}), 5), 100, 5), false);
  pool.put_reserve(K(90'001), entry(record(keys({90'001}), 5), 200, 5), false);
  auto out = pool.revalidate(hash_of(1), 4, all, false);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], record(keys({90'001}), 5));

  // Two keys holding one record give one copy, in a refresh and in a
  // collection for a block.
  EvidencePool shared;
  const Evidence both = record(keys({1, 2}), 5);
  shared.insert_evidence(both, unchecked, 4, all);
  out = shared.revalidate(hash_of(1), 4, all, false);
  EXPECT_EQ(out, std::vector<Evidence>{both});
  shared.insert_evidence(both, verified({{K(1), 5}, {K(2), 6}}), 4, all);
  EXPECT_EQ(shared.collect_admissible(none, 4, 16), std::vector<Evidence>{both});
  EXPECT_TRUE(shared.collect_admissible(all, 4, 16).empty());  // every key excluded
  expect_invariants(shared);
}

TEST(EvidencePoolRefresh, CollectAndRemoveInadmissible) {
  EvidencePool pool;
  for (std::uint32_t i = 0; i < 3; ++i) {
    pool.insert_evidence(record(keys({i}), 5), verified({{K(i), 10 + i}}), 4, all);
  }
  for (std::uint32_t i = 10; i < 40; ++i) pool.insert_evidence(record(keys({i}), 5), unchecked, 4, all);
  auto got = pool.collect_admissible(none, 4, 16);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], record(keys({2}), 5));  // best first
  EXPECT_EQ(pool.collect_admissible(none, 4, 2).size(), 2u);
  EXPECT_TRUE(pool.collect_admissible(none, 6, 16).empty());

  Entry e = pool.primary().at(K(2));
  pool.remove_inadmissible(hash_of(7), {record(keys({2}), 5)});
  const Entry& after = pool.primary().at(K(2));
  EXPECT_EQ(after.weight, 0u);
  EXPECT_EQ(after.epoch, e.epoch);
  EXPECT_EQ(after.failed, e.failed);
  EXPECT_EQ(after.last_check, (EvidencePool::CheckMark{hash_of(7), pool.round()}));
  // Not chosen again by a refresh at the same tip.
  for (const Evidence& r : pool.revalidate(hash_of(7), 4, all, false)) {
    EXPECT_NE(r, record(keys({2}), 5));
  }
  expect_invariants(pool);
}

TEST(EvidencePoolRefresh, PromotionStopsAtAFullReserve) {
  EvidencePool pool;
  for (std::uint32_t i = 0; i < EvidencePool::kMaxReserve - 2; ++i) {
    pool.put_reserve(K(i), entry(record(keys({i}), 5), 10, 5), false);
  }
  for (std::uint32_t i = 0; i < 5; ++i) {
    pool.park_pending(K(90'000 + i), record(keys({90'000 + i}), 5), 4, all, false);
  }
  pool.revalidate(hash_of(1), 4, all, false);
  EXPECT_EQ(pool.reserve().size(), EvidencePool::kMaxReserve);
  EXPECT_EQ(pool.pending().size(), 3u);
  expect_invariants(pool);
}

// Evidence records from peers under fresh keys in every form of intake:
// every tier stays within its capacity.
TEST(EvidencePoolBounds, FloodOfRecords) {
  EvidencePool pool;
  const EvidenceCheck* checks[] = {&unchecked, &failed, &no_validator};
  for (std::uint32_t i = 0; i < 3 * EvidencePool::kMaxPrimary; ++i) {
    const Evidence r = record(keys({i, i + 1'000'000}), 5 + i % 7);
    pool.insert_evidence(r, verified({{K(i), 1 + i % 1000}}), 4, all);
    pool.insert_evidence(record(keys({i + 2'000'000}), 6), *checks[i % 3], 4, all);
    if (i % 500 == 0) pool.revalidate(hash_of(static_cast<std::uint8_t>(i)), 4, all, i % 1000 == 0);
  }
  expect_invariants(pool);
  EXPECT_EQ(pool.primary().size(), EvidencePool::kMaxPrimary);
  EXPECT_EQ(pool.reserve().size(), EvidencePool::kMaxReserve);
  EXPECT_EQ(pool.pending().size(), EvidencePool::kMaxPending);
}

}  // namespace
}  // namespace solvenby
