/*
 * Opens a wallet from its SQLite store or creates the first records, takes in transactions and
 * chain updates, and answers questions about addresses, balance, history and signatures. Changes
 * go to the key index, the graph and the chain, gather in staged_, and reach the store through
 * persist(). Scripts may be derived after the outputs paying them arrived, so code that reveals an
 * index notes the derived count first and then calls index_held_outputs. Balance and history are
 * read from one cached view, which drop_view() discards after a change so that the next query
 * rebuilds it.
 */
#include "btc/wallet/btc_wallet.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "btc/address/address_checks.h"
#include "btc/chain_data/sighash.h"
#include "btc/primitives/script.h"
#include "btc/store/wallet_store.h"

namespace solvenby::btc {

namespace {

// btc_payments.cpp has a constant of the same name. The two must stay equal, or the balance would
// show a coinbase output as spendable that spendable_coins leaves out.
constexpr std::uint32_t kCoinbaseMaturity = 100;
// How many unconfirmed-enough generations trusted_in may follow back before it gives up and the
// output counts as waiting. It also bounds the recursion.
constexpr std::uint32_t kTrustDepth = 25;

BtcError err(BtcError::Kind k) {
  return BtcError::of(k);
}

}  // namespace

BtcWallet::BtcWallet(std::unique_ptr<sqlite3, DbClose> db, BtcAccountKeys keys, KeychainIndex index)
    : db_(std::move(db)), keys_(std::move(keys)), index_(std::move(index)) {}

// Takes over the handle: the wallet owns it on success, and it is closed when opening fails.
Result<BtcWallet, BtcError> BtcWallet::open_with_store(sqlite3* db, const BtcAccountKeys& keys) {
  return load_or_create(db, keys);
}

Result<BtcWallet, BtcError> BtcWallet::open_in_memory(const BtcAccountKeys& keys) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(
      ":memory:", &db,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails. The error is read from it first,
    // and only then is it closed.
    SqliteError e = sql::last_error(db, rc);
    if (db != nullptr) sqlite3_close(db);
    return fail(BtcError::store_failed(std::move(e)));
  }
  return load_or_create(db, keys);
}

