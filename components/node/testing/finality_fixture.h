// A small finality world for the pools' tests: validators with real BLS
// keys and proven possession, a finality state that has switched on, the
// committees of one epoch and a chain of known block ids, with a
// FinalityChain over them that answers as the node's chain state does
// (evidence applied one after another with signatures verified, aggregates
// checked against the committees).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "consensus/finality/ffg_committee.h"
#include "consensus/finality/finality_data.h"
#include "consensus/testing/ffg_fixtures.h"
#include "node/pools/finality_pools.h"

namespace solvenby::pools_test {

inline const NetworkParams& regtest() {
  return NetworkParams::of(Network::regtest);
}

// Block ids by height, without draw seeds.
class IdChain : public FfgChainView {
 public:
  explicit IdChain(std::uint64_t tip) : tip_(tip) {}
  std::optional<Hash256> block_id_at(std::uint64_t h) const override {
    if (h > tip_) return std::nullopt;
    return id(h);
  }
  std::optional<Hash256> draw_seed_at(std::uint64_t) const override { return std::nullopt; }
  static Hash256 id(std::uint64_t h) { return ffg_test::hash_of(static_cast<std::uint8_t>(0x80 + h)); }

 private:
  std::uint64_t tip_;
};

// `n` validators with 100 units each; the next block is at height 14
// (epoch 2 of the regression-test network, five blocks an epoch); epoch 2
// has three committees (validator i in committee i mod 3); the votes of
// committees 0 and 1 (slots 12 and 13) may be included at height 14.
class FinalityWorld : public FinalityChain {
 public:
  static constexpr std::uint64_t kNextHeight = 14;
  static constexpr std::uint64_t kEpoch = 2;

  explicit FinalityWorld(std::uint32_t n = 12) : view_(kNextHeight - 1) {
    genesis_ = ffg_test::hash_of(0xEE);
    FfgState s;
    for (std::uint32_t i = 0; i < n; ++i) {
      Bytes ikm(32, static_cast<std::uint8_t>(i + 1));
      ikm[0] = static_cast<std::uint8_t>(i >> 8);
      secrets.push_back(*bls::SecretKey::from_seed(ikm));
      const FinalityKey k = secrets.back().public_key();
      ffg_test::add_active_stake(s, ffg_test::op(static_cast<std::uint8_t>(i)), k, 100);
      s.proven_keys.insert_or_assign(k, 1u);
    }
    s.finality_on = true;
    s.first_on_epoch = 1;  // the evidence floor is 0
    s.current_justified = {1, IdChain::id(5), 0};
    s.previous_justified = {0, Hash256{}, 0};
    state_ = std::make_shared<const FfgState>(std::move(s));
    EpochCommittees c(3);
    for (std::uint32_t i = 0; i < n; ++i) c[i % 3].push_back(i);
    committees = c;
    table_.set(kEpoch, c);
  }

  FinalityKey key(std::uint32_t validator) const { return secrets[validator].public_key(); }

  // What validator `v` signs voting `data`.
  BlsSignature sign(std::uint32_t v, const AttestationData& data) const {
    const Hash256 msg = ffg::vote_message(regtest(), genesis_, data);
    return secrets[v].sign(msg.view());
  }
  // The vote data committee `index` is due to sign in epoch 2.
  AttestationData duty(std::uint32_t index) const {
    AttestationData d;
    d.slot = kEpoch * 5 + 2 + index;
    d.source_epoch = 1;
    d.source_block = IdChain::id(5);
    d.target_epoch = kEpoch;
    d.target_block = IdChain::id(kEpoch * 5);
    return d;
  }
  // A single vote of committee member `position` of committee `index`.
  Attestation single_vote(std::uint32_t index, std::uint32_t position,
                          std::optional<AttestationData> data = std::nullopt) const {
    Attestation a;
    a.committee_index = index;
    a.data = data ? *data : duty(index);
    const std::uint32_t size = static_cast<std::uint32_t>(committees[index].size());
    a.aggregation_bits = *ffg::bits_from_indices(size, std::span(&position, 1));
    a.signature = sign(committees[index][position], a.data);
    return a;
  }
  IndexedVote indexed(std::uint32_t v, const AttestationData& data) const {
    return IndexedVote{{key(v)}, data, sign(v, data)};
  }

  // The consensus check of one attestation at the next height.
  Result<std::vector<std::uint32_t>, BlockError> check(const Attestation& a) const {
    return ffg_state::check_attestation(*state_, regtest(), genesis_, kNextHeight, a, view_, table_,
                                        true);
  }
  // The check a vote path makes: the signer's key when the vote counts.
  std::optional<FinalityKey> counting_signer(const Attestation& a) const {
    auto signers = check(a);
    if (!signers || signers->size() != 1) return std::nullopt;
    return key((*signers)[0]);
  }

  // FinalityChain
  const NetworkParams& params() const override { return regtest(); }
  Hash256 genesis_id() const override { return genesis_; }
  Hash256 tip_id() const override { return IdChain::id(kNextHeight - 1); }
  std::uint64_t chain_length() const override { return kNextHeight; }
  std::shared_ptr<const FfgState> tip_state() const override { return state_; }
  std::optional<std::set<FinalityKey>> committee_keys() const override {
    std::set<FinalityKey> keys;
    for (const auto& c : committees) {
      for (std::uint32_t v : c) keys.insert(key(v));
    }
    return keys;
  }
  std::optional<EvidenceChoice> admissible_evidence(std::vector<Evidence> records) const override {
    FfgState running = *state_;
    EvidenceChoice out;
    for (Evidence& e : records) {
      if (out.admit.size() >= regtest().max_evidence) break;
      FfgState trial = running;
      const bool ok =
          ffg::check_attestations({}, std::span<const Evidence>(&e, 1), 0, regtest()) &&
          trial.apply_evidence(regtest(), genesis_, kNextHeight, e, FfgLists{}, true);
      if (ok) {
        running = std::move(trial);
        out.admit.push_back(std::move(e));
      } else {
        out.drop.push_back(std::move(e));
      }
    }
    return out;
  }
  bool accepts_aggregate(const Attestation& a,
                         const std::vector<FinalityKey>& members) const override {
    auto signers = check(a);
    if (!signers) return false;
    std::vector<FinalityKey> keys;
    for (std::uint32_t v : *signers) keys.push_back(key(v));
    return keys == members;
  }

  std::vector<bls::SecretKey> secrets;
  EpochCommittees committees;

 private:
  Hash256 genesis_{};
  IdChain view_;
  CommitteeTable table_;
  std::shared_ptr<const FfgState> state_;
};

}  // namespace solvenby::pools_test
