/*
 * Runs rounds that first settle which earlier votes have appeared in blocks, then sign and submit
 * those now due. A vote goes from the duties through sign_vote to handle_vote and joins the
 * pending queue only when taken as new; a later round that finds it in a block moves it to the
 * carried count. One lock guards the thread handle and another the counters, so a stop can wait
 * for the thread while a round is still updating them.
 */
#include "node/votes/helper_node.h"

#include <pthread.h>

#include <algorithm>
#include <set>
#include <system_error>

#include "common/stop_signal.h"
#include "consensus/stake/voter_draw.h"

namespace solvenby {

namespace service_key {

std::optional<Vote> sign_vote(const HelperKey& key, const StakeEntry& stake, const Hash256& block,
                              std::uint32_t magic) {
  // A stake's votes are the helper's to sign once its effective key is the
  // helper's: its own key, or the key it is delegated to.
  if (vote::signing_key(stake) != key.public_key()) return std::nullopt;
  Vote v;
  v.stake = stake.outpoint;
  v.block_id = block;
  v.approve = true;
  // The stake, block and approval are filled in first, because the hash to sign is computed from
  // the vote.
  auto signature = key.sign(v.sighash(magic));
  if (!signature) return std::nullopt;
  v.signature = *signature;
  return v;
}

}  // namespace service_key

std::uint64_t ServiceNodeStatus::connected_bp() const {
  // Multiplying first keeps the fraction, and the division rounds down: 1 of 3 rounds gives 3333.
  return rounds == 0 ? 0 : rounds_with_peers * 10'000 / rounds;
}

std::uint64_t ServiceNodeStatus::carried_bp() const {
  return votes_signed == 0 ? 0 : votes_carried * 10'000 / votes_signed;
}

HelperNode::HelperNode(HelperDeps deps, std::unique_ptr<HelperKey> key)
    : deps_(std::move(deps)), key_(std::move(key)) {
  started_at_ = deps_.wall.unix_seconds();
  Hash256 tip{};
  deps_.chain([&](ChainState& chain) { tip = chain.tip(); });
  // Starting from the present tip keeps the first round from walking blocks older than this
  // runtime.
  last_tip_ = tip;
}

HelperNode::~HelperNode() {
  // The thread must be joined before the key is wiped, or a round could still be signing with it.
  stop();
  if (key_) key_->wipe();
}

std::shared_ptr<HelperNode> HelperNode::create(HelperDeps deps, std::unique_ptr<HelperKey> key) {
  return std::shared_ptr<HelperNode>(new HelperNode(std::move(deps), std::move(key)));
}

std::shared_ptr<HelperNode> HelperNode::start(HelperDeps deps, std::unique_ptr<HelperKey> key) {
  std::shared_ptr<HelperNode> node = create(std::move(deps), std::move(key));
  HelperNode* self = node.get();
  MutexLock lock(node->handle_mutex_);
  try {
    node->thread_ = std::jthread([self](std::stop_token stop) { self->run(std::move(stop)); });
  } catch (const std::system_error&) {
    MutexLock state(node->mutex_);
    // Marking it ended lets wait_for_rounds return at once instead of waiting out its limit.
    node->ended_ = true;  // runs without a thread
  }
  return node;
}

void HelperNode::run(std::stop_token stop) {
  pthread_setname_np(pthread_self(), "service-node");
  while (!deps_.host.node_stopping() && !stop.stop_requested()) {
    run_round();
    if (wait_for_stop(stop, kPause)) break;
  }
  {
    MutexLock lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
}

void HelperNode::run_round() {
  const HelperHost::Peers peers = deps_.host.peers();

  // Votes of ours that blocks since the last round carried.
  Hash256 last;
  {
    MutexLock lock(mutex_);
    last = last_tip_;
  }
  std::set<PendingVote> carried;
  bool fresh = false;
  const std::uint64_t now = deps_.wall.unix_seconds();
  deps_.chain([&](ChainState& chain) {
    const Hash256 tip = chain.tip();
    if (tip != last) {
      Hash256 id = tip;
      // Walks back from the new tip: with the last tip at height 102 and the new one at 105, it
      // reads 105, 104 and 103. After a reorganisation the old tip may not be on this path, and
      // kCarriedWalk then ends the walk.
      for (std::size_t read = 0; read < kCarriedWalk && id != last; ++read) {
        auto block = chain.read_block(id);
        if (!block || !*block) break;
        for (const Vote& v : (*block)->votes) carried.insert({v.stake.txid, v.stake.index, v.block_id});
        id = (*block)->header.prev_id;
      }
      MutexLock lock(mutex_);
      last_tip_ = tip;
    }
    const IndexEntry* entry = chain.index_entry(tip);
    if (entry) {
      const std::uint64_t time = entry->header.time;
      // A clock reading of 0 counts as fresh, and a block time ahead of the clock gives age 0
      // instead of wrapping. An age of exactly 1800 still passes.
      fresh = now == 0 || (now > time ? now - time : 0) <= kFreshTip;
    }
  });
  if (!carried.empty()) {
    MutexLock lock(mutex_);
    const std::size_t before = pending_.size();
    // The set holds votes of every stake in those blocks, so only the shrinkage of our own queue
    // is counted. Erasing the entries keeps a vote from being counted twice.
    std::erase_if(pending_, [&](const PendingVote& p) { return carried.contains(p); });
    votes_carried_ += before - pending_.size();
  }

  std::vector<PendingVote> cast;
  const bool may_sign =
      fresh && (deps_.params.network == Network::regtest || peers.outbound_full_node);
  if (may_sign) {
    auto duties = deps_.votes.vote_duties();
    if (duties) {
      for (const StakeEntry& stake : duties->due) {
        auto vote = service_key::sign_vote(*key_, stake, duties->tip, deps_.params.magic);
        if (!vote) continue;
        auto taken = deps_.votes.handle_vote(*vote, std::nullopt);
        // A false answer means a vote for that stake was already held, so it is not counted as
        // signed here.
        if (taken && *taken) cast.emplace_back(vote->stake.txid, vote->stake.index, vote->block_id);
      }
    }
  }

  {
    MutexLock lock(mutex_);
    ++rounds_;
    if (peers.any) ++rounds_with_peers_;
    votes_signed_ += cast.size();
    // Beyond the limit the oldest entries go first. They remain in votes_signed_ but can no longer
    // be counted as carried.
    pending_.insert(pending_.end(), cast.begin(), cast.end());
    while (pending_.size() > kPendingLimit) pending_.pop_front();
  }
  changed_.notify_all();
}

void HelperNode::stop() {
  std::jthread handle;
  {
    MutexLock lock(handle_mutex_);
    thread_.request_stop();
    // The thread asking for its own end keeps its handle for the owner.
    if (thread_.get_id() == std::this_thread::get_id()) return;
    // The handle is moved out so that the join happens without the lock. With no thread the handle
    // is empty and the join is skipped.
    handle = std::move(thread_);
  }
  if (handle.joinable()) handle.join();
}

ServiceNodeStatus HelperNode::status() {
  MutexLock lock(mutex_);
  return ServiceNodeStatus{started_at_,    rounds_,        rounds_with_peers_,
                           votes_signed_, votes_carried_, key_->public_key()};
}

bool HelperNode::wait_for_rounds(std::uint64_t rounds, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  MutexLock lock(mutex_);
  // The conditions are tested again after each wake, since a wake may be spurious or come from an
  // earlier round.
  for (auto now = std::chrono::steady_clock::now(); rounds_ < rounds && !ended_ && now < until;
       now = std::chrono::steady_clock::now()) {
    changed_.wait_for(lock, until - now);
  }
  return rounds_ >= rounds;
}

bool HelperNode::has_thread() {
  MutexLock lock(handle_mutex_);
  return thread_.joinable();
}

std::shared_ptr<HelperNode> HelperNodeSlot::start(HelperDeps deps, std::unique_ptr<HelperKey> key) {
  // Held from the test to the assignment, so two callers cannot both create a runtime.
  MutexLock lock(mutex_);
  if (running_) {
    if (key) key->wipe();
    return running_;
  }
  running_ = HelperNode::start(std::move(deps), std::move(key));
  return running_;
}

void HelperNodeSlot::stop() {
  std::shared_ptr<HelperNode> taken;
  {
    MutexLock lock(mutex_);
    // The local pointer keeps the runtime alive through its stop, while the emptied slot can
    // already take a new one.
    taken = std::move(running_);
  }
  if (taken) taken->stop();
}

std::optional<ServiceNodeStatus> HelperNodeSlot::status() {
  MutexLock lock(mutex_);
  if (!running_) return std::nullopt;
  return running_->status();
}

}  // namespace solvenby
