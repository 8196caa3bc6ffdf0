/*
 * Drives a PeerSync through its stages against a small regtest node: a header pass that weighs a
 * peer's branch without hashing, a proof pass that checks the same headers again with their proofs
 * of work, and then the request for their blocks. The fixture mines branches off the node's active
 * chain, header_pass() runs the first stage and proofs() the second. In between, next_request()
 * decides what to ask for and also changes the sync, since the call that first asks for proofs is
 * the one that opens the proof pass. Tests therefore call it before proofs(), and copy a PeerSync
 * to try several outcomes from one state.
 */
#include "chain/accept/presync.h"

#include <gtest/gtest.h>

#include "chain/chain_state.h"
#include "chain/index/chain_lookups.h"
#include "chain/query/peer_sync.h"
#include "chain/testing/header_chain.h"
#include "chain/testing/move_chain.h"
#include "chain/testing/state_access.h"
#include "chain/testing/temp_dir.h"
#include "common/mutex.h"

namespace solvenby {
namespace {

using chain_testing::HeaderRun;
using chain_testing::mine_headers;
using chain_testing::with_proofs;
using Kind = PresyncFault::Kind;

// The header pass gets only the hash of each proof, so the id is built from that; the overload
// below starts from the proof itself. Both give the same id for the same block.
std::vector<Hash256> ids_of(std::span<const HeaderWithProofHash> headers) {
  std::vector<Hash256> out;
  for (const auto& h : headers) out.push_back(h.header.id_from_proof_hash(h.proof_hash));
  return out;
}
std::vector<Hash256> ids_of(std::span<const HeaderWithProof> items) {
  std::vector<Hash256> out;
  for (const auto& h : items) out.push_back(Block::id_from_parts(h));
  return out;
}

// Gives `h` a nonce whose hash misses its target (the header pass never
// hashes, so only the proof pass can notice).
void spoil(BlockHeader& h, const NetworkParams& params) {
  // Tries nonces from 0 and stops at the first that fails the check. The new nonce changes the
  // header's id too, so a header built on it has to be linked again.
  for (h.nonce = 0; pow::check_hash_bits(h.hash(), h.bits, params); ++h.nonce) {
  }
}

// A node whose active chain holds 20 mined headers above regtest genesis,
// and a peer offering branches from it.
class Presync : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = ChainState::create(dir.path() / "chain", NetworkParams::of(Network::regtest),
                                     TipMoveHooks{});  // a chain without stakes
    ASSERT_TRUE(loaded) << loaded.error().debug();
    cs.emplace(std::move(*loaded));
    // Well past genesis time, so headers mined with now() are not ahead of the clock.
    clock.set_unix_seconds(cs->params().genesis_time + 100'000);
    // Stored, connected blocks (the finality queries replay them), counting
    // the work per block that the peer's mined headers count.
    chain_testing::MoveChain chain(*cs);
    const auto ids = chain.extend(cs->tip(), 20, 1);
    ASSERT_TRUE(chain_testing::move_to(*cs, ids.back()));
    // One header mined on genesis, used only to measure how much chain work a mined header adds.
    const HeaderRun probe = mine_headers(*cs, cs->active_id_at(0), 1, 45, 0, false, false, now());
    const U512 genesis_work = cs->block_index().at(cs->active_id_at(0)).chain_work;
    const U512 per_block = probe.entries[0].chain_work - genesis_work;
    // Goes upwards because each entry builds on the work just written for its parent. Height 20
    // ends at genesis work plus 20 times per_block, so comparing branches in these tests comes
    // down to counting headers.
    for (std::size_t h = 1; h < cs->active_ids().size(); ++h) {
      chain_testing::ChainStateAccess::block_index(*cs).at(cs->active_id_at(h)).chain_work =
          cs->block_index().at(cs->active_id_at(h - 1)).chain_work + per_block;
    }
  }

  std::uint64_t now() const { return clock.unix_seconds(); }

  // A peer branch of `count` headers on the node's block at `height`.
  HeaderRun branch(std::uint64_t height, std::size_t count, std::uint64_t salt = 7) {
    // The same salt, start and clock give the same headers again, so a longer run repeats a
    // shorter one and adds to it. Another salt gives a rival branch.
    return mine_headers(*cs, cs->active_id_at(height), count, 45, salt, false, false, now());
  }

