#include "consensus/rules/tx_validation.h"

#include <atomic>
#include <limits>
#include <optional>
#include <set>

#include "common/checked_math.h"
#include "consensus/crypto/bls.h"
#include "consensus/crypto/signatures.h"
#include "consensus/finality/attestation.h"
#include "consensus/primitives/spend_condition.h"
#include "consensus/stake/delegation_records.h"

namespace solvenby::validate {

using namespace tx_rules;

namespace {

// Sum of the output amounts; nothing on overflow.
std::optional<std::uint64_t> output_total(const Transaction& tx) {
  std::uint64_t total = 0;
  for (const TxOutput& out : tx.outputs) {
    const auto sum = checked::add(total, out.amount);
    if (!sum) return std::nullopt;
    total = *sum;
  }
  return total;
}

Result<void, TxError> check_extensions(const Transaction& tx) {
  if (tx.version == 2) {
    if (!tx.extensions.empty()) return fail(TxError::bad_extensions());
    return {};
  }
  if (tx.version != 3) return fail(TxError::bad_version(tx.version));
  if (tx.extensions.size() > tx_limits::kMaxExtensions) return fail(TxError::bad_extensions());
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < tx.extensions.size(); ++i) {
    bytes += tx.extensions[i].data.size();  // at most 8 sizes: no overflow of size_t in practice
    if (bytes > kMaxExtensionBytes) return fail(TxError::bad_extensions());
    if (i > 0 && tx.extensions[i].type <= tx.extensions[i - 1].type)
      return fail(TxError::bad_extensions());
  }
  return {};
}

bool is_zero(const Hash256& h) {
  for (std::uint8_t b : h.bytes)
    if (b != 0) return false;
  return true;
}

Result<void, TxError> check_outputs(const Transaction& tx) {
  bool seen_data = false;
  for (const TxOutput& out : tx.outputs) {
    if (const OutputKind::Data* d = out.kind.get<OutputKind::Data>()) {
      // The payload cap is also enforced here because an output built in
      // memory can hold more than any decoder would have accepted.
      if (out.amount != 0 || !is_zero(out.lock) || seen_data ||
          d->payload.size() > tx_limits::kMaxDataPayload)
        return fail(TxError::bad_data_output());
      seen_data = true;
    } else if (out.amount == 0) {
      return fail(TxError::zero_output());
    }
  }
  for (const TxOutput& out : tx.outputs) {
    const OutputKind::Stake* s = out.kind.get<OutputKind::Stake>();
    if (!s) continue;
    if (!signatures::is_valid_compressed_key(s->voting_key)) return fail(TxError::bad_vote_key());
    if (!bls::key_is_valid(s->finality_key)) return fail(TxError::bad_ffg_key());
  }
  return {};
}

Result<void, TxError> check_inputs(const Transaction& tx, ParsedTxKeys* keys) {
  std::set<OutPoint> seen;
  for (const TxInput& in : tx.inputs) {
    if (!seen.insert(in.prevout).second) return fail(TxError::duplicate_input());
    if (tx.version == 2 && !in.witness.is_plain()) return fail(TxError::bad_witness());
    // At most 2,000 inputs of 15 keys: the offsets fit.
    if (keys) keys->first.push_back(static_cast<std::uint32_t>(keys->points.size()));
    SOLVENBY_TRY(in.witness.check(keys ? &keys->points : nullptr));
  }
  if (keys) keys->first.push_back(static_cast<std::uint32_t>(keys->points.size()));
  return {};
}

Result<void, TxError> context_free(const Transaction& tx, ParsedTxKeys* keys) {
  SOLVENBY_TRY(check_extensions(tx));
  if (auto records = delegation::records_of_tx(tx); !records)
    return fail(TxError::record(records.error()));
  if (tx.inputs.size() > tx_limits::kMaxInputs || tx.outputs.size() > tx_limits::kMaxOutputs)
    return fail(TxError::too_many_items());
  if (tx.encoded_size() > kMaxTxSize) return fail(TxError::too_large());
  std::optional<std::uint64_t> total = output_total(tx);
  if (!total || *total > kMaxOutputTotal) return fail(TxError::output_overflow());
  if (tx.is_coinbase()) return {};
  if (tx.outputs.empty()) return fail(TxError::no_outputs());
  SOLVENBY_TRY(check_outputs(tx));
  SOLVENBY_TRY(check_inputs(tx, keys));
  return {};
}

}  // namespace

