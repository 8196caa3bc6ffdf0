// The explorer commands over either chain source, and the recent-block
// statistics: the four lanes' rates over the last blocks, kept per tip, with
// the staked and voting shares.
#include <fmt/core.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "app_core/status/status.h"
#include "app_core/explorer/explorer_views.h"
#include "app_core/text/rows.h"
#include "common/uint256_text.h"
#include "consensus/pow/pow.h"

namespace solvenby {

namespace app {

// Turns block samples into a hash rate per lane and network-wide shares, and answers the
// explorer's queries. lane_rates() needs its samples oldest first, because it measures the gaps
// between neighbours and takes the recent window from the end. recent_blocks_stats() puts them in
// that order, keeps the rates for one tip and hands them to network_shares() with the stake
// figures. The explorer queries run a view inside explore() and catch its result in a local that
// starts as a failure, so a missing explorer port also ends as an error.
std::vector<explorer::LaneRate> lane_rates(const std::vector<LaneSample>& samples,
                                           std::uint64_t lane_spacing) {
  // Index of the first sample in the recent window; with fewer samples than the window it is 0, as
  // the unsigned subtraction would otherwise wrap.
  const std::size_t recent_from = samples.size() > kRecentWindow ? samples.size() - kRecentWindow : 0;
  // One gap counts for at most six lane spacings, so a long pause cannot swamp the rate. With a
  // spacing of 600 the cap is 3,600, and a gap of 10,000 counts as 3,600. The product saturates
  // instead of overflowing.
  const std::uint64_t gap_cap = lane_spacing > UINT64_MAX / 6 ? UINT64_MAX : 6 * lane_spacing;
  std::vector<explorer::LaneRate> out;
  for (std::uint8_t lane = 0; lane < 4; ++lane) {
    std::vector<const LaneSample*> of_lane;
    std::uint64_t recent = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      if (samples[i].lane != lane) continue;
      of_lane.push_back(&samples[i]);
      if (i >= recent_from) ++recent;
    }
    // Drops the oldest entries, so the rate rests on the lane's newest samples. The recent count
    // was taken before this and is not affected.
    if (of_lane.size() > kLaneRateSamples) {
      of_lane.erase(of_lane.begin(),
                    of_lane.end() - static_cast<std::ptrdiff_t>(kLaneRateSamples));
    }
    std::uint64_t span = 0;
    U256 work;
    // The first sample only starts the clock, so its work is left out. Times 100, 160 and 150 give
    // gaps of 60 and 1: a span of 61 against the work of the second and third blocks.
    for (std::size_t i = 1; i < of_lane.size(); ++i) {
      const LaneSample& earlier = *of_lane[i - 1];
      const LaneSample& later = *of_lane[i];
      // Block times may stand still or run backwards; such a gap counts as 1, which keeps the
      // subtraction from wrapping.
      const std::uint64_t gap =
          later.time > earlier.time ? std::min(later.time - earlier.time, gap_cap) : 1;
      span = gap > UINT64_MAX - span ? UINT64_MAX : span + gap;
      work = work + pow::work_from_bits(later.bits);
    }
    explorer::LaneRate rate;
    rate.algo = std::string(lane_id(lane));
    rate.blocks_of_last_100 = static_cast<std::uint32_t>(std::min<std::uint64_t>(recent, UINT32_MAX));
    rate.sample_blocks = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(of_lane.empty() ? 0 : of_lane.size() - 1, UINT32_MAX));
    // The test on span must come first, as the quotient is dereferenced unchecked. A lane with no
    // block in the recent window reads "0" even if older samples hold work.
    rate.hashes_per_second =
        span > 0 && recent > 0 ? decimal_text(*checked_div(work, U256(span))) : std::string("0");
    out.push_back(std::move(rate));
  }
  return out;
}

