// The three networks of the chain and the constant parameter record of each.
//
// Every consensus number comes from one NetworkParams; no rule branches on the
// network by name. NetworkParams::of gives a reference to an immutable static
// record (initialised on first use, thread-safe, never changed afterwards).
// Amounts are base units (100,000,000 = 1 coin), heights and block counts
// u64, times seconds. The record is never serialised. Callers that need a
// variant (tests of activation rules, say) copy a record and change the copy.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/hash256.h"
#include "consensus/base/pow_algo.h"

namespace solvenby {

enum class Network : std::uint8_t {
  mainnet = 0,  // the public network
  testnet = 1,  // the public test network
  regtest = 2,  // local regression tests: fixed difficulty, short periods
};

// "mainnet", "testnet", "regtest"; "" for a value above 2.
std::string_view network_name(Network n);
// Exact, case-sensitive match with one of the three names (so exactly seven
// bytes); nothing for anything else, the caller words the message.
std::optional<Network> network_from_name(std::string_view name);

// An upgrade signalled by miners through one header version bit.
struct Deployment {
  std::uint8_t bit = 0;                         // blocks signal by setting version bit (bit + 8)
  std::uint64_t start_height = 0;               // first window end where signalling may start
  std::uint64_t timeout_height = 0;             // window end from which it fails unless locked in
  std::uint64_t minimum_activation_height = 0;  // earliest window end at which it becomes active
  bool operator==(const Deployment&) const = default;
};

// A built-in checkpoint that header sync may start from.
struct AssumedCheckpoint {
  std::uint64_t height = 0;
  Hash256 hash{};            // block id
  Hash256 root{};            // stake state commitment at that block
  std::uint64_t issued = 0;  // coins issued up to it, in base units
  bool operator==(const AssumedCheckpoint&) const = default;
};

struct NetworkParams {
  // Identity and networking.
  Network network = Network::mainnet;
  std::uint32_t magic = 0;  // four ASCII bytes read little-endian ("SLVM" on mainnet)
  std::uint16_t p2p_port = 0;
  std::string_view address_prefix;  // bech32m human-readable part

  // Genesis.
  std::uint64_t genesis_time = 0;
  std::uint64_t genesis_nonce = 0;
  std::uint32_t genesis_bits = 0;  // also the development grinder's easiest target

  // Proof of work.
  std::array<std::uint32_t, kPowAlgoCount> lane_limit_bits{};  // indexed by PowAlgo
  bool fixed_difficulty = false;  // every block's bits must equal its lane's limit
  std::uint64_t lane_spacing = 0;
  std::uint64_t retarget_window = 0;
  std::uint64_t late_block_delay = 0;
  std::uint64_t max_future_drift = 0;
  std::uint64_t version5_height = 0;  // lower heights carry header version 4
  // Least cumulative work asked of a peer's branch, a 512-bit number as 64
  // little-endian bytes; zero means no minimum.
  std::array<std::uint8_t, 64> min_chain_work{};
  std::vector<Deployment> deployments;
  std::uint64_t activation_window = 0;
  std::uint64_t activation_threshold = 0;

  // Money and coins.
  std::uint64_t block_time = 0;
  std::uint64_t halving_interval = 0;
  std::uint64_t initial_subsidy = 0;
  std::uint64_t coinbase_maturity = 0;
  std::uint64_t hashlock_height = 0;  // UINT64_MAX: never
  Hash256 dev_fund_lock{};            // coinbase output 0 pays this lock
  Hash256 lp_fund_lock{};             // coinbase output 1 pays this lock

  // Staking and votes.
  std::uint64_t stake_epoch = 0;
  std::uint64_t min_stake = 0;
  std::uint64_t stake_age = 0;
  std::uint64_t unlock_delay = 0;
  std::uint64_t snapshot_interval = 0;
  std::uint64_t min_voting_stakes = 0;
  std::uint64_t voting_start = 0;
  std::uint64_t vote_wait_step = 0;
  std::uint64_t vote_wait_max = 0;
  std::uint32_t absent_drawn_limit = 0;
  std::uint32_t absent_short_limit = 0;

  // Finality.
  std::uint64_t epoch_length = 0;
  std::uint64_t committee_offset = 0;
  std::uint32_t finality_version = 0;
  std::uint64_t delegation_height = 0;  // UINT64_MAX: never
  std::uint64_t activation_delay = 0;   // epochs
  std::uint64_t withdrawal_delay = 0;   // epochs
  std::uint64_t min_churn = 0;
  std::uint64_t churn_rate = 0;  // parts per 10,000 of the total weight
  std::uint64_t settle_depth = 0;
  std::uint64_t switch_epochs = 0;
  std::uint64_t finality_min_validators = 0;
  std::uint64_t finality_min_weight = 0;
  std::uint64_t offline_after = 0;
  std::uint64_t eject_after = 0;
  std::uint64_t inactivity_bias = 0;
  std::uint64_t inactivity_recovery = 0;
  std::uint64_t leak_after = 0;
  std::uint64_t inactivity_scale = 0;
  std::uint64_t max_attestations = 0;
  std::uint64_t max_evidence = 0;
  std::uint64_t max_evidence_keys = 0;
  std::uint64_t signature_budget = 0;

  // Chain state: the short-fork depth and the share of work (basis points)
  // a short branch must bring.
  std::uint64_t reorg_depth = 0;
  std::optional<AssumedCheckpoint> assumed_checkpoint;
  std::uint64_t extra_value = 0;

  // Carried but read by nothing: p2p_port - 1.
  std::uint16_t second_port = 0;

  // The record of a network. Total over the three values. A value above 2
  // (only a bad cast makes one) gives the mainnet record, the strictest,
  // rather than reading out of bounds.
  static const NetworkParams& of(Network n);
};

}  // namespace solvenby