std::span<const signatures::ParsedKey> ParsedTxKeys::of_input(std::size_t i) const {
  if (i + 1 >= first.size() || first[i] > first[i + 1] || first[i + 1] > points.size()) return {};
  return std::span(points).subspan(first[i], first[i + 1] - first[i]);
}

Result<void, TxError> check_tx_context_free(const Transaction& tx) {
  return context_free(tx, nullptr);
}

Result<void, TxError> check_tx_context_free(const Transaction& tx, ParsedTxKeys& keys) {
  keys.points.clear();
  keys.first.clear();
  keys.txid.reset();
  keys.points.reserve(tx.inputs.size());
  keys.first.reserve(tx.inputs.size() + 1);
  return context_free(tx, &keys);
}

std::uint64_t unstake_fee_cap(std::uint64_t size, std::uint64_t stake_inputs) {
  // An overflowing stake count leaves the size bound alone.
  const std::uint64_t by_size = checked::sat_mul(size, kUnstakeFeePerByte);
  return std::min(by_size, checked::sat_mul(stake_inputs, kUnstakeFeePerStake));
}

Result<std::uint64_t, TxError> check_tx(const Transaction& tx, const CoinView& view,
                                        std::uint64_t height, const NetworkParams& params,
                                        const Hash256& genesis_id) {
  if (tx.is_coinbase()) return fail(TxError::unexpected_coinbase());
  if (height < tx.lock_time) return fail(TxError::not_final());
  return check_tx_with_id(tx, tx.txid(), view, height, params, genesis_id);
}

Result<std::uint64_t, TxError> check_tx_with_id(const Transaction& tx, const Hash256& txid,
                                                const CoinView& view, std::uint64_t height,
                                                const NetworkParams& params,
                                                const Hash256& genesis_id) {
  return check_tx_with_id(tx, txid, view, height, params, genesis_id, SignatureOptions{});
}

