// The staking duties that follow every sync in full-node mode: the
// wallet's stake votes on the node's tip, and the finality pass that
// decides whether this computer signs its finality duty now, under the
// long check, or not at all; and the status of that decision for the
// staking view.
#include <array>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app_core/session/wallet_session.h"
#include "app_core/staking/staking.h"
#include "app_core/status/status.h"
#include "app_core/wallet_parts/staking_part.h"
#include "app_core/text/error_text.h"
#include "common/random.h"
#include "consensus/finality/attestation.h"
#include "wallet_core/stake/finality_signing.h"
#include "wallet_core/stake/stakes.h"

namespace solvenby {
namespace {

contract::Message wallet_text(const WalletError& e) { return app::wallet_error_message(e); }

// The three facts of the wallet the node's readiness reads, with the
// session's registered flag, in ReadinessFlags' order: the long check is
// needed (a restore not yet confirmed, else no marker of this computer),
// registered, and the wallet's long-check flag.
MessageOr<ports::ReadinessFlags> readiness_inputs(Wallet& w,
                                                            const app::StakingPart& steps) {
  auto restored = w.meta().is_restored();
  if (!restored) return fail(wallet_text(std::move(restored).error()));
  bool unconfirmed = false;
  if (*restored) {
    auto confirmed = w.meta().restore_confirmed();
    if (!confirmed) return fail(wallet_text(std::move(confirmed).error()));
    unconfirmed = !*confirmed;
  }
  // The marker is not read while a restore is unconfirmed.
  const bool needs_long_check = unconfirmed || !w.safety().groups_marker_state();
  auto long_flag = w.meta().ffg_long();
  if (!long_flag) return fail(wallet_text(std::move(long_flag).error()));
  return ports::ReadinessFlags{needs_long_check, steps.registered, *long_flag};
}

// Marks this computer as the wallet's, confirming an unconfirmed restore
// first.
MessageOr<void> confirm_computer(Wallet& w) {
  auto restored = w.meta().is_restored();
  if (!restored) return fail(wallet_text(std::move(restored).error()));
  if (*restored) {
    auto confirmed = w.meta().restore_confirmed();
    if (!confirmed) return fail(wallet_text(std::move(confirmed).error()));
    if (!*confirmed) {
      if (auto c = w.meta().confirm_restore(); !c) return fail(wallet_text(std::move(c).error()));
    }
  }
  w.safety().set_groups_marker();
  return {};
}

std::optional<std::uint64_t> random_u64() {
  std::array<std::uint8_t, 8> bytes{};
  if (!os_random_source().fill(bytes)) return std::nullopt;
  std::uint64_t r = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) r |= std::uint64_t{bytes[i]} << (8 * i);
  return r;
}

// What one signing step of the wallet gives the node.
struct StepOutcome {
  bool signed_elsewhere = false;
  std::optional<Attestation> vote;
};

}  // namespace

MessageOr<void> app::Staking::cast_block_votes() {
  if (!context_.chain_source().offers_staking()) return fail(contract::Message(kNeedsFullNodeSaid));
  if (!chain_) return fail(contract::Message(kChainUnreadableSaid));
  auto duties = chain_->block_vote_duties();
  if (!duties) return fail(std::move(duties).error());
  if (duties->due.empty()) return {};
  auto votes = session_.with_open([&](Wallet& w) -> MessageOr<std::vector<Vote>> {
    std::vector<Vote> out;
    for (const StakeEntry& stake : duties->due) {
      auto v = wallet::sign_vote(w, stake, duties->tip, 1);
      if (!v) return fail(wallet_text(std::move(v).error()));
      if (*v) out.push_back(std::move(**v));
    }
    return out;
  });
  if (!votes) return fail(std::move(votes).error());
  // The node checks them with the wallet lock free; a refusal is not
  // counted and not an error.
  for (const Vote& v : *votes) {
    auto taken = chain_->hand_in_block_vote(v);
    if (taken && *taken) votes_cast_.fetch_add(1);
  }
  return {};
}

