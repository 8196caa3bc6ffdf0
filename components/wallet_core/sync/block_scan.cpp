// One block applied to the wallet's coins, spends, history, plan notes and
// burned keys, in one transaction.
#include <algorithm>
#include <limits>

#include "wallet_core/db/wallet_internal.h"
#include "wallet_core/keys/note_sealing.h"
#include "wallet_core/stake/stakes.h"
#include "wallet_core/swap/swap_notes.h"
#include "wallet_core/spend/offer_fee.h"
#include "wallet_core/swap/swap_payments.h"
#include "wallet_core/swap/swap_watch.h"
#include "wallet_core/sync/wallet_sync.h"

namespace solvenby::wallet {
namespace {

using wallet_detail::add_or_keep;
using wallet_detail::cap_i64;
using wallet_detail::clamp0;

struct Tally {
  std::uint64_t own_inputs = 0;
  std::uint64_t sent = 0;
  std::uint64_t unstaked = 0;
  std::uint64_t received = 0;
  std::uint64_t staked = 0;
  bool claim_touched = false;
  // Every own output a coinbase pays is for votes: a stake's reward or a
  // helper's commission (and which of the two were met).
  bool all_rewards = false;
  bool stake_reward = false;
  bool commission = false;
  // An own input spent through a plan's heir branch: the heir took it.
  bool heir_claim = false;
};

// The scan's statements, prepared once per block.
struct Statements {
  CoinTable::BlockScan coins;
  AddressTable::UseMarks used;
  HistoryTable::BlockScan history;
};

Result<Statements, WalletError> prepare_all(Wallet& w) {
  wallet_detail::WalletParts& p = wallet_detail::parts(w);
  auto coins = SOLVENBY_TRY(p.coin_table.block_scan());
  auto used = SOLVENBY_TRY(p.address_table.use_marks());
  auto history = SOLVENBY_TRY(p.history_table.block_scan());
  return Statements{std::move(coins), std::move(used), std::move(history)};
}

bool is_claim_lock(const std::vector<Hash256>& claim_locks, const Hash256& lock) {
  return std::find(claim_locks.begin(), claim_locks.end(), lock) != claim_locks.end();
}

Result<void, WalletError> store_plan_notes(Wallet& w, const Transaction& tx, const Hash256& txid,
                                           std::uint64_t height, ByteView note_key) {
  for (const auto& out : tx.outputs) {
    auto payload = DataOutput::payload(out);
    if (!payload) continue;
    auto note = plan_note::open(note_key, *payload);
    if (!note) continue;
    SOLVENBY_TRY(
        wallet_detail::parts(w).plan_notes.record_confirmed(*payload, txid, cap_i64(height)));
    InheritancePlan plan;
    plan.number = note->plan_number;
    plan.key_index = note->plan_number;
    plan.wait = note->wait;
    plan.heir_key = note->heir_key;
    auto lock = w.addresses().lock_for(plan);
    if (!lock) continue;  // a note whose keys make no valid plan registers no address
    SOLVENBY_TRY(wallet_detail::parts(w).address_table.put_plan_address(note->plan_number, *lock));
  }
  return {};
}

// The reward locks of the block's votes cast by one of the wallet's stakes.
Result<std::vector<Hash256>, WalletError> own_voter_locks(Statements& s, const Block& block) {
  std::vector<Hash256> out;
  for (const Vote& vote : block.votes) {
    const auto raw = SOLVENBY_TRY(s.coins.output_of(vote.stake));
    if (!raw) continue;
    // The wallet's own coin: one that does not decode is damaged data, as
    // everywhere else the coin is read.
    auto decoded = codec::decode_whole(*raw, [](codec::Reader& r) { return TxOutput::decode(r); });
    if (!decoded) return fail(WalletError::damaged(decoded.error()));
    if (const auto* stake = decoded->kind.template get<OutputKind::Stake>())
      out.push_back(stake->reward_lock);
  }
  return out;
}

// At most this many of a block's votes are paid (a fifth of the pool each).
constexpr std::size_t kPaidVotesAtMost = 5;

}  // namespace

std::vector<CoinbaseRole> coinbase_roles(const Transaction& coinbase, std::size_t votes) {
  const std::vector<TxOutput>& o = coinbase.outputs;
  std::vector<CoinbaseRole> roles(o.size(), CoinbaseRole::Finder);
  for (std::size_t j = 0; j < o.size() && j < 2; ++j) roles[j] = CoinbaseRole::Fund;
  const std::size_t most = std::min(votes, kPaidVotesAtMost);
  if (most == 0 || o.size() < 3) return roles;
  // Every paid vote gets the same amount: its stake's share alone, or the
  // share followed by its helper's commission, at most a tenth of the two.
  const auto commission_of = [&](std::size_t j, std::uint64_t per_vote) {
    return j + 1 < o.size() && o[j].amount < per_vote && o[j + 1].amount == per_vote - o[j].amount &&
           o[j + 1].amount <= o[j].amount / 9;
  };
  std::uint64_t per_vote = o[2].amount;
  if (o.size() > 3 && o[3].amount > 0 && o[3].amount <= o[2].amount / 9 &&
      o[3].amount <= std::numeric_limits<std::uint64_t>::max() - o[2].amount)
    per_vote = o[2].amount + o[3].amount;
  std::size_t j = 2;
  for (std::size_t paid = 0; paid < most && j < o.size(); ++paid) {
    if (o[j].amount == per_vote) {
      roles[j++] = CoinbaseRole::Voter;
    } else if (commission_of(j, per_vote)) {
      roles[j++] = CoinbaseRole::Voter;
      roles[j++] = CoinbaseRole::Commission;
    } else {
      break;
    }
  }
  return roles;
}

namespace {

Result<void, WalletError> scan_transaction(Wallet& w, Statements& s, const Block& block,
                                           const Transaction& tx, std::uint64_t height,
                                           std::int64_t time,
                                           const std::vector<Hash256>& claim_locks,
                                           ByteView note_key) {
  const Hash256 txid = tx.txid();
  Tally t;
  t.all_rewards = tx.inputs.empty();
  bool all_own = !tx.inputs.empty();
  for (const auto& in : tx.inputs) {
    const auto coin = SOLVENBY_TRY(s.coins.find(in.prevout));
    if (!coin) {
      all_own = false;
      continue;
    }
    const std::int64_t amount = coin->amount;
    const std::int64_t kind = coin->kind;
    const Hash256 lock = coin->lock;
    SOLVENBY_TRY(s.coins.spend(in.prevout, txid, cap_i64(height)));
    if (is_claim_lock(claim_locks, lock)) {
      t.claim_touched = true;
      all_own = false;
      continue;
    }
    ++t.own_inputs;
    add_or_keep(t.sent, clamp0(amount));
    // The wallet only ever signs a plan coin through the owner's branch
    // (index 0); any other branch of it is the heir's.
    if (const Witness::Branch* b = in.witness.branch(); b && b->index != 0) t.heir_claim = true;
    if (kind == 1) add_or_keep(t.unstaked, clamp0(amount));
  }
  if (t.own_inputs > 0) SOLVENBY_TRY(store_plan_notes(w, tx, txid, height, note_key));

  std::vector<Hash256> voter_locks;
  std::vector<CoinbaseRole> roles;
  if (tx.inputs.empty()) {
    voter_locks = SOLVENBY_TRY(own_voter_locks(s, block));
    roles = coinbase_roles(tx, block.votes.size());
  }

  for (std::size_t j = 0; j < tx.outputs.size(); ++j) {
    const TxOutput& out = tx.outputs[j];
    if (out.amount == 0 || out.kind.tag() == 4) continue;
    if (!SOLVENBY_TRY(s.used.mark(out.lock))) continue;
    CoinbasePay pay = CoinbasePay::Other;
    if (j < roles.size() && roles[j] == CoinbaseRole::Voter &&
        std::find(voter_locks.begin(), voter_locks.end(), out.lock) != voter_locks.end())
      pay = CoinbasePay::StakeReward;
    else if (j < roles.size() && roles[j] == CoinbaseRole::Commission)
      pay = CoinbasePay::Commission;
    codec::Writer enc;
    out.encode(enc);
    SOLVENBY_TRY(
        s.coins.put(txid, out.lock,
                    NewCoin{static_cast<std::int64_t>(j), cap_i64(out.amount), cap_i64(height),
                            tx.inputs.empty(), std::int64_t{out.kind.tag()}, enc.view(), pay}));
    if (is_claim_lock(claim_locks, out.lock)) {
      t.claim_touched = true;
      continue;
    }
    add_or_keep(t.received, out.amount);
    if (pay == CoinbasePay::Other) t.all_rewards = false;
    if (pay == CoinbasePay::StakeReward) t.stake_reward = true;
    if (pay == CoinbasePay::Commission) t.commission = true;
    if (out.kind.tag() == 1) add_or_keep(t.staked, out.amount);
  }

  if (t.sent == 0 && t.received == 0 && !t.claim_touched) return {};
  std::optional<std::uint64_t> fee;
  if (t.own_inputs > 0 && all_own) {
    std::uint64_t outs = 0;
    bool overflow = false;
    for (const auto& o : tx.outputs) {
      if (outs > std::numeric_limits<std::uint64_t>::max() - o.amount)
        overflow = true;
      else
        outs += o.amount;
    }
    if (!overflow && outs <= t.sent) fee = t.sent - outs;
  }
  std::optional<std::string_view> label;
  std::optional<std::uint64_t> moved;
  if (t.sent == 0 && t.received == 0) {
    label = "inheritance";
  } else if (t.heir_claim) {
    label = "heir_claim";
  } else if (t.staked != 0) {
    label = "stake";
    moved = t.staked;
  } else if (t.unstaked != 0) {
    label = "unstake";
    moved = t.received;
  } else if (t.all_rewards) {
    // A coinbase paying a stake's reward and a commission both (a stake
    // handed to the wallet's own helper) is the stake's reward.
    label = t.stake_reward ? "reward" : "commission";
  } else if (t.own_inputs > 0 && offers::is_own_offer_fee(w, tx)) {
    label = offers::kOfferFeeLabel;
  }
  ConfirmedEntry e;
  e.height = cap_i64(height);
  e.time = time;
  e.received = cap_i64(t.received);
  e.sent = cap_i64(t.sent);
  if (fee) e.fee = cap_i64(*fee);
  e.label = label;
  if (moved) e.moved = cap_i64(*moved);
  return s.history.put(txid, e);
}

}  // namespace

Result<void, WalletError> scan_block(Wallet& w, const Block& block, std::uint64_t height, bool live,
                                     std::int64_t now) {
  Secret note_key = hd::plan_note_key(w.keys());  // wiped when it goes out of scope
  std::vector<Hash256> claim_locks;
  for (const auto& c : w.addresses().claims()) claim_locks.push_back(c.lock);
  // A row has its block's time whenever the wallet got the block: a light
  // client hands over a voter period's blocks at once, minutes after the
  // first of them, and the history must read as a full node's does. A live
  // block stamped ahead of this computer's clock is shown at the clock.
  const std::int64_t time =
      live ? std::min(now, cap_i64(block.header.time)) : cap_i64(block.header.time);
  {
    auto tx = SOLVENBY_TRY(wallet_detail::begin_transaction(w));
    std::optional<Statements> s = SOLVENBY_TRY(prepare_all(w));
    for (const auto& t : block.transactions) {
      SOLVENBY_TRY(scan_transaction(w, *s, block, t, height, time, claim_locks, note_key.view()));
      const Hash256 txid = t.txid();
      // A found note watches its lock first, so the lock's coin in the same
      // transaction is recorded too (what a restored wallet relies on).
      SOLVENBY_TRY(find_swap_note(w, t, txid, height));
      SOLVENBY_TRY(record_swap_coins(w, t, txid, height));
    }
    SOLVENBY_TRY(scan_vote_keys(w, block.transactions));
    std::vector<EvidenceKeys> burned;
    for (const auto& e : block.evidence) burned.push_back({e.vote1.keys, e.vote2.keys});
    if (!burned.empty()) SOLVENBY_TRY(w.coins().record_burned_keys(burned, height));
    s.reset();  // statements finish before the commit
    WALLET_DB(tx.commit());
  }
  w.addresses().forget_plans();
  (void)w.coins().apply_plan_changes();
  (void)w.addresses().rebuild();
  return {};
}

}  // namespace solvenby::wallet