  // Starts a presync on `run` and feeds its headers in messages of `per`.
  PeerSync header_pass(const HeaderRun& run, const PresyncParams& limits = {},
                       std::size_t per = 2000) {
    auto sync = presync::check_branch_start(*cs, run.headers.front().header, limits, clock);
    // The ASSERT macros return without a value, so a helper that returns a PeerSync has to use
    // EXPECT.
    EXPECT_TRUE(sync) << sync.error().reason;
    for (std::size_t i = 0; i < run.headers.size(); i += per) {
      // The last message takes what is left: 23 headers in messages of 7 go as 7, 7, 7 and 2.
      const std::size_t n = std::min(per, run.headers.size() - i);
      const auto msg = std::span(run.headers).subspan(i, n);
      // Runs before accept_headers because it notes in the sync whether the message names an
      // invalid block, and accept_headers refuses the message on that note.
      presync::first_known_invalid(*sync, *cs, ids_of(msg));
      auto r = presync::accept_headers(*sync, msg, false, clock);
      EXPECT_TRUE(r) << r.error().reason;
    }
    return std::move(*sync);
  }

  // The proof keys the shared context has seen pass.
  std::size_t verified_count() {
    PowContext& shared = *cs->pow_context();
    // verified is shared state and is read under its mutex, so a caller must not already hold that
    // lock.
    MutexLock lock(shared.mu);
    return shared.verified.size();
  }

  // Hands over two contexts: the node's shared one, whose verified set remembers passed proofs,
  // and the fixture's own, whose engine does the RandomX hashing.
  Result<void, PresyncFault> proofs(PeerSync& sync, std::span<const HeaderWithProof> items) {
    presync::first_known_invalid(sync, *cs, ids_of(items));
    return presync::add_headers_with_proofs(sync, items, *cs->pow_context(), presync_engine, clock,
                                            2);
  }

