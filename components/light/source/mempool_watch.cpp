// The mempool view and its refresh from one node.
#include "light/source/mempool_watch.h"

#include <algorithm>

#include "light/source/light_client.h"

namespace solvenby {
namespace {

// Whether a mark made at `at` still holds at `now`: its age in whole
// seconds (an instant after `now` counts as 0) is at most 599.
bool mark_holds(Clock::TimePoint at, Clock::TimePoint now) {
  if (at >= now) return true;
  // The cast drops fractions of a second: an age of 599.9 seconds counts as 599 and still holds,
  // while 600 does not.
  return std::chrono::duration_cast<std::chrono::seconds>(now - at).count() <=
         mempool_watch::kMarkSeconds;
}

}  // namespace

// ---- MempoolView ----

void MempoolView::put(const Hash256& id, Transaction tx,
                      std::optional<Clock::TimePoint> listed_at) {
  // Measured before the transaction is moved into the entry. known_bytes must equal the sum of the
  // stored sizes, so a replacement takes the old size off first and erase subtracts before the
  // entry is gone.
  const std::uint64_t size = tx.encoded_size();
  auto it = known.find(id);
  if (it != known.end()) {
    known_bytes -= it->second.size;
    it->second = WatchedMempoolTx{std::move(tx), size, listed_at};
  } else {
    known.emplace(id, WatchedMempoolTx{std::move(tx), size, listed_at});
  }
  known_bytes += size;
}

void MempoolView::erase(std::map<Hash256, WatchedMempoolTx>::iterator it) {
  known_bytes -= it->second.size;
  known.erase(it);
}

void MempoolView::add_sent(const Transaction& tx, Clock::TimePoint now) {
  const Hash256 id = tx.txid();
  // Sending is not a listing, so an earlier listing time is carried over and a new entry gets
  // none. The sent mark alone then keeps it through merges.
  std::optional<Clock::TimePoint> listed;
  if (auto it = known.find(id); it != known.end()) listed = it->second.listed_at;
  put(id, tx, listed);
  sent[id] = now;
}

void MempoolView::remove_confirmed(const std::vector<Hash256>& txids) {
  for (const Hash256& id : txids) {
    if (auto it = known.find(id); it != known.end()) erase(it);
    sent.erase(id);
  }
}

// Brings the view in line with one node's list in three steps: expire old sent marks, decide which
// known entries stay, then add the fetched ones. The order matters, since an expired mark must no
// longer keep an entry, and dropped entries free room under the byte cap before new ones are
// measured against it.
void MempoolView::merge(const std::vector<Hash256>& listed, std::vector<Transaction> fetched,
                        const std::set<Hash256>& confirmed, Clock::TimePoint now) {
  const bool list_capped = listed.size() >= mempool_watch::kCappedList;
  const std::set<Hash256> on_list(listed.begin(), listed.end());
  std::erase_if(sent, [&](const auto& e) { return !mark_holds(e.second, now); });
  for (auto it = known.begin(); it != known.end();) {
    const Hash256& id = it->first;
    bool keep;
    // Confirmation is tested first, so it outweighs both a listing and a sent mark.
    if (confirmed.contains(id)) {
      keep = false;
    } else if (on_list.contains(id)) {
      it->second.listed_at = now;
      keep = true;
    } else if (sent.contains(id)) {
      keep = true;
    } else {
      // Only a capped list may have left it out, and only a recent listing
      // vouches for it: a transaction of a block never downloaded is never
      // seen confirmed.
      keep = list_capped && it->second.listed_at && mark_holds(*it->second.listed_at, now);
    }
    if (keep) {
      ++it;
    } else {
      // Erasing a map entry invalidates its iterator, so the loop steps past it first.
      auto gone = it++;
      erase(gone);
    }
  }
  for (Transaction& tx : fetched) {
    const Hash256 id = tx.txid();
    const std::uint64_t size = tx.encoded_size();
    const auto old = known.find(id);
    const std::uint64_t freed = old != known.end() ? old->second.size : 0;
    // An entry being replaced gives its bytes back before the test: with a cap of 100, 90 bytes
    // known and a 20-byte entry growing to 25, the total is 95 and it fits. Transactions sent from
    // here skip the cap. One that does not fit is passed over, so a smaller one later may still
    // get in.
    if (!sent.contains(id) && known_bytes - freed + size > mempool_watch::kMaxKnownBytes) continue;
    put(id, std::move(tx), now);
  }
  capped = list_capped;
  refreshed_at = now;
}

bool MempoolView::stale(Clock::TimePoint now) const {
  // A view that was never refreshed is stale, and so is one whose age exactly equals the limit.
  return !refreshed_at || now - *refreshed_at >= mempool_watch::kMaxAge;
}

std::vector<Transaction> MempoolView::transactions() const {
  std::vector<Transaction> out;
  out.reserve(known.size());
  for (const auto& [id, e] : known) out.push_back(e.tx);
  return out;
}

// ---- LightClient ----

std::size_t LightClient::random_start(std::size_t n) const {
  // The zero case avoids a division by zero in the remainder.
  return n == 0 ? 0 : static_cast<std::size_t>(dial_nonce() % n);
}

// Refreshes the view from the first node that answers in full, starting at a random one. Neither
// mutex is held during the requests, so other callers can read the view or the store meanwhile.
LightResult<void> LightClient::sync_mempool() {
  std::set<Hash256> had;
  {
    MutexLock lock(mempool_mutex_);
    // The map is walked in id order, so each insert belongs at the end of the set and the hint
    // makes it cheap.
    for (const auto& [id, e] : mempool_.known) had.insert(had.end(), id);
  }
  maintain_peers();
  const PeerTable peers = open_peers();
  if (peers.empty()) return fail(no_peer_error());

  const std::size_t start = random_start(peers.size());
  std::optional<LightError> last;
  std::optional<std::vector<Hash256>> listed;
  std::vector<Transaction> fetched;
  for (std::size_t k = 0; k < peers.size() && !listed; ++k) {
    // Wraps round the table so that each peer is tried at most once: with 3 peers and a start of 2
    // the order is 2, 0, 1.
    const auto& peer = peers[(start + k) % peers.size()];
    auto attempt = [&]() -> LightResult<std::vector<Transaction>> {
      std::vector<Hash256> ids = SOLVENBY_TRY(peer->get_mempool_txids());
      std::vector<Hash256> wanted;
      for (const Hash256& id : ids) {
        if (had.contains(id)) continue;
        bool confirmed = false;
        {
          // Taken for one lookup at a time, which keeps other store users from waiting through a
          // long list.
          MutexLock lock(store_mutex_);
          confirmed = SOLVENBY_TRY(store_.is_confirmed(id));
        }
        if (!confirmed) wanted.push_back(id);
      }
      std::vector<Transaction> got;
      std::uint64_t got_bytes = 0;
      for (std::size_t i = 0; i < wanted.size(); i += mempool_watch::kFetchBatch) {
        // What lies past the view's cap would be dropped: stop asking.
        if (got_bytes >= mempool_watch::kMaxKnownBytes) break;
        // The last batch may be short: 23 ids in batches of 10 would be asked for as 10, 10 and 3.
        const std::size_t end = std::min(wanted.size(), i + mempool_watch::kFetchBatch);
        std::vector<Hash256> batch(wanted.begin() + static_cast<std::ptrdiff_t>(i),
                                   wanted.begin() + static_cast<std::ptrdiff_t>(end));
        // Built before the batch is moved into the request, which leaves nothing to copy from.
        const std::set<Hash256> keys(batch.begin(), batch.end());
        std::vector<Transaction> txs = SOLVENBY_TRY(
            peer->get_transactions(Message::GetTxs{std::move(batch)}, take_nonce(), keys));
        for (Transaction& tx : txs) {
          got_bytes += tx.encoded_size();
          got.push_back(std::move(tx));
        }
      }
      // Set only once every batch has arrived. A node that fails halfway contributes neither its
      // list nor its transactions, and the next one starts afresh.
      listed = std::move(ids);
      return got;
    };
    auto done = attempt();
    if (done) {
      fetched = std::move(*done);
      break;
    }
    listed.reset();
    // An error for which the peer is not dropped ends the refresh at once; otherwise the next peer
    // is tried.
    if (!drop_on(peer, done.error())) return fail(std::move(done).error());
    last = std::move(done).error();
  }
  // There was at least one peer and each failed attempt stored its error, so last holds a value
  // here.
  if (!listed) return fail(std::move(*last));

  // The view's mutex is taken before the store's; code that needs both must keep this order to
  // avoid a deadlock.
  MutexLock lock(mempool_mutex_);
  std::set<Hash256> confirmed;
  // Looks at the entries known now, not at the earlier snapshot, because sends and downloaded
  // blocks may have changed the view during the requests. If a lookup fails, the function returns
  // before the merge and the view stays as it was.
  for (const auto& [id, e] : mempool_.known) {
    MutexLock store_lock(store_mutex_);
    if (SOLVENBY_TRY(store_.is_confirmed(id))) confirmed.insert(confirmed.end(), id);
  }
  mempool_.merge(*listed, std::move(fetched), confirmed, env_.clock->now());
  return {};
}

void LightClient::note_sent_transaction(const Transaction& tx) {
  const auto now = env_.clock->now();
  MutexLock lock(mempool_mutex_);
  mempool_.add_sent(tx, now);
}

void LightClient::note_downloaded_block(const std::vector<Hash256>& txids) {
  MutexLock lock(mempool_mutex_);
  mempool_.remove_confirmed(txids);
}

bool LightClient::mempool_list_capped() const {
  MutexLock lock(mempool_mutex_);
  return mempool_.capped;
}

bool LightClient::mempool_stale() const {
  const auto now = env_.clock->now();
  MutexLock lock(mempool_mutex_);
  return mempool_.stale(now);
}

std::vector<Transaction> LightClient::mempool_transactions() const {
  MutexLock lock(mempool_mutex_);
  return mempool_.transactions();
}

std::optional<Clock::TimePoint> LightClient::mempool_refreshed_at() const {
  MutexLock lock(mempool_mutex_);
  return mempool_.refreshed_at;
}

}  // namespace solvenby