// Owns `raw` from the first line, so every early return closes it. An empty store gets its first
// records; any other must match the given keys, coin and network before its state is restored.
Result<BtcWallet, BtcError> BtcWallet::load_or_create(sqlite3* raw, const BtcAccountKeys& keys) {
  std::unique_ptr<sqlite3, DbClose> db(raw);
  const WpkhDescriptor ext = keys.descriptor(Keychain::External);
  const WpkhDescriptor chg = keys.descriptor(Keychain::Internal);
  std::optional<DescriptorKeys> ext_keys = DescriptorKeys::make(ext);
  std::optional<DescriptorKeys> chg_keys = DescriptorKeys::make(chg);
  if (!ext_keys || !chg_keys) return fail(err(BtcError::Kind::KeyDerivation));
  const std::string_view label = network_label_of(keys.coin, keys.network);
  const Hash256 genesis = genesis_hash_of(keys.coin, keys.network);

  Result<wallet_store::StoredWallet, SqliteError> stored = wallet_store::load_stored(db.get());
  if (!stored) return fail(err(BtcError::Kind::Load));

  // Built without the database, which is moved in only once everything else has succeeded.
  BtcWallet w(nullptr, keys, KeychainIndex(std::move(*ext_keys), std::move(*chg_keys)));
  if (stored->empty()) {
    // The creation reads the store once more and refuses one no longer empty.
    Result<WalletChangeSet, SqliteError> again = wallet_store::load(db.get());
    if (!again || !again->empty()) return fail(err(BtcError::Kind::Create));
    WalletChangeSet first;
    first.descriptor = ext.text_with_checksum();
    first.change_descriptor = chg.text_with_checksum();
    first.network = std::string(label);
    first.blocks[0] = genesis;
    // Whatever the index stages while it starts goes into `first`, and so into the same write as
    // the descriptors and the genesis block.
    w.index_.restore(WalletChangeSet{}, first);
    if (!wallet_store::write(db.get(), first)) return fail(err(BtcError::Kind::Create));
    w.chain_ = LocalChain({{0, genesis}});
    w.db_ = std::move(db);
    return w;
  }

  const WalletChangeSet& s = stored->rest;
  auto genesis_row = s.blocks.find(0);
  // A store that is not empty must have all of these; a genesis row without a hash counts as
  // missing.
  if (!s.network || !s.descriptor || !s.change_descriptor || genesis_row == s.blocks.end() ||
      !genesis_row->second)
    return fail(err(BtcError::Kind::Load));
  const std::optional<WpkhDescriptor> stored_ext = WpkhDescriptor::parse(*s.descriptor);
  const std::optional<WpkhDescriptor> stored_chg = WpkhDescriptor::parse(*s.change_descriptor);
  if (!stored_ext || !stored_chg) return fail(err(BtcError::Kind::Load));
  // The records are readable but belong to other keys, another coin or another network, which is
  // told apart from a damaged store.
  if (*s.network != label || *genesis_row->second != genesis || *stored_ext != ext ||
      *stored_chg != chg)
    return fail(err(BtcError::Kind::OtherWallet));

  std::map<std::uint32_t, Hash256> blocks;
  // A height stored without a hash stands for no block and is left out of the chain.
  for (const auto& [h, hash] : s.blocks)
    if (hash) blocks.emplace(h, *hash);
  w.chain_ = LocalChain(std::move(blocks));
  w.index_.restore(s, w.staged_);
  // Counted after the restore: indexing the stored outputs below may reveal more, and the scripts
  // derived by that are then compared with all held outputs.
  const std::size_t derived = w.index_.derived_count();
  // Nothing of the stored state needs writing back; only new look-ahead
  // scripts may be staged, and they go with the next write.
  // The stored transactions are one per id, all new to the graph: their
  // outputs are indexed before they go in, in the order of the rows they
  // were read from (their one block). A row whose transaction has the id
  // of another row's has that row's outputs, and indexing an output twice
  // changes nothing.
  if (!stored->txs.empty())
    for (const TxOutView& out : stored->txs.front().second.block_outputs())
      w.index_output(out.script);
  w.graph_.restore(std::move(stored->rest), std::move(stored->txs), stored->anchors);
  w.index_held_outputs(derived);
  w.db_ = std::move(db);
  return w;
}

// staged_ is emptied only after the write has succeeded. After a failure the changes stay staged
// and go with the next call.
Result<void, BtcError> BtcWallet::persist() {
  if (staged_.empty()) return {};
  Result<void, SqliteError> r = wallet_store::write(db_.get(), staged_, &statements_);
  if (!r) return fail(BtcError::store_failed(std::move(r).error()));
  staged_ = WalletChangeSet{};
  return {};
}

// An output to the wallet marks its index as received and reveals up to it. Any other script is
// remembered only once foreign_scripts_ exists; until then index_held_outputs can still gather
// them from the graph.
void BtcWallet::index_output(ByteView script) {
  if (auto hit = index_.lookup(script)) {
    received_[static_cast<std::uint8_t>(hit->first)].insert(hit->second);
    index_.reveal_to(hit->first, hit->second, staged_);
  } else if (foreign_scripts_) {
    foreign_scripts_->emplace(reinterpret_cast<const char*>(script.data()), script.size());
  }
}

// Finds outputs that arrived before their script was derived. `derived` is the count before the
// caller's change: if it was 50 and is now 51, only the script at place 50 is looked up. Must run
// after the graph holds the new transactions.
void BtcWallet::index_held_outputs(std::size_t derived) {
  if (index_.derived_count() == derived) return;
  if (!foreign_scripts_) {
    // Once: the held outputs not the wallet's, each of the others indexed
    // (which may derive more; those are looked at below).
    foreign_scripts_.emplace();
    // The set has to exist before this walk, because index_output drops foreign scripts while
    // there is none.
    graph_.for_each([&](const Hash256&, const TxRef& tx) {
      for (const TxOutView& out : tx.outputs()) index_output(out.script);
    });
  }
  // Each script derived since, against the held ones; revealing an index
  // derives its look-ahead, which is looked at in turn. The scripts are
  // finite, so this ends.
  for (; derived < index_.derived_count(); ++derived) {
    const KeychainIndex::Joined j = index_.joined_at(derived);
    auto it = foreign_scripts_->find(j.script);
    if (it == foreign_scripts_->end()) continue;
    // The script is now the wallet's, and the set holds only scripts that are not.
    foreign_scripts_->erase(it);
    received_[static_cast<std::uint8_t>(j.keychain)].insert(j.index);
    index_.reveal_to(j.keychain, j.index, staged_);
  }
}