  // Declared before cs, so it outlives the chain state that keeps its files there.
  chain_testing::TempDir dir;
  ManualClock clock;
  std::optional<ChainState> cs;
  PowContext presync_engine;
};

TEST_F(Presync, HeavierBranchIsCheckedTwiceThenItsBlocksAreAskedFor) {
  const HeaderRun run = branch(15, 12);  // 27 > 20 headers
  PeerSync sync = header_pass(run);
  EXPECT_EQ(sync.start_height, 15u);
  EXPECT_EQ(sync.start_id, cs->active_id_at(15));
  EXPECT_EQ(sync.header_view.header_count, 12u);
  EXPECT_EQ(sync.header_view.tip_id, run.ids.back());
  EXPECT_EQ(sync.full_ids, run.ids);
  EXPECT_FALSE(sync.peer_has_more);
  EXPECT_EQ(sync.seed_map.at(0), cs->active_id_at(0));
  ASSERT_TRUE(sync.branch_is_better(*cs));

  // The proof pass begins and asks from the start block.
  SyncRequest req = sync.next_request(*cs);
  ASSERT_TRUE(sync.proof_view);
  EXPECT_FALSE(sync.accepted_without_more_work);
  auto* hwp = std::get_if<SyncRequest::HeadersWithProofs>(&req.value);
  ASSERT_TRUE(hwp);
  EXPECT_EQ(hwp->locator.front(), cs->active_id_at(15));
  EXPECT_LE(hwp->locator.size(), PeerSync::kMaxLocator);

  // Items beyond the header pass's height are ignored.
  std::vector<HeaderWithProof> items = with_proofs(run.headers);
  // The same salt repeats the 12 headers of run and adds a thirteenth at height 28, one past where
  // the header pass ended.
  const HeaderRun longer = mine_headers(*cs, cs->active_id_at(15), 13, 45, 7, false, false, now());
  items = with_proofs(longer.headers);
  ASSERT_TRUE(proofs(sync, std::span(items).first(5)));
  // The header pass kept the id of each height here, so an id is confirmed and queued at once,
  // with no wait for a sample.
  EXPECT_EQ(sync.download_queue.size(), 5u);
  ASSERT_TRUE(proofs(sync, std::span(items).subspan(5)));
  EXPECT_EQ(sync.headers_with_proofs, 12u);
  EXPECT_EQ(std::vector<Hash256>(sync.download_queue.begin(), sync.download_queue.end()), run.ids);
  EXPECT_TRUE(sync.pending_ids.empty());
  EXPECT_EQ(verified_count(), 12u);

  req = sync.next_request(*cs);
  auto* blocks = std::get_if<SyncRequest::Blocks>(&req.value);
  ASSERT_TRUE(blocks);
  EXPECT_EQ(blocks->ids, run.ids);
  EXPECT_EQ(sync.requested_ids, run.ids);

  // All but one stored: the presync ends with requested_missing.
  PeerSync missing = sync;
  // Stops one short: 11 of the 12 blocks are stored and the last is left out.
  for (std::size_t i = 0; i + 1 < run.ids.size(); ++i)
    chain_testing::ChainStateAccess::block_index(*cs).insert_or_assign(run.ids[i], run.entries[i]);
  EXPECT_EQ(missing.next_request(*cs), SyncRequest{SyncRequest::Nothing{}});
  EXPECT_TRUE(missing.requested_missing);
  // All stored and nothing left to ask: done.
  chain_testing::ChainStateAccess::block_index(*cs).insert_or_assign(run.ids.back(),
                                                                     run.entries.back());
  EXPECT_EQ(sync.next_request(*cs), SyncRequest{SyncRequest::Nothing{}});
  // Both endings return Nothing; this flag is what tells a finished sync from one whose peer
  // failed to deliver.
  EXPECT_FALSE(sync.requested_missing);
}

TEST_F(Presync, LighterBranchCostsOnlyItsHeaderPass) {
  const HeaderRun run = branch(15, 3);  // 18 < 20 headers
  PeerSync sync = header_pass(run);
  EXPECT_FALSE(sync.branch_is_better(*cs));
  EXPECT_EQ(sync.next_request(*cs), SyncRequest{SyncRequest::Nothing{}});
  EXPECT_FALSE(sync.proof_view);
  EXPECT_TRUE(sync.download_queue.empty());
  EXPECT_EQ(sync.full_ids.size(), 3u);

  // While the peer has more, the header pass goes on from its last header.
  sync.peer_has_more = true;
  const SyncRequest req = sync.next_request(*cs);
  auto* more = std::get_if<SyncRequest::Headers>(&req.value);
  ASSERT_TRUE(more);
  EXPECT_EQ(more->locator.front(), run.ids.back());
  // The locator starts at the branch's last header and then falls back to the node's own chain,
  // from its tip down to genesis.
  EXPECT_EQ(more->locator[1], cs->tip());
  EXPECT_EQ(more->locator.back(), cs->active_id_at(0));
  EXPECT_FALSE(sync.proof_view);
}

TEST_F(Presync, BadHeaderInTheProofPass) {
  HeaderRun run = branch(15, 12);
  // Only the last header is spoilt, since nothing links to its id and the branch still holds
  // together in the header pass.
  spoil(run.headers.back().header, cs->params());
  PeerSync sync = header_pass(run);
  // This call is needed for its effect as well as its answer: without it there is no proof pass
  // and proofs() would be refused.
  ASSERT_TRUE(std::holds_alternative<SyncRequest::HeadersWithProofs>(sync.next_request(*cs).value));
  const std::vector<HeaderWithProof> items = with_proofs(run.headers);
  ASSERT_TRUE(proofs(sync, std::span(items).first(4)));
  const PeerSync before = sync;
  const std::size_t cached = verified_count();

  // A header other than the one the header pass took at that height.
  std::vector<HeaderWithProof> other(items.begin() + 4, items.end());
  // items[4] is height 20. A changed nonce gives another id than the one the header pass kept for
  // that height.
  other.front().header.nonce += 1;
  auto r = proofs(sync, other);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            (PresyncFault{Kind::Inconsistent, "headers that differ from the ones it sent before"}));

  // The last item's proof of work fails: nothing of the message is taken
  // or cached.
  r = proofs(sync, std::span(items).subspan(4));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::BadWork);
  EXPECT_EQ(sync.pending_ids, before.pending_ids);
  EXPECT_EQ(sync.download_queue, before.download_queue);
  EXPECT_EQ(sync.proof_view, before.proof_view);
  EXPECT_EQ(sync.headers_with_proofs, 4u);
  EXPECT_EQ(verified_count(), cached);

  // An empty message before the proof pass caught up.
  auto empty = proofs(sync, {});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(),
            (PresyncFault{Kind::Inconsistent, "no more headers of the branch it sent"}));
  // Headers without proofs once proofs were asked for.
  auto plain = presync::accept_headers(sync, run.headers, false, clock);
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().reason, "headers without proofs where proofs were asked for");
}

