/*
 * Admits pending transactions, keeps them consistent with the chain's tip and picks them for block
 * templates. A transaction can go through resolve_inputs and then verify_signatures, whose result
 * check_records_on_tip reuses if the tip and coins still match, or straight to
 * check_records_on_tip, which then does the full check itself. Admission runs policy, recheck, the
 * record checks and the eviction plan before it changes anything. by_txid, spent_by, claimed_by,
 * pending_bytes and published_size_ describe one set of entries, so insertion and remove_entry
 * must update them together. update_for_block brings the pool in line with a chain that has
 * already moved.
 */
#include "node/mempool/mempool.h"

#include <algorithm>

#include "consensus/primitives/spend_condition.h"
#include "consensus/rules/tx_validation.h"
#include "consensus/stake/delegation_records.h"

namespace solvenby {

namespace {

// Values of an output kind's tag(). Outputs with tag 1 count against the stake limits; spending a
// coin with tag 2 needs chain.stake_reached_at_tip.
constexpr std::uint8_t kStakeTag = 1;
constexpr std::uint8_t kUnbondingTag = 2;

// Policy relays extension entries of these two types only; one entry of another type refuses the
// whole transaction.
bool is_record_type(std::uint32_t type) {
  return type == delegation::kNodeRecordType || type == delegation::kDelegationListType;
}

MempoolError chain_error(ChainError e) { return MempoolError::from_chain(std::move(e)); }

// Ascending fee-rate order for eviction: lowest rate first, equal rates
// by smaller txid.
bool lower_first(const std::pair<const Hash256*, const MempoolEntry*>& a,
                 const std::pair<const Hash256*, const MempoolEntry*>& b) {
  // The arguments are swapped: a sorts first when b pays the higher rate. With fees 200 and 300 at
  // 100 bytes each, the 200 entry comes first. Equal rates fall through both tests to the txid, so
  // the order never depends on the map's layout.
  if (fee_rate::higher(b.second->fee, b.second->size, a.second->fee, a.second->size)) return true;
  if (fee_rate::higher(a.second->fee, a.second->size, b.second->fee, b.second->size)) return false;
  return *a.first < *b.first;
}

}  // namespace

TxPrecheck TxPrecheck::of(const Transaction& tx) {
  TxPrecheck p = ids_of(tx);
  p.finish(tx);
  return p;
}

// Runs the context-free check at most once; a later call keeps the first verdict and keys. The
// transaction must be the one ids_of was given.
void TxPrecheck::finish(const Transaction& tx) {
  if (checked) return;
  verdict = validate::check_tx_context_free(tx, keys);
  checked = true;
}

// Computes what depends on the transaction alone. The verdict means nothing until finish has run,
// which is why checked starts out false here.
TxPrecheck TxPrecheck::ids_of(const Transaction& tx) {
  TxPrecheck p;
  p.checked = false;
  p.txid = tx.txid();
  p.wtxid = tx.wtxid();
  p.size = tx.encoded_size();
  p.locks.reserve(tx.inputs.size());
  // One entry per input, in input order, because policy looks locks up by input index.
  for (const TxInput& in : tx.inputs) p.locks.push_back(SpendCondition::lock_id(in.witness));
  p.claims = mempool::claims_of(tx);
  return p;
}

namespace mempool {
namespace {
// Passing null for reads makes policy read the coins itself. On success coins_out holds one coin
// per input in input order; on failure it may be partly filled.
Result<PolicyPass, MempoolError> policy(const Mempool& pool, const Transaction& tx,
                                        const ChainState& chain, const TxPrecheck* precheck,
                                        InputCoins* coins_out, const InputReads* reads,
                                        bool* past_verdict = nullptr);
// True means the verified outcome still applies and can replace a full check. False is no error,
// it only sends recheck to the full check.
Result<bool, MempoolError> conflicts(const VerifiedTx& verified, const Transaction& tx,
                                     const ChainState& chain, const InputCoins* known,
                                     const TxPrecheck* precheck);
}  // namespace

std::uint64_t stake_outputs(const Transaction& tx) {
  std::uint64_t n = 0;
  for (const TxOutput& o : tx.outputs) n += o.kind.tag() == kStakeTag ? 1 : 0;
  return n;
}

namespace {
// The time of the tip's header: what a provisional next block without
// votes carries when the pool checks records against the tip.
std::uint64_t tip_time(const ChainState& chain) {
  // Gives 0 when the tip has no entry in the block index.
  auto it = chain.block_index().find(chain.tip());
  return it == chain.block_index().end() ? 0 : it->second.header.time;
}
}  // namespace

// Lists what a transaction's records lay claim to, so that two pending transactions cannot claim
// the same thing. Kind 0 names a stake, kind 1 a node key. A list of three items plus one node
// record gives four claims; records that cannot be read give none.
std::vector<RecordClaim> claims_of(const Transaction& tx) {
  std::vector<RecordClaim> out;
  auto records = delegation::records_of_tx(tx);
  if (!records) return out;
  for (const delegation::TxRecord& r : *records) {
    if (const auto* list = std::get_if<DelegationList>(&r)) {
      for (const DelegationItem& item : list->items) out.push_back(RecordClaim{0, item.stake, {}});
    } else if (const auto* node = std::get_if<NodeRecord>(&r)) {
      out.push_back(RecordClaim{1, {}, node->node_key});
    }
  }
  return out;
}

// With no past_verdict passed on, policy runs the context-free check itself when the precheck is
// unfinished.
Result<PolicyPass, MempoolError> check_policy(const Mempool& pool, const Transaction& tx,
                                              const ChainState& chain, const TxPrecheck* precheck) {
  return policy(pool, tx, chain, precheck, nullptr, nullptr);
}

namespace {
Result<PolicyPass, MempoolError> policy(const Mempool& pool, const Transaction& tx,
                                        const ChainState& chain, const TxPrecheck* precheck,
                                        InputCoins* coins_out, const InputReads* reads,
                                        bool* past_verdict) {
  if (past_verdict) *past_verdict = false;
  if (coins_out) coins_out->clear();
  // Reads or locks whose count differs from the inputs are ignored and worked out afresh, since
  // both are indexed by input below.
  if (reads && reads->size() != tx.inputs.size()) reads = nullptr;
  const std::vector<std::optional<Hash256>>* locks =
      precheck && precheck->locks.size() == tx.inputs.size() ? &precheck->locks : nullptr;
  const NetworkParams& params = chain.params();
  const Hash256 txid = precheck ? precheck->txid : tx.txid();
  // Comes before any coin is read, so a repeated transaction costs one lookup.
  if (pool.by_txid.contains(txid)) return fail(MempoolError::already_pending());
  if (tx.inputs.empty()) return fail(MempoolError::invalid(TxError::unexpected_coinbase()));
  for (const ExtensionEntry& e : tx.extensions) {
    if (!is_record_type(e.type)) return fail(MempoolError::not_relayed(not_relayed::kExtension));
  }
  for (const TxOutput& o : tx.outputs) {
    if (o.kind.is<OutputKind::Extension>()) {
      return fail(MempoolError::not_relayed(not_relayed::kOutputKind));
    }
  }
  // One transaction may use at most half the signature budget on stake outputs. With a budget of 9
  // the division gives 4, so 4 pass and 5 are refused.
  if (stake_outputs(tx) > params.signature_budget / 2) {
    return fail(MempoolError::not_relayed(not_relayed::kTooManyStakes));
  }
  std::uint64_t input_total = 0;
  // The next block is the earliest that can hold the transaction, so height rules are judged
  // there.
  const std::uint64_t next_height = chain.tip_height() + 1;
  for (std::size_t i = 0; i < tx.inputs.size(); ++i) {
    const TxInput& in = tx.inputs[i];
    // Must outlive the coin reference below, which binds either to this value or to the caller's
    // read without a copy.
    Result<std::optional<Coin>, ChainError> read_here = std::optional<Coin>{};
    if (!reads) read_here = chain.read_coin(in.prevout);
    const Result<std::optional<Coin>, ChainError>& coin = reads ? (*reads)[i] : read_here;
    // A failed read is a chain error; a read that succeeds but finds no coin makes the transaction
    // itself invalid.
    if (!coin) return fail(chain_error(coin.error()));
    if (!*coin) return fail(MempoolError::invalid(TxError::missing_input(i)));
    const Coin& c = **coin;
    if (__builtin_add_overflow(input_total, c.output.amount, &input_total)) {
      return fail(MempoolError::invalid(TxError::input_overflow()));
    }
    if (c.output.kind.is<OutputKind::Extension>()) {
      return fail(MempoolError::not_relayed(not_relayed::kSpendsOutputKind));
    }
    if (const Witness::Program* p = in.witness.program()) {
      // With hashlock_height 100, a version 2 program passes once the tip is at 99, as the next
      // height is then 100.
      if (p->version != 2 || next_height < params.hashlock_height) {
        return fail(MempoolError::not_relayed(not_relayed::kWitnessVersion));
      }
    }
    const std::optional<Hash256> lock =
        locks ? (*locks)[i] : SpendCondition::lock_id(in.witness);
    // A witness that yields no lock is treated like one with the wrong lock.
    if (!lock || *lock != c.output.lock) {
      return fail(MempoolError::invalid(TxError::wrong_condition(i)));
    }
    if (coins_out) coins_out->emplace_back(in.prevout, c);
  }
  // A finished verdict is used as it is. An unfinished one is left open only if the caller passed
  // past_verdict; otherwise the check runs here.
  if (precheck && precheck->checked) {
    if (!precheck->verdict) return fail(MempoolError::invalid(precheck->verdict.error()));
  } else if (precheck && past_verdict) {
    // Left to the caller, which finishes the precheck and judges by it.
  } else if (auto ok = validate::check_tx_context_free(tx); !ok) {
    return fail(MempoolError::invalid(ok.error()));
  }
  // Stays true even if a later check fails. It tells a caller with an unfinished precheck that its
  // own verdict ranks ahead of that later error.
  if (past_verdict) *past_verdict = true;
  std::vector<RecordClaim> claims = locks ? precheck->claims : claims_of(tx);
  // There is no replacement by fee: whichever transaction already spends the coin or holds the
  // claim stays, whatever the newcomer pays.
  for (const TxInput& in : tx.inputs) {
    if (pool.spent_by.contains(in.prevout)) return fail(MempoolError::conflicting_spend());
  }
  for (const RecordClaim& c : claims) {
    if (pool.claimed_by.contains(c)) return fail(MempoolError::conflicting_spend());
  }
  const std::uint64_t size = precheck ? precheck->size : tx.encoded_size();
  std::uint64_t output_total = 0;
  for (const TxOutput& o : tx.outputs) {
    if (__builtin_add_overflow(output_total, o.amount, &output_total)) {
      return fail(MempoolError::invalid(TxError::output_overflow()));
    }
  }
  // Keeps the subtraction below from wrapping around.
  if (input_total < output_total) return fail(MempoolError::invalid(TxError::overspend()));
  const std::uint64_t fee = input_total - output_total;
  // The minimum is one fee unit per byte: 250 bytes need a fee of 250, and 249 is refused. The
  // same size goes into PolicyPass as min_fee.
  if (fee < size) return fail(MempoolError::fee_too_low(fee, size));
  // An early refusal only; check_records_on_tip decides later whether eviction really frees
  // enough.
  if (!pool.has_room_for(size, fee)) return fail(MempoolError::full());
  return PolicyPass{std::move(claims), txid, size, size};
}

// The outcome was computed for one exact encoding, one tip and one set of coins, so a change in
// any of them makes it unusable.
Result<bool, MempoolError> conflicts(const VerifiedTx& verified, const Transaction& tx,
                                     const ChainState& chain, const InputCoins* known,
                                     const TxPrecheck* precheck) {
  if (!verified.matched) return false;
  if ((precheck ? precheck->wtxid : tx.wtxid()) != verified.resolved.wtxid) return false;
  if (chain.tip() != verified.resolved.tip_id) return false;
  // Both lists are in input order, so comparing them directly is enough and saves reading the
  // coins again.
  if (known && known->size() == verified.resolved.coins.size()) {
    return *known == verified.resolved.coins;
  }
  for (const auto& [op, coin] : verified.resolved.coins) {
    auto now = chain.read_coin(op);
    if (!now) return fail(chain_error(std::move(now).error()));
    if (!*now || **now != coin) return false;
  }
  return true;
}
}  // namespace

// Failed reads are kept in their place, so policy reports them when it reaches that input.
InputReads read_inputs(const Transaction& tx, const ChainState& chain) {
  InputReads out;
  out.reserve(tx.inputs.size());
  for (const TxInput& in : tx.inputs) out.push_back(chain.read_coin(in.prevout));
  return out;
}

// Gathers everything verify_signatures needs, so that step takes no ChainState. The params pointer
// refers to what chain.params() returns and must stay valid until the signatures are checked.
Result<ResolvedTx, MempoolError> resolve_inputs(const Mempool& pool, const Transaction& tx,
                                                const ChainState& chain,
                                                const TxPrecheck* precheck,
                                                const InputReads* reads, bool* past_verdict) {
  // The policy check takes every input's coin as read under this same
  // chain-lock hold; those are the resolved coins.
  ResolvedTx r;
  SOLVENBY_TRY(policy(pool, tx, chain, precheck, &r.coins, reads, past_verdict));
  r.params = &chain.params();
  r.genesis_id = chain.genesis_id();
  r.wtxid = precheck ? precheck->wtxid : tx.wtxid();
  r.tip_id = chain.tip();
  r.tip_height = chain.tip_height();
  return r;
}

// If the transaction is not the resolved one, matched stays unset by this function and the outcome
// must not be used; conflicts then answers false.
VerifiedTx verify_signatures(ResolvedTx resolved, const Transaction& tx,
                             const TxPrecheck* precheck) {
  VerifiedTx v;
  v.resolved = std::move(resolved);
  if ((precheck ? precheck->wtxid : tx.wtxid()) != v.resolved.wtxid) return v;
  CoinView view;
  for (const auto& [op, coin] : v.resolved.coins) view.add(op, coin);
  validate::SignatureOptions sigs;
  // Keys from the precheck are reused only when its check ran and passed.
  if (precheck && precheck->checked && precheck->verdict) sigs.keys = &precheck->keys;
  v.outcome = validate::check_tx_with_id(tx, precheck ? precheck->txid : tx.txid(), view, v.resolved.tip_height + 1,
                                         *v.resolved.params, v.resolved.genesis_id, sigs);
  v.matched = true;
  return v;
}

Result<bool, MempoolError> check_conflicts(const VerifiedTx& verified, const Transaction& tx,
                                           const ChainState& chain) {
  return conflicts(verified, tx, chain, nullptr, nullptr);
}

}  // namespace mempool

// True if the size fits now or at least one entry pays a lower rate. That is no promise of room:
// with a cap of 1000, 950 pending and a new size of 200, one cheaper 50-byte entry gives true, yet
// evicting it leaves only 100 free.
bool Mempool::has_room_for(std::uint64_t size, std::uint64_t fee) const {
  if (pending_bytes <= byte_cap && size <= byte_cap - pending_bytes) return true;
  if (by_txid.empty()) return false;
  for (const auto& [txid, e] : by_txid) {
    if (fee_rate::higher(fee, size, e.fee, e.size)) return true;
  }
  return false;
}

// The txid is still read after entries are erased, so it must not refer to a value stored inside
// the pool's maps.
std::optional<Transaction> Mempool::remove_entry(const Hash256& txid) {
  auto it = by_txid.find(txid);
  if (it == by_txid.end()) return std::nullopt;
  Transaction tx = std::move(it->second.tx);
  pending_bytes -= it->second.size;
  by_txid.erase(it);
  // Relaxed order publishes the count alone and says nothing to another thread about the other
  // members.
  published_size_.store(by_txid.size(), std::memory_order_relaxed);
  for (const TxInput& in : tx.inputs) {
    auto s = spent_by.find(in.prevout);
    // Erased only if this transaction is the recorded spender, so another entry's mark survives.
    // Claims below follow the same rule.
    if (s != spent_by.end() && s->second == txid) spent_by.erase(s);
  }
  for (const RecordClaim& c : mempool::claims_of(tx)) {
    auto s = claimed_by.find(c);
    if (s != claimed_by.end() && s->second == txid) claimed_by.erase(s);
  }
  return tx;
}

Result<std::uint64_t, MempoolError> Mempool::recheck_entry(const Transaction& tx,
                                                           const ChainState& chain,
                                                           const VerifiedTx* verified) {
  return recheck(tx, chain, verified, nullptr, nullptr);
}

// Returns the fee if the transaction holds at the tip. Coins come from known when given, otherwise
// from the chain.
Result<std::uint64_t, MempoolError> Mempool::recheck(const Transaction& tx,
                                                     const ChainState& chain,
                                                     const VerifiedTx* verified,
                                                     const InputCoins* known,
                                                     const TxPrecheck* precheck) {
  CoinView view;
  if (known) {
    for (const auto& [op, coin] : *known) view.add(op, coin);
  } else {
    for (const TxInput& in : tx.inputs) {
      auto coin = chain.read_coin(in.prevout);
      if (!coin) return fail(chain_error(std::move(coin).error()));
      // A coin that is gone is left out of the view, so the checks on the view see it as missing.
      if (*coin) view.add(in.prevout, std::move(**coin));
    }
  }
  bool fresh = false;
  std::uint64_t fee = 0;
  if (verified) {
    fresh = SOLVENBY_TRY(mempool::conflicts(*verified, tx, chain, known, precheck));
    if (fresh) {
      // A reused outcome counts in both directions: a stored failure refuses the transaction
      // without a second check.
      if (!verified->outcome) return fail(MempoolError::invalid(verified->outcome.error()));
      fee = *verified->outcome;
    }
  }
  if (!fresh) {
    auto checked =
        validate::check_tx(tx, view, chain.tip_height() + 1, chain.params(), chain.genesis_id());
    if (!checked) return fail(MempoolError::invalid(checked.error()));
    fee = *checked;
  }
  // The burned key and unbonding checks run even when the outcome is reused, because
  // verify_signatures has no chain state to ask.
  for (const TxOutput& o : tx.outputs) {
    const auto* stake = o.kind.get<OutputKind::Stake>();
    if (!stake) continue;
    auto burned = chain.finality_key_burned(stake->finality_key);
    if (!burned) return fail(chain_error(std::move(burned).error()));
    if (*burned) return fail(MempoolError::burned_finality_key());
  }
  for (std::size_t i = 0; i < tx.inputs.size(); ++i) {
    auto coin = view.spend(tx.inputs[i].prevout);
    if (!coin || coin->output.kind.tag() != kUnbondingTag) continue;
    auto reached = chain.stake_reached_at_tip(tx.inputs[i].prevout);
    if (!reached) return fail(chain_error(std::move(reached).error()));
    if (!*reached) return fail(MempoolError::invalid(TxError::still_unbonding(i)));
  }
  return fee;
}

// Admits one transaction and returns its txid. Each refusal comes before the first change, so a
// failed call leaves the pool as it was.
Result<Hash256, MempoolError> Mempool::check_records_on_tip(Transaction tx,
                                                            const ChainState& chain,
                                                            const VerifiedTx* verified,
                                                            const TxPrecheck* precheck,
                                                            const InputReads* reads) {
  // Policy fills these and recheck uses them, so both judge the same coins and none is read twice.
  InputCoins coins;
  PolicyPass pass = SOLVENBY_TRY(mempool::policy(*this, tx, chain, precheck, &coins, reads));
  const std::uint64_t fee = SOLVENBY_TRY(recheck(tx, chain, verified, &coins, precheck));
  if (tx.carries_records()) {
    // Records must hold on the tip's state as it stands and also, below, on the state the next
    // block starts from.
    auto holds = chain.delegation_state_with(tx);
    if (!holds) return fail(chain_error(std::move(holds).error()));
    if (!*holds) return fail(MempoolError::not_relayed(not_relayed::kRecords));
    // The same records on top of the next block's own stake step.
    auto failing = chain.failing_pending_records({}, mempool::tip_time(chain), std::span(&tx, 1));
    if (!failing) return fail(chain_error(std::move(failing).error()));
    if (!failing->empty()) return fail(MempoolError::not_relayed(not_relayed::kRecords));
  }
  if (fee < pass.min_fee) return fail(MempoolError::fee_too_low(fee, pass.min_fee));

  const std::uint64_t size = pass.size;
  // freed is a sum of sizes of pending entries, so it cannot exceed pending_bytes and the
  // subtraction cannot wrap.
  auto fits = [&](std::uint64_t freed) {
    const std::uint64_t left = pending_bytes - freed;
    return left <= byte_cap && size <= byte_cap - left;
  };
  std::vector<Hash256> evict;
  if (!fits(0)) {
    if (by_txid.empty()) return fail(MempoolError::full());
    if (!has_room_for(size, fee)) return fail(MempoolError::full());
    Ranked order;
    order.reserve(by_txid.size());
    for (const auto& [id, e] : by_txid) order.emplace_back(&id, &e);
    std::sort(order.begin(), order.end(), lower_first);
    std::uint64_t freed = 0;
    // Entries are taken cheapest first until the size fits. With a cap of 1000, 950 pending and a
    // newcomer of 200 bytes paying 600, evicting 100 bytes leaves 150 free, and a second 100
    // leaves 250, which is enough. Had that second entry paid 300, an equal rate, the newcomer
    // would be refused and the first entry kept.
    for (const auto& [id, e] : order) {
      if (fits(freed)) break;
      if (!fee_rate::higher(fee, size, e->fee, e->size)) return fail(MempoolError::full());
      // The id is copied because the ranked pointers refer into by_txid, which the removal below
      // changes.
      evict.push_back(*id);
      freed += e->size;
    }
    // Catches a list that ran out before enough was freed, as with a size above byte_cap.
    if (!fits(freed)) return fail(MempoolError::full());
  }
  for (const Hash256& id : evict) remove_entry(id);

  const Hash256 txid = pass.txid;
  // The inputs must be recorded before the transaction is moved into its entry.
  for (const TxInput& in : tx.inputs) spent_by[in.prevout] = txid;
  for (const RecordClaim& c : pass.claims) claimed_by[c] = txid;
  pending_bytes += size;
  by_txid.insert_or_assign(txid, MempoolEntry{std::move(tx), fee, size});
  published_size_.store(by_txid.size(), std::memory_order_relaxed);
  return txid;
}

// The pointers refer into by_txid, so callers copy ids before removing anything. Equal rates put
// the smaller txid first, as lower_first does too, so this is not the exact reverse of the
// eviction order.
Mempool::Ranked Mempool::ranked_descending() const {
  Ranked order;
  order.reserve(by_txid.size());
  for (const auto& [id, e] : by_txid) order.emplace_back(&id, &e);
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    if (fee_rate::higher(a.second->fee, a.second->size, b.second->fee, b.second->size)) return true;
    if (fee_rate::higher(b.second->fee, b.second->size, a.second->fee, a.second->size)) return false;
    return *a.first < *b.first;
  });
  return order;
}

