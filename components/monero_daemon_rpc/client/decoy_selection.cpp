/*
 * Builds one input's ring by drawing candidate outputs by age and having the provider confirm
 * them. select_decoys first recomputes the real output's commitment, then fetches the output
 * distribution and derives from it an upper index bound and an output rate. Rounds follow: each
 * draws just as many unused candidates as are still missing, asks for them, and keeps the usable
 * ones. The real output travels with the first round, so the node's view of it is compared before
 * a ring is returned from those rounds. Finally the members are sorted and written as offsets.
 */
#include "monero_daemon_rpc/client/decoy_selection.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "common/ed25519_field.h"
#include "xmr_tx/group.h"
#include "xmr_tx/monero_scan.h"

namespace solvenby::monero_daemon_rpc {
namespace {

constexpr double kShape = 19.28;
constexpr double kScale = 1 / 1.61;
constexpr std::uint64_t kUnlockBlocks = 10;
constexpr std::uint64_t kRecentSpendWindow = 60;
// At 120 seconds a block this spans 31,536,000 seconds, or 365 days.
constexpr std::uint64_t kRateBlocks = 262'800;
constexpr double kBlockSeconds = 120;

std::optional<std::uint64_t> next_u64(const RandomSource& rng) {
  std::uint8_t b[8];
  if (!rng.fill(std::span<std::uint8_t>(b, 8))) return std::nullopt;
  // Bytes are joined lowest first, so a fixed source gives the same numbers on every host.
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= std::uint64_t{b[i]} << (8 * i);
  return v;
}

// Uniform in (0, 1): 53 random bits, never 0.
std::optional<double> uniform(const RandomSource& rng) {
  auto v = next_u64(rng);
  if (!v) return std::nullopt;
  // The added half keeps the smallest result at 2^-54 instead of 0, so the logarithms taken of
  // these draws stay finite.
  return (static_cast<double>(*v >> 11) + 0.5) / 9007199254740992.0;
}

// A standard normal draw (Marsaglia's polar method).
std::optional<double> normal(const RandomSource& rng) {
  for (;;) {
    auto a = uniform(rng), b = uniform(rng);
    if (!a || !b) return std::nullopt;
    const double x = 2 * *a - 1, y = 2 * *b - 1, s = x * x + y * y;
    // Points outside the unit circle are redrawn, and s == 0 would divide by zero below.
    if (s >= 1 || s == 0) continue;
    // The method could also yield a second value from y, which is dropped. Keeping it would change
    // how many bytes each draw takes and so the ring a fixed source produces.
    return x * std::sqrt(-2 * std::log(s) / s);
  }
}

bool torsion_free_point(const xmr_tx::Key32& k) {
  auto p = ed25519_field::decompress(k);
  return p && ed25519_field::is_torsion_free(*p);
}

DaemonTransportError internal(std::string t) { return DaemonTransportError::internal(std::move(t)); }
DaemonTransportError invalid(std::string t) { return DaemonTransportError::invalid_node(std::move(t)); }

}  // namespace

std::optional<double> gamma_draw(const RandomSource& rng, double shape, double scale) {
  // The shape must be above 1/3 for the root to be real; 19.28 gives d of about 18.95 and c of
  // about 0.077.
  const double d = shape - 1.0 / 3.0, c = 1 / std::sqrt(9 * d);
  for (;;) {
    auto x = normal(rng);
    if (!x) return std::nullopt;
    double v = 1 + c * *x;
    // A cube of zero or less has no logarithm for the exact test below, so the draw starts over.
    if (v <= 0) continue;
    v = v * v * v;
    auto u = uniform(rng);
    if (!u) return std::nullopt;
    const double x2 = *x * *x;
    // This cheap bound accepts most draws without a logarithm; the next line is the exact test for
    // the rest.
    if (*u < 1 - 0.0331 * x2 * x2) return d * v * scale;
    if (std::log(*u) < 0.5 * x2 + d * (1 - v + std::log(v))) return d * v * scale;
  }
}

bool chain_short_of_decoys(const DaemonTransportError& e) {
  if (e.kind != DaemonTransportError::Kind::Internal) return false;
  // The match is on the message text, so select_decoys has to build these failures from the same
  // constants for callers to recognise them.
  return e.text == kTooFewBlocks || e.text == kTooFewCandidates || e.text == kRoundLimit;
}

Result<RingDescription, DaemonTransportError> select_decoys(const RandomSource& rng, DecoyProvider& provider,
                                                             std::uint64_t block_number, std::size_t ring_length,
                                                             const RealOutput& real) {
  if (ring_length == 0) return fail(internal("requesting a ring of length 0"));
  // RingDescription stores the real output's position in one byte, so 255 members, with positions
  // up to 254, still fit.
  if (ring_length > 255) return fail(internal("requesting a ring longer than 255"));
  if (block_number <= kUnlockBlocks) return fail(internal(std::string(kTooFewBlocks)));
  if (block_number > provider.block_number())
    return fail(internal("decoys being requested from blocks this node doesn't have"));
  if (real.mask == nullptr || real.mask->size() != 32 || !xmr_tx::is_canonical_scalar(real.mask->view()))
    return fail(internal("the real output's commitment mask is not a scalar"));
  xmr_tx::Key32 real_commitment;
  {
    xmr_tx::group::Ops ops;
    xmr_tx::Key32 m{};
    std::memcpy(m.data(), real.mask->data(), 32);
    // The commitment is the mask times the base point plus the amount times commitment_base(). It
    // is computed locally so that the node's answer has something independent to be compared with.
    real_commitment = ops.add(ops.mul_base(m), ops.mul(xmr_tx::group::sc_of(real.amount), xmr_tx::commitment_base()));
    std::fill(m.begin(), m.end(), 0);
    if (!ops.ok()) return fail(internal("the real output's commitment cannot be made"));
  }

  auto dist = provider.output_distribution(HeightRange::below(block_number));
  if (!dist) return fail(dist.error());
  const std::vector<std::uint64_t>& d = *dist;
  // The binary search and the per-block subtractions below rely on counts that never fall; equal
  // neighbours are fine and mean a block without outputs.
  for (std::size_t i = 1; i < d.size(); ++i)
    if (d[i] < d[i - 1]) return fail(invalid("received output distribution didn't increase monotonically"));
  const std::size_t n = d.size();
  // The length comes from the answer and may differ from block_number, so it is checked again
  // before indexing back from the end.
  if (n < kUnlockBlocks) return fail(internal(std::string(kTooFewBlocks)));
  // With 100 entries this is d[90], so outputs of blocks 91 to 99 are out of reach. Every
  // candidate drawn below is under this bound.
  const std::uint64_t bound = d[n - kUnlockBlocks];
  // The subtraction stops at zero. For a ring of 16, a bound of 75 leaves 15 and fails, while 76
  // passes.
  if ((bound > kRecentSpendWindow ? bound - kRecentSpendWindow : 0) < ring_length)
    return fail(internal(std::string(kTooFewCandidates)));
  const std::size_t m = std::min<std::size_t>(n, kRateBlocks);
  // With 300,000 entries m is 262,800 and the base is d[37199], the count just before the window.
  // A shorter chain uses its first entry.
  const std::uint64_t from = d[n > m ? n - m - 1 : 0];
  const double rate =
      static_cast<double>(d[n - 1] >= from ? d[n - 1] - from : 0) / (static_cast<double>(m) * kBlockSeconds);

  // Seeding the set with the real index keeps it from being drawn as a decoy. Rejected candidates
  // stay in the set too, so later rounds do not ask for them again.
  std::unordered_set<std::uint64_t> used{real.global_index};
  struct Member {
    std::uint64_t index;
    xmr_tx::RingMember keys;
  };
  std::vector<Member> accepted;
  const std::size_t needed = ring_length - 1;
  std::size_t draws = 0;
  bool first_round = true;
  const std::string round_limit(kRoundLimit);
  while (accepted.size() < needed) {
    const std::size_t wanted = needed - accepted.size();
    std::vector<std::uint64_t> candidates;
    while (candidates.size() < wanted) {
      // The counter runs across all rounds and includes draws skipped below, which guarantees an
      // end. A ring of 16 fails on its 160th draw.
      if (++draws >= 10 * ring_length) return fail(internal(round_limit));
      if (bound - std::min<std::uint64_t>(bound, used.size()) < wanted - candidates.size())
        return fail(internal(round_limit));
      auto g = gamma_draw(rng, kShape, kScale);
      if (!g) return fail(internal("the random source failed"));
      // The gamma value is the logarithm of an age in seconds. Ages above 1200, equal to ten
      // blocks of 120 seconds, are shortened by that much; the others become a whole second from 0
      // to 1799.
      double x = std::exp(*g);
      if (x > 1200) {
        x -= 1200;
      } else {
        auto r = next_u64(rng);
        if (!r) return fail(internal("the random source failed"));
        x = static_cast<double>(*r % 1800);
      }
      // Seconds become a count of outputs: 3600 seconds at 0.5 outputs per second is an age of
      // 1800 outputs.
      const double age_f = x * rate;
      std::uint64_t age = 0;
      // Converting a double too large for the integer type is undefined in C++, so such ages are
      // pinned to the maximum and then skipped.
      if (age_f >= 18446744073709551615.0) age = UINT64_MAX;
      else if (age_f > 0) age = static_cast<std::uint64_t>(age_f);
      // An age reaching past the first output would make the subtraction below wrap.
      if (age >= bound) continue;
      const std::uint64_t target = bound - 1 - age;
      // This finds the first block whose cumulative count reaches the target, and the pick is then
      // made evenly within that block. With counts 5, 9, 14 and target 7, block 1 is found and the
      // candidate is one of 5 to 8.
      const std::size_t i = static_cast<std::size_t>(std::lower_bound(d.begin(), d.end(), target) - d.begin());
      if (i >= n) continue;
      const std::uint64_t low = i == 0 ? 0 : d[i - 1], high = d[i];
      if (high < low) return fail(internal("RPC returned non-monotonic distribution"));
      if (high == low) continue;
      auto r = next_u64(rng);
      if (!r) return fail(internal("the random source failed"));
      const std::uint64_t candidate = low + *r % (high - low);
      if (!used.insert(candidate).second) continue;
      candidates.push_back(candidate);
    }
    if (first_round) candidates.push_back(real.global_index);
    // Sorting is needed because the real index was appended last, a position that would single it
    // out in the request.
    std::sort(candidates.begin(), candidates.end());
    auto outs = provider.unlocked_outputs(candidates, provider.take_first_request());
    if (!outs) return fail(outs.error());
    if (outs->size() != candidates.size())
      return fail(internal("the unlocked outputs request returned " + std::to_string(outs->size()) +
                                       " outputs, " + std::to_string(candidates.size()) + " expected"));
    for (std::size_t k = 0; k < candidates.size(); ++k) {
      const std::optional<OutputKeys>& o = (*outs)[k];
      if (first_round && candidates[k] == real.global_index) {
        // A locked real output arrives as an empty entry and fails here as well. Unlike a poor
        // decoy, it cannot be replaced, so the whole selection stops.
        if (!o || o->key != real.key || o->commitment != real_commitment)
          return fail(invalid("node presented different view of output we're trying to spend"));
        continue;
      }
      // Skipped candidates leave accepted short, and the outer loop draws replacements for just
      // that shortfall.
      if (!o || !torsion_free_point(o->key) || !torsion_free_point(o->commitment) ||
          xmr_tx::group::is_identity(o->key))
        continue;
      accepted.push_back({candidates[k], {o->key, o->commitment}});
    }
    first_round = false;
  }
  accepted.push_back({real.global_index, {real.key, real_commitment}});
  std::sort(accepted.begin(), accepted.end(), [](const Member& a, const Member& b) { return a.index < b.index; });
  RingDescription out;
  std::uint64_t prev = 0;
  for (std::size_t k = 0; k < accepted.size(); ++k) {
    // Sorted indexes 100, 140, 155 become offsets 100, 40, 15. If 140 is the real one, a single
    // smaller index precedes it and real ends as 1.
    out.offsets.push_back(accepted[k].index - prev);
    prev = accepted[k].index;
    out.members.push_back(accepted[k].keys);
    if (accepted[k].index < real.global_index) ++out.real;
  }
  return out;
}

}  // namespace solvenby::monero_daemon_rpc