TEST_F(Presync, LongBranchKeepsOnlySampledIds) {
  // Bounds scaled down: 5 full ids, a sample every 4 heights.
  const PresyncParams limits{5, 4, 10'000'000, 360};
  // Heights 3 to 25, so run.ids[k] is height 3 + k. 23 headers exceed the 5 full ids allowed, and
  // the full list is dropped in favour of the samples.
  const HeaderRun run = branch(2, 23);
  PeerSync sync = header_pass(run, limits, 7);
  EXPECT_TRUE(sync.full_list_overflowed);
  EXPECT_TRUE(sync.full_ids.empty());
  // Heights 2 + 4k: 6, 10, 14, 18, 22.
  EXPECT_EQ(sync.sampled_ids,
            (std::vector<Hash256>{run.ids[3], run.ids[7], run.ids[11], run.ids[15], run.ids[19]}));

  ASSERT_TRUE(std::holds_alternative<SyncRequest::HeadersWithProofs>(sync.next_request(*cs).value));
  const std::vector<HeaderWithProof> items = with_proofs(run.headers);
  // Ids wait until a sampled height (or the last) confirms them.
  ASSERT_TRUE(proofs(sync, std::span(items).first(6)));
  EXPECT_EQ(sync.download_queue.size(), 4u);  // through height 6
  EXPECT_EQ(sync.pending_ids.size(), 2u);
  // The last sample is height 22; heights 23 to 25 are confirmed by the end of the branch at 25.
  ASSERT_TRUE(proofs(sync, std::span(items).subspan(6)));
  EXPECT_EQ(std::vector<Hash256>(sync.download_queue.begin(), sync.download_queue.end()), run.ids);
  EXPECT_TRUE(sync.pending_ids.empty());

  // A changed header between samples is only caught at the next sample.
  PeerSync other = header_pass(run, limits, 7);
  ASSERT_TRUE(std::holds_alternative<SyncRequest::HeadersWithProofs>(other.next_request(*cs).value));
  // Another salt from the same start: these headers link to one another properly and differ from
  // the first branch only by id, so nothing but a kept id can expose them.
  const HeaderRun fork = mine_headers(*cs, cs->active_id_at(2), 23, 45, 8, false, false, now());
  std::vector<HeaderWithProof> mixed = with_proofs(fork.headers);
  auto r = proofs(other, std::span(mixed).first(3));
  ASSERT_TRUE(r) << r.error().reason;  // heights 3..5: no reference
  EXPECT_TRUE(other.download_queue.empty());
  r = proofs(other, std::span(mixed).subspan(3, 1));  // height 6: sample
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::Inconsistent);
  // The failed message leaves heights 3 to 5 waiting, neither queued nor dropped.
  EXPECT_EQ(other.pending_ids.size(), 3u);

  // At most max_headers are taken.
  const PresyncParams short_limits{2000, 1000, 10, 360};
  auto capped = presync::check_branch_start(*cs, run.headers[0].header, short_limits, clock);
  ASSERT_TRUE(capped);
  presync::first_known_invalid(*capped, *cs, run.ids);
  // Eleven headers against a limit of 10: the first ten are taken and the eleventh is refused.
  auto over = presync::accept_headers(*capped, std::span(run.headers).first(11), true, clock);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), (PresyncFault{Kind::Misbehaving, "a branch longer than a presync weighs"}));
  EXPECT_EQ(capped->header_view.header_count, 10u);
}