// The chain must already be at its new tip, since the checks here read it. Stale entries go first,
// so returning transactions meet a pool free of spends and claims that no longer hold.
void Mempool::update_for_block(std::span<const Block> connected,
                               std::span<const Block> disconnected, const ChainState& chain) {
  // Confirmed and conflicting transactions.
  bool evidence = false;
  for (const Block& b : connected) {
    evidence = evidence || !b.evidence.empty();
    for (const Transaction& tx : b.transactions) {
      // Removing the confirmed transaction first clears its own marks, so a spender still found
      // below is a different, conflicting transaction.
      remove_entry(tx.txid());
      for (const TxInput& in : tx.inputs) {
        auto it = spent_by.find(in.prevout);
        // The copy is needed: remove_entry erases this spent_by entry and would go on reading a
        // reference into it.
        if (it != spent_by.end()) remove_entry(Hash256(it->second));
      }
    }
  }
  // Records that no longer hold, best fee rate first.
  std::vector<Hash256> record_ids;
  for (const auto& [id, e] : ranked_descending()) {
    if (e->tx.carries_records()) record_ids.push_back(*id);
  }
  if (!record_ids.empty()) {
    std::vector<Transaction> record_txs;
    record_txs.reserve(record_ids.size());
    // Nothing has been removed since the ids were collected, so at() finds each one.
    for (const Hash256& id : record_ids) record_txs.push_back(by_txid.at(id).tx);
    auto failing = chain.failing_pending_records({}, mempool::tip_time(chain), record_txs);
    for (const Hash256& id : record_ids) {
      // If the chain cannot answer, each transaction with records is dropped rather than kept
      // unproven.
      if (!failing || failing->contains(id)) remove_entry(id);
    }
  }
  // Full re-check after a disconnection or slashing evidence.
  if (evidence || !disconnected.empty()) {
    // txids() returns a copy, so entries can be removed during the walk. No verified outcome is
    // passed, so signatures are checked again, and a failed chain read also drops the entry.
    for (const Hash256& id : txids()) {
      if (!recheck_entry(by_txid.at(id).tx, chain, nullptr)) remove_entry(id);
    }
  }
  // The disconnected blocks' transactions come back when they still pass.
  for (const Block& b : disconnected) {
    for (const Transaction& tx : b.transactions) {
      // A coinbase belongs to its own block and cannot be pending. The rest pass through normal
      // admission, where coins come from the chain alone, so a transaction spending an output of
      // another returned one is refused.
      if (tx.inputs.empty()) continue;
      (void)check_records_on_tip(tx, chain, nullptr);
    }
  }
}

