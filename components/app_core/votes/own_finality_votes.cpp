#include "app_core/votes/own_finality_votes.h"

#include <span>

#include "consensus/finality/attestation.h"
#include "wallet_core/stake/finality_signing.h"

namespace solvenby::app {

std::string OwnVoteError::message() const {
  return std::visit([](const auto& e) { return std::string(e.message()); }, cause);
}

std::uint64_t tip_epoch(Node& node) {
  const std::uint64_t height = node.with_chain([](ChainState& c) { return c.tip_height(); });
  const std::uint64_t length = node.params().epoch_length;
  return length == 0 ? 0 : height / length;
}

AttestationData duty_data(const ChainState::AttestationDuty& duty) {
  return AttestationData{duty.slot, duty.source_epoch, duty.source_block, duty.target_epoch,
                         duty.target_block};
}

Result<OwnVoteOutcome, OwnVoteError> sign_own_finality_vote(Node& node, Wallet& w,
                                                            const ChainState::AttestationDuty& duty,
                                                            const AttestationData& data) {
  const FinalityKey key = wallet::bls_vote_key(w);
  const std::vector<AttestationData> seen = node.finality().lookup_finality_key(key);
  if (auto r = wallet::record_ffg_vote(w, seen); !r) return fail(OwnVoteError{r.error()});

  auto bits = ffg::bits_from_indices(duty.committee_size, std::span(&duty.position, 1));
  // A seat outside its committee: nothing a node would take.
  if (!bits) return OwnVoteOutcome::NoDuty;
  auto signature = wallet::sign_finality_vote(w, data, tip_epoch(node));
  if (!signature) return fail(OwnVoteError{signature.error()});
  if (!*signature) return OwnVoteOutcome::Refused;

  Attestation vote;
  vote.committee_index = duty.committee_index;
  vote.data = data;
  vote.aggregation_bits = std::move(*bits);
  vote.signature = **signature;
  auto taken = node.finality().add_own_finality_vote(vote);
  if (!taken) return fail(OwnVoteError{taken.error()});
  return *taken ? OwnVoteOutcome::Taken : OwnVoteOutcome::Held;
}

Result<OwnVoteOutcome, OwnVoteError> cast_own_finality_vote(Node& node, Wallet& w) {
  auto duty = node.finality().attestation_duty(wallet::bls_vote_key(w));
  if (!duty) return fail(OwnVoteError{duty.error()});
  if (!*duty) return OwnVoteOutcome::NoDuty;
  return sign_own_finality_vote(node, w, **duty, duty_data(**duty));
}

}  // namespace solvenby::app