TEST_F(Presync, StartAndHeaderPassRefusals) {
  const HeaderRun run = branch(15, 4);
  BlockHeader orphan = run.headers[1].header;
  orphan.prev_id = Hash256{{0xEE}};
  auto r = presync::check_branch_start(*cs, orphan, {}, clock);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (PresyncFault{Kind::Unusable, "headers that connect to nothing we have"}));

  // Marks the fork point itself; it is cleared again below so that the later checks start from a
  // usable block.
  chain_testing::ChainStateAccess::block_index(*cs).at(cs->active_id_at(15)).invalid = true;
  r = presync::check_branch_start(*cs, run.headers[0].header, {}, clock);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (PresyncFault{Kind::Misbehaving, "headers on an invalid branch"}));
  chain_testing::ChainStateAccess::block_index(*cs).at(cs->active_id_at(15)).invalid = false;

  auto sync = presync::check_branch_start(*cs, run.headers[0].header, {}, clock);
  ASSERT_TRUE(sync);
  presync::first_known_invalid(*sync, *cs, run.ids);
  // Not following one another; the headers before stay taken.
  std::vector<HeaderWithProofHash> gap{run.headers[0], run.headers[2]};
  auto a = presync::accept_headers(*sync, gap, true, clock);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error(), (PresyncFault{Kind::Misbehaving, "headers that don't follow one another"}));
  // The header pass keeps what came before the fault, while a failed message in the proof pass
  // takes nothing.
  EXPECT_EQ(sync->header_view.header_count, 1u);

  // A header from the future ends the pass quietly.
  std::vector<HeaderWithProofHash> rest(run.headers.begin() + 1, run.headers.end());
  // Puts rest[1] one second beyond the allowed drift, while rest[0] is still within it.
  clock.set_unix_seconds(rest[1].header.time - cs->params().max_future_drift - 1);
  a = presync::accept_headers(*sync, rest, true, clock);
  ASSERT_TRUE(a);
  EXPECT_TRUE(sync->stopped_at_future);
  // Cleared although the message said the peer has more, so the sync does not ask again for
  // headers it cannot take yet.
  EXPECT_FALSE(sync->peer_has_more);
  EXPECT_EQ(sync->header_view.header_count, 2u);

  // A message naming a block known to be invalid.
  chain_testing::ChainStateAccess::block_index(*cs).at(cs->active_id_at(3)).invalid = true;
  presync::first_known_invalid(*sync, *cs, std::vector<Hash256>{cs->active_id_at(3)});
  a = presync::accept_headers(*sync, rest, true, clock);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().reason, "a branch through a block known to be invalid");

  // Headers with proofs before the proof pass, and without after it began.
  sync->known_invalid = false;
  auto p = presync::add_headers_with_proofs(*sync, with_proofs(run.headers), *cs->pow_context(),
                                            presync_engine, clock);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error(), (PresyncFault{Kind::Misbehaving, "headers with proofs nobody asked for"}));
}

TEST_F(Presync, KnownAndCachedHeadersSkipTheWorkCheckOnly) {
  // Two headers on the tip whose work fails; only the proof pass hashes.
  HeaderRun run = branch(20, 2);
  spoil(run.headers[0].header, cs->params());
  // Spoiling header 0 changed its id, so header 1 is linked to the new one. This has to come
  // before header 1 is spoilt, because a new parent changes its hash as well.
  run.headers[1].header.prev_id = run.headers[0].header.id_from_proof_hash(run.headers[0].proof_hash);
  spoil(run.headers[1].header, cs->params());
  PeerSync sync = header_pass(run);
  ASSERT_TRUE(std::holds_alternative<SyncRequest::HeadersWithProofs>(sync.next_request(*cs).value));
  const std::vector<HeaderWithProof> items = with_proofs(run.headers);

  // Run on a copy first, to show that these headers do fail when neither the index nor the cache
  // knows them.
  PeerSync checked = sync;
  auto r = proofs(checked, items);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::BadWork);

  // Header 0 indexed, header 1's proof key cached: neither is hashed again,
  // but their links and ids are still checked.
  IndexEntry e = run.entries[0];
  e.header = run.headers[0].header;
  chain_testing::ChainStateAccess::block_index(*cs).insert_or_assign(Block::id_from_parts(items[0]),
                                                                     e);
  {
    PowContext& shared = *cs->pow_context();
    // The block ends the lock before proofs() is handed the same context.
    MutexLock lock(shared.mu);
    shared.verified.insert(header_with_proof_digest(items[1]));
  }
  r = proofs(sync, items);
  ASSERT_TRUE(r) << r.error().reason;
  // The flag marks only headers found in the index; a cached proof key doesn't make a header
  // known.
  EXPECT_EQ(sync.known_flags, (std::vector<bool>{true, false}));
  // Still just the key inserted above: passing an indexed header adds none.
  EXPECT_EQ(verified_count(), 1u);
  EXPECT_EQ(sync.download_queue.size(), 2u);
}