Result<std::uint64_t, TxError> check_tx_with_id(const Transaction& tx, const Hash256& txid,
                                                const CoinView& view, std::uint64_t height,
                                                const NetworkParams& params,
                                                const Hash256& genesis_id,
                                                const SignatureOptions& sigs) {
  if (tx.is_coinbase()) return fail(TxError::unexpected_coinbase());
  if (height < tx.lock_time) return fail(TxError::not_final());

  struct KeptLock {
    std::uint32_t input;
    Hash256 lock;
  };
  std::vector<KeptLock> kept;
  std::uint64_t input_total = 0;
  std::size_t stake_inputs = 0;
  std::optional<FinalityKey> first_stake_key;

  for (std::size_t idx = 0; idx < tx.inputs.size(); ++idx) {
    // The context-free check caps inputs at 2,000, so the index fits; an
    // unchecked transaction with more is refused rather than truncated.
    if (idx > std::numeric_limits<std::uint32_t>::max()) return fail(TxError::too_many_items());
    const auto i = static_cast<std::uint32_t>(idx);
    const Coin* got = view.find(tx.inputs[idx].prevout);
    if (!got) return fail(TxError::missing_input(i));
    const Coin& coin = *got;
    const std::uint64_t age = height > coin.height ? height - coin.height : 0;
    if (coin.coinbase && age < params.coinbase_maturity) return fail(TxError::immature_coinbase(i));

    const OutputKind& kind = coin.output.kind;
    const bool is_stake = kind.is<OutputKind::Stake>();
    bool verify_witness = true;
    if (kind.is<OutputKind::Unbonding>()) {
      if (age < params.unlock_delay) return fail(TxError::still_unbonding(i));
    } else if (kind.is<OutputKind::Data>()) {
      return fail(TxError::spends_data(i));
    } else if (const OutputKind::Stake* s = kind.get<OutputKind::Stake>()) {
      ++stake_inputs;
      if (!first_stake_key)
        first_stake_key = s->finality_key;
      else if (s->finality_key != *first_stake_key)
        return fail(TxError::stakes_of_several_keys());
    } else if (kind.is<OutputKind::Extension>()) {
      // Kinds this version gives no meaning to open without a witness check.
      verify_witness = false;
    }

    if (verify_witness) {
      const Witness& w = tx.inputs[idx].witness;
      if (const Witness::Branch* b = w.branch()) {
        if (age < b->wait) return fail(TxError::too_soon(i));
        if (b->wait > 0 && is_stake) kept.push_back({i, coin.output.lock});
      }
      const SignaturePlan plan{
          sigs.keys ? sigs.keys->of_input(idx) : std::span<const signatures::ParsedKey>{},
          sigs.deferred, sigs.tx_index};
      SOLVENBY_TRY(verify_input(tx, txid, i, coin.output, params, plan));
      if (const Witness::Program* p = w.program();
          p && p->version == 2 && height >= params.hashlock_height) {
        HashLockCondition::Outcome outcome = SOLVENBY_TRY(
            HashLockCondition::verify_spend(txid, i, coin.output, coin.height, height, params.magic,
                                            p->program, p->items, sigs.deferred, sigs.tx_index));
        if (outcome.refund && outcome.refund_wait > 0 && is_stake)
          kept.push_back({i, coin.output.lock});
      }
    }

    const auto sum = checked::add(input_total, coin.output.amount);
    if (!sum) return fail(TxError::input_overflow());
    input_total = *sum;
  }

  const bool unstaking = stake_inputs > 0;
  if (unstaking) {
    if (stake_inputs != tx.inputs.size()) return fail(TxError::bad_unstake());
    for (const TxOutput& out : tx.outputs)
      if (!out.kind.is<OutputKind::Unbonding>()) return fail(TxError::bad_unstake());
  } else {
    for (const TxOutput& out : tx.outputs)
      if (out.kind.is<OutputKind::Unbonding>()) return fail(TxError::unexpected_unbonding());
  }

  // A stake locked under a waiting branch may only unbond back to the same
  // lock: otherwise the wait could be skipped by moving the coin elsewhere.
  for (const KeptLock& k : kept)
    for (const TxOutput& out : tx.outputs)
      if (out.lock != k.lock) return fail(TxError::unstake_leaves_policy(k.input));

  for (const TxOutput& out : tx.outputs)
    if (out.kind.is<OutputKind::Stake>() && out.amount < params.min_stake)
      return fail(TxError::stake_too_small());

  std::optional<std::uint64_t> out_total = output_total(tx);
  if (!out_total) return fail(TxError::output_overflow());
  if (input_total < *out_total) return fail(TxError::overspend());
  const std::uint64_t fee = input_total - *out_total;

  if (unstaking && fee > unstake_fee_cap(tx.encoded_size(), stake_inputs))
    return fail(TxError::unstake_fee_too_high());

  for (const TxOutput& out : tx.outputs) {
    if (!out.kind.is<OutputKind::Stake>()) continue;
    if (!deposit_signature_valid(out, params, genesis_id))
      return fail(TxError::bad_deposit_signature());
  }
  return fee;
}

bool deposit_signature_valid(const TxOutput& stake_output, const NetworkParams& params,
                             const Hash256& genesis_id) {
  const OutputKind::Stake* s = stake_output.kind.get<OutputKind::Stake>();
  const auto message = StakeDeposit::message(stake_output);
  if (!s || !message) return false;
  const Hash256 digest = ffg::message_hash(params, genesis_id, "deposit", *message);
  return ffg::verify_single(s->finality_key, digest, s->deposit_signature);
}

namespace {

// Undo log of connect_block_coins: each touched outpoint with the entry it
// held before (nothing when it had none), replayed backwards on failure.
// Most touched outpoints are the block's new outputs, which had none: they
// are logged without a saved entry, so the log stays small.
class ViewJournal {
 public:
  explicit ViewJournal(CoinView& view) : view_(view) {}