void BtcWallet::index_outputs(const Transaction& tx) {
  for (const TxOut& out : tx.outputs) index_output(out.script);
}

// Takes only what the graph reported as new; transactions it already held were indexed when they
// came in.
void BtcWallet::index_txs(const WalletChangeSet& fresh) {
  for (const auto& [txid, tx] : fresh.txs) index_outputs(tx);
}

// Gives an empty string for a script that has no address form.
std::string BtcWallet::render(ByteView script) const {
  return script_to_address(script).value_or("");
}

// --- addresses ---

Result<std::pair<std::string, std::uint32_t>, BtcError> BtcWallet::reveal_receive_address() {
  // For Bitcoin wallets only; reveal_address serves both coins but does not return the index.
  if (keys_.coin != BtcCoin::Bitcoin) return fail(err(BtcError::Kind::NotBitcoinWallet));
  const std::size_t derived = index_.derived_count();
  auto [index, script] = index_.reveal_next(Keychain::External, staged_);
  index_held_outputs(derived);
  drop_view();
  // The address is handed out only after its index is stored. If the write fails, the index stays
  // revealed in memory and staged for the next write.
  SOLVENBY_TRY(persist());
  return std::make_pair(render(script), index);
}

Result<std::string, BtcError> BtcWallet::reveal_address() {
  const std::size_t derived = index_.derived_count();
  auto [index, script] = index_.reveal_next(Keychain::External, staged_);
  (void)index;
  index_held_outputs(derived);
  drop_view();
  SOLVENBY_TRY(persist());
  return render(script);
}

// Returns the script itself rather than an address, and always reveals a new index, unlike
// reserve_change, which first looks for an unused one.
Result<Bytes, BtcError> BtcWallet::reveal_change_address() {
  const std::size_t derived = index_.derived_count();
  auto [index, script] = index_.reveal_next(Keychain::Internal, staged_);
  (void)index;
  index_held_outputs(derived);
  drop_view();
  SOLVENBY_TRY(persist());
  return script;
}

bool BtcWallet::has_received(Keychain k, std::uint32_t index) const {
  auto it = received_.find(static_cast<std::uint8_t>(k));
  return it != received_.end() && it->second.contains(index);
}

// The lowest revealed receive index that is neither marked nor paid, or a new one if there is
// none. Because the pick is marked, two calls in a row give different addresses, such as 0 and
// then 1.
Result<std::pair<std::uint32_t, std::string>, BtcError> BtcWallet::next_unused_address() {
  std::optional<std::uint32_t> pick;
  if (const auto last = index_.last_revealed(Keychain::External)) {
    for (std::uint32_t i = 0; i <= *last; ++i) {
      if (!index_.marked(Keychain::External, i) && !has_received(Keychain::External, i)) {
        pick = i;
        break;
      }
      // The last index that is not hardened; stopping here also keeps the counter from wrapping.
      if (i == kHardened - 1) break;
    }
  }
  if (!pick) {
    const std::size_t derived = index_.derived_count();
    pick = index_.reveal_next(Keychain::External, staged_).first;
    index_held_outputs(derived);
  }
  // The mark is made without a change set, so it is not part of what persist() writes.
  index_.mark_used(Keychain::External, *pick);
  drop_view();
  SOLVENBY_TRY(persist());
  return std::make_pair(*pick, address_at(*pick));
}

std::string BtcWallet::address_at(std::uint32_t index) const {
  return render(index_.script_at(Keychain::External, index).value_or(Bytes{}));
}

void BtcWallet::mark_used(std::uint32_t index) {
  index_.mark_used(Keychain::External, index);
  drop_view();
}

