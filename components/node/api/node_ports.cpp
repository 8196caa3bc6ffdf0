/*
 * Fits one shared node to the interfaces the app core calls: a request goes to the node, its tip
 * board or its console, and the answer is copied into a port type, with typed errors mostly
 * reduced to their message text. Quick status reads use the published tip snapshot, while the
 * staking reads go through read_chain, so that figures gathered in one callback belong to one
 * chain state. Starting and stopping share a mutex and a flag, and a node that is stopping cannot
 * be started again. Voting and helper calls pass straight to the node's own services, which hold
 * the state behind them.
 */
#include "node/api/node_ports.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "consensus/pow/pow_check.h"
#include "consensus/pow/retarget.h"
#include "node/console/methods.h"
#include "node/console/run_line.h"
#include "node/mempool/mempool.h"
#include "node/votes/finality_intake.h"
#include "node/votes/helper_node.h"

namespace solvenby {

namespace {

// The app core's helper signer as the node's helper runtime holds a key.
class SignerKey final : public HelperKey {
 public:
  // Takes sole ownership of the signer, so the key handle lives exactly as long as this wrapper
  // and the helper runtime that holds it.
  explicit SignerKey(std::unique_ptr<ports::HelperSigner> signer) : signer_(std::move(signer)) {}
  const PublicKey& public_key() const override { return signer_->public_key(); }
  // An empty result from the signer is passed on as it is, so the caller must expect that no
  // signature may come.
  std::optional<std::array<std::uint8_t, 64>> sign(const Hash256& hash) const override {
    return signer_->sign(hash);
  }
  void wipe() override { signer_->wipe(); }

