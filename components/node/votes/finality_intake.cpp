/*
 * Takes single finality votes and evidence records through the same ladder: cheap tests and pool
 * lookups, reads under the chain lock, a signature check with no lock held, then a pool insert
 * whose answer decides whether to relay. Lambdas given to the chain runner only fill locals, and
 * the answer is formed after they return. A vote that passes the tip's check goes both to the
 * attestation pool and, as an indexed vote, to the evidence pool. One that breaks a tip rule can
 * still reach the evidence pool through the committee watch path.
 */
#include "node/votes/finality_intake.h"

#include <algorithm>
#include <bit>

#include "consensus/finality/attestation.h"
#include "consensus/finality/ffg_lists.h"
#include "consensus/finality/finality_data.h"
#include "node/pools/evidence_check.h"

namespace solvenby {

std::string FinalityVoteRefusal::message() const {
  switch (kind) {
    case Kind::Malformed:
      return "malformed finality vote";
    case Kind::RuleBroken:
    case Kind::Chain:
      return text;
    case Kind::BadSignature:
      return "finality vote signature does not verify";
    case Kind::KeyMismatch:
      return "finality vote names another signer";
  }
  return "finality vote refused";
}

namespace attest {

// Bytes 00 00 10 (hex) give 8 * 2 + 4 = 20. Byte 03 fails on its two bits, and 01 01 fails at the
// second byte because a signer was already found.
std::optional<std::uint64_t> single_signer(ByteView bits) {
  std::optional<std::uint64_t> found;
  for (std::size_t i = 0; i < bits.size(); ++i) {
    const std::uint8_t b = bits[i];
    if (b == 0) continue;
    if (found || std::popcount(b) != 1) return std::nullopt;
    found = 8 * static_cast<std::uint64_t>(i) + static_cast<std::uint64_t>(std::countr_zero(b));
  }
  return found;
}

}  // namespace attest

namespace {

using VoteAnswer = Result<bool, FinalityVoteRefusal>;

FinalityVoteRefusal refusal(FinalityVoteRefusal::Kind k, std::string text = {}) {
  return FinalityVoteRefusal{k, std::move(text)};
}

}  // namespace

// The result is a snapshot: the chain lock is released on return, so the tip may move before the
// caller uses it.
FinalityTip FinalityIntake::read_tip() {
  FinalityTip tip;
  chain_([&](ChainState& chain) { tip = FinalityTip::read(ChainStateFinality(chain)); });
  return tip;
}

VoteAnswer FinalityIntake::handle_finality_vote(const Attestation& vote,
                                                const std::optional<FinalityKey>& claimed,
                                                std::optional<PeerNumber> source,
                                                const Allowance& allowance) {
  using Kind = FinalityVoteRefusal::Kind;
  const Bytes& bits = vote.aggregation_bits;
  // The size is bounded before the scan, so an oversized bit field is refused without being read.
  if (bits.size() > kMaxVoteBitsBytes) return std::unexpected(refusal(Kind::Malformed));
  const std::optional<std::uint64_t> index = attest::single_signer(bits);
  if (!index) return std::unexpected(refusal(Kind::Malformed));
  const VoteKey pool_key{vote.data.target_epoch, vote.committee_index, vote.data};
  // A vote already pooled is answered here, before the chain lock and the signature check. Neither
  // its signature nor the claimed key is looked at.
  if (pools_.with_attestations(
          [&](AttestationPool& pool) { return pool.has_member(pool_key, *index); })) {
    return false;
  }

  // Under the chain lock: the tip's check of the vote, and for a vote off
  // the tip's rules whether it may still matter for slashing.
  std::optional<VoteAnswer> early;
  bool watch = false;
  FinalityKey signer{};
  bool counted = false;
  chain_([&](ChainState& chain) {
    auto checked = chain.check_finality_vote(vote, false);
    if (checked) {
      // With no entry there is no key to verify against, and front() on an empty list would be
      // undefined.
      if (checked->empty()) {
        early = std::unexpected(refusal(Kind::Malformed));
        return;
      }
      signer = checked->front().key;
      counted = checked->front().participated;
      return;
    }
    // Only an Invalid error speaks about the vote itself. Other chain errors become Kind::Chain,
    // which does not count against the peer.
    if (checked.error().kind != ChainError::Kind::Invalid) {
      early = std::unexpected(refusal(Kind::Chain, checked.error().message()));
      return;
    }
    const std::string broken = checked.error().block.message();
    const std::uint64_t target = vote.data.target_epoch;
    const std::uint64_t tip_epoch =
        params_.epoch_length == 0 ? 0 : chain.tip_height() / params_.epoch_length;
    // With tip epoch 20, targets 7 to 22 pass. Adding kWatchBehind to the target, not subtracting
    // it from the epoch, avoids wrapping below zero near the chain's start; the upper bound,
    // tested first, keeps a huge target from overflowing that sum.
    if (claimed && target <= tip_epoch + kWatchAhead && target + kWatchBehind >= tip_epoch) {
      auto state = chain.tip_finality_state();
      if (!state) {
        early = std::unexpected(refusal(Kind::Chain, state.error().message()));
        return;
      }
      if (evidence::admissible(evidence::floor_of(**state), target)) {
        auto member = chain.tip_committee_has_key(*claimed);
        if (!member) {
          early = std::unexpected(refusal(Kind::Chain, member.error().message()));
          return;
        }
        // Membership alone proves nothing about who signed. observe_committee_vote verifies the
        // signature under the claimed key.
        if (*member) {
          watch = true;
          return;
        }
      }
    }
    early = std::unexpected(refusal(Kind::RuleBroken, broken));
  });
  if (early) return *early;
  if (watch) return observe_committee_vote(vote, *claimed, source, allowance);

  // The signer comes from the chain's check, not from the sender, and a mismatch is refused before
  // any signature work.
  if (claimed && *claimed != signer) return std::unexpected(refusal(Kind::KeyMismatch));
  if (counted) return false;
  const Hash256 message = ffg::vote_message(params_, genesis_id_, vote.data);
  if (!ffg::verify_single(signer, message, vote.signature)) {
    return std::unexpected(refusal(Kind::BadSignature));
  }
  // Another thread may have pooled the same vote while this one verified it without the lock, so
  // add_vote's answer, not the earlier lookup, decides who relays. The last argument is the bit
  // field's width: 3 bytes give 24.
  const bool fresh = pools_.with_attestations([&](AttestationPool& pool) {
    pool.add(signer, vote.data);
    return pool.add_vote(vote, signer, *index, 8 * static_cast<std::uint64_t>(bits.size()));
  });
  // This runs before the test of fresh, so the evidence pool is offered the verified vote even
  // when the attestation pool already had it.
  observe_finality_votes(IndexedVote{{signer}, vote.data, vote.signature});
  if (!fresh) return false;
  relay_.relay(Message(Message::Attestation{vote, signer}), source);
  return true;
}

// Having no claimed key also means a vote that breaks a tip rule is refused outright, never
// watched.
VoteAnswer FinalityIntake::add_own_finality_vote(const Attestation& vote) {
  return handle_finality_vote(vote, std::nullopt, std::nullopt, [] { return true; });
}

VoteAnswer FinalityIntake::observe_committee_vote(const Attestation& vote, const FinalityKey& key,
                                                  std::optional<PeerNumber> source,
                                                  const Allowance& allowance) {
  const FinalityTip tip = read_tip();
  // Known votes are answered before the allowance is asked, and the allowance is asked before the
  // costly signature check.
  if (pools_.evidence_knows(key, vote.data, tip)) return false;
  if (!allowance()) return false;
  const Hash256 message = ffg::vote_message(params_, genesis_id_, vote.data);
  if (!ffg::verify_single(key, message, vote.signature)) {
    return std::unexpected(refusal(FinalityVoteRefusal::Kind::BadSignature));
  }
  // Only the key's vote data is recorded. add_vote is not called, since this vote did not pass the
  // tip's check.
  pools_.with_attestations([&](AttestationPool& pool) { pool.add(key, vote.data); });
  if (!observe_finality_votes(IndexedVote{{key}, vote.data, vote.signature})) return false;
  relay_.relay(Message(Message::Attestation{vote, key}), source);
  return true;
}

bool FinalityIntake::observe_finality_votes(IndexedVote vote) {
  const FinalityTip tip = read_tip();
  FinalityPools::Observed seen = pools_.observe_votes(std::move(vote), tip);
  // Each record is moved into its message, so seen.verified must not be read after this loop.
  for (Evidence& record : seen.verified) {
    relay_.relay(Message(Message::Evidence{std::move(record)}), std::nullopt);
  }
  return seen.logged;
}

Result<bool, EvidenceRefusal> FinalityIntake::handle_evidence(const Evidence& record,
                                                              std::optional<PeerNumber> source,
                                                              const Allowance& allowance) {
  FinalityTip tip;
  std::optional<std::string> chain_failure;
  bool on_committee = false;
  chain_([&](ChainState& chain) {
    tip = FinalityTip::read(ChainStateFinality(chain));
    const std::vector<FinalityKey> shared = evidence::slashable_keys(record);
    on_committee = std::any_of(shared.begin(), shared.end(), [&](const FinalityKey& k) {
      auto member = chain.tip_committee_has_key(k);
      // A failed lookup counts as not on the committee, as does a record with no shared keys, so
      // both end in a plain false.
      return member && *member;
    });
    // The snapshot carries no error text, so the state is asked for again to learn why it is
    // absent.
    if (on_committee && !tip.state) {
      auto state = chain.tip_finality_state();
      chain_failure = state ? std::string("the tip's finality state could not be read")
                            : state.error().message();
    }
  });
  if (!on_committee) return false;
  if (chain_failure) return std::unexpected(EvidenceRefusal{EvidenceRefusal::Kind::Chain, *chain_failure});
  if (!evidence::admissible(tip.floor, evidence::evidence_epoch(record))) return false;
  if (pools_.with_evidence(
          [&](EvidencePool& pool) { return pool.covers_all_keys(record, tip.floor); })) {
    return false;
  }
  if (!allowance()) return false;
  if (!ffg::check_attestations({}, std::span<const Evidence>(&record, 1), 0, params_)) {
    return std::unexpected(EvidenceRefusal{EvidenceRefusal::Kind::Invalid, "malformed evidence"});
  }
  // tip.state is set here: a record that reached this point is on the committee, and a missing
  // state would have returned through chain_failure. The burn is tried on a copy, leaving the
  // snapshot as it was.
  FfgState trial = *tip.state;
  auto burns = trial.apply_evidence(params_, genesis_id_, tip.chain_length, record, FfgLists{}, true);
  if (!burns) {
    const std::string& text = burns.error().text;
    // These three texts blame the record and so the peer; other failures are answered false
    // without blame. The match is on exact wording, so it must change together with the texts
    // apply_evidence returns.
    if (text == "evidence signature" || text == "evidence inline proof" ||
        text == "evidence names an invalid key") {
      return std::unexpected(EvidenceRefusal{EvidenceRefusal::Kind::Invalid, text});
    }
    return false;
  }
  // Weights are taken from the untouched tip state, because the trial has already had the evidence
  // applied.
  EvidenceCheck check{EvidenceCheck::Verified{evidence::burned_weight_by_key(*tip.state, *burns)}};
  const KeyTest validator = tip.validator_test();
  const bool fresh = pools_.with_evidence([&](EvidencePool& pool) {
    return pool.insert_evidence(Evidence(record), check, tip.floor, validator);
  });
  if (!fresh) return false;
  relay_.relay(Message(Message::Evidence{record}), source);
  return true;
}

void FinalityIntake::refresh_evidence(bool reset) {
  // read_tip has returned and let go of the chain lock before the pool is entered.
  pools_.refresh(read_tip(), reset);
}

Result<std::optional<ChainState::AttestationDuty>, ChainError> FinalityIntake::attestation_duty(
    const FinalityKey& key) {
  std::optional<Result<std::optional<ChainState::AttestationDuty>, ChainError>> out;
  chain_([&](ChainState& chain) { out = chain.attestation_duty(key); });
  // An empty value means the runner never ran the lambda, which is distinct from a chain error
  // returned by it.
  if (!out) return std::unexpected(ChainError::corrupt("the chain could not be read"));
  return *out;
}

}  // namespace solvenby