// Counts the revealed receive addresses after the highest one ever paid; unpaid gaps before it do
// not count. With 0 to 9 revealed and 6 the highest paid the result is 3, and with none paid it is
// 10.
std::uint32_t BtcWallet::unused_revealed_count() const {
  const std::optional<std::uint32_t> r = index_.last_revealed(Keychain::External);
  if (!r) return 0;
  auto it = received_.find(static_cast<std::uint8_t>(Keychain::External));
  if (it == received_.end() || it->second.empty()) return *r == UINT32_MAX ? UINT32_MAX : *r + 1;
  // The set is ordered, so its last element is the highest index paid.
  const std::uint32_t u = *it->second.rbegin();
  return u > *r ? 0 : *r - u;
}

bool BtcWallet::is_mine(ByteView script) const {
  return index_.is_mine(script);
}

std::optional<std::string> BtcWallet::script_to_address(ByteView script) const {
  if (keys_.coin == BtcCoin::Bitcoin)
    return btc_address::from_script(script, btc_network_of(keys_.network));
  return ltc_address::from_script(script, ltc_network_of(keys_.network));
}

// Reads the text as an address of the wallet's own coin and network. The address in the result is
// written anew from the script, so it may differ from the text given, for example in letter case.
Result<BtcRecipient, BtcError> BtcWallet::parse_recipient(std::string_view text) const {
  Bytes script;
  if (keys_.coin == BtcCoin::Bitcoin) {
    auto a = btc_address::parse(text, btc_network_of(keys_.network));
    if (!a) return fail(BtcError::bitcoin_address(a.error()));
    script = std::move(a->script);
  } else {
    auto s = ltc_address::parse(text, ltc_network_of(keys_.network));
    if (!s) return fail(BtcError::litecoin_address(s.error()));
    script = std::move(*s);
  }
  BtcRecipient r;
  r.address = render(script);
  r.script = std::move(script);
  return r;
}

// --- chain ---

Result<void, BtcError> BtcWallet::apply_update(const ChainUpdate& update) {
  // Planned before anything is touched, so an update that does not connect leaves the wallet as it
  // was.
  auto [changes, failed_at] = chain_.plan(update.checkpoints);
  if (!changes) return fail(BtcError::update_does_not_connect(failed_at));
  const std::size_t derived = index_.derived_count();
  WalletChangeSet part;
  for (const Transaction& tx : update.txs) part.txs.emplace(tx.txid(), tx);
  part.anchors = update.anchors;
  part.last_seen = update.seen_at;
  part.first_seen = update.seen_at;
  // insert() returns what was new to the graph, and only that is staged.
  const WalletChangeSet fresh = graph_.insert(std::move(part));
  staged_.merge(fresh);
  chain_.apply(*changes);
  for (const auto& [height, hash] : *changes) staged_.blocks[height] = hash;
  // Only 0 and 1 name a keychain; other numbers are ignored.
  for (const auto& [keychain, last] : update.last_active)
    if (keychain <= 1) index_.reveal_to(static_cast<Keychain>(keychain), last, staged_);
  index_txs(fresh);
  index_held_outputs(derived);
  drop_view();
  // The update is already in memory at this point. A failed write is reported, but the changes
  // stay staged.
  return persist();
}

// Takes in one transaction with the time it was seen but no block, so it adds nothing to the chain
// or the anchors.
Result<void, BtcError> BtcWallet::apply_and_persist(const Transaction& tx, std::uint64_t seen_at) {
  const std::size_t derived = index_.derived_count();
  WalletChangeSet part;
  const Hash256 txid = tx.txid();
  part.txs.emplace(txid, tx);
  part.last_seen[txid] = seen_at;
  part.first_seen[txid] = seen_at;
  const WalletChangeSet fresh = graph_.insert(std::move(part));
  staged_.merge(fresh);
  index_txs(fresh);
  index_held_outputs(derived);
  drop_view();
  return persist();
}

// Records when the transaction was evicted; it is not removed from the graph, and the next view
// takes the record into account. An unknown id is no error and changes nothing.
Result<void, BtcError> BtcWallet::evict_and_persist(const Hash256& txid, std::uint64_t at) {
  if (!graph_.get(txid)) return {};
  WalletChangeSet part;
  part.last_evicted[txid] = at;
  const WalletChangeSet fresh = graph_.insert(std::move(part));
  staged_.merge(fresh);
  drop_view();
  return persist();
}