 private:
  std::unique_ptr<ports::HelperSigner> signer_;
};

}  // namespace

NodePorts::NodePorts(std::shared_ptr<Node> node, NodePortsOptions options)
    : node_(std::move(node)),
      board_(node_->tip_board()),
      console_(console_over_node(*node_)),
      work_(node_->work()),
      reads_(node_),
      door_(node_),
      explorer_(node_),
      anchors_(std::move(options.anchors)),
      started_(options.running) {}

// The fields are filled by position, so a change to the order in ChainPorts must be matched here.
// The pointers borrow this object and its members, which must outlive every user of the returned
// struct. The null entry is the light choices, which a full node does not offer.
ports::ChainPorts NodePorts::ports() {
  return ports::ChainPorts{this,    this,    this,   this,       this, this,
                           &reads_, nullptr, &door_, &explorer_, this};
}

// ---- Status ----

Result<ports::TipStatus, std::string> NodePorts::tip() {
  // One snapshot is held for all four fields, so id, height, time and work describe the same tip
  // even if a new one is published meanwhile.
  const std::shared_ptr<const TipSnapshot> t = board_->read();
  return ports::TipStatus{t->id, t->height, t->time, t->chain_work};
}

Result<std::optional<std::uint64_t>, std::string> NodePorts::final_height() {
  return board_->read()->final_height;
}

std::size_t NodePorts::peer_count() {
  return node_->peer_list().size();
}

std::vector<ports::PeerStatus> NodePorts::peers() {
  std::vector<ports::PeerStatus> out;
  for (const PeerRow& row : node_->peer_list()) {
    out.push_back(ports::PeerStatus{row.address.to_string(), row.height, row.inbound});
  }
  return out;
}

Result<ports::SyncState, std::string> NodePorts::sync_state() {
  ports::SyncState s;
  // The tip and the best peer height are read one after the other, not as one snapshot, so they
  // can be a moment apart.
  s.tip_height = board_->read()->height;
  // The node counts 0 until a peer shows a height.
  if (const std::uint64_t best = node_->best_peer_height(); best > 0) s.best_peer_height = best;
  // Guards the unsigned subtraction. With the tip at 90 and a best peer at 100, behind becomes 10;
  // with the best peer at 80 the difference would wrap to a huge number, so behind keeps its
  // default instead.
  if (s.best_peer_height && *s.best_peer_height > s.tip_height) {
    s.behind = *s.best_peer_height - s.tip_height;
  }
  return s;
}

ports::ChainWarnings NodePorts::warnings() {
  return ports::ChainWarnings{node_->conflict_warning(), node_->offline_too_long(),
                              node_->block_time_lag()};
}

// ---- Start and stop ----

Result<void, std::string> NodePorts::start() {
  // Held across the node's own start, so a stop() from another thread waits until the start is
  // complete and two callers cannot both start the node.
  MutexLock lock(control_mutex_);
  // Tested before started_, because that flag stays true after a stop: in the other order, start()
  // on a stopped node would report success.
  if (node_->stopping()) return fail(std::string(kStopped));
  // A repeated start, or one on a node handed over as running, succeeds without doing anything;
  // the anchors are not dialled in that case.
  if (started_) return {};
  node_->start(anchors_);
  started_ = true;
  return {};
}

void NodePorts::stop() {
  MutexLock lock(control_mutex_);
  node_->stop();
}

// Takes no control mutex, so it can answer while another thread is still inside start() or stop().
bool NodePorts::stopped() {
  return node_->stopping();
}

void NodePorts::set_count_in_stats(bool on) {
  netstats::set_enabled(node_->daily_stats(), on);
}

// ---- Console ----

Result<std::string, std::string> NodePorts::run_line(std::string_view line) {
  return console::run_line(console_, line);
}

// Each parameter is a JSON text of its own, so a string must bring its quotes: "abc" with quotes
// parses, a bare abc is refused. One bad parameter ends the call before the method is run.
Result<std::string, ports::ConsoleError> NodePorts::call(std::string_view method,
                                                         std::span<const std::string> params) {
  std::vector<rpc::Json> values;
  values.reserve(params.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    // With exceptions off, the parser marks bad input as discarded instead of throwing, and the
    // check below turns that into an error. The message counts from one, so a fault at i = 0 names
    // parameter 1.
    rpc::Json v = rpc::Json::parse(params[i], nullptr, /*allow_exceptions=*/false);
    if (v.is_discarded()) {
      return fail(ports::ConsoleError{"parameter " + std::to_string(i + 1) + " is not JSON",
                                      ports::ConsoleError::kBadParameter});
    }
    values.push_back(std::move(v));
  }
  auto reply = rpc::call(console_, method, values);
  if (!reply) return fail(std::move(reply).error());
  // Indent -1 gives compact output on one line. The replace handler matters: by default the
  // library throws on a string that is not valid UTF-8, while here the bad bytes become
  // replacement characters.
  return reply->dump(-1, ' ', false, rpc::Json::error_handler_t::replace);
}

std::optional<std::string> NodePorts::front_door_method(std::string_view line) {
  const std::vector<std::string_view> words = console::split_words(line);
  if (words.empty()) return std::nullopt;
  // Only the first word is looked up; the arguments are not examined. An unknown method and one
  // that is not allowed give the same empty answer, so the caller cannot tell them apart.
  const rpc::MethodEntry* method = rpc::find_method(words.front());
  if (method == nullptr || !method->allowed) return std::nullopt;
  // The words are views into the caller's line, so the name is copied before it is returned.
  return std::string(words.front());
}

// ---- Tip changes ----

std::uint64_t NodePorts::generation() {
  return board_->changes().generation();
}

std::optional<std::uint64_t> NodePorts::wait_for_change(std::uint64_t last_seen,
                                                        Clock::TimePoint deadline,
                                                        const Clock& clock) {
  return board_->changes().wait_for_change(last_seen, deadline, clock);
}

// ---- Block work ----

std::optional<ports::LaneRoom> NodePorts::lane_room() {
  return node_->read_chain([](const ChainView& c) -> std::optional<ports::LaneRoom> {
    auto state = c.pow_state_at(c.tip());
    // Empty means the proof-of-work state could not be read, which is different from both lanes
    // being full.
    if (!state) return std::nullopt;
    return ports::LaneRoom{
        !multi::lane_cap_exceeded(static_cast<std::uint8_t>(PowAlgo::randomx), *state),
        !multi::lane_cap_exceeded(static_cast<std::uint8_t>(PowAlgo::kawpow), *state)};
  });
}

// Runs the whole path on the calling thread: a template paying the given address, the nonce search
// on its header, then the node's normal block acceptance. It blocks until the search ends, and the
// first step that fails supplies the error text.
Result<void, std::string> NodePorts::mine_dev_block(const Hash256& payout) {
  auto block = node_->work().template_for_address(payout);
  if (!block) return fail(block.error().message());
  // The regression-test target is easy: the search has no limit of its own.
  if (auto found = pow::grind_nonce(block->header, node_->params(),
                                    std::numeric_limits<std::uint64_t>::max());
      !found)
    return fail(found.error().message());
  if (auto accepted = node_->accept_block(*block); !accepted)
    return fail(accepted.error().message());
  return {};
}

// ---- Votes ----

std::uint64_t NodePorts::tip_epoch() {
  const std::uint64_t length = node_->params().epoch_length;
  // Whole epochs by integer division: height 250 with a length of 100 is epoch 2. A length of zero
  // gives epoch 0 rather than a division by zero.
  return length == 0 ? 0 : board_->read()->height / length;
}

Result<std::optional<ports::FinalityDuty>, std::string> NodePorts::duty(const FinalityKey& key) {
  auto d = node_->finality().attestation_duty(key);
  if (!d) return fail(d.error().message());
  // Having no duty is a success holding an empty optional; only a failed lookup is an error.
  if (!*d) return std::optional<ports::FinalityDuty>();
  const ChainState::AttestationDuty& a = **d;
  return std::optional<ports::FinalityDuty>(ports::FinalityDuty{
      a.committee_index, a.committee_size, a.position,
      AttestationData{a.slot, a.source_epoch, a.source_block, a.target_epoch, a.target_block}});
}

std::vector<AttestationData> NodePorts::votes_seen_from(const FinalityKey& key) {
  return node_->finality().lookup_finality_key(key);
}

Result<bool, std::string> NodePorts::hand_in_own_vote(const Attestation& vote) {
  auto taken = node_->finality().add_own_finality_vote(vote);
  if (!taken) return fail(taken.error().message());
  return *taken;
}

// The signer is moved into the wrapper before the node is asked, so it is used up even when the
// start fails, and another attempt needs a new one.
Result<void, std::string> NodePorts::start_helper(std::unique_ptr<ports::HelperSigner> signer) {
  if (!node_->start_helper_node(std::make_unique<SignerKey>(std::move(signer)))) {
    return fail(std::string("the helper node's thread could not start"));
  }
  return {};
}

std::optional<ports::HelperStatus> NodePorts::helper_status() {
  const std::optional<ServiceNodeStatus> s = node_->helper_node().status();
  if (!s) return std::nullopt;
  return ports::HelperStatus{s->node_key,          s->started_at,   s->rounds,
                             s->rounds_with_peers, s->votes_signed, s->votes_carried};
}

void NodePorts::stop_helper() {
  node_->helper_node().stop();
}

// ---- The staking's chain ----

std::uint64_t NodePorts::tip_height() {
  return node_->read_chain([](const ChainView& c) { return c.tip_height(); });
}

std::uint64_t NodePorts::staked_total() {
  return node_->read_chain([](const ChainView& c) { return c.fund_totals().staked; });
}

Result<ports::DelegationCopy, std::string> NodePorts::delegations(bool with_stakes) {
  // Everything is copied under a single hold, so the height, the staked total, the delegations and
  // the stakes agree with one another. The list of stakes is read only on request; without it the
  // field keeps its default.
  return node_->read_chain([&](const ChainView& c) -> Result<ports::DelegationCopy, std::string> {
    ports::DelegationCopy copy;
    copy.tip_height = c.tip_height();
    copy.staked = c.fund_totals().staked;
    auto state = c.load_delegation_state();
    if (!state) return fail(state.error().message());
    copy.state = std::move(*state);
    if (with_stakes) {
      auto stakes = c.all_stakes();
      if (!stakes) return fail(stakes.error().message());
      copy.stakes = std::move(*stakes);
    }
    return copy;
  });
}

// Looks for the key among the delegation nodes first, then among the voting keys of all stakes. A
// delegation state that fails to load does not end the search, and stakes that fail to load give
// false, so false means not found rather than proven absent.
bool NodePorts::helper_key_on_chain(const PublicKey& key) {
  return node_->read_chain([&](const ChainView& c) {
    auto state = c.load_delegation_state();
    if (state && state->node(key) != nullptr) return true;
    auto stakes = c.all_stakes();
    if (!stakes) return false;
    for (const StakeEntry& s : *stakes)
      if (s.voting_key == key) return true;
    return false;
  });
}

std::vector<Transaction> NodePorts::pending_transactions() {
  return node_->mempool().with_pool([](Mempool& pool) { return pool.pending_transactions(); });
}

Result<ports::BlockVoteDuties, std::string> NodePorts::block_vote_duties() {
  auto duties = node_->block_votes().vote_duties();
  if (!duties) return fail(duties.error().message());
  return ports::BlockVoteDuties{duties->tip, std::move(duties->due)};
}

Result<bool, std::string> NodePorts::hand_in_block_vote(const Vote& vote) {
  auto taken = node_->block_votes().handle_vote(vote, std::nullopt);
  if (!taken) return fail(taken.error().message());
  return *taken;
}

ports::SigningReadiness NodePorts::signing_readiness(const ports::ReadinessFlags& flags) {
  const SigningReadiness r = node_->signing_readiness(
      ReadinessFlags{flags.peer_check, flags.conflict_watch, flags.conflict_test});
  ports::ReadinessKind kind = ports::ReadinessKind::clear;
  // There is no default branch, so a kind added to the node's enum needs its own case here;
  // without one the starting value, clear, would be reported for it.
  switch (r.kind) {
    case SigningReadinessKind::TooFewPeers:
      kind = ports::ReadinessKind::too_few_peers;
      break;
    case SigningReadinessKind::Conflict:
      kind = ports::ReadinessKind::conflict;
      break;
    case SigningReadinessKind::Clear:
      kind = ports::ReadinessKind::clear;
      break;
    case SigningReadinessKind::KnownNodesInStep:
      kind = ports::ReadinessKind::known_nodes_in_step;
      break;
    case SigningReadinessKind::WatchedConflict:
      kind = ports::ReadinessKind::watched_conflict;
      break;
    case SigningReadinessKind::WatchedClear:
      kind = ports::ReadinessKind::watched_clear;
      break;
  }
  return ports::SigningReadiness{kind, r.groups, r.known_nodes};
}

std::optional<std::uint64_t> NodePorts::known_key_peers() {
  // Separates a node with no known keys set, which gives an empty answer, from one that has them
  // but counts zero such peers.
  if (!node_->has_known_keys()) return std::nullopt;
  return node_->known_key_peers();
}

bool NodePorts::needs_peers() {
  return node_->needs_peers();
}

Result<ports::JustifiedAtTip, std::string> NodePorts::justified_at_tip() {
  return node_->read_chain([](const ChainView& c) -> Result<ports::JustifiedAtTip, std::string> {
    auto state = c.tip_finality_state();
    if (!state) return fail(state.error().message());
    // The height and the justified epoch come from the same hold, so the epoch is the one in force
    // at exactly that height.
    return ports::JustifiedAtTip{c.tip_height(), (*state)->current_justified.epoch};
  });
}

}  // namespace solvenby