  std::optional<Coin> get(const OutPoint& op) const { return view_.get(op); }
  std::optional<Coin> spend(const OutPoint& op) {
    std::optional<CoinView::Entry> before = view_.take(op);
    std::optional<Coin> coin;
    if (before && *before) coin = **before;
    remember(op, std::move(before));
    return coin;
  }
  void add(const OutPoint& op, Coin coin) { remember(op, view_.exchange(op, std::move(coin))); }
  void roll_back() {
    for (auto it = log_.rbegin(); it != log_.rend(); ++it) {
      if (it->saved == kNone)
        view_.spend(it->op);  // had no entry: remove whatever is there now
      else if (const CoinView::Entry& before = saved_[it->saved])
        view_.add(it->op, *before);
      else
        view_.mark_spent(it->op);
    }
    log_.clear();
    saved_.clear();
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  struct Record {
    OutPoint op;
    std::size_t saved;  // index in saved_, or kNone for no entry before
  };

  void remember(const OutPoint& op, std::optional<CoinView::Entry> before) {
    if (!before) {
      log_.push_back(Record{op, kNone});
      return;
    }
    log_.push_back(Record{op, saved_.size()});
    saved_.push_back(std::move(*before));
  }

  CoinView& view_;
  std::vector<Record> log_;
  std::vector<CoinView::Entry> saved_;
};

void add_outputs(ViewJournal& journal, const Transaction& tx, const Hash256& txid,
                 std::uint64_t height, bool coinbase) {
  for (std::size_t i = 0; i < tx.outputs.size(); ++i) {
    const TxOutput& out = tx.outputs[i];
    // Data outputs carry 0 and never become coins.
    if (out.amount == 0) continue;
    journal.add(OutPoint{txid, static_cast<std::uint32_t>(i)}, Coin{out, height, coinbase});
  }
}

}  // namespace

bool verifies_signatures_inline(const Transaction& tx) {
  // Transactions with more signatures than this have them run as jobs.
  constexpr std::size_t kInlineSignatures = 16;
  std::size_t count = 0;
  for (const TxInput& in : tx.inputs) count += in.witness.signatures.size();
  return count <= kInlineSignatures;
}

Result<BlockCoinChanges, BlockError> connect_block_coins(std::span<const Transaction> txs,
                                                         std::uint64_t height, CoinView& view,
                                                         const NetworkParams& params,
                                                         const Hash256& genesis_id) {
  return connect_block_coins(txs, height, view, params, genesis_id, {}, {});
}

Result<BlockCoinChanges, BlockError> connect_block_coins(std::span<const Transaction> txs,
                                                         std::uint64_t height, CoinView& view,
                                                         const NetworkParams& params,
                                                         const Hash256& genesis_id,
                                                         std::span<const ParsedTxKeys> keys,
                                                         const signatures::ParallelFor& parallel,
                                                         UndoView undo) {
  if (txs.empty()) return fail(BlockError::empty());
  if (!txs.front().is_coinbase()) return fail(BlockError::missing_coinbase());
  const std::size_t n = txs.size();
  const bool have_keys = keys.size() == n;

  BlockCoinChanges changes;
  ViewJournal journal(view);
  auto refuse = [&](BlockError e) -> Result<BlockCoinChanges, BlockError> {
    journal.roll_back();
    return fail(std::move(e));
  };

  // The ids the body check computed, else hashed here.
  std::vector<Hash256> txids(n);
  bool have_txids = have_keys;
  for (std::size_t t = 0; t < n && have_txids; ++t) {
    if (keys[t].txid)
      txids[t] = *keys[t].txid;
    else
      have_txids = false;
  }
  if (!have_txids)
    signatures::run_loop(parallel, n, [&](std::size_t t) { txids[t] = txs[t].txid(); });

  // Walk the block once in order, only moving coins: each transaction gets
  // the coins its inputs find in the view as the earlier ones left it. A
  // transaction missing a coin fails its own check, so nothing after it is
  // needed; a repeated input fails only once its check has passed.
  std::vector<CoinView> found(n);
  std::vector<std::optional<TxError>> spend_error(n);
  std::size_t staged = n;  // transactions [1, staged) have their coins
  for (std::size_t t = 1; t < n; ++t) {
    const Transaction& tx = txs[t];
    bool missing = false;
    for (const TxInput& in : tx.inputs) {
      if (std::optional<Coin> coin = journal.get(in.prevout))
        found[t].add(in.prevout, std::move(*coin));
      else
        missing = true;
    }
    if (missing) {
      staged = t + 1;
      break;
    }
    for (std::size_t i = 0; i < tx.inputs.size() && !spend_error[t]; ++i) {
      const OutPoint& op = tx.inputs[i].prevout;
      std::optional<Coin> coin = journal.spend(op);
      // Only a repeated input of a transaction that skipped the
      // context-free check gets here.
      if (!coin)
        spend_error[t] = TxError::missing_input(i);
      else
        changes.spent.emplace_back(op, std::move(*coin));
    }
    if (spend_error[t]) {
      staged = t + 1;
      break;
    }
    add_outputs(journal, tx, txids[t], height, false);
  }

  // Each transaction's rules against its coins, independent of the others.
  // A small transaction verifies its own signatures there (one round over
  // the pool); a large one gathers them as jobs for a second round, so one
  // transaction's many signatures still spread over the threads. Once a
  // transaction has failed, later ones cannot change the verdict and are
  // skipped.
  std::vector<Result<std::uint64_t, TxError>> checked(staged);
  std::vector<std::vector<signatures::SchnorrJob>> jobs(staged);
  std::atomic<std::size_t> first_bad{staged};
  signatures::run_loop(parallel, staged > 1 ? staged - 1 : 0, [&](std::size_t k) {
    const std::size_t t = k + 1;
    if (t > first_bad.load(std::memory_order_relaxed)) return;
    const bool defer = !verifies_signatures_inline(txs[t]);
    const SignatureOptions sigs{have_keys ? &keys[t] : nullptr, defer ? &jobs[t] : nullptr, t};
    checked[t] = check_tx_with_id(txs[t], txids[t], found[t], height, params, genesis_id, sigs);
    if (checked[t]) return;
    std::size_t seen = first_bad.load(std::memory_order_relaxed);
    while (t < seen && !first_bad.compare_exchange_weak(seen, t, std::memory_order_relaxed)) {
    }
  });

  // The first broken rule in block order, inline signatures included; every
  // job gathered up to it comes earlier in rule order, so a failing job is
  // the refusal instead.
  std::optional<BlockError> refusal;
  std::size_t last = staged > 1 ? staged - 1 : 0;  // the last transaction whose jobs count
  for (std::size_t t = 1; t < staged && !refusal; ++t) {
    last = t;
    if (!checked[t]) {
      refusal = BlockError::tx(t, txids[t], checked[t].error());
    } else if (const auto fees = checked::add(changes.fees, *checked[t]); !fees) {
      refusal = BlockError::reward_overflow();
    } else {
      changes.fees = *fees;
      if (spend_error[t]) refusal = BlockError::tx(t, txids[t], *spend_error[t]);
    }
  }
  std::vector<signatures::SchnorrJob> all_jobs;
  for (std::size_t t = 1; t <= last && t < staged; ++t)
    all_jobs.insert(all_jobs.end(), jobs[t].begin(), jobs[t].end());
  if (const auto bad = signatures::first_failure(all_jobs, parallel)) {
    const signatures::SchnorrJob& job = all_jobs[*bad];
    return refuse(BlockError::tx(job.tx, txids[job.tx], TxError::bad_signature(job.input)));
  }
  if (refusal) return refuse(std::move(*refusal));
  add_outputs(journal, txs.front(), txids.front(), height, true);

  // CoinView::undo_block, with the ids already at hand.
  if (undo == UndoView::skip) return changes;
  for (const auto& [op, coin] : changes.spent) changes.undo.add(op, coin);
  for (std::size_t t = 0; t < n; ++t)
    for (std::size_t i = 0; i < txs[t].outputs.size(); ++i)
      changes.undo.mark_spent(OutPoint{txids[t], static_cast<std::uint32_t>(i)});
  return changes;
}

}  // namespace solvenby::validate