// --- queries ---

std::uint64_t BtcWallet::confirmations_of(const ChainPosition& p, std::uint32_t tip) const {
  if (!p.confirmed) return 0;
  // The block itself counts: height 100 at tip 105 gives 6. A tip below the height gives 1, not a
  // wrapped number, and widening to 64 bits keeps the final addition from overflowing.
  return tip < p.height ? 1 : std::uint64_t{tip} - p.height + 1;
}

// Inputs whose previous output the graph does not hold add nothing, so the sum covers only the
// known ones.
std::uint64_t BtcWallet::sent_by(const TxRef& tx) const {
  std::uint64_t total = 0;
  for (const OutPoint& prevout : tx.prevouts()) {
    const std::optional<TxOutView> prev = graph_.output(prevout);
    if (prev && index_.is_mine(prev->script)) total += prev->value;
  }
  return total;
}

// The wallet's outputs in the view that no transaction of the view spends. A spend by a
// transaction outside the view, such as a replaced payment, does not count.
std::vector<BtcWallet::Unspent> BtcWallet::unspent(const std::vector<CanonicalTx>& view) const {
  // Only outputs the graph knows can be outputs of the view: inputs spending
  // anything else are left out of the set.
  std::unordered_set<OutPoint, OutPointHasher> spent;
  for (const CanonicalTx& c : view)
    for (const OutPoint& prevout : c.tx.prevouts())
      if (graph_.output(prevout)) spent.insert(prevout);
  std::vector<Unspent> out;
  out.reserve(view.size());
  for (const CanonicalTx& c : view) {
    const std::span<const TxOutView> outputs = c.tx.outputs();
    for (std::uint32_t i = 0; i < outputs.size(); ++i) {
      const TxOutView& o = outputs[i];
      const auto hit = index_.lookup(o.script);
      if (!hit) continue;
      const OutPoint op{c.txid, i};
      if (spent.contains(op)) continue;
      out.push_back({op, o.value, hit->first, c.position, c.tx.is_coinbase()});
    }
  }
  return out;
}

// Built on first use under the lock and then shared. Callers hold their own pointer, so a view in
// use stays whole even after drop_view().
std::shared_ptr<const BtcWallet::View> BtcWallet::view() const {
  MutexLock lock(view_cache_->mutex);
  if (!view_cache_->view) {
    auto v = std::make_shared<View>();
    v->txs = graph_.canonical(chain_);
    v->unspent = unspent(v->txs);
    // waiting_in gets the lists directly, because waiting_outputs would call view() and ask for
    // the lock already held here.
    v->waiting_now =
        waiting_in(v->txs, v->unspent, tip_height(), required_confirmations_of(keys_.coin));
    view_cache_->view = std::move(v);
  }
  return view_cache_->view;
}

void BtcWallet::drop_view() {
  MutexLock lock(view_cache_->mutex);
  view_cache_->view.reset();
}

// True when the transaction pays the wallet or spends from it, as far as the graph knows the
// outputs spent.
bool BtcWallet::relevant(const TxRef& tx) const {
  for (const TxOutView& o : tx.outputs())
    if (index_.is_mine(o.script)) return true;
  for (const OutPoint& prevout : tx.prevouts()) {
    const std::optional<TxOutView> prev = graph_.output(prevout);
    if (prev && index_.is_mine(prev->script)) return true;
  }
  return false;
}

bool BtcWallet::own_chain_trusted(const Transaction& tx, std::uint32_t tip, std::uint32_t required,
                                  std::uint32_t depth) const {
  const std::shared_ptr<const View> v = view();
  std::optional<Positions> positions;
  return trusted_in(tx, tip, required, depth, v->txs, positions);
}

// Makes lookups by id quick where many inputs are checked against the same view.
BtcWallet::Positions BtcWallet::positions_of(const std::vector<CanonicalTx>& view) {
  std::unordered_map<Hash256, ChainPosition, Hash256Hasher> positions;
  for (const CanonicalTx& c : view) positions.emplace(c.txid, c.position);
  return positions;
}