// Native scrypt headers are hashed a batch at a time ahead of their checks:
// a message of them passes as a whole, and one whose fourteenth and last
// header (in the second batch) misses its target fails with that header's
// fault, taking and caching nothing.
TEST_F(Presync, ScryptHeadersHashedInBatchesKeepTheirFaults) {
  const HeaderRun run = mine_headers(*cs, cs->tip(), 20, 45, 5, false, false, now(), nullptr, true);
  {
    HeaderRun spoilt = run;
    // Cut to 14 so that the header ground again is the last one and no later header links to it.
    spoilt.headers.resize(14);
    chain_testing::grind_scrypt(spoilt.headers[13].header, cs->params(), false);
    PeerSync bad = header_pass(spoilt);
    ASSERT_TRUE(std::holds_alternative<SyncRequest::HeadersWithProofs>(bad.next_request(*cs).value));
    auto r = proofs(bad, with_proofs(spoilt.headers));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (PresyncFault{Kind::BadWork, BlockError::insufficient_work().message()}));
    EXPECT_TRUE(bad.download_queue.empty());
    // The 13 good headers were not cached either, so the full run below starts with nothing
    // verified.
    EXPECT_EQ(verified_count(), 0u);
  }

  PeerSync sync = header_pass(run);
  ASSERT_TRUE(std::holds_alternative<SyncRequest::HeadersWithProofs>(sync.next_request(*cs).value));
  ASSERT_TRUE(proofs(sync, with_proofs(run.headers)));
  EXPECT_EQ(sync.headers_with_proofs, 20u);
  EXPECT_EQ(std::vector<Hash256>(sync.download_queue.begin(), sync.download_queue.end()), run.ids);
  EXPECT_EQ(verified_count(), 20u);
}

TEST_F(Presync, RandomxHeadersAreHashedInOneBatchWithThePresyncEngine) {
  const Hash256 seed = cs->active_id_at(0);  // the native seed below height 2,113
  auto rx = pow_algos::RandomxLight::create(seed.bytes);
  ASSERT_TRUE(rx);
  // Mined with an engine built for the same seed, as the hashes depend on it.
  HeaderRun run = mine_headers(*cs, cs->tip(), 3, 45, 3, false, false, now(), &*rx);
  PeerSync sync = header_pass(run);
  ASSERT_TRUE(std::holds_alternative<SyncRequest::HeadersWithProofs>(sync.next_request(*cs).value));
  const std::vector<HeaderWithProof> items = with_proofs(run.headers);

  // A last header whose hash misses its target (the header pass does not
  // hash) fails the message.
  {
    HeaderRun spoilt = run;
    // Ground to miss its target. It is the last header, so the links of the others still hold.
    chain_testing::grind_randomx(spoilt.headers.back().header, *rx, cs->params(), false);
    PeerSync bad = header_pass(spoilt);
    ASSERT_TRUE(std::holds_alternative<SyncRequest::HeadersWithProofs>(bad.next_request(*cs).value));
    const std::vector<HeaderWithProof> bad_items = with_proofs(spoilt.headers);
    auto r = proofs(bad, bad_items);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              (PresyncFault{Kind::BadWork, "header " + Block::id_from_parts(bad_items.back()).hex() +
                                               ": its proof of work doesn't meet its target"}));
    EXPECT_TRUE(bad.download_queue.empty());
    EXPECT_EQ(verified_count(), 0u);
  }

  auto r = proofs(sync, items);
  ASSERT_TRUE(r) << r.error().reason;
  EXPECT_EQ(std::vector<Hash256>(sync.download_queue.begin(), sync.download_queue.end()), run.ids);
  {
    // The shared engine did not hold the seed, so it was not made to build it.
    PowContext& shared = *cs->pow_context();
    // Held only for this block, because verified_count() below takes the same mutex.
    MutexLock shared_lock(shared.mu);
    EXPECT_FALSE(shared.engine.holds_seed(seed));
    EXPECT_EQ(shared.prepared.size(), 0u);
  }
  {
    MutexLock presync_lock(presync_engine.mu);
    EXPECT_TRUE(presync_engine.engine.holds_seed(seed));
  }
  EXPECT_EQ(verified_count(), 3u);
}

