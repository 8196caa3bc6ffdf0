// Node: block acceptance, transaction submission, the relay fan-outs and
// the template inputs of the work service.
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "chain/accept/native_work.h"
#include "chain/state/acceptance.h"
#include "common/hash256.h"
#include "node/net/chain_warnings.h"
#include "node/net/node.h"

namespace solvenby {

namespace {

// The newline is joined on first so that the whole line goes out in a single write. The result of
// the write is ignored, so a failing stderr never stops the caller.
void warn_line(const std::string& line) {
  const std::string out = line + "\n";
  std::fwrite(out.data(), 1, out.size(), stderr);
}

// In seconds, since it is subtracted from now_unix(): votes in blocks stamped more than two hours
// ago are not collected.
constexpr std::uint64_t kRecentVotesWindow = 7'200;

// Clamped at zero because the subtraction is unsigned: now = 10,000 gives 2,800, while now = 7,000
// gives 0 instead of wrapping to a huge time that would rule out every block.
std::uint64_t cut_off(std::uint64_t now) {
  return now > kRecentVotesWindow ? now - kRecentVotesWindow : 0;
}

// Moves the signers out of its argument, so anything else that needs them must copy them before
// calling this.
IndexedVote indexed(FinalityVoteRecord r) {
  return IndexedVote{std::move(r.signers), r.data, r.signature};
}

}  // namespace

namespace node {

std::string conflict_warning_text(const FinalityConflict& c) {
  return fmt::format(
      "CONFLICTING FINALITY: a {} branch (tip {}, forking at height {}) finalised epoch {} at "
      "block {}, against this node's final epoch {} at block {}. This node stays on its own "
      "chain. Stakers found signing both sides are burned when this node's evidence reaches a "
      "block. Switch with `choosefinal <tip hash>` only on the project's signed announcement of "
      "which chain the network follows, never on anyone else's word.",
      c.validated ? "fully checked" : "longer than this node checks, so unverified,",
      hashes::write_hash_hex(c.branch_tip), c.fork_height, c.their_epoch,
      hashes::write_hash_hex(c.their_checkpoint), c.our_epoch,
      hashes::write_hash_hex(c.our_checkpoint));
}

}  // namespace node

// The order matters: block_votes_ is dereferenced right after init_votes(), and the work service
// is then built on finality_inputs_.
void Node::init_work() {
  init_votes();
  finality_inputs_ = std::make_unique<NodeFinalityInputs>(*block_votes_, pools_);
  work_ = std::make_unique<WorkService>(
      [this](const std::function<void(ChainState&)>& f) { with_chain(f); }, mempool_,
      *finality_inputs_,
      [this](const Block& b) -> Result<AcceptOutcome, ChainError> {
        // A refused block leaves the lambda here with accept_block's error; the switch sees
        // accepted outcomes only.
        AddOutcome out = SOLVENBY_TRY(accept_block(b));
        switch (out.kind) {
          case AddOutcome::Connected:
            return AcceptOutcome::Connected;
          case AddOutcome::Stored:
            return AcceptOutcome::StoredNotActive;
          case AddOutcome::Known:
            break;
        }
        return AcceptOutcome::AlreadyKnown;
      },
      *options_.wall);
}

// Must be called with chain_mutex_ held for writing, and returns with it held that way again. The
// stretch itself runs under a shared lock, so it must not change anything readers look at.
void Node::run_beside_readers(const std::function<void()>& stretch) {
  // The writer lock stays held: no other writer gets in before the lock
  // for writing is taken again, however the stretch ends.
  struct Relock {
    SharedMutex& mutex;
    // Runs even when the stretch throws. The caller's WriterLock will release an exclusive lock,
    // so one has to be held again by then.
    ~Relock() {
      mutex.unlock_shared();
      mutex.lock();
    }
  };
  chain_mutex_.unlock();
  chain_mutex_.lock_shared();
  const Relock relock{chain_mutex_};
  stretch();
}

// Runs in stages so that chain_mutex_ is held for writing as briefly as possible: proof of work
// with no lock held across it, the block's own checks under a reader lock, the add and the pool
// updates under the writer lock, then the disk sync, votes and relays with no chain lock. An error
// at any stage returns before anything is relayed.
Result<AddOutcome, ChainError> Node::accept_block(const Block& block,
                                                  std::optional<std::uint64_t> source) {
  // A native RandomX block's work is checked before the chain lock is taken
  // (add_block then finds its hash prepared); bad work is refused here with
  // the error add_block would give it. Other failures are left to add_block.
  if (auto in = read_chain(
          [&](const ChainView& c) { return native_work_inputs(c, block, now_unix()); })) {
    if (auto r = prepare_native_work(block, *in);
        !r && r.error().kind == BlockError::Kind::InsufficientWork) {
      return fail(ChainError::invalid(std::move(r).error()));
    }
  }
  // Gathered while the chain is locked, but handed to the pools only after it is released.
  std::vector<IndexedVote> votes;
  AddOutcome outcome;
  std::optional<FinalityConflict> conflict;  // warned of once the lock is let go
  // The block's write is synced once the chain lock is let go, before the
  // block is announced: readers don't wait for the disk.
  OwedSync owed;
  // The block's own checks (proof of work, body, the records to store) read
  // the chain only: readers go on beside them. Nothing of the block is
  // stored or indexed before the lock is taken for writing.
  std::optional<ChainState::CheckedBlock> checked;
  {
    ReaderLock lock(chain_mutex_);
    checked = SOLVENBY_TRY(chain_.check_new_block(block, now_unix()));
  }
  {
    // Taken before chain_mutex_ and held for the whole scope: it is what keeps other writers out
    // while run_beside_readers gives up the exclusive lock. Taking the two in the opposite order
    // elsewhere could deadlock.
    MutexLock writer(writer_mutex_);
    WriterLock lock(chain_mutex_);
    chain_.chain_lock().assert_held();
    // Declared after the lock, so it ends while the chain is still held; owed is declared outside
    // the scope and lives on to be run below.
    DeferredSyncs defer(chain_, owed);
    // The connect and the write let readers back in (run_beside_readers):
    // they see the old tip until the new one is in memory and published.
    chain_.set_beside_readers(
        [this](const std::function<void()>& stretch) { run_beside_readers(stretch); });
    // Clears the hook on every way out, including the early error return of add_block. Left in
    // place, it would let a later caller unlock chain_mutex_ under different locking.
    struct Unset {
      ChainState& chain;
      ~Unset() { chain.set_beside_readers(nullptr); }
    } unset{chain_};
    const std::uint64_t now = now_unix();
    outcome = SOLVENBY_TRY(chain_.add_block(block, now, std::move(checked)));
    if (auto notice = chain_.take_conflict_notice()) {
      conflict = notice->conflict;
      for (FinalityVoteRecord& r : notice->votes) votes.push_back(indexed(std::move(r)));
    }
    const std::uint64_t recent = cut_off(now_unix());
    if (outcome.kind == AddOutcome::Connected) {
      const CommitReport& report = outcome.report;
      {
        // The pool lock nests inside the chain lock. Updating here means no other writer can move
        // the chain between the connect and the pool's view of it.
        MutexLock pool_lock(mempool_.mutex);
        mempool_.pool.update_for_block(report.connected, report.disconnected, chain_);
      }
      const std::uint64_t epoch_length = params_->epoch_length;
      // The epoch of the block after the tip. With an epoch length of 100, tip height 198 gives
      // 199 / 100 = 1 and tip height 199 gives 2. The zero test avoids a division by zero.
      const std::uint64_t next_epoch =
          epoch_length == 0 ? 0 : (chain_.tip_height() + 1) / epoch_length;
      std::vector<std::pair<Attestation, std::vector<FinalityKey>>> carried;
      const FinalityScratch none;
      for (const Block& b : report.connected) {
        // Skips old blocks, for example while catching up; a block stamped exactly at the cut-off
        // still counts.
        if (b.header.time < recent) continue;
        auto records = chain_.finality_vote_records(b.id(), none);
        // The block is connected already, so unreadable records cost only its votes and do not
        // fail the call.
        if (!records) continue;
        for (FinalityVoteRecord& r : *records) {
          Attestation a;
          a.data = r.data;
          // Copies the signers; this has to come before the next line, which moves the record
          // away.
          carried.emplace_back(std::move(a), r.signers);
          votes.push_back(indexed(std::move(r)));
        }
      }
      // Called even when nothing was carried, so the pools still learn the next epoch.
      pools_.block_connected(carried, next_epoch);
    } else if (outcome.kind == AddOutcome::Stored && block.header.time >= recent) {
      // A block off the active chain has its votes observed too, but they are not reported as
      // carried. A failed check only loses the votes, and the block stays stored.
      if (auto records = chain_.check_block_attestations(block.id())) {
        for (FinalityVoteRecord& r : *records) votes.push_back(indexed(std::move(r)));
      }
    }
  }
  // A failed sync returns here, ahead of every relay, so peers are not told of a block whose write
  // did not reach the disk.
  if (auto synced = owed.run(); !synced) return fail(ChainError::store(std::move(synced).error()));
  if (conflict) warn_line(node::conflict_warning_text(*conflict));

  // Read once, after the lock is released, so that all the votes and the refresh below are judged
  // against the same tip.
  const FinalityTip tip =
      with_chain([](ChainState& c) { return FinalityTip::read(ChainStateFinality(c)); });
  for (IndexedVote& v : votes) {
    FinalityPools::Observed seen = pools_.observe_votes(std::move(v), tip);
    // No source is given, so evidence goes to the sending peer as well.
    for (Evidence& e : seen.verified) relay(Message(Message::Evidence{std::move(e)}), std::nullopt);
  }
  // Votes are observed for every outcome; what follows matters only when the active chain has
  // changed.
  if (outcome.kind != AddOutcome::Connected) return outcome;

  // The second argument is true when blocks were disconnected, that is, on a reorganisation.
  pools_.refresh(tip, !outcome.report.disconnected.empty());
  // Refusals were judged against the old tip and may no longer hold against the new one.
  with_recent_rejects([](RecentRejects& r) { r.clear(); });
  // The source is told too: its view of this node's tip (the signing
  // readiness checks) would otherwise lag behind every block it sent here.
  if (auto tip_message = justified_tip_message()) relay(*tip_message, std::nullopt);
  // Only the id is sent, and the source is skipped because the block came from it.
  relay(Message(Message::BlockIds{{block.id()}}), source);
  check_upgrade_signals();
  note_block_time(now_unix(), block.header.time);
  drop_old_protocol_peers();
  return outcome;
}

// Warns at most once per activation window. With a window of 100, tip heights 199 to 298 all give
// index 2, so only the first call among them goes on to the signals. Nothing is reported before
// the first window is complete.
void Node::check_upgrade_signals() {
  const std::uint64_t window = params_->activation_window;
  if (window == 0) return;
  const std::shared_ptr<const TipSnapshot> tip = tip_board_->read();
  const std::uint64_t n = tip->height + 1;
  if (n < window) return;
  const std::uint64_t index = n / window;
  // Swapping and comparing in one step means that, of two threads arriving with the same index,
  // just one prints.
  if (last_upgrade_window_.exchange(index) == index) return;
  for (std::uint8_t b : tip->upgrade_signals) {
    warn_line(fmt::format(
        "warning: upgrade required: most recent blocks signal upgrade bit {}, which this node "
        "does not know",
        b));
  }
}

// lag_warned_ makes this print on changes only: one line when the lag begins and one when it ends,
// however many blocks arrive between. The samples and the flag share block_times_mutex_.
void Node::note_block_time(std::uint64_t now, std::uint64_t header_time) {
  MutexLock lock(block_times_mutex_);
  block_times_.add(now, header_time);
  const BlockTimeLag lag = clock::block_time_lag(block_times_.samples(), now);
  if (lag.trailing && lag.smallest_lag && !lag_warned_) {
    lag_warned_ = true;
    warn_line(fmt::format(
        "warning: block times trail real time by {} minutes: someone may be stamping blocks "
        "early to hold the chain's clock back (ADR 0070)",
        *lag.smallest_lag / 60));
  } else if (!lag.trailing && lag_warned_) {
    lag_warned_ = false;
    warn_line("block times are back in step with real time");
  }
}

// Reports a lag only once note_block_time has warned of it. The samples are measured again against
// the present time, so the answer can change without a new block, but the flag is left alone.
std::optional<std::uint64_t> Node::block_time_lag() {
  MutexLock lock(block_times_mutex_);
  if (!lag_warned_) return std::nullopt;
  const BlockTimeLag lag = clock::block_time_lag(block_times_.samples(), now_unix());
  if (!lag.trailing) return std::nullopt;
  return lag.smallest_lag;
}

std::optional<std::string> Node::conflict_warning() {
  const std::shared_ptr<const TipSnapshot> tip = tip_board_->read();
  if (!tip->finality_conflict) return std::nullopt;
  return node::conflict_warning_text(*tip->finality_conflict);
}

void Node::drop_old_protocol_peers() {
  // Tests the height of the next block: with version5_height at 1,000 this is true from tip height
  // 999 on.
  const bool format5 = tip_board_->read()->height + 1 >= params_->version5_height;
  if (!format5) return;
  // Holds the handles so that they outlive their removal from peers_ and can be disconnected after
  // the mutex is released.
  std::vector<std::shared_ptr<PeerHandle>> dropped;
  {
    MutexLock lock(peers_mutex_);
    for (auto it = peers_.begin(); it != peers_.end();) {
      if (it->second->version <= 29) {
        dropped.push_back(it->second);
        // erase returns the following element, so the iterator advances by hand only in the other
        // branch.
        it = peers_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto& p : dropped) {
    warn_line(fmt::format("dropping peer {}: protocol {} can't follow header format 5",
                          p->address.to_string(), p->version));
    p->disconnect();
  }
}

Result<Hash256, MempoolError> Node::submit_transaction(Transaction tx,
                                                       std::optional<std::uint64_t> source) {
  // Admission consumes tx, so a copy is kept for the relay, which happens only if the transaction
  // is admitted.
  Transaction kept = tx;
  Hash256 id = SOLVENBY_TRY(admit_transaction(std::move(tx)));
  relay(Message(Message::Transaction{std::move(kept)}), source);
  return id;
}

// Sets up the checking threads and the queue that feeds them. A count of 0 means one per hardware
// thread, and the max covers hardware_concurrency() returning 0 when it cannot tell.
void Node::start_admission() {
  const std::size_t threads = options_.admission_threads != 0
                                  ? options_.admission_threads
                                  : std::max(1u, std::thread::hardware_concurrency());
  if (threads > 1) {
    try {
      admission_pool_ = std::make_unique<WorkerPool>(threads, "tx-check");
    } catch (const std::system_error&) {
      admission_pool_.reset();  // checked on the queue's thread instead
    }
  }
  // Stays empty when there is no pool, whether through a single thread or a failed start.
  signatures::ParallelFor parallel;
  if (WorkerPool* pool = admission_pool_.get()) {
    // Captures a bare pointer, so admission_pool_ must outlive the queue that keeps this function.
    parallel = [pool](std::size_t n, const std::function<void(std::size_t)>& f) {
      pool->parallel_for(n, f);
    };
  }
  TxAdmissionQueue::Limits limits;
  // Only a transaction refused for broken signatures counts as a strike; other refusals do not.
  // The !a test must come first, as error() is meaningful only on a failure.
  limits.strike = [](const AdmitOutcome& a) { return !a && a.error().broken_signatures(); };
  admission_queue_ = std::make_unique<TxAdmissionQueue>(
      *options_.clock, [this, parallel](std::vector<Transaction> txs, const AdmitGate& gate) {
        // A batch is a run of loops with short stretches between them: the
        // workers watch for the next one rather than sleep between.
        std::optional<WorkerPool::Hold> hold;
        // A lone transaction does not keep the workers awake.
        if (admission_pool_ && txs.size() > 1) hold.emplace(*admission_pool_);
        return submit_in_order(*this, mempool_, std::move(txs), parallel, gate);
      },
      std::move(limits));
  // A queue whose thread cannot start admits on its callers' threads.
  (void)admission_queue_->start();
}

Result<Hash256, MempoolError> Node::admit_transaction(Transaction tx) {
  if (!admission_queue_) return solvenby::submit_transaction(*this, mempool_, std::move(tx));
  return admission_queue_->admit(kOwnSource, std::move(tx));
}

// Without a queue the transaction is checked at once on the calling thread and the ticket comes
// back already answered, so callers treat both cases alike.
std::shared_ptr<AdmissionTicket> Node::queue_transaction(std::uint64_t peer_number,
                                                         Transaction tx, std::uint64_t strikes) {
  if (!admission_queue_) {
    return AdmissionTicket::answered(solvenby::submit_transaction(*this, mempool_, std::move(tx)));
  }
  return admission_queue_->submit(peer_number, std::move(tx), strikes);
}

void Node::hold_for_admission(std::uint64_t peer_number) {
  if (admission_queue_) admission_queue_->hold_for_answers(peer_number);
}

void Node::idle_for_admission(std::uint64_t peer_number) {
  if (admission_queue_) admission_queue_->idle(peer_number);
}

void Node::relay(const Message& m, std::optional<std::uint64_t> source) {
  relay_all(std::span(&m, 1), source);
}

// The handles are copied under peers_mutex_ and the sending is done after it is released, so a
// slow send does not block the peer list.
void Node::relay_all(std::span<const Message> ms, std::optional<std::uint64_t> source) {
  if (ms.empty()) return;
  // Full-node peers get every kind, light clients only announcements.
  std::vector<std::shared_ptr<PeerHandle>> full;
  std::vector<std::shared_ptr<PeerHandle>> clients;
  {
    MutexLock lock(peers_mutex_);
    for (const auto& [number, p] : peers_) {
      if (source && number == *source) continue;
      (p->client() ? clients : full).push_back(p);
    }
  }
  for (const Message& m : ms) {
    const bool announcement = m.get<Message::BlockIds>() != nullptr;
    // With no full-node peers and one light client, a transaction is skipped here while a BlockIds
    // message goes on to be encoded.
    if (full.empty() && (!announcement || clients.empty())) continue;
    // Encoded once for every peer it goes to, and not at all for none.
    auto frame = frame::encode_current(m, params_->magic);
    // A message that cannot be encoded is dropped alone; the rest still go out.
    if (!frame) continue;
    for (const auto& p : full) p->send_encoded(*frame);
    if (announcement) {
      for (const auto& p : clients) p->send_encoded(*frame);
    }
  }
}

// Passes addresses on to at most two full-node peers drawn at random, never to the one they came
// from.
void Node::relay_addresses(std::vector<PeerAddress> addresses, std::uint64_t source) {
  if (addresses.empty()) return;
  std::vector<std::shared_ptr<PeerHandle>> candidates;
  {
    MutexLock lock(peers_mutex_);
    for (const auto& [number, p] : peers_) {
      if (number != source && !p->client()) candidates.push_back(p);
    }
  }
  auto frame = frame::encode_current(Message(Message::Addr{std::move(addresses)}), params_->magic);
  if (!frame) return;
  for (int round = 0; round < 2 && !candidates.empty(); ++round) {
    std::array<std::uint8_t, 8> draw{};
    // If the random source fails, the remaining sends are given up, though one from the first
    // round may already have gone out.
    if (!options_.random->fill(draw)) return;
    std::uint64_t x = 0;
    // Builds the number with the first byte highest: bytes ending in 1, 2 after zeros give 258,
    // and with five candidates that picks index 258 % 5 = 3.
    for (std::uint8_t b : draw) x = (x << 8) | b;
    const std::size_t at = x % candidates.size();
    std::shared_ptr<PeerHandle> p = std::move(candidates[at]);
    // The last candidate fills the gap and the list shrinks, so the second round cannot draw the
    // same handle again.
    candidates[at] = std::move(candidates.back());
    candidates.pop_back();
    p->send_encoded(*frame);
  }
}

// The tip and its justified epoch are read in a single with_chain call so that they belong to the
// same chain state. Empty when no epoch is available, and the caller then sends nothing.
std::optional<Message> Node::justified_tip_message() {
  return with_chain([](ChainState& c) -> std::optional<Message> {
    auto justified = c.tip_justified_epoch();
    if (!justified) return std::nullopt;
    return Message(Message::Tip{c.tip(), *justified});
  });
}

}  // namespace solvenby