// True when every input spends the wallet's own output and each parent is either deep enough or
// itself confirmed and trusted by the same rule. With 6 required, change whose parent has 2
// confirmations is trusted if that parent spent only the wallet's outputs with 6 or more. One
// foreign input anywhere on the way makes it false.
bool BtcWallet::trusted_in(const Transaction& t, std::uint32_t tip, std::uint32_t required,
                           std::uint32_t depth, const std::vector<CanonicalTx>& view,
                           std::optional<Positions>& positions) const {
  if (t.inputs.empty()) return false;
  for (const TxIn& in : t.inputs) {
    const TxOut* prev = graph_.txout(in.prevout);
    if (!prev || !index_.is_mine(prev->script)) return false;
    const std::shared_ptr<const Transaction> parent = graph_.get(in.prevout.txid);
    // Built once and passed along, so the recursion and the caller's other outputs use the same
    // map.
    if (!positions) positions = positions_of(view);
    auto pos = positions->find(in.prevout.txid);
    const bool parent_confirmed = parent && pos != positions->end() && pos->second.confirmed;
    const std::uint64_t confs = parent_confirmed ? confirmations_of(pos->second, tip) : 0;
    if (confs >= required) continue;
    // A shallow parent is followed only when it is confirmed; a shallow coinbase has no wallet
    // inputs to follow.
    if (depth == 0 || !parent_confirmed || parent->is_coinbase()) return false;
    if (!trusted_in(*parent, tip, required, depth - 1, view, positions)) return false;
  }
  return true;
}

std::vector<BtcWaitingOutput> BtcWallet::waiting_outputs(std::uint32_t tip,
                                                         std::uint32_t required) const {
  const std::shared_ptr<const View> v = view();
  return waiting_in(v->txs, v->unspent, tip, required);
}

// Confirmed outputs below the required depth whose history is not the wallet's own. Unconfirmed
// ones are left out, as the balance counts them separately.
std::vector<BtcWaitingOutput> BtcWallet::waiting_in(const std::vector<CanonicalTx>& view,
                                                    const std::vector<Unspent>& unspent,
                                                    std::uint32_t tip,
                                                    std::uint32_t required) const {
  std::optional<Positions> positions;  // made on first need
  std::vector<BtcWaitingOutput> out;
  for (const Unspent& u : unspent) {
    if (!u.position.confirmed) continue;
    const std::uint64_t confs = confirmations_of(u.position, tip);
    if (confs >= required) continue;
    // Coinbase outputs follow the maturity rule instead, so they are not counted twice.
    if (u.coinbase) continue;
    const std::shared_ptr<const Transaction> tx = graph_.get(u.outpoint.txid);
    if (!tx) continue;
    if (trusted_in(*tx, tip, required, kTrustDepth, view, positions)) continue;
    // At least 1, since deeper outputs were skipped above: 6 required and 2 reached leaves 4
    // missing.
    out.push_back({u.value, u.outpoint, static_cast<std::uint32_t>(required - confs)});
  }
  return out;
}

std::vector<BtcWaitingOutput> BtcWallet::waiting_outputs_now() const {
  return view()->waiting_now;
}

// Sorts each unspent output into one group: maturing, confirmed, own change on its way, or
// incoming. Waiting outputs are part of the confirmed sum and are taken off at the end: 500,000
// confirmed with 200,000 waiting leaves 300,000 spendable.
BtcBalanceSummary BtcWallet::balance_summary() const {
  const std::uint32_t tip = tip_height();
  std::uint64_t confirmed = 0;
  BtcBalanceSummary b;
  const std::shared_ptr<const View> v = view();
  for (const Unspent& u : v->unspent) {
    if (u.position.confirmed) {
      if (u.coinbase && confirmations_of(u.position, tip) < kCoinbaseMaturity)
        b.maturing += u.value;
      else
        confirmed += u.value;
    } else if (u.keychain == Keychain::Internal) {
      b.change += u.value;
    } else {
      b.incoming += u.value;
    }
  }
  for (const BtcWaitingOutput& w : v->waiting_now) {
    b.waiting += w.amount;
    // The deepest wait, after which the whole waiting sum is free at the present requirement.
    b.missing = std::max(b.missing, w.missing);
  }
  b.spendable = confirmed > b.waiting ? confirmed - b.waiting : 0;
  return b;
}