TEST_F(Presync, AssumedCheckpoint) {
  const HeaderRun run = branch(15, 12);  // heights 16 to 27
  NetworkParams params = cs->params();
  // The chain now points at this local copy, so setting the checkpoint in the loop changes what
  // the calls on cs see.
  chain_testing::ChainStateAccess::params(*cs) = &params;
  const Hash256 other{{0x0C}};
  struct Case {
    const char* name;
    std::uint64_t height;
    Hash256 id;
    std::optional<PresyncFault> start_fault;  // of check_branch_start
    bool pending;
    std::optional<PresyncFault> pass_fault;  // of the header pass
  };
  // The branch forks at 15 and the node's tip is 20. A checkpoint at 18 is already on the node's
  // chain, so a branch leaving below it is refused at the start. One at 25 can only be judged once
  // the branch gets there, as run.ids[9] is height 16 + 9. One at or below 15 is settled by the
  // shared ancestors.
  const std::vector<Case> cases = {
      {"below the fork, held by the active chain", 18, cs->active_id_at(18),
       PresyncFault::leaves_checkpoint(), false, std::nullopt},
      {"above the active chain, met by the branch", 25, run.ids[9], std::nullopt, true,
       std::nullopt},
      {"above the active chain, missed by the branch", 25, other, std::nullopt, true,
       PresyncFault::leaves_checkpoint()},
      {"at or below the fork point, its ancestor", 10, cs->active_id_at(10), std::nullopt, false,
       std::nullopt},
      {"at or below the fork point, another id", 15, other, PresyncFault::leaves_checkpoint(),
       false, std::nullopt},
  };
  for (const Case& c : cases) {
    params.assumed_checkpoint = AssumedCheckpoint{c.height, c.id, {}, 0};
    auto sync = presync::check_branch_start(*cs, run.headers[0].header, {}, clock);
    if (c.start_fault) {
      ASSERT_FALSE(sync) << c.name;
      EXPECT_EQ(sync.error(), *c.start_fault) << c.name;
      continue;
    }
    ASSERT_TRUE(sync) << c.name;
    EXPECT_EQ(sync->checkpoint_pending, c.pending) << c.name;
    if (c.pending) {
      // A better branch keeps asking for headers until it passed the
      // checkpoint.
      PeerSync early = *sync;
      presync::first_known_invalid(early, *cs, run.ids);
      // Eight headers reach height 23, two short of the checkpoint at 25.
      ASSERT_TRUE(presync::accept_headers(early, std::span(run.headers).first(8), true, clock));
      // Makes the branch far heavier than the node's chain, so only the pending checkpoint can
      // hold back the proof pass.
      early.header_view.total_work = U512(1) << 400;
      EXPECT_EQ(early.next_request(*cs).tag(), 0) << c.name;
    }
    presync::first_known_invalid(*sync, *cs, run.ids);
    auto pass = presync::accept_headers(*sync, run.headers, false, clock);
    if (c.pass_fault) {
      ASSERT_FALSE(pass) << c.name;
      EXPECT_EQ(pass.error(), *c.pass_fault) << c.name;
      // The view's tip stands at 25 and not 24: the header that misses the checkpoint has been
      // counted by the time it is refused.
      EXPECT_EQ(sync->header_view.tip_height, c.height) << c.name;  // where it left
    } else {
      ASSERT_TRUE(pass) << c.name;
      EXPECT_FALSE(sync->checkpoint_pending) << c.name;
      EXPECT_EQ(sync->next_request(*cs).tag(), 1) << c.name;  // the proof pass begins
    }
  }
}

// ---- Sync requests over peer states ----

