// A few full nodes in one test process, on loopback, each running the real
// peer session over its own copy of one staked regtest chain: StakeChain
// grows it with five stakes until voting is open and finality has switched
// on. The nodes share one manual wall clock, set a minute after the base
// tip; blocks mined through `mine` move it on by a minute. The stakers'
// voting and finality keys stay with the builder, so tests can sign votes
// of the stakes every node knows.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include "chain/chain_state.h"
#include "chain/testing/stake_chain.h"
#include "chain/testing/temp_dir.h"
#include "common/clock.h"
#include "consensus/pow/pow_check.h"
#include "node/net/node.h"
#include "node/session/session.h"
#include "node/testing/node_harness.h"

namespace solvenby::node_testing {

class StakeNet {
 public:
  // The base chain reaches at least kMinHeight and goes on until finality
  // is on.
  static constexpr std::uint64_t kMinHeight = 150;
  static constexpr std::uint64_t kMaxHeight = 400;

  StakeNet() : clock_(base().tip_time + 60) {}

  struct Member {
    chain_testing::TempDir dir;
    std::shared_ptr<Node> node;
    SocketAddress address;
    ~Member() {
      if (node) node->stop();
    }
  };

  // A node on a copy of the base chain, listening on 127.0.0.1, running the
  // full peer session; `options` with the shared clock and the session set.
  Member& add_node(NodeOptions options = {}) {
    auto m = std::make_unique<Member>();
    std::filesystem::copy(base().dir / "chain", m->dir / "chain",
                          std::filesystem::copy_options::recursive);
    auto chain = ChainState::create(m->dir / "chain", regtest());
    if (!chain) throw std::runtime_error("open: " + chain.error().message());
    chain->set_move_hooks(chain_tip_hooks());
    std::array<std::uint8_t, 32> secret{};
    if (!os_random(secret)) throw std::runtime_error("random");
    options.wall = &clock_;
    options.session = run_peer_session;
    auto n = Node::create(std::move(*chain), StaticKeypair::from_secret(secret), std::move(options));
    if (!n) throw std::runtime_error("node");
    m->node = std::move(*n);
    auto at = m->node->listen_ipv4(SocketAddress::v4(IpAddress::v4(127, 0, 0, 1), 0));
    if (!at) throw std::runtime_error("listen");
    m->address = *at;
    members_.push_back(std::move(m));
    return *members_.back();
  }

  // `from` dials `to` and both see each other registered.
  static bool link(Member& from, Member& to) {
    const std::size_t before_from = from.node->peer_list().size();
    const std::size_t before_to = to.node->peer_list().size();
    if (!from.node->connect(to.address)) return false;
    return eventually([&] {
      return from.node->peer_list().size() > before_from && to.node->peer_list().size() > before_to;
    });
  }

  // A template of `m`'s work service on lane 0, ground; not submitted.
  Block sealed_template(Member& m) {
    clock_.advance(std::chrono::seconds(60));
    auto b = m.node->work().block_template(payout_.lock(), 0);
    if (!b) throw std::runtime_error("template: " + b.error().message());
    if (!pow::grind_nonce(b->header, regtest(), 1'000'000)) throw std::runtime_error("grind");
    return std::move(*b);
  }

  static Hash256 tip(Member& m) {
    return m.node->with_chain([](ChainState& c) { return c.tip(); });
  }
  static std::uint64_t height(Member& m) {
    return m.node->with_chain([](ChainState& c) { return c.tip_height(); });
  }

  // The stake's vote on `block`, signed with its voting key.
  Vote signed_vote(const StakeEntry& stake, const Hash256& block, bool approve = true) const {
    const chain_testing::StakeChain& keys = *base().chain;
    Vote v;
    v.stake = stake.outpoint;
    v.block_id = block;
    v.approve = approve;
    v.signature = keys.signer().sign(keys.signer_of(stake.voting_key), v.sighash(regtest().magic));
    return v;
  }

  // The builder's keys: the voting-key signer and signer_of.
  const chain_testing::StakeChain& keys() const { return *base().chain; }

  // The stakers with their finality secrets.
  const std::vector<chain_testing::StakeChain::Staker>& stakers() const {
    return base().chain->stakers();
  }

  ManualClock& clock() { return clock_; }
  static const NetworkParams& regtest() { return NetworkParams::of(Network::regtest); }

  // ---- Finality keys chosen by the test ----
  // The base chain's stake with voting key n gets `secret` as its finality
  // key (e.g. a wallet's). Only before the first StakeNet of the process.
  static void choose_finality_secret(std::uint32_t n, const bls::SecretKey& secret) {
    if (base_built()) throw std::logic_error("the base chain is already built");
    chosen_secrets().insert_or_assign(n, secret);
  }

 private:
  struct Base {
    chain_testing::TempDir dir;
    std::optional<ChainState> cs;
    // Kept for its keys (signer and stakers) once `cs` is closed; nothing
    // else of it is used after the build.
    std::unique_ptr<chain_testing::StakeChain> chain;
    std::uint64_t tip_time = 0;
  };

  static std::map<std::uint32_t, bls::SecretKey>& chosen_secrets() {
    static std::map<std::uint32_t, bls::SecretKey> chosen;
    return chosen;
  }
  static bool& base_built() {
    static bool built = false;
    return built;
  }

  static const Base& base() {
    static Base b;
    static std::once_flag once;
    std::call_once(once, [] {
      base_built() = true;
      const std::set<std::uint64_t> stake_heights{110, 115, 120, 125, 130};
      auto created = ChainState::create(b.dir / "chain", regtest());
      if (!created) throw std::runtime_error("base: " + created.error().message());
      b.cs.emplace(std::move(*created));
      b.cs->set_move_hooks(chain_tip_hooks());
      b.chain = std::make_unique<chain_testing::StakeChain>(*b.cs);
      b.chain->finality_secrets = chosen_secrets();
      const auto finality_on = [&] {
        auto state = b.cs->tip_finality_state();
        return state && (*state)->finality_on;
      };
      while (b.cs->tip_height() < kMinHeight || !finality_on()) {
        if (b.cs->tip_height() >= kMaxHeight) throw std::runtime_error("base: finality stays off");
        chain_testing::StakeChain::Options o;
        o.stake = stake_heights.contains(b.cs->tip_height() + 1);
        auto r = b.chain->next(o);
        if (!r) throw std::runtime_error("base block: " + r.error().message());
      }
      b.tip_time = b.cs->block_index().at(b.cs->tip()).header.time;
      b.cs.reset();  // closes the store so that it can be copied
    });
    return b;
  }

  ManualClock clock_;
  chain_testing::FinderKey payout_;
  std::vector<std::unique_ptr<Member>> members_;
};

}  // namespace solvenby::node_testing
