#include "node/mempool/tx_admission_queue.h"

#include <pthread.h>

#include <algorithm>
#include <system_error>
#include <unordered_map>
#include <utility>

namespace solvenby {

namespace {

// How many tickets ahead an answer fetches the next ones' memory.
constexpr std::size_t kAnswerAhead = 8;

void prefetch_ticket(const AdmissionTicket* ticket) {
  const char* at = reinterpret_cast<const char*>(ticket);
  for (std::size_t line = 0; line < sizeof(AdmissionTicket); line += 64) {
    __builtin_prefetch(at + line, 1);
  }
}

}  // namespace

MempoolError admission_stopped() {
  return MempoolError::from_chain(ChainError::refused("the node is stopping"));
}

MempoolError admission_struck() {
  return MempoolError::from_chain(ChainError::refused("queued after the peer was cut off"));
}

AdmitOutcome AdmissionTicket::take() {
  MutexLock lock(mutex_);
  while (!outcome_) given_.wait(lock);
  AdmitOutcome out = std::move(*outcome_);
  return out;
}

bool AdmissionTicket::ready() {
  MutexLock lock(mutex_);
  return outcome_.has_value();
}

void AdmissionTicket::give(AdmitOutcome outcome) {
  MutexLock lock(mutex_);
  if (outcome_) return;
  outcome_.emplace(std::move(outcome));
  given_.notify_all();
}

std::shared_ptr<AdmissionTicket> AdmissionTicket::answered(AdmitOutcome outcome) {
  auto t = std::make_shared<AdmissionTicket>();
  t->give(std::move(outcome));
  return t;
}

TxAdmissionQueue::TxAdmissionQueue(const Clock& clock, AdmitBatch admit, Limits limits)
    : clock_(clock), admit_(std::move(admit)), limits_(limits) {}

TxAdmissionQueue::~TxAdmissionQueue() {
  stop();
}

bool TxAdmissionQueue::start() {
  MutexLock join(join_mutex_);
  MutexLock lock(mutex_);
  if (state_ != State::Idle) return false;
  try {
    // The thread waits for this lock before it looks at the state.
    thread_ = std::thread([this] {
      pthread_setname_np(pthread_self(), "tx-admission");
      run();
    });
  } catch (const std::system_error&) {
    return false;
  }
  state_ = State::Running;
  return true;
}

void TxAdmissionQueue::stop() {
  MutexLock join(join_mutex_);
  std::vector<std::shared_ptr<AdmissionTicket>> refused;
  {
    MutexLock lock(mutex_);
    state_ = State::Stopped;
    for (auto& [_, lane] : lanes_) {
      for (Item& item : lane.items) refused.push_back(std::move(item.ticket));
    }
    lanes_.clear();
    waiting_ = 0;
    changed_.notify_all();
    room_.notify_all();
  }
  for (auto& t : refused) t->give(fail(admission_stopped()));
  if (thread_.joinable()) thread_.join();
}

std::shared_ptr<AdmissionTicket> TxAdmissionQueue::submit(std::uint64_t source, Transaction tx,
                                                          std::uint64_t strikes) {
  // Made before the lock, which every source's thread takes for each of its
  // transactions.
  auto ticket = std::make_shared<AdmissionTicket>();
  Clock::TimePoint came = clock_.now();
  {
    MutexLock lock(mutex_);
    for (;;) {
      if (state_ == State::Stopped) return AdmissionTicket::answered(fail(admission_stopped()));
      if (state_ == State::Idle) break;
      auto it = lanes_.find(source);
      if (it == lanes_.end() || it->second.items.size() < limits_.per_source) {
        Lane& lane = it == lanes_.end() ? lanes_[source] : it->second;
        if (lane.items.empty() && lane.under_way == 0) lane.strikes_left = strikes;
        if (lane.strikes_left == 0) {
          // Nothing of it is kept for a refusal.
          if (lane.items.empty() && lane.under_way == 0) lanes_.erase(source);
          return AdmissionTicket::answered(fail(admission_struck()));
        }
        lane.items.push_back(Item{std::move(tx), ticket, came, source});
        lane.holding = false;
        returning_.erase(source);
        ++waiting_;
        // A batch waits for nothing but the clock while something already
        // waits and this source does not hold: only the first, or the one
        // that fills a batch, changes what it waits for.
        if (waiting_ == 1 || waiting_ >= limits_.batch) changed_.notify_one();
        return ticket;
      }
      // Full: a batch has to take some of this source's first. The source
      // waits here, so the batch need not wait for it.
      it->second.holding = true;
      changed_.notify_one();
      room_.wait(lock);
      came = clock_.now();
    }
  }
  std::vector<Transaction> one;
  one.push_back(std::move(tx));
  return AdmissionTicket::answered(std::move(run_batch(std::move(one), AdmitGate{}).front()));
}

void TxAdmissionQueue::hold_for_answers(std::uint64_t source) {
  MutexLock lock(mutex_);
  auto it = lanes_.find(source);
  if (it == lanes_.end()) return;
  it->second.holding = true;
  changed_.notify_one();
}

void TxAdmissionQueue::idle(std::uint64_t source) {
  MutexLock lock(mutex_);
  if (returning_.erase(source) != 0) changed_.notify_one();
}

AdmitOutcome TxAdmissionQueue::admit(std::uint64_t source, Transaction tx) {
  auto ticket = submit(source, std::move(tx));
  hold_for_answers(source);
  AdmitOutcome out = ticket->take();
  idle(source);
  return out;
}

std::size_t TxAdmissionQueue::waiting() {
  MutexLock lock(mutex_);
  return waiting_;
}

std::size_t TxAdmissionQueue::sources() {
  MutexLock lock(mutex_);
  return lanes_.size();
}

std::uint64_t TxAdmissionQueue::batches() {
  MutexLock lock(mutex_);
  return batches_;
}

bool TxAdmissionQueue::due(Clock::TimePoint now, Clock::TimePoint& until) {
  if (waiting_ >= limits_.batch) return true;
  bool all_holding = true;
  Clock::TimePoint oldest = Clock::TimePoint::max();
  for (const auto& [_, lane] : lanes_) {
    if (lane.items.empty()) continue;
    all_holding = all_holding && lane.holding;
    oldest = std::min(oldest, lane.items.front().at);
  }
  if (all_holding && returning_.empty()) return true;
  until = oldest + limits_.gather;
  return now >= until;
}

std::vector<TxAdmissionQueue::Item> TxAdmissionQueue::take_batch() {
  std::vector<Item> out;
  out.reserve(std::min(waiting_, limits_.batch));
  returning_.clear();
  // Rounds of one transaction per source, starting where the last batch's
  // rounds stopped, so a cut round favours no source for long.
  auto it = lanes_.lower_bound(next_lane_);
  while (out.size() < limits_.batch && waiting_ > 0) {
    if (it == lanes_.end()) it = lanes_.begin();
    Lane& lane = it->second;
    if (!lane.items.empty()) {
      out.push_back(std::move(lane.items.front()));
      lane.items.pop_front();
      --waiting_;
      ++lane.under_way;
      if (lane.items.empty()) returning_.insert(it->first);
    }
    ++it;
  }
  if (it == lanes_.end()) it = lanes_.begin();
  next_lane_ = it == lanes_.end() ? 0 : it->first;
  return out;
}

void TxAdmissionQueue::answer(std::vector<Item> batch, std::vector<AdmitOutcome> outcomes) {
  std::vector<std::shared_ptr<AdmissionTicket>> struck;
  {
    MutexLock lock(mutex_);
    for (std::size_t i = 0; i < batch.size(); ++i) {
      auto it = lanes_.find(batch[i].source);
      if (it == lanes_.end()) continue;  // refused by a stop
      Lane& lane = it->second;
      --lane.under_way;
      if (limits_.strike && lane.strikes_left != kNoStrikeLimit && lane.strikes_left > 0 &&
          limits_.strike(outcomes[i]) && --lane.strikes_left == 0) {
        for (Item& item : lane.items) struck.push_back(std::move(item.ticket));
        waiting_ -= lane.items.size();
        lane.items.clear();
      }
      if (lane.items.empty() && lane.under_way == 0) lanes_.erase(it);
    }
    room_.notify_all();
  }
  // One source after another, each one's last first: a source settles its
  // answers in order, waiting on its earliest, so it wakes once, to find the
  // rest of its answers given already, and settles while the queue answers the
  // sources after it (a batch takes its sources in turns, so in batch order
  // every source would wake only at the end).
  // The queue lets go of each ticket as it gives it: the source, last to
  // hold it, frees it on its own thread.
  for (auto& t : struck) std::exchange(t, nullptr)->give(fail(admission_struck()));
  // Each source's items, the sources in the order they first come.
  std::vector<std::vector<std::size_t>> by_source;
  std::unordered_map<std::uint64_t, std::size_t> slot_of;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    auto [it, added] = slot_of.try_emplace(batch[i].source, by_source.size());
    if (added) by_source.emplace_back();
    by_source[it->second].push_back(i);
  }
  for (const std::vector<std::size_t>& items : by_source) {
    for (std::size_t k = items.size(); k-- > 0;) {
      // Each ticket was made on its source's thread and is cold here: those
      // a few turns ahead are fetched while this one is given.
      if (k >= kAnswerAhead) prefetch_ticket(batch[items[k - kAnswerAhead]].ticket.get());
      const std::size_t i = items[k];
      std::exchange(batch[i].ticket, nullptr)->give(std::move(outcomes[i]));
    }
  }
}

