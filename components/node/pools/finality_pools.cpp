/*
 * Adapts the chain state to the interface the pools read, then runs the steps that feed and drain
 * the evidence and attestation pools. Chain facts arrive either as a FinalityTip snapshot, usable
 * after the chain lock is gone, or as a live FinalityChain in the two selections for a block. A
 * typical step takes a pool lock to look something up, releases it for the costly check, and takes
 * it again to store the result. The pool can change between those two sections, so the second call
 * into the pool decides the outcome. A vote that handle_vote only records as seen goes on to
 * observe_votes through the caller.
 */
#include "node/pools/finality_pools.h"

#include <algorithm>
#include <bit>

#include "chain/chain_state.h"
#include "chain/finality/attestation_select.h"

namespace solvenby {

// --- ChainStateFinality ---

const NetworkParams& ChainStateFinality::params() const {
  return chain_.params();
}
Hash256 ChainStateFinality::genesis_id() const {
  return chain_.genesis_id();
}
Hash256 ChainStateFinality::tip_id() const {
  return chain_.tip();
}
std::uint64_t ChainStateFinality::chain_length() const {
  // Ids at heights 0 to 5 make six entries, so the next block has height 6.
  return chain_.active_ids().size();
}
std::shared_ptr<const FfgState> ChainStateFinality::tip_state() const {
  auto state = chain_.tip_finality_state();
  // A failed read becomes a null pointer, which callers test before using the state.
  return state ? *state : nullptr;
}
std::optional<std::set<FinalityKey>> ChainStateFinality::committee_keys() const {
  auto state = chain_.tip_finality_state();
  if (!state) return std::nullopt;
  std::set<FinalityKey> keys;
  // Committees are computed for the block after the tip, hence the height plus one.
  const auto all = chain_.epoch_committees(**state, chain_.tip_height() + 1, chain_.tip(),
                                           chain_.tip_height());
  for (const auto& [epoch, committees] : all) {
    for (const auto& committee : committees) {
      for (std::uint32_t index : committee) {
        // An index the state has no validator for is skipped. The set merges a key that sits on
        // several committees.
        if (const FfgValidator* v = (*state)->validator(index)) keys.insert(v->key);
      }
    }
  }
  return keys;
}
std::optional<FinalityChain::EvidenceChoice> ChainStateFinality::admissible_evidence(
    std::vector<Evidence> records) const {
  auto choice = chain_.admissible_evidence(std::move(records));
  if (!choice) return std::nullopt;
  return EvidenceChoice{std::move(choice->admit), std::move(choice->drop)};
}
bool ChainStateFinality::accepts_aggregate(const Attestation& attestation,
                                           const std::vector<FinalityKey>& members) const {
  auto checked = chain_.check_finality_vote(attestation, /*verify_signature=*/true);
  // A failed check short-circuits to false, so the signers are compared only for a vote that
  // passed.
  return checked && attestation::qualifies(*checked, members);
}

// --- FinalityTip ---

FinalityTip FinalityTip::read(const FinalityChain& chain) {
  // Must run entirely under one hold of the chain lock, or the id, state and committee could
  // describe different tips. The chain length is filled in before the state block because
  // slashable_keys needs it. Without a state the floor keeps its default and the validator list
  // stays null, so no key counts as a validator; the committee is read independently.
  FinalityTip tip;
  tip.id = chain.tip_id();
  tip.chain_length = chain.chain_length();
  tip.state = chain.tip_state();
  if (tip.state) {
    tip.floor = evidence::floor_of(*tip.state);
    tip.validators = std::make_shared<const std::vector<FinalityKey>>(
        tip.state->slashable_keys(chain.params(), tip.chain_length));
  }
  if (auto keys = chain.committee_keys()) {
    tip.committee = std::make_shared<const std::set<FinalityKey>>(std::move(*keys));
  }
  return tip;
}

bool FinalityTip::is_validator(const FinalityKey& key) const {
  // Binary search relies on the list being ascending.
  return validators && std::binary_search(validators->begin(), validators->end(), key);
}

KeyTest FinalityTip::validator_test() const {
  // Captures the shared pointer by value, not the tip, so the list lives as long as the test does.
  return [keys = validators](const FinalityKey& k) {
    return keys && std::binary_search(keys->begin(), keys->end(), k);
  };
}

// --- Evidence ---

EvidenceCheck FinalityPools::check_against(const FinalityTip& tip, const Evidence& record) const {
  // An unreadable state gives Unchecked rather than Failed: the record was not judged at all.
  if (!tip.state) return {EvidenceCheck::Unchecked{}};
  return evidence::check_record(params_, genesis_id_, *tip.state, tip.chain_length, record);
}

FinalityPools::Observed FinalityPools::observe_votes(IndexedVote vote, const FinalityTip& tip) {
  const KeyTest validator = tip.validator_test();
  EvidencePool::Observed seen = with_evidence([&](EvidencePool& pool) {
    return pool.observe_votes(std::move(vote), params_, tip.floor, validator);
  });
  // The vote is logged and compared in the first locked section; any conflicts it exposed come
  // back as evidence to judge here.
  Observed out;
  out.logged = seen.logged;
  if (seen.evidence.empty()) return out;
  // Checked with no lock held, then filed.
  std::vector<std::pair<Evidence, EvidenceCheck>> filed;
  for (Evidence& record : seen.evidence) {
    const auto keys = evidence::slashable_keys(record);
    // One current validator among the slashable keys is enough to justify the full check;
    // otherwise the record is filed as NoCurrentValidator.
    const bool named = std::any_of(keys.begin(), keys.end(), validator);
    EvidenceCheck check = named ? check_against(tip, record)
                                : EvidenceCheck{EvidenceCheck::NoCurrentValidator{}};
    filed.emplace_back(std::move(record), std::move(check));
  }
  with_evidence([&](EvidencePool& pool) {
    for (auto& [record, check] : filed) {
      const bool verified = std::holds_alternative<EvidenceCheck::Verified>(check.value);
      // Copied before the record is moved into the pool. It is returned whatever insert_evidence
      // answers.
      if (verified) out.verified.push_back(record);
      pool.insert_evidence(std::move(record), check, tip.floor, validator);
    }
  });
  return out;
}

bool FinalityPools::evidence_knows(const FinalityKey& key, const AttestationData& data,
                                   const FinalityTip& tip) {
  return with_evidence(
      [&](EvidencePool& pool) { return pool.contains_key(key, data, tip.floor); });
}

bool FinalityPools::handle_evidence(Evidence record, const FinalityTip& tip) {
  const auto keys = evidence::slashable_keys(record);
  // Cheap tests come first, so a peer can't make the node run the full check with records that
  // name no committee member. An empty key list also ends here.
  if (std::none_of(keys.begin(), keys.end(),
                   [&](const FinalityKey& k) { return tip.in_committee(k); })) {
    return false;
  }
  if (!tip.state || !evidence::admissible(tip.floor, evidence::evidence_epoch(record))) {
    return false;
  }
  const bool covered =
      with_evidence([&](EvidencePool& pool) { return pool.covers_all_keys(record, tip.floor); });
  if (covered) return false;
  EvidenceCheck check = check_against(tip, record);
  // Unlike observe_votes, which files every result, a peer's record is stored only when verified.
  if (!std::holds_alternative<EvidenceCheck::Verified>(check.value)) return false;
  const KeyTest validator = tip.validator_test();
  return with_evidence([&](EvidencePool& pool) {
    return pool.insert_evidence(std::move(record), check, tip.floor, validator);
  });
}

void FinalityPools::refresh(const FinalityTip& tip, bool reset) {
  // With no readable tip the pool is left as it is, and nothing is revalidated.
  if (!tip.state || !tip.validators) return;
  const KeyTest validator = tip.validator_test();
  std::vector<Evidence> recheck = with_evidence(
      [&](EvidencePool& pool) { return pool.revalidate(tip.id, tip.floor, validator, reset); });
  std::vector<EvidenceCheck> results;
  results.reserve(recheck.size());
  for (const Evidence& record : recheck) results.push_back(check_against(tip, record));
  with_evidence([&](EvidencePool& pool) {
    for (std::size_t i = 0; i < recheck.size(); ++i) {
      // results[i] belongs to recheck[i], so both vectors must keep the same order and length.
      pool.insert_evidence(std::move(recheck[i]), results[i], tip.floor, validator);
    }
  });
}

std::vector<Evidence> FinalityPools::evidence_for_template(const FinalityChain& chain) {
  const std::shared_ptr<const FfgState> state = chain.tip_state();
  if (!state) return {};
  const EpochFloor floor = evidence::floor_of(*state);
  const std::optional<std::set<FinalityKey>> committee = chain.committee_keys();
  const KeyTest excluded = [&](const FinalityKey& k) {
    // An unreadable committee excludes every key.
    return !committee || !committee->contains(k);
  };
  std::vector<Evidence> collected = with_evidence([&](EvidencePool& pool) {
    return pool.collect_admissible(excluded, floor, kTemplateEvidence);
  });
  if (collected.empty()) return {};
  auto choice = chain.admissible_evidence(std::move(collected));
  // When the chain can't judge, this returns before the removal below, so no record is penalised.
  if (!choice) return {};
  const Hash256 tip = chain.tip_id();
  with_evidence([&](EvidencePool& pool) { pool.remove_inadmissible(tip, choice->drop); });
  return std::move(choice->admit);
}

std::vector<Evidence> FinalityPools::evidence_for_peers(const FinalityTip& tip) {
  const KeyTest excluded = [&](const FinalityKey& k) { return !tip.in_committee(k); };
  // The lambda runs before this returns, so capturing the tip by reference is enough.
  return with_evidence([&](EvidencePool& pool) {
    return pool.collect_admissible(excluded, tip.floor, kPeerEvidence);
  });
}

// --- Attestations ---

FinalityPools::VoteResult FinalityPools::handle_vote(const Attestation& vote,
                                                     const std::optional<FinalityKey>& signer,
                                                     const VoteCheck& check) {
  const Bytes& bits = vote.aggregation_bits;
  // Bounds the scan below before any work is done on the bits.
  if (bits.size() > kMaxVoteBitsBytes) return VoteResult::Ignored;
  std::uint64_t set = 0;
  std::uint64_t index = 0;
  for (std::size_t i = 0; i < bits.size(); ++i) {
    if (bits[i] == 0) continue;
    set += static_cast<std::uint64_t>(std::popcount(bits[i]));
    // Bits count from the lowest of each byte. For bytes 0x00, 0x04 the index is 1 * 8 + 2 = 10
    // and the bit length below is 16. With several bits set the index is meaningless, but the
    // count then rejects the vote.
    index = i * 8 + static_cast<std::uint64_t>(std::countr_zero(bits[i]));
  }
  if (set != 1) return VoteResult::Ignored;
  const VoteKey key{vote.data.target_epoch, vote.committee_index, vote.data};
  // Looked up before `check`, so a repeated vote costs no signature work.
  if (with_attestations([&](AttestationPool& pool) { return pool.has_member(key, index); })) {
    return VoteResult::Known;
  }
  const std::uint64_t bit_len = 8 * static_cast<std::uint64_t>(bits.size());
  if (std::optional<FinalityKey> counted = check(vote)) {
    const bool added = with_attestations([&](AttestationPool& pool) {
      // Recorded as seen even if add_vote then refuses it, so a Refused vote still shows in
      // lookup_finality_key.
      pool.add(*counted, vote.data);
      return pool.add_vote(vote, *counted, index, bit_len);
    });
    return added ? VoteResult::Added : VoteResult::Refused;
  }
  if (!signer) return VoteResult::Ignored;
  const Hash256 message = ffg::vote_message(params_, genesis_id_, vote.data);
  // `check` did not vouch for this vote, so its signature must verify before it is recorded
  // against the signer.
  if (!ffg::verify_single(*signer, message, vote.signature)) return VoteResult::Ignored;
  with_attestations([&](AttestationPool& pool) { pool.add(*signer, vote.data); });
  return VoteResult::SlashingOnly;
}

void FinalityPools::block_connected(
    const std::vector<std::pair<Attestation, std::vector<FinalityKey>>>& carried,
    std::uint64_t next_epoch) {
  // One hold of the lock covers the whole block, so no other thread sees it half applied.
  with_attestations([&](AttestationPool& pool) {
    for (const auto& [attestation, keys] : carried) {
      for (const FinalityKey& k : keys) {
        pool.remove_included(k, attestation.data);
        pool.add(k, attestation.data);
      }
    }
    pool.prune(next_epoch);
    pool.clear_refused();
  });
}

void FinalityPools::drop_attestation(const Attestation& aggregate) {
  with_attestations([&](AttestationPool& pool) { pool.refuse_aggregate(aggregate); });
}

std::vector<Attestation> FinalityPools::attestations_for_block(const FinalityChain& chain) {
  const NetworkParams& p = chain.params();
  // A zero epoch length maps to epoch 0 instead of dividing by zero. With length 32 and chain
  // length 100 the epoch is 3.
  const std::uint64_t epoch = p.epoch_length == 0 ? 0 : chain.chain_length() / p.epoch_length;
  std::vector<AttestationPool::Aggregate> aggregates = with_attestations([&](AttestationPool& pool) {
    pool.prune(epoch);
    return pool.select_for_block(
        [](std::uint64_t, std::uint32_t, const AttestationData&, std::uint64_t) { return true; });
  });
  std::vector<Attestation> out;
  for (AttestationPool::Aggregate& a : aggregates) {
    // Tested before the chain check, so no signature is verified once the block is full. A
    // rejected aggregate uses up no slot.
    if (out.size() >= p.max_attestations) break;
    if (chain.accepts_aggregate(a.attestation, a.keys)) out.push_back(std::move(a.attestation));
  }
  return out;
}

std::vector<std::pair<Attestation, FinalityKey>> FinalityPools::votes_for_rebroadcast(
    const RandomSource& random) {
  auto votes = with_attestations([](AttestationPool& pool) { return pool.pending_votes(); });
  // Also keeps the modulo below from dividing by zero.
  if (votes.empty()) return votes;
  std::array<std::uint8_t, 8> bytes{};
  if (!random.fill(bytes)) return votes;  // unrotated when the source fails
  std::uint64_t r = 0;
  for (std::uint8_t b : bytes) r = r << 8 | b;
  // With 4 votes and r = 10 the offset is 2, so the third vote goes first and the first two move
  // to the end.
  std::rotate(votes.begin(), votes.begin() + static_cast<std::ptrdiff_t>(r % votes.size()),
              votes.end());
  return votes;
}

std::vector<AttestationData> FinalityPools::lookup_finality_key(const FinalityKey& key) {
  // The lambda returns by value, so the caller's list is its own once the lock is released.
  return with_attestations([&](AttestationPool& pool) { return pool.seen_by(key); });
}

}  // namespace solvenby
