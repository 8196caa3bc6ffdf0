/*
 * Casts the wallet's finality vote for the duty a node reports. cast_own_finality_vote asks for
 * the duty and passes on its data; sign_own_finality_vote records the votes already seen, signs
 * and hands in the new one. Wallet and node failures come back as OwnVoteError, while having no
 * duty or a refusal to sign is an outcome.
 */
#include "app_core/votes/own_finality_votes.h"

#include <span>

#include "consensus/finality/attestation.h"
#include "wallet_core/stake/finality_signing.h"

namespace solvenby::app {

std::string OwnVoteError::message() const {
  if (const std::string* text = std::get_if<std::string>(&cause)) return *text;
  return std::get<WalletError>(cause).message();
}

Result<OwnVoteOutcome, OwnVoteError> sign_own_finality_vote(ports::VotePort& node, Wallet& w,
                                                            const ports::FinalityDuty& duty,
                                                            const AttestationData& data) {
  const FinalityKey key = wallet::bls_vote_key(w);
  const std::vector<AttestationData> seen = node.votes_seen_from(key);
  // Must precede signing, so that the wallet's record already holds the votes the node saw from
  // this key.
  if (auto r = wallet::record_ffg_vote(w, seen); !r) return fail(OwnVoteError{r.error()});

  // Built before signing, so a bad seat ends without a signature.
  auto bits = ffg::bits_from_indices(duty.committee_size, std::span(&duty.position, 1));
  // A seat outside its committee: nothing a node would take.
  if (!bits) return OwnVoteOutcome::NoDuty;
  auto signature = wallet::sign_finality_vote(w, data, node.tip_epoch());
  if (!signature) return fail(OwnVoteError{signature.error()});
  // An empty value inside a success is a refusal, not an error.
  if (!*signature) return OwnVoteOutcome::Refused;

  Attestation vote;
  vote.committee_index = duty.committee_index;
  vote.data = data;
  vote.aggregation_bits = std::move(*bits);
  vote.signature = **signature;
  auto taken = node.hand_in_own_vote(vote);
  if (!taken) return fail(OwnVoteError{taken.error()});
  return *taken ? OwnVoteOutcome::Taken : OwnVoteOutcome::Held;
}

Result<OwnVoteOutcome, OwnVoteError> cast_own_finality_vote(ports::VotePort& node, Wallet& w) {
  auto duty = node.duty(wallet::bls_vote_key(w));
  if (!duty) return fail(OwnVoteError{std::move(duty).error()});
  if (!*duty) return OwnVoteOutcome::NoDuty;
  return sign_own_finality_vote(node, w, **duty, (*duty)->data);
}

}  // namespace solvenby::app