AdmitGate TxAdmissionQueue::strike_gate(const std::vector<Item>& batch) {
  if (!limits_.strike) return {};
  // Strikes left per source of the batch, and each item's source among them.
  auto left = std::make_shared<std::vector<std::uint64_t>>();
  auto of_item = std::make_shared<std::vector<std::size_t>>(batch.size());
  std::map<std::uint64_t, std::size_t> index;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    auto [at, added] = index.try_emplace(batch[i].source, left->size());
    if (added) {
      auto lane = lanes_.find(batch[i].source);
      left->push_back(lane == lanes_.end() ? kNoStrikeLimit : lane->second.strikes_left);
    }
    (*of_item)[i] = at->second;
  }
  if (std::all_of(left->begin(), left->end(), [](std::uint64_t l) { return l == kNoStrikeLimit; })) {
    return {};
  }
  AdmitGate gate;
  gate.refuse = [left, of_item](std::size_t i) -> std::optional<MempoolError> {
    if (i < of_item->size() && (*left)[(*of_item)[i]] == 0) return admission_struck();
    return std::nullopt;
  };
  gate.answered = [this, left, of_item](std::size_t i, const AdmitOutcome& a) {
    if (i >= of_item->size()) return;
    std::uint64_t& l = (*left)[(*of_item)[i]];
    if (l != kNoStrikeLimit && l > 0 && limits_.strike(a)) --l;
  };
  return gate;
}

