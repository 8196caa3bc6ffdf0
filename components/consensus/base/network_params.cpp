/*
 * Builds one constant parameter record per network and hands out references to them. Each builder
 * starts from the shared values and then fills in the rest for its network. The records are built
 * together on the first lookup and kept, so later lookups only pick a reference. A field that no
 * builder assigns, such as the deployment list or the assumed checkpoint, keeps its default from
 * the struct, so a new field has to be set either in the shared part or in all three builders.
 */
#include "consensus/base/network_params.h"

#include <limits>

namespace solvenby {
namespace {

constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

// The array reference takes exactly four characters plus the terminator, so a tag of another
// length does not compile. The first character lands in the lowest byte: "SLVM" is 53 4c 56 4d and
// gives 0x4d564c53. Going through uint8_t keeps a negative char from sign-extending over the other
// bytes.
constexpr std::uint32_t magic_of(const char (&tag)[5]) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(tag[0])) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(tag[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(tag[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(tag[3])) << 24;
}

// The lock ids are fixed 64-digit texts below, so parsing cannot fail.
Hash256 lock(std::string_view hex) {
  // The result is dereferenced unchecked, so a new lock must also be a valid 64-digit text.
  return *hashes::parse_hash_hex(hex);
}

// Values shared by all three networks, so the per-network builders below list
// only what differs.
NetworkParams common_params() {
  NetworkParams p;
  p.genesis_time = 1'791'849'600;
  // Four lanes at one block per 240 s each make one block per 60 s overall, which is block_time;
  // the two values move together.
  p.lane_spacing = 240;
  p.retarget_window = 60;
  p.late_block_delay = 600;
  p.block_time = 60;
  p.initial_subsidy = 499'429'223;
  p.coinbase_maturity = 100;
  p.min_stake = 1'000'000'000;
  p.vote_wait_step = 30;
  p.vote_wait_max = 3'600;
  p.absent_drawn_limit = 4;
  p.absent_short_limit = 1;
  p.committee_offset = 2;
  p.finality_version = 1;
  p.eject_after = 4;
  p.inactivity_bias = 4;
  p.inactivity_recovery = 16;
  p.leak_after = 4;
  p.max_attestations = 64;
  p.max_evidence = 4;
  p.max_evidence_keys = 64;
  p.signature_budget = 512;
  return p;
}

NetworkParams mainnet_params() {
  NetworkParams p = common_params();
  p.network = Network::mainnet;
  p.magic = magic_of("SLVM");
  p.p2p_port = 19'333;
  p.address_prefix = "slvb";
  // Larger than 2^32 - 1, so it needs the 64-bit nonce field.
  p.genesis_nonce = 13'911'304'134;
  p.genesis_bits = 0x1d00ffff;
  // The order follows the PowAlgo values: sha256d, scrypt, randomx, kawpow.
  p.lane_limit_bits = {0x1d00ffff, 0x1e0fffff, 0x1f00ffff, 0x1f00ffff};
  p.fixed_difficulty = false;
  p.max_future_drift = 360;
  // Only the genesis block, at height 0, carries header version 4 here.
  p.version5_height = 1;
  p.activation_window = 10'080;
  // 70 % of the window: 10,080 * 0.7 = 7,056.
  p.activation_threshold = 7'056;
  // At 60 s a block this is 126,144,000 s, or four years of 365 days.
  p.halving_interval = 2'102'400;
  p.hashlock_height = kNever;
  p.dev_fund_lock = lock("be05ef15a9679c576638596c00af1d462ebd24ccf426b9eece9f81674cb39dec");
  p.lp_fund_lock = lock("aa425bf072a67b365eb365c0ffd947245d01c4117eba86b3161901e93c5be47f");
  p.stake_epoch = 1'440;
  p.stake_age = 1'440;
  p.unlock_delay = 1'440;
  p.snapshot_interval = 144;
  p.min_voting_stakes = 16;
  p.voting_start = 20'160;
  p.epoch_length = 20;
  p.delegation_height = kNever;
  p.activation_delay = 4;
  p.withdrawal_delay = 504;
  p.min_churn = 1'000'000'000;
  p.churn_rate = 2;
  p.settle_depth = 144;
  p.switch_epochs = 8;
  p.finality_min_validators = 16;
  // 100,000 coins. Sixteen validators at min_stake (10 coins) bring only 160, so the count alone
  // does not reach this weight.
  p.finality_min_weight = 10'000'000'000'000;
  p.offline_after = 8;
  p.inactivity_scale = 4'096;
  p.reorg_depth = 2'880;
  p.extra_value = 5'000;
  p.second_port = 19'332;
  return p;
}

NetworkParams testnet_params() {
  NetworkParams p = common_params();
  p.network = Network::testnet;
  p.magic = magic_of("SLVT");
  p.p2p_port = 29'333;
  p.address_prefix = "tslvb";
  p.genesis_nonce = 10'378'553;
  p.genesis_bits = 0x1e00ffff;
  p.lane_limit_bits = {0x1e00ffff, 0x1e0fffff, 0x1f00ffff, 0x1f00ffff};
  p.fixed_difficulty = false;
  p.max_future_drift = 360;
  // Heights 0 to 8,783 carry header version 4, so both versions occur on this network.
  p.version5_height = 8'784;
  p.activation_window = 1'440;
  p.activation_threshold = 1'008;
  p.halving_interval = 2'102'400;
  p.hashlock_height = 0;
  p.dev_fund_lock = lock("bd0c0441dfa5b84c449d0bf6687d08eff99a5f9c5f46fa2f37c862d87f383c52");
  p.lp_fund_lock = lock("0f15434cd517256e07b56ec52e164a2cb8d790c8fe97d14d8000d9d0d6a22eb7");
  p.stake_epoch = 1'440;
  p.stake_age = 1'440;
  p.unlock_delay = 1'440;
  p.snapshot_interval = 144;
  p.min_voting_stakes = 16;
  p.voting_start = 2'016;
  p.epoch_length = 20;
  p.delegation_height = 0;
  p.activation_delay = 4;
  p.withdrawal_delay = 504;
  p.min_churn = 5'000'000'000;
  p.churn_rate = 2;
  p.settle_depth = 144;
  p.switch_epochs = 8;
  p.finality_min_validators = 4;
  p.finality_min_weight = 100'000'000'000;
  p.offline_after = 8;
  p.inactivity_scale = 4'096;
  p.reorg_depth = 2'880;
  p.extra_value = 5'000;
  p.second_port = 29'332;
  return p;
}

NetworkParams regtest_params() {
  NetworkParams p = common_params();
  p.network = Network::regtest;
  p.magic = magic_of("SLVR");
  p.p2p_port = 39'333;
  p.address_prefix = "rslvb";
  p.genesis_nonce = 1;
  p.genesis_bits = 0x207fffff;
  // With fixed_difficulty each block must carry its lane's limit, and as the four limits are
  // equal, one bits value fits every lane.
  p.lane_limit_bits = {0x207fffff, 0x207fffff, 0x207fffff, 0x207fffff};
  p.fixed_difficulty = true;
  p.max_future_drift = 7'200;
  p.version5_height = 1;
  p.activation_window = 144;
  // 70 % of 144 is 100.8, rounded up to a whole block.
  p.activation_threshold = 101;
  p.halving_interval = 150;
  p.hashlock_height = 0;
  p.dev_fund_lock = lock("89c3f97bbebdcbad5be319db6a9412f379d1d70614d4812af136d0dd401b3de8");
  p.lp_fund_lock = lock("d1ccb5c652adfd17d1061faca670d457aa0bdc5df0a7b31a43b7089908ea8c4a");
  p.stake_epoch = 20;
  p.stake_age = 20;
  p.unlock_delay = 31;
  p.snapshot_interval = 10;
  p.min_voting_stakes = 3;
  p.voting_start = 0;
  p.epoch_length = 5;
  p.delegation_height = 0;
  p.activation_delay = 1;
  p.withdrawal_delay = 4;
  p.min_churn = 1'000'000'000;
  p.churn_rate = 5'000;
  p.settle_depth = 10;
  p.switch_epochs = 2;
  p.finality_min_validators = 3;
  // Exactly three stakes of min_stake, so the smallest validator set that meets
  // finality_min_validators can also meet the weight.
  p.finality_min_weight = 3'000'000'000;
  p.offline_after = 2;
  p.inactivity_scale = 16;
  p.reorg_depth = 60;
  p.extra_value = 0;
  p.second_port = 39'332;
  return p;
}

}  // namespace

std::string_view network_name(Network n) {
  switch (n) {
    case Network::mainnet:
      return "mainnet";
    case Network::testnet:
      return "testnet";
    case Network::regtest:
      return "regtest";
  }
  return "";
}

std::optional<Network> network_from_name(std::string_view name) {
  for (Network n : {Network::mainnet, Network::testnet, Network::regtest}) {
    // Comparing against network_name keeps the spellings in one place, so the two directions
    // cannot drift apart.
    if (name == network_name(n)) return n;
  }
  return std::nullopt;
}

const NetworkParams& NetworkParams::of(Network n) {
  // The first call builds all three records, whichever network it asks for. Returned references
  // stay valid until static destruction, and address_prefix views a string literal, so a copied
  // record stays usable too.
  static const NetworkParams mainnet = mainnet_params();
  static const NetworkParams testnet = testnet_params();
  static const NetworkParams regtest = regtest_params();
  switch (n) {
    case Network::mainnet:
      return mainnet;
    case Network::testnet:
      return testnet;
    case Network::regtest:
      return regtest;
  }
  return mainnet;
}

}  // namespace solvenby