// The history, from the view's transactions that touch the wallet. It first notes which ones hold
// waiting outputs and when each coin was first spent, then sums each transaction in one pass, and
// sorts last.
std::vector<BtcTxSummary> BtcWallet::transactions() const {
  const std::uint32_t tip = tip_height();
  const std::shared_ptr<const View> v = view();
  std::unordered_set<Hash256, Hash256Hasher> waiting_txids;
  for (const BtcWaitingOutput& w : v->waiting_now) waiting_txids.insert(w.outpoint.txid);
  // A payment sped up or replaced keeps the time it was first made: the
  // earliest first sight of any transaction held that spends the same
  // coins (a replaced version stays in the graph).
  std::unordered_map<OutPoint, std::uint64_t, OutPointHasher> first_spent;
  graph_.for_each([&](const Hash256& txid, const TxRef& tx) {
    const std::optional<std::uint64_t> seen = graph_.first_seen(txid);
    if (!seen || tx.is_coinbase()) return;
    for (const OutPoint& prevout : tx.prevouts()) {
      // If a payment first seen at 1,000 is replaced by one seen at 1,600 that spends the same
      // coin, the coin keeps 1,000, and so does the replacement in the history.
      const auto [it, added] = first_spent.emplace(prevout, *seen);
      if (!added) it->second = std::min(it->second, *seen);
    }
  });
  std::vector<BtcTxSummary> out;
  out.reserve(v->txs.size());
  for (const CanonicalTx& c : v->txs) {
    // One pass over the inputs and outputs: relevance, sent, received, fee.
    BtcTxSummary s;
    // `known` stays true only when every previous output is held. Without inputs, or with one
    // unknown, no fee is given.
    bool touches = false, known = !c.tx.prevouts().empty();
    std::uint64_t in_total = 0, out_total = 0;
    for (const OutPoint& prevout : c.tx.prevouts()) {
      const std::optional<TxOutView> prev = graph_.output(prevout);
      if (!prev) {
        known = false;
        continue;
      }
      in_total += prev->value;
      if (index_.is_mine(prev->script)) {
        touches = true;
        s.sent += prev->value;
      }
    }
    for (const TxOutView& o : c.tx.outputs()) {
      out_total += o.value;
      if (index_.is_mine(o.script)) {
        touches = true;
        s.received += o.value;
      }
    }
    if (!touches) continue;
    s.txid = c.txid;
    // The comparison keeps the unsigned subtraction from wrapping.
    if (known && in_total >= out_total) s.fee = in_total - out_total;
    s.status.confirmed = c.position.confirmed;
    s.status.first_seen = c.position.first_seen;
    if (s.status.first_seen && !c.tx.is_coinbase()) {
      for (const OutPoint& prevout : c.tx.prevouts())
        if (const auto it = first_spent.find(prevout); it != first_spent.end())
          s.status.first_seen = std::min(*s.status.first_seen, it->second);
    }
    if (c.position.confirmed) {
      s.status.height = c.position.height;
      s.status.confirmations = confirmations_of(c.position, tip);
      s.status.time = c.position.confirmation_time;
    } else {
      s.status.last_seen = c.position.last_seen;
    }
    s.waiting = waiting_txids.contains(c.txid);
    out.push_back(std::move(s));
  }
  // Unconfirmed entries come first, the latest seen on top and those never seen after them;
  // confirmed ones follow by height, highest first. Entries that tie keep the order of the view.
  auto before = [](const BtcTxSummary& a, const BtcTxSummary& b) {
    if (a.status.confirmed != b.status.confirmed) return !a.status.confirmed;
    if (!a.status.confirmed) {
      if (a.status.last_seen.has_value() != b.status.last_seen.has_value())
        return a.status.last_seen.has_value();
      return a.status.last_seen.value_or(0) > b.status.last_seen.value_or(0);
    }
    return a.status.height > b.status.height;
  };
  // A stable sort of the entries' places rather than of the entries, which
  // are large to move about.
  std::vector<std::uint32_t> places(out.size());
  std::iota(places.begin(), places.end(), 0u);
  std::stable_sort(places.begin(), places.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return before(out[a], out[b]); });
  std::vector<BtcTxSummary> sorted;
  sorted.reserve(out.size());
  // Each place occurs exactly once, so no entry is moved from twice.
  for (const std::uint32_t i : places) sorted.push_back(std::move(out[i]));
  return sorted;
}