MessageOr<FinalityKey> app::Staking::finality_key() {
  return session_.with_open([](Wallet& w) { return wallet::bls_vote_key(w); });
}

MessageOr<bool> app::Staking::long_check_running() {
  return session_.with_open<StakingPart>(
      [](Wallet& w, StakingPart& steps) -> MessageOr<bool> {
        auto flag = w.meta().ffg_long();
        if (!flag) return fail(wallet_text(std::move(flag).error()));
        return steps.registered && *flag;
      });
}

MessageOr<app::FinalityStatus> app::Staking::finality_status() {
  if (!context_.chain_source().offers_staking()) return fail(contract::Message(kNeedsFullNodeSaid));
  if (!chain_) return fail(contract::Message(kChainUnreadableSaid));
  auto flags = session_.with_open<StakingPart>(
      [](Wallet& w, StakingPart& steps) { return readiness_inputs(w, steps); });
  if (!flags) return fail(std::move(flags).error());
  const ports::SigningReadiness r = chain_->signing_readiness(*flags);
  app::FinalityStatus status;
  switch (r.kind) {
    case ports::ReadinessKind::too_few_peers:
      status.kind = app::FinalityStatus::Kind::confirming;
      status.groups = r.groups;
      status.seeds = r.known_nodes;
      break;
    case ports::ReadinessKind::conflict:
    case ports::ReadinessKind::watched_conflict:
      status.kind = app::FinalityStatus::Kind::conflict;
      break;
    default:
      status.kind = app::FinalityStatus::Kind::other;
      break;
  }
  if (const auto peers = chain_->known_key_peers()) status.seeds_connected = *peers;
  return status;
}

