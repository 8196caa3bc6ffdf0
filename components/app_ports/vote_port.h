// VotePort: what the wallet's own voting needs at the full node: the
// finality duty of the wallet's finality key at the tip and the votes the
// node has seen from that key, the hand-in of a vote the wallet signed, and
// the helper-node runtime that signs block votes with the wallet's helper
// key. A light client has no vote port: it votes for nothing.
//
// Errors are values: a duty the chain cannot compute gives the chain's
// sentence; a vote the node refuses gives the refusal's sentence. Every
// operation may be called from any thread; each takes the node's locks
// only while it runs. The helper's secret never crosses the port: the node
// signs through HelperSigner.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/hash256.h"
#include "common/result.h"
#include "consensus/crypto/bls.h"
#include "consensus/finality/attestation.h"
#include "consensus/primitives/witness.h"

namespace solvenby::ports {

// The vote a finality key owes at the tip: its seat in one committee and
// the data it is to sign.
struct FinalityDuty {
  std::uint32_t committee_index = 0;
  std::uint32_t committee_size = 0;
  std::uint32_t position = 0;  // the key's seat in the committee
  AttestationData data;
  bool operator==(const FinalityDuty&) const = default;
};

// The helper key as the node's helper runtime signs with it, implemented
// by the app core over the wallet's key. Must be callable from the helper's
// thread while other threads hold it.
class HelperSigner {
 public:
  virtual ~HelperSigner() = default;
  // The voting key stakes handed to this helper name.
  virtual const PublicKey& public_key() const = 0;
  // The compact low-S ECDSA signature of `hash`; none when signing fails.
  virtual std::optional<std::array<std::uint8_t, 64>> sign(const Hash256& hash) const = 0;
  // Overwrites the secret; nothing is signed afterwards.
  virtual void wipe() = 0;
};

// The running helper's counters.
struct HelperStatus {
  PublicKey node_key{};
  std::uint64_t started_at = 0;  // Unix seconds
  std::uint64_t rounds = 0;
  std::uint64_t rounds_with_peers = 0;
  std::uint64_t votes_signed = 0;
  std::uint64_t votes_carried = 0;
  bool operator==(const HelperStatus&) const = default;
};

class VotePort {
 public:
  virtual ~VotePort() = default;

  // The epoch the tip lies in (tip height / epoch length; 0 for an epoch
  // length of 0).
  virtual std::uint64_t tip_epoch() = 0;
  // The duty of `key` at the tip; none when the key has no seat.
  virtual Result<std::optional<FinalityDuty>, std::string> duty(const FinalityKey& key) = 0;
  // The vote data the node's pools hold from `key`, ascending.
  virtual std::vector<AttestationData> votes_seen_from(const FinalityKey& key) = 0;
  // Hands the wallet's signed vote to the node: true when it was new to the
  // node and relayed, false when the node already held or counted it.
  virtual Result<bool, std::string> hand_in_own_vote(const Attestation& vote) = 0;

  // Starts the helper runtime with `signer` when none runs; with one
  // running, `signer` is wiped and dropped and the running one kept. Fails
  // when the runtime's thread cannot start.
  virtual Result<void, std::string> start_helper(std::unique_ptr<HelperSigner> signer) = 0;
  // None while no helper runs.
  virtual std::optional<HelperStatus> helper_status() = 0;
  // Stops the runtime and waits for its thread; nothing when none runs.
  virtual void stop_helper() = 0;
};

}  // namespace solvenby::ports