// Payments received at one address. A transaction that spends any known coin of the wallet is
// skipped, so change and payments to oneself do not appear. Several outputs to the same address
// are added into one entry.
Result<std::vector<BtcAddressPayment>, BtcError> BtcWallet::address_activity(
    std::string_view address) const {
  const BtcRecipient r = SOLVENBY_TRY(parse_recipient(address));
  const std::uint32_t tip = tip_height();
  std::vector<BtcAddressPayment> out;
  const std::shared_ptr<const View> v = view();
  for (const CanonicalTx& c : v->txs) {
    if (!relevant(c.tx)) continue;
    std::uint64_t sum = 0;
    bool overflow = false;
    for (const TxOutView& o : c.tx.outputs()) {
      if (!std::ranges::equal(o.script, r.script)) continue;
      // Unsigned addition wraps on overflow, which shows as a sum smaller than before; such a
      // transaction is left out.
      if (sum + o.value < sum) overflow = true;
      sum += o.value;
    }
    if (overflow || sum == 0 || sent_by(c.tx) != 0) continue;
    BtcAddressPayment p;
    p.confirmed = c.position.confirmed;
    p.time = c.position.confirmation_time;
    p.txid = c.txid;
    p.amount = sum;
    p.confirmations = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(confirmations_of(c.position, tip), UINT32_MAX));
    out.push_back(p);
  }
  return out;
}

// Wider than address_activity: an output counts whatever its value, and also when the wallet
// itself made the payment.
Result<bool, BtcError> BtcWallet::address_was_paid(std::string_view address) const {
  const BtcRecipient r = SOLVENBY_TRY(parse_recipient(address));
  const std::shared_ptr<const View> v = view();
  for (const CanonicalTx& c : v->txs) {
    if (!relevant(c.tx)) continue;
    for (const TxOutView& o : c.tx.outputs())
      if (std::ranges::equal(o.script, r.script)) return true;
  }
  return false;
}

// True only when every input spends a P2WPKH output of this wallet and carries a valid signature
// for it. The parents must be in the graph, because the signed hash covers the value of each coin.
bool BtcWallet::verify_own_signatures(const Transaction& tx) const {
  if (tx.inputs.empty()) return false;
  const Bip143Shared shared = bip143_shared(tx);
  for (std::size_t i = 0; i < tx.inputs.size(); ++i) {
    const TxIn& in = tx.inputs[i];
    const std::shared_ptr<const Transaction> prev_tx = graph_.get(in.prevout.txid);
    if (!prev_tx || in.prevout.vout >= prev_tx->outputs.size()) return false;
    const TxOut& prev = prev_tx->outputs[in.prevout.vout];
    // The P2WPKH form: version 0, a push of 20 and the 20-byte key hash, 22 bytes in all.
    if (prev.script.size() != 22 || prev.script[0] != 0x00 || prev.script[1] != 20) return false;
    if (!index_.is_mine(prev.script)) return false;
    if (in.witness.size() != 2 || in.witness[0].empty()) return false;
    const Bytes& sig = in.witness[0];
    if (sig.back() != kSighashAll) return false;
    const Bytes& key = in.witness[1];
    // Ties the key in the witness to the coin; a valid signature by some other key would prove
    // nothing about it.
    if (script::p2wpkh(hash160(key)) != prev.script) return false;
    const Bytes script_code = script::p2pkh(hash160(key));
    const std::optional<Hash256> hash = bip143_sighash_all(tx, i, script_code, prev.value, shared);
    if (!hash) return false;
    // The last byte is the hash type checked above and not part of the DER signature.
    if (!verify_ecdsa(ByteView(sig.data(), sig.size() - 1), key, *hash)) return false;
  }
  return true;
}

}  // namespace solvenby::btc