TEST_F(Presync, NextRequestOverPeerStates) {
  const HeaderRun heavy = branch(15, 12);
  const HeaderRun light = branch(15, 3, 9);
  // Forks at height 1 and ends at 4, so it is both light and far below the node's tip at 20.
  const HeaderRun deep = branch(1, 3, 10);
  const PeerSync heavy_sync = header_pass(heavy);
  const PeerSync light_sync = header_pass(light);
  const PeerSync deep_sync = header_pass(deep);

  // The values follow SyncRequest::tag(), with which they are compared below.
  enum Expect : std::uint8_t { kHeaders = 0, kProofs = 1, kBlocks = 2, kNothing = 3 };
  struct Case {
    const char* name;
    // Points to a sync shared by several cases; the loop copies it before editing.
    const PeerSync* base;
    std::function<void(PeerSync&)> edit;
    Expect want;
    bool proof_pass_after;
    std::uint64_t final_epoch_floor = 0;  // final height = floor x epoch length
  };
  // The cases change one finished header pass at a time and look at the next request. The last
  // three raise the final epoch floor: the light branch from height 1 then gets its proof pass,
  // while the heavy one from 15 under floor 4 is only asked for more headers.
  const std::vector<Case> cases = {
      {"better branch begins the proof pass", &heavy_sync, [](PeerSync&) {}, kProofs, true},
      {"better branch before a pending checkpoint asks for headers", &heavy_sync,
       [](PeerSync& s) {
         s.checkpoint_pending = true;
         s.peer_has_more = true;
       },
       kHeaders, false},
      {"pending checkpoint, peer without more: nothing", &heavy_sync,
       [](PeerSync& s) { s.checkpoint_pending = true; }, kNothing, false},
      {"lighter branch, peer with more: headers", &light_sync,
       [](PeerSync& s) { s.peer_has_more = true; }, kHeaders, false},
      {"lighter branch, peer done: nothing", &light_sync, [](PeerSync&) {}, kNothing, false},
      {"lighter branch with a higher justified tip (short fork)", &light_sync,
       [](PeerSync& s) {
         // An announced tip counts only when it is the very tip the header pass reached. It then
         // makes up for the lighter work.
         s.announced_tip = AnnouncedTip{s.header_view.tip_id, 5};
       },
       kProofs, true},
      {"announcement of another tip does not count", &light_sync,
       [](PeerSync& s) {
         s.announced_tip = AnnouncedTip{Hash256{{1}}, 5};
       },
       kNothing, false},
      {"justified tip but the peer still has headers", &light_sync,
       [](PeerSync& s) {
         s.announced_tip = AnnouncedTip{s.header_view.tip_id, 5};
         s.peer_has_more = true;
       },
       kHeaders, false},
      {"deep lighter branch, announced tip, within regtest depth", &deep_sync,
       [](PeerSync& s) {
         s.announced_tip = AnnouncedTip{s.header_view.tip_id, 5};
       },
       kProofs, true},
      {"proof pass with queued blocks asks for them", &heavy_sync,
       [&](PeerSync& s) {
         // Places the proof pass at the fork point, as if it had just begun with no header proved.
         s.proof_view = *presync::branch_view_at(*cs, s.start_id);
         s.download_queue.assign(heavy.ids.begin(), heavy.ids.end());
       },
       kBlocks, true},
      {"proof pass skips blocks the index holds", &heavy_sync,
       [&](PeerSync& s) {
         s.proof_view = *presync::branch_view_at(*cs, s.start_id);
         // Both ids are in the node's own chain, so the queue empties without a request and the
         // sync goes on to ask for proofs.
         s.download_queue.assign({cs->active_id_at(3), cs->active_id_at(4)});
       },
       kProofs, true},
      {"proof pass complete: nothing", &heavy_sync,
       [&](PeerSync& s) { s.proof_view = s.header_view; }, kNothing, true},
      {"proof pass of a branch no longer better: nothing", &light_sync,
       [&](PeerSync& s) { s.proof_view = *presync::branch_view_at(*cs, s.start_id); }, kNothing,
       true},
      {"requested block missing: nothing", &heavy_sync,
       [&](PeerSync& s) {
         s.proof_view = *presync::branch_view_at(*cs, s.start_id);
         // heavy.ids[0] counts as asked for but is not in the index. That ends the sync even
         // though eleven more blocks are queued.
         s.requested_ids = {heavy.ids[0]};
         s.download_queue.assign(heavy.ids.begin() + 1, heavy.ids.end());
       },
       kNothing, true},
      {"fork point gone when the proof pass would begin", &heavy_sync,
       [&](PeerSync& s) { s.start_id = Hash256{{0xAB}}; }, kNothing, false},
      {"lighter branch starting below the final height", &deep_sync, [](PeerSync&) {}, kProofs,
       true, 2},
      {"lighter branch starting at the final height", &light_sync, [](PeerSync&) {}, kNothing,
       false, 3},
      {"a heavier branch below the final height is no better", &heavy_sync,
       [](PeerSync& s) { s.peer_has_more = true; }, kHeaders, false, 4},
  };
  for (const Case& c : cases) {
    // Written for each case, including those with 0, so a floor set by one case doesn't carry over
    // into the next.
    chain_testing::ChainStateAccess::final_epoch_floor(*cs) = c.final_epoch_floor;
    PeerSync s = *c.base;
    c.edit(s);
    const SyncRequest req = s.next_request(*cs);
    EXPECT_EQ(req.tag(), c.want) << c.name;
    EXPECT_EQ(s.proof_view.has_value(), c.proof_pass_after) << c.name;
    if (const auto* b = std::get_if<SyncRequest::Blocks>(&req.value)) {
      EXPECT_LE(b->ids.size(), PeerSync::kMaxBlockRequest) << c.name;
      // A block the index already holds must not be asked for again.
      for (const Hash256& id : b->ids) EXPECT_FALSE(cs->block_index().contains(id)) << c.name;
      // The request is remembered in the sync, since the next call checks whether these blocks
      // arrived.
      EXPECT_EQ(s.requested_ids, b->ids) << c.name;
    }
    // The std::string makes this compare text; two const char pointers would be compared by
    // address.
    EXPECT_EQ(s.requested_missing, c.name == std::string("requested block missing: nothing"))
        << c.name;
  }
}

}  // namespace
}  // namespace solvenby