MessageOr<void> app::Staking::sign_finality_votes() {
  if (!context_.chain_source().offers_staking()) return fail(contract::Message(kNeedsFullNodeSaid));
  ports::VotePort* const vote_door = context_.chain_source().votes();
  if (!chain_ || vote_door == nullptr) return fail(contract::Message(kChainUnreadableSaid));
  ports::VotePort& votes = *vote_door;

  // 1. The gate: a connected, fresh chain (not asked on the
  // regression-test network) and a wallet at its tip.
  auto wallet_height =
      session_.with_open([](Wallet& w) -> MessageOr<std::uint64_t> {
        auto h = w.meta().tip_height();
        if (!h) return fail(wallet_text(std::move(h).error()));
        return *h;
      });
  if (!wallet_height) return fail(std::move(wallet_height).error());
  auto tip = status_.chain_summary();
  if (!tip) return fail(std::move(tip).error());
  if (context_.params().network != Network::regtest) {
    if (status_.peer_count() == 0) return {};
    const std::uint64_t now = context_.wall_clock().unix_seconds();
    const std::uint64_t age = now > tip->time ? now - tip->time : 0;
    // Votes count for as long as the next block may wait for them.
    if (age > app::stale_after(context_.params())) return {};
  }
  if (*wallet_height != tip->height) return {};

  // 2. The node's readiness over the wallet's facts.
  auto flags = session_.with_open<StakingPart>(
      [](Wallet& w, StakingPart& steps) { return readiness_inputs(w, steps); });
  if (!flags) return fail(std::move(flags).error());
  const ports::SigningReadiness readiness = chain_->signing_readiness(*flags);

  // 3. What the readiness asks for.
  bool long_check = false;
  switch (readiness.kind) {
    case ports::ReadinessKind::too_few_peers:
    case ports::ReadinessKind::conflict:
      return {};
    case ports::ReadinessKind::watched_conflict: {
      auto stopped = session_.with_open<StakingPart>(
          [](Wallet& w, StakingPart& steps) -> MessageOr<void> {
            steps.registered = false;
            if (auto r = wallet::reset_ffg_watch(w); !r)
              return fail(wallet_text(std::move(r).error()));
            return {};
          });
      if (!stopped) return stopped;
      context_.app_log().push(app::kLongCheckStoppedLine);
      return {};
    }
    case ports::ReadinessKind::clear:
      if (chain_->needs_peers()) {
        auto marked = session_.with_open([](Wallet& w) { return confirm_computer(w); });
        if (!marked) return marked;
      }
      break;
    case ports::ReadinessKind::known_nodes_in_step:
      long_check = true;
      break;
    case ports::ReadinessKind::watched_clear:
      break;
  }

  // 4. The signing pass. The tip and its justified source epoch under the
  // chain lock.
  const std::uint64_t E = context_.params().epoch_length;
  auto chain_facts = chain_->justified_at_tip();
  if (!chain_facts) return fail(std::move(chain_facts).error());
  const std::uint64_t t = chain_facts->tip_height;
  const std::uint64_t source_epoch = chain_facts->source_epoch;
  const std::uint64_t e = E == 0 ? 0 : t / E;

  auto key = finality_key();
  if (!key) return fail(std::move(key).error());
  const std::vector<AttestationData> seen = votes.votes_seen_from(*key);
  auto duty = votes.duty(*key);
  if (!duty) return fail(std::move(duty).error());
  const bool needs_peers = chain_->needs_peers();

  auto step = session_.with_open<StakingPart>([&](Wallet& w, StakingPart& steps)
                                                         -> MessageOr<StepOutcome> {
    StepOutcome out;
    if (!steps.registered) {
      auto r = long_check ? wallet::start_ffg_watch_long(w, e, source_epoch)
                          : wallet::start_ffg_watch_short(w, e, source_epoch);
      if (!r) return fail(wallet_text(std::move(r).error()));
      steps.registered = true;
    }
    auto elsewhere = wallet::record_ffg_vote(w, seen);
    if (!elsewhere) return fail(wallet_text(std::move(elsewhere).error()));
    out.signed_elsewhere = *elsewhere;
    if (!*duty) return out;
    const ports::FinalityDuty& duty_seat = **duty;
    const AttestationData& data = duty_seat.data;
    if (auto r = wallet::set_ffg_duties(w, data.target_epoch); !r)
      return fail(wallet_text(std::move(r).error()));
    if (!steps.signing_offset || steps.signing_offset->epoch != data.target_epoch)
      steps.signing_offset =
          StakingPart::SigningOffset{data.target_epoch, app::signing_offset(random_u64(), E)};
    if (t < app::signing_height(data.target_epoch, E, data.slot, steps.signing_offset->offset))
      return out;
    if (needs_peers) {
      auto long_flag = w.meta().ffg_long();
      if (!long_flag) return fail(wallet_text(std::move(long_flag).error()));
      if (*long_flag) {
        auto gate = w.coins().signing_gate(e);
        if (!gate) return fail(wallet_text(std::move(gate).error()));
        if (gate->state == SigningGate::State::Active) {
          if (auto c = confirm_computer(w); !c) return fail(std::move(c).error());
        }
      }
    }
    auto signature = wallet::sign_finality_vote(w, data, e);
    if (!signature) return fail(wallet_text(std::move(signature).error()));
    if (!*signature) return out;
    auto bits = ffg::bits_from_indices(duty_seat.committee_size, std::span(&duty_seat.position, 1));
    if (!bits) return out;  // a seat outside its committee: nothing a node takes
    Attestation vote;
    vote.committee_index = duty_seat.committee_index;
    vote.data = data;
    vote.aggregation_bits = std::move(*bits);
    vote.signature = **signature;
    out.vote = std::move(vote);
    return out;
  });
  if (!step) return fail(std::move(step).error());
  if (step->signed_elsewhere) context_.app_log().push(app::kSignedElsewhereLine);
  // The node's answer is not the wallet's business: it pools and relays.
  if (step->vote) (void)votes.hand_in_own_vote(*step->vote);
  return {};
}

}  // namespace solvenby