std::optional<Transaction> Mempool::get_transaction(const Hash256& txid) const {
  auto it = by_txid.find(txid);
  if (it == by_txid.end()) return std::nullopt;
  return it->second.tx;
}

// The fee that recheck computed at admission; none if the txid is not pending.
std::optional<std::uint64_t> Mempool::fee_of(const Hash256& txid) const {
  auto it = by_txid.find(txid);
  if (it == by_txid.end()) return std::nullopt;
  return it->second.fee;
}

// Sorted, so the result does not depend on the map's order.
std::vector<Hash256> Mempool::txids() const {
  std::vector<Hash256> out;
  out.reserve(by_txid.size());
  for (const auto& [id, e] : by_txid) out.push_back(id);
  std::sort(out.begin(), out.end());
  return out;
}

// Sorts pointers first, so each transaction is copied once, straight into its final place.
std::vector<Transaction> Mempool::pending_transactions() const {
  std::vector<std::pair<const Hash256*, const Transaction*>> order;
  order.reserve(by_txid.size());
  for (const auto& [id, e] : by_txid) order.emplace_back(&id, &e.tx);
  std::sort(order.begin(), order.end(),
            [](const auto& a, const auto& b) { return *a.first < *b.first; });
  std::vector<Transaction> out;
  out.reserve(order.size());
  for (const auto& [id, tx] : order) out.push_back(*tx);
  return out;
}

