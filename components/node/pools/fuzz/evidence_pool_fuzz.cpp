// Drives the evidence pool with an arbitrary sequence of operations over a
// small set of keys and epochs (so that records collide, conflict and
// replace each other): observed votes, intake with every check result,
// parking, refreshes with and without a floor, collection and removal for
// blocks. After every step the pool must keep its invariants: one rank
// record per tier entry, a key in at most one tier, held-back keys pending,
// the vote count equal to the log, every bound respected; selections stay
// within their limits and hand out each record once.
#include <cstdint>
#include <vector>

#include "common/fuzz_check.h"
#include "node/pools/evidence_pool.h"

using namespace solvenby;

namespace {

class Bytes_ {
 public:
  Bytes_(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
  bool empty() const { return i_ >= n_; }
  std::uint8_t next() { return i_ < n_ ? d_[i_++] : 0; }

 private:
  const std::uint8_t* d_;
  std::size_t n_;
  std::size_t i_ = 0;
};

FinalityKey key(std::uint8_t n) {
  FinalityKey k{};
  k[0] = n % 12;
  return k;
}

// Ascending keys from a bit mask over the twelve keys; at least one.
std::vector<FinalityKey> keys(std::uint16_t mask) {
  std::vector<FinalityKey> out;
  for (std::uint8_t i = 0; i < 12; ++i) {
    if (mask >> i & 1) out.push_back(key(i));
  }
  if (out.empty()) out.push_back(key(0));
  return out;
}

IndexedVote vote(Bytes_& in) {
  IndexedVote v;
  const std::uint16_t mask = static_cast<std::uint16_t>(in.next() | (in.next() & 0x0F) << 8);
  v.keys = keys(mask);
  v.data.source_epoch = in.next() % 8;
  v.data.target_epoch = in.next() % 10;
  v.data.slot = in.next() % 3;
  v.data.target_block.bytes[0] = in.next() % 3;
  v.signature.fill(in.next());
  return v;
}

Evidence record(Bytes_& in) {
  Evidence e{vote(in), vote(in), {}};
  if (in.next() % 4 == 0) e.vote2.keys = e.vote1.keys;
  return e;
}

void check(const EvidencePool& pool) {
  using Rank = EvidencePool::Rank;
  FUZZ_CHECK(pool.primary().size() == pool.primary_rank().size());
  FUZZ_CHECK(pool.reserve().size() == pool.reserve_rank().size());
  for (const auto& [k, e] : pool.primary()) {
    FUZZ_CHECK(pool.primary_rank().contains(Rank{e.weight, e.epoch, k}));
    FUZZ_CHECK(!pool.reserve().contains(k));
    FUZZ_CHECK(e.evidence != nullptr);
  }
  for (const auto& [k, e] : pool.reserve()) {
    FUZZ_CHECK(pool.reserve_rank().contains(Rank{e.weight, e.epoch, k}));
    FUZZ_CHECK(e.evidence != nullptr);
  }
  for (const auto& k : pool.held_back()) FUZZ_CHECK(pool.pending().contains(k));
  std::uint64_t n = 0;
  for (const auto& [k, log] : pool.vote_log()) {
    FUZZ_CHECK(!log.empty() && log.size() <= EvidencePool::kVotesPerKey);
    n += log.size();
  }
  FUZZ_CHECK(n == pool.logged_votes());
  FUZZ_CHECK(pool.logged_votes() <= EvidencePool::kMaxLoggedVotes);
  FUZZ_CHECK(pool.logged_bytes() <= EvidencePool::kMaxLoggedBytes);
  FUZZ_CHECK(pool.pending().size() <= EvidencePool::kMaxPending);
}

void check_selection(const std::vector<Evidence>& got, std::size_t limit) {
  FUZZ_CHECK(got.size() <= limit);
  for (std::size_t i = 0; i < got.size(); ++i) {
    for (std::size_t j = i + 1; j < got.size(); ++j) FUZZ_CHECK(!(got[i] == got[j]));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes_ in(data, size);
  EvidencePool pool;
  const NetworkParams& params = NetworkParams::of(Network::regtest);
  std::uint16_t validators = 0x0FFF;
  const KeyTest is_validator = [&](const FinalityKey& k) { return (validators >> k[0] & 1) != 0; };
  const KeyTest excluded = [&](const FinalityKey& k) { return k[0] % 5 == 4; };
  for (int steps = 0; !in.empty() && steps < 400; ++steps) {
    const std::uint8_t op = in.next();
    const EpochFloor floor = op & 0x80 ? EpochFloor{} : EpochFloor{in.next() % 6};
    Hash256 tip{};
    tip.bytes[0] = in.next() % 4;
    switch (op % 9) {
      case 0:
        validators = static_cast<std::uint16_t>(in.next() | in.next() << 8);
        break;
      case 1: {
        auto seen = pool.observe_votes(vote(in), params, floor, is_validator);
        check_selection(seen.evidence, 64);
        for (const Evidence& e : seen.evidence) {
          FUZZ_CHECK(evidence::admissible(floor, evidence::evidence_epoch(e)));
        }
        break;
      }
      case 2: {
        Evidence r = record(in);
        EvidenceCheck::Verified w;
        for (const FinalityKey& k : evidence::slashable_keys(r)) {
          w.weights[k] = in.next() % 4;
        }
        pool.insert_evidence(std::move(r), {w}, floor, is_validator);
        break;
      }
      case 3:
        pool.insert_evidence(record(in), {EvidenceCheck::Failed{}}, floor, is_validator);
        break;
      case 4:
        pool.insert_evidence(record(in), {EvidenceCheck::Unchecked{}}, floor, is_validator);
        break;
      case 5:
        pool.insert_evidence(record(in), {EvidenceCheck::NoCurrentValidator{}}, floor,
                             is_validator);
        break;
      case 6: {
        const std::size_t before = pool.primary().size() + pool.reserve().size();
        auto got = pool.revalidate(tip, floor, is_validator, in.next() & 1);
        check_selection(got, EvidencePool::kRecheckLimit);
        FUZZ_CHECK(pool.primary().size() + pool.reserve().size() >= before);
        break;
      }
      case 7: {
        const std::uint64_t limit = in.next() % 20;
        auto got = pool.collect_admissible(excluded, floor, limit);
        check_selection(got, limit);
        pool.remove_inadmissible(tip, got);
        break;
      }
      default:
        pool.park_pending(key(in.next()), record(in), floor, is_validator, in.next() & 1);
        break;
    }
    check(pool);
  }
  return 0;
}
