// Choosing the decoys of one payment input by the wallet library's age
// model: ages are drawn from a gamma distribution (shape 19.28, scale
// 1/1.61) of log seconds and turned into global output indexes through the
// chain's output distribution, counted at the recent rate of outputs per
// second; the real output's place among the ring members follows from the
// indexes alone.
//
// Everything the provider answers is checked: a distribution that falls,
// a real output shown with another key or commitment, a member that is no
// torsion-free point. Locked or malformed candidates are skipped and
// replaced, within 10 draws per ring member in all.
//
// Every random draw comes from the caller's source, so a fixed source and
// the same answers give the same ring. The mask of the real output is a
// secret and only used to recompute its commitment. One selection runs on
// its caller's thread; the provider's calls are its own business.
#pragma once

#include <string_view>

#include <cstdint>
#include <vector>

#include "common/random.h"
#include "common/result.h"
#include "common/secret.h"
#include "monero_daemon_rpc/client/decoy_provider.h"
#include "monero_daemon_rpc/daemon_error.h"
#include "xmr_tx/clsag.h"

namespace solvenby::monero_daemon_rpc {

struct RealOutput {
  std::uint64_t global_index = 0;
  xmr_tx::Key32 key{};
  const Secret* mask = nullptr;  // 32 bytes
  std::uint64_t amount = 0;
};

// The ring of one input, in ascending global index order.
struct RingDescription {
  std::vector<std::uint64_t> offsets;  // the first absolute, then differences
  std::uint8_t real = 0;
  std::vector<xmr_tx::RingMember> members;
  bool operator==(const RingDescription&) const = default;
};

// The gamma distribution's draw (Marsaglia and Tsang) from the source's
// uniform and normal draws; nothing when the source fails.
std::optional<double> gamma_draw(const RandomSource& rng, double shape, double scale);

// The selection's own failures for a chain too young or too small to hide
// an output among its others (every other failure is a node's, or a fault).
inline constexpr std::string_view kTooFewBlocks = "not enough blocks to select decoys";
inline constexpr std::string_view kTooFewCandidates = "not enough decoy candidates";
inline constexpr std::string_view kRoundLimit = "hit decoy selection round limit";
bool chain_short_of_decoys(const DaemonTransportError& e);

Result<RingDescription, DaemonTransportError> select_decoys(const RandomSource& rng, DecoyProvider& provider,
                                                             std::uint64_t block_number, std::size_t ring_length,
                                                             const RealOutput& real);

}  // namespace solvenby::monero_daemon_rpc