// Best fee rate first; a max of 0 gives an empty list.
std::vector<Hash256> Mempool::ids_for_peer(std::size_t max) const {
  std::vector<Hash256> out;
  for (const auto& [id, e] : ranked_descending()) {
    if (out.size() >= max) break;
    out.push_back(*id);
  }
  return out;
}

// A greedy pick by fee rate that skips what does not fit and goes on. With a byte budget of 1000
// and ranked sizes 700, 400 and 300, it takes 700, skips 400 and takes 300. The result is not
// always the highest total fee.
Mempool::Selection Mempool::select_for_template(std::uint64_t byte_budget,
                                                std::uint64_t stake_budget) const {
  Selection s;
  std::uint64_t bytes = 0;
  std::uint64_t stakes = 0;
  for (const auto& [id, e] : ranked_descending()) {
    // The first test keeps the subtraction from wrapping; the stake test below is built the same
    // way.
    if (e->size > byte_budget || bytes > byte_budget - e->size) continue;
    const std::uint64_t n = mempool::stake_outputs(e->tx);
    if (n > stake_budget || stakes > stake_budget - n) continue;
    std::uint64_t total = 0;
    // The sum goes into a separate variable, so on overflow the pick stops with s.fees still
    // matching the transactions already listed.
    if (__builtin_add_overflow(s.fees, e->fee, &total)) break;
    s.transactions.push_back(e->tx);
    bytes += e->size;
    stakes += n;
    s.fees = total;
  }
  return s;
}

}  // namespace solvenby
