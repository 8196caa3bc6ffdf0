// A block vote at the node once the tip's draw is cached (a held vote:
// the cached context, a scan of the drawn voters, the signature check and
// the pending-vote lookup) beside the bare signature check of the same vote
// in the same run.
#include <benchmark/benchmark.h>

#include <mutex>
#include <optional>

#include "chain/chain_state.h"
#include "chain/testing/stake_chain.h"
#include "chain/testing/temp_dir.h"
#include "node/votes/block_votes.h"

namespace solvenby {
namespace {

class NullRelay final : public VoteRelay {
 public:
  void relay(const Message&, std::optional<PeerNumber>) override {}
};

struct World {
  chain_testing::TempDir dir;
  std::optional<ChainState> cs;
  std::optional<chain_testing::StakeChain> chain;
  std::mutex mutex;
  NullRelay relay;
  ManualClock clock{0};
  std::optional<BlockVotes> votes;
  Vote held{};
  PublicKey voting_key{};

  World() {
    const NetworkParams& p = NetworkParams::of(Network::regtest);
    cs.emplace(std::move(*ChainState::create(dir.path() / "chain", p)));
    cs->set_move_hooks(chain_tip_hooks());
    chain.emplace(*cs);
    const std::set<std::uint64_t> stake_at{110, 115, 120, 125, 130};
    while (cs->tip_height() < 150) {
      chain_testing::StakeChain::Options o;
      o.stake = stake_at.contains(cs->tip_height() + 1);
      if (!chain->next(o)) std::abort();
    }
    votes.emplace(
        [this](const std::function<void(ChainState&)>& f) {
          std::lock_guard lock(mutex);
          f(*cs);
        },
        relay, clock);
    auto duties = votes->vote_duties();
    if (!duties || duties->due.empty()) std::abort();
    const StakeEntry& s = duties->due.front();
    held.stake = s.outpoint;
    held.block_id = duties->tip;
    held.signature = chain->signer().sign(chain->signer_of(s.voting_key), held.sighash(p.magic));
    voting_key = s.voting_key;
    if (!votes->handle_vote(held, std::nullopt)) std::abort();
  }
};

World& world() {
  static World w;
  return w;
}

void BM_HandleHeldVote(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    auto r = w.votes->handle_vote(w.held, 1);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_HandleHeldVote);

void BM_BareVoteSignatureCheck(benchmark::State& state) {
  World& w = world();
  const std::uint32_t magic = NetworkParams::of(Network::regtest).magic;
  for (auto _ : state) {
    benchmark::DoNotOptimize(w.held.verify_signature(w.voting_key, magic));
  }
}
BENCHMARK(BM_BareVoteSignatureCheck);

}  // namespace
}  // namespace solvenby
