/*
 * Builds block templates from the pool, the stake votes and the finality inputs, and passes solved
 * blocks to acceptance. Both kinds of template fetch the votes first, then enter the chain lock
 * and share one build loop, which drops what the block check refuses and tries again.
 * Merged-mining templates are also kept under their header hash, so a later submission needs only
 * that hash and a proof. Submissions of either kind end in one acceptance call, whose outcome
 * becomes a miner error or plain text.
 */
#include "node/mempool/work_service.h"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "consensus/stake/voter_draw.h"

namespace solvenby {

namespace {

// Tells whether the refusal's `index` counts into the block's votes, which is how build uses it.
// BadFinalityData qualifies for the burned-voter rule only; its other causes go on to
// drop_finality_data, so build has to ask this question first.
bool names_a_vote(const BlockError& rule) {
  switch (rule.kind) {
    case BlockError::Kind::VoteForWrongBlock:
    case BlockError::Kind::VoteNotAdmissible:
    case BlockError::Kind::VotesOutOfOrder:
    case BlockError::Kind::BadVoteSignature:
      return true;
    case BlockError::Kind::BadFinalityData:
      return rule == vote::burned_voter();
    default:
      return false;
  }
}

// Takes `txid` out of the pool with every entry spending its outputs,
// their spenders in turn; answers how many left.
std::size_t drop_with_spenders(Mempool& pool, const Hash256& txid) {
  std::size_t dropped = 0;
  std::vector<Hash256> todo{txid};
  while (!todo.empty()) {
    const Hash256 id = todo.back();
    todo.pop_back();
    std::optional<Transaction> tx = pool.remove_entry(id);
    // A transaction spending two dropped outputs is queued twice. If B spends both outputs of A,
    // the second visit to B finds no entry and is skipped, and the answer is 2, not 3.
    if (!tx) continue;
    ++dropped;
    for (std::uint32_t n = 0; n < tx->outputs.size(); ++n) {
      auto spender = pool.spent_by.find(OutPoint{id, n});
      if (spender != pool.spent_by.end()) todo.push_back(spender->second);
    }
  }
  return dropped;
}

// Finality data the block check refused in a template, traced to the one
// item when its own check on the tip refuses it: an attestation the tip's
// state does not take, or evidence no longer admissible there (each also
// kept in `refused_attestations` or `refused` for its pool). Traced to
// nothing, all of it leaves. Says what left.
std::string drop_finality_data(const ChainState& chain, TemplateExtras& extras,
                               std::vector<Attestation>& refused_attestations,
                               std::vector<Evidence>& refused) {
  for (auto it = extras.attestations.begin(); it != extras.attestations.end(); ++it) {
    auto checked = chain.check_finality_vote(*it, true);
    // An error of another kind does not blame the attestation, so it stays. The first one refused
    // as Invalid ends the search; a second bad one is left for the next round of build.
    if (checked || checked.error().kind != ChainError::Kind::Invalid) continue;
    const std::string what = fmt::format("an attestation of epoch {} ({})", it->data.target_epoch,
                                         checked.error().message());
    refused_attestations.push_back(std::move(*it));
    extras.attestations.erase(it);
    return what;
  }
  if (!extras.evidence.empty()) {
    auto choice = chain.admissible_evidence(extras.evidence);
    if (choice && !choice->drop.empty()) {
      std::erase_if(extras.evidence, [&](const Evidence& e) {
        return std::find(choice->drop.begin(), choice->drop.end(), e) != choice->drop.end();
      });
      refused.insert(refused.end(), choice->drop.begin(), choice->drop.end());
      return fmt::format("{} evidence record(s)", choice->drop.size());
    }
  }
  // Nothing goes into the refused lists here, so the pools keep these items for later templates.
  // With `extras` empty, another BadFinalityData refusal that names no vote has nothing left to
  // drop and ends build with an error.
  extras = TemplateExtras{};
  return "the template's attestations and evidence";
}

}  // namespace

Result<Block, MinerError> WorkService::build(ChainState& chain, std::vector<Vote>& votes,
                                             const Hash256& payout, std::uint8_t algo) {
  TemplateExtras extras;
  // Gathered once for all rounds: an item dropped from `extras` stays out of the rebuilds,
  // although its pool hears of it only after the loop.
  extras.attestations = inputs_.attestations_for_block(chain);
  extras.evidence = inputs_.evidence_for_template(chain);
  const std::uint64_t now = wall_.unix_seconds();
  const auto say = [this](const std::string& line) {
    if (log_) {
      log_(line);
    } else {
      std::fprintf(stderr, "%s\n", line.c_str());
    }
  };
  std::vector<Vote> refused_votes;
  std::vector<Attestation> refused_attestations;
  std::vector<Evidence> refused_evidence;
  Result<Block, MinerError> out = fail(MinerError::of(MinerError::Kind::ChainState));
  {
    MutexLock lock(pool_.mutex);
    // Round 0 is the first build. With kRebuilds at 16, rounds 0 to 15 may drop something and
    // build again; a refusal in round 16 drops nothing and becomes an error, so build_template
    // runs at most 17 times.
    for (std::size_t round = 0;; ++round) {
      out = miner::build_template(chain, pool_.pool, payout, now, votes, algo, extras);
      if (!out) break;
      // The clock's rule is judged at the template's own time: a time the
      // clock has not reached yet is not a broken rule of the block.
      auto checked = chain.check_template(*out, std::max(now, out->header.time));
      if (checked) break;
      const ChainError& e = checked.error();
      const Hash256 tip = chain.tip();
      // Only an Invalid error carries a block rule worth tracing. Any other kind ends the build at
      // once, with nothing dropped on its account.
      if (e.kind != ChainError::Kind::Invalid) {
        say(fmt::format("block template on {} could not be checked: {}", tip.hex(), e.message()));
        out = fail(MinerError::chain_state(e));
        break;
      }
      const BlockError& rule = e.block;
      std::optional<std::string> dropped;
      if (round < kRebuilds) {
        if (rule.is_tx() && rule.index > 0 && rule.index < out->transactions.size()) {
          const Hash256 txid = out->transactions[rule.index].txid();
          const std::size_t n = drop_with_spenders(pool_.pool, txid);
          dropped = fmt::format("transaction {} ({} left the pool)", txid.hex(), n);
        } else if (names_a_vote(rule) && rule.index < out->votes.size()) {
          // Copied because the next round overwrites `out`. Erasing it from `votes` keeps it out
          // of the next build, which reads the same list.
          const Vote v = out->votes[rule.index];
          std::erase(votes, v);
          refused_votes.push_back(v);
          dropped = fmt::format("the vote of stake {}:{}", v.stake.txid.hex(), v.stake.index);
        } else if (rule.kind == BlockError::Kind::BadFinalityData &&
                   (!extras.attestations.empty() || !extras.evidence.empty())) {
          dropped = drop_finality_data(chain, extras, refused_attestations, refused_evidence);
        }
      }
      if (!dropped) {
        say(fmt::format("block template on {} is refused by the block check and nothing in it "
                        "can be dropped: {}",
                        tip.hex(), rule.message()));
        out = fail(MinerError::chain_state(e));
        break;
      }
      say(fmt::format("block template on {}: dropped {}, refused by the block check: {}",
                      tip.hex(), *dropped, rule.message()));
    }
  }
  // The pool lock is released by now but the chain lock is still held, so the tip is the one the
  // template was built on. The pools are told even when the build failed in the end, so the next
  // request does not start from the same refused items.
  for (const Vote& v : refused_votes) inputs_.drop_vote(v);
  for (const Attestation& a : refused_attestations) inputs_.drop_attestation(a);
  if (!refused_evidence.empty()) inputs_.drop_evidence(chain.tip(), refused_evidence);
  return out;
}

Result<Block, MineError> WorkService::block_template(const Hash256& payout, std::uint8_t algo) {
  std::vector<Vote> votes = inputs_.tip_votes();
  std::optional<Result<Block, MinerError>> built;
  // The runner has to call the function before it returns: `built` is read right after, and the
  // lambda refers to locals.
  chain_([&](ChainState& chain) { built = build(chain, votes, payout, algo); });
  if (!*built) {
    const MinerError& e = built->error();
    // The order decides: a capped lane comes first, then an error carrying a rule is reported as
    // refused whatever its kind, and only then are missing votes considered.
    if (e.kind == MinerError::Kind::LaneCapped) return fail(MineError::capped(PowAlgo{e.algo}));
    if (e.rule) return fail(MineError::refused(e.message(), *e.rule));
    if (e.kind == MinerError::Kind::WaitingForVotes)
      return fail(MineError::waiting_for_votes(e.message(), e.found, e.needed));
    return fail(MineError::other(e.message()));
  }
  return std::move(**built);
}

Result<Block, MineError> WorkService::template_for_address(const Hash256& payout) {
  return block_template(payout, static_cast<std::uint8_t>(PowAlgo::sha256d));
}

Result<std::pair<Block, std::uint64_t>, std::string> WorkService::aux_block_template(
    const Hash256& payout, std::uint8_t algo) {
  // Compared by number, so an algorithm numbered below scrypt would also pass.
  if (algo > static_cast<std::uint8_t>(PowAlgo::scrypt)) {
    return fail(std::string("merged mining is for SHA-256d and Scrypt blocks only"));
  }
  std::vector<Vote> votes = inputs_.tip_votes();
  std::optional<Result<std::pair<Block, std::uint64_t>, std::string>> out;
  chain_([&](ChainState& chain) {
    auto built = build(chain, votes, payout, algo);
    if (!built) {
      out = fail(built.error().message());
      return;
    }
    MutexLock lock(issued_mutex_);
    const Hash256 tip = chain.tip();
    // Outdated templates leave here, when the next one is issued, not at the moment the tip moves.
    std::erase_if(issued_, [&](const auto& kv) { return kv.second.block.header.prev_id != tip; });
    std::map<Hash256, std::size_t> per_payout;
    for (const auto& [hash, t] : issued_) ++per_payout[t.payout];
    std::optional<Hash256> evict_from;
    // A payout at its own limit gives up one of its own: 16 become 15, then 16 again. Otherwise,
    // at 48 in total, the payout holding the most gives one up, the smallest lock winning a tie.
    // With three payouts at 16 each, a fourth displaces one entry of the smallest lock.
    if (per_payout[payout] >= kPerPayout) {
      evict_from = payout;
    } else if (issued_.size() >= kIssuedLimit) {
      std::size_t most = 0;
      for (const auto& [lock_id, n] : per_payout) {
        if (n > most) {
          most = n;
          evict_from = lock_id;
        }
      }
    }
    if (evict_from) {
      // The map is in header-hash order: the first entry of that payout
      // lock has the smallest hash.
      for (auto it = issued_.begin(); it != issued_.end(); ++it) {
        // Hash order says nothing of age, so the entry removed need not be the oldest.
        if (it->second.payout == *evict_from) {
          issued_.erase(it);
          break;
        }
      }
    }
    const Hash256 hash = built->header.hash();
    // Stored as a copy first, since the next line moves the block out to the caller.
    issued_.insert_or_assign(hash, IssuedAuxTemplate{*built, payout});
    out = std::pair{std::move(*built), chain.tip_height() + 1};
  });
  return std::move(*out);
}

Result<void, std::string> WorkService::submit_aux_block(const Hash256& header_hash,
                                                        PowProof proof) {
  Block block;
  {
    // The block is copied out and the lock released before acceptance. Issuing takes the chain
    // lock and then this one, so holding this one while acceptance waits for the chain lock could
    // deadlock.
    MutexLock lock(issued_mutex_);
    auto it = issued_.find(header_hash);
    if (it == issued_.end()) return fail(std::string("unknown or expired merged-mining block"));
    block = it->second.block;
  }
  block.proof = std::move(proof);
  SOLVENBY_TRY(submit_block(block));
  MutexLock lock(issued_mutex_);
  // Erased by hash, since the entry may have been evicted meanwhile. A failed submission returns
  // before this, so another proof can be tried on the same template.
  issued_.erase(header_hash);
  return {};
}

Result<void, std::string> WorkService::submit_block(const Block& block) {
  auto r = submit_mined(block);
  if (!r) return fail(r.error().message());
  return {};
}

Result<void, MineError> WorkService::submit_mined(const Block& block) {
  auto outcome = accept_(block);
  if (!outcome) {
    // A broken rule goes with its kind, so the miner says which one.
    const ChainError& e = outcome.error();
    if (e.kind == ChainError::Kind::Invalid) return fail(MineError::refused(e.message(), e.block));
    return fail(MineError::other(e.message()));
  }
  // Only Connected counts as success. A stale outcome is an error too, so submit_aux_block then
  // leaves its entry in place.
  switch (*outcome) {
    case AcceptOutcome::AlreadyKnown:
      return fail(MineError::stale("block was already submitted"));
    case AcceptOutcome::StoredNotActive:
      return fail(MineError::stale("another block got there first; this one is not on the main chain"));
    case AcceptOutcome::Connected:
      return {};
  }
  return {};
}

std::vector<std::pair<Hash256, Hash256>> WorkService::issued() {
  MutexLock lock(issued_mutex_);
  std::vector<std::pair<Hash256, Hash256>> out;
  for (const auto& [hash, t] : issued_) out.emplace_back(hash, t.payout);
  return out;
}

Hash256 WorkService::tip_id() {
  Hash256 tip{};
  // A snapshot: the tip may move as soon as the chain lock is released.
  chain_([&](ChainState& chain) { tip = chain.tip(); });
  return tip;
}

Result<void, MineError> NodeWorkSource::submit_block(const Block& block) {
  return work_.submit_mined(block);
}

}  // namespace solvenby