std::vector<AdmitOutcome> TxAdmissionQueue::run_batch(std::vector<Transaction> txs,
                                                      const AdmitGate& gate) {
  const std::size_t n = txs.size();
  std::vector<AdmitOutcome> out = admit_(std::move(txs), gate);
  // An answer the batch did not give is no admission.
  while (out.size() < n) {
    out.push_back(fail(MempoolError::from_chain(ChainError::refused("the transaction was not admitted"))));
  }
  return out;
}

void TxAdmissionQueue::run() {
  for (;;) {
    std::vector<Item> batch;
    AdmitGate gate;
    {
      MutexLock lock(mutex_);
      for (;;) {
        if (state_ == State::Stopped) return;
        if (waiting_ == 0) {
          changed_.wait(lock);
          continue;
        }
        const Clock::TimePoint now = clock_.now();
        Clock::TimePoint until = now;
        if (due(now, until)) break;
        // Woken by a new item or a holding source; with a clock a test moves,
        // the deadline is looked at again at least every `gather`.
        changed_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(until - now, limits_.gather));
      }
      batch = take_batch();
      gate = strike_gate(batch);
      ++batches_;
      room_.notify_all();
    }
    std::vector<Transaction> txs;
    txs.reserve(batch.size());
    for (Item& item : batch) txs.push_back(std::move(item.tx));
    answer(std::move(batch), run_batch(std::move(txs), gate));
  }
}

}  // namespace solvenby