namespace {

// part * 10,000 / whole in 128 bits, rounded down, at most 10,000.
std::uint32_t share_bp(std::uint64_t part, std::uint64_t whole) {
  // The product can pass 64 bits, hence the wider type. A part of 1 in a whole of 3 gives 3,333.
  // The whole must not be zero, which the caller checks.
  const unsigned __int128 bp = static_cast<unsigned __int128>(part) * 10'000 / whole;
  return static_cast<std::uint32_t>(std::min<unsigned __int128>(bp, 10'000));
}

}  // namespace

NetworkShares network_shares(std::vector<explorer::LaneRate> lanes,
                             const std::optional<StakeSummary>& stakes) {
  NetworkShares s;
  const bool pair = stakes && stakes->issued && stakes->staked;
  // With nothing issued the shares keep their defaults, yet shares_from below still names where
  // the figures came from.
  if (pair && *stakes->issued > 0) {
    s.staked_share_bp = share_bp(*stakes->staked, *stakes->issued);
    s.voting_share_bp = share_bp(stakes->voting_stake, *stakes->issued);
  }
  s.shares_from = !pair ? FiguresSource::unavailable
                  : stakes->verified ? FiguresSource::verified
                                     : FiguresSource::nodes;
  const auto active = std::count_if(lanes.begin(), lanes.end(), [](const explorer::LaneRate& r) {
    return r.blocks_of_last_100 >= kLaneCapActiveBlocks;
  });
  s.cap_in_force = static_cast<std::uint64_t>(active) >= kLaneCapActiveAlgos;
  s.cap_limit = kLaneCapLimit;
  s.cap_active_algos = kLaneCapActiveAlgos;
  s.cap_active_blocks = kLaneCapActiveBlocks;
  // Moved last, because the count of active lanes above reads the same vector.
  s.lanes = std::move(lanes);
  return s;
}

}  // namespace app

using namespace app_core_detail;

MessageOr<app::NetworkShares> app::Status::recent_blocks_stats(
    const Hash256& tip, const std::optional<StakeSummary>& stakes) const {
  std::optional<std::vector<explorer::LaneRate>> lanes;
  {
    // Held only for the lookup, so the sample walk below runs without the lock. Two callers that
    // miss together may both walk; the later one replaces the entry.
    MutexLock lock(lane_cache_mu_);
    if (lane_cache_ && lane_cache_->first == tip) lanes = lane_cache_->second;
  }
  if (!lanes) {
    if (chain_.ports.reads == nullptr) return fail(contract::Message(kChainUnreadableSaid));
    std::vector<app::LaneSample> samples =
        SOLVENBY_TRY(chain_.ports.reads->lane_samples(tip, app::kMaxLaneSamples));
    lane_walks_.fetch_add(1);
    std::reverse(samples.begin(), samples.end());
    lanes = app::lane_rates(samples, context_.params().lane_spacing);
    MutexLock lock(lane_cache_mu_);
    // Only one tip is kept, so a new tip pushes out the old one. The rates are copied in, since
    // the local is moved from on return.
    lane_cache_.emplace(tip, *lanes);
  }
  return app::network_shares(std::move(*lanes), stakes);
}

namespace {

// A view's failure is written to standard error as one line; the user reads
// the one sentence.
template <class T>
MessageOr<T> explorer_reply(Result<T, std::string> r) {
  if (r) return std::move(*r);
  fmt::print(stderr, "explorer: {}\n", r.error());
  std::fflush(stderr);
  return fail(contract::Message(app::Status::kExplorerUnreadableSaid));
}

}  // namespace

MessageOr<explorer::ExplorerBlocks> app::Status::explorer_blocks(
    std::optional<std::uint64_t> before, std::uint32_t limit) const {
  Result<explorer::ExplorerBlocks, std::string> out = fail(std::string("no chain to read"));
  explore([&](const explorer::Source& s) { out = explorer::blocks_page(s, before, limit); });
  return explorer_reply(std::move(out));
}

MessageOr<explorer::ExplorerLookup> app::Status::explorer_lookup(
    std::string_view query) const {
  Result<explorer::ExplorerLookup, std::string> out = fail(std::string("no chain to read"));
  explore([&](const explorer::Source& s) { out = explorer::lookup(s, query); });
  return explorer_reply(std::move(out));
}

MessageOr<explorer::ExplorerSummary> app::Status::explorer_summary() const {
  // The tip, the figures and the lanes are read before the chain lock is
  // taken for the view: the node's status answer and the walk take that
  // lock themselves. Their failures are their own sentences.
  const ChainTipSummary tip = SOLVENBY_TRY(chain_summary());
  const std::optional<StakeSummary> stakes = SOLVENBY_TRY(stake_summary());
  // The tip's id is the key of the lane cache, so repeated calls on an unchanged tip can skip the
  // walk.
  const app::NetworkShares shares = SOLVENBY_TRY(recent_blocks_stats(tip.id, stakes));
  Result<explorer::ExplorerSummary, std::string> out = fail(std::string("no chain to read"));
  explore([&](const explorer::Source& s) {
    out = explorer::summary(s, context_.params(), stakes, shares.lanes);
  });
  return explorer_reply(std::move(out));
}

}  // namespace solvenby
