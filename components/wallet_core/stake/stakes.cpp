// Stake and unstake transactions, stake keys and the staking view.
#include "wallet_core/stake/stakes.h"

#include <algorithm>
#include <array>
#include <limits>

#include "common/checked_math.h"
#include "consensus/finality/attestation.h"
#include "consensus/stake/voter_draw.h"
#include "wallet_core/db/wallet_internal.h"
#include "wallet_core/keys/input_signing.h"
#include "wallet_core/records/labels.h"
#include "wallet_core/spend/coin_selection.h"
#include "wallet_core/spend/sending.h"
#include "wallet_core/spend/spend_building.h"
#include "wallet_core/stake/finality_signing.h"

namespace solvenby::wallet {
namespace {

using checked::sat_add;
using wallet_detail::cap_i64;
using wallet_detail::clamp0;

// Builds, signs and records stake and unstake transactions, signs votes, and reports staked,
// unbonding, inherited and reward coins. The builders return a PreparedStaking and write no
// history; record_stake_history submits one, and record_stake_taken then writes its row. Most of
// the voting-key code turns on the next_vote_index value in the meta table: build_stake reads it
// to pick a key, recording raises it past that key, and find_stake_key and scan_vote_keys use it
// to bound their search. The keys derived in a search are kept in the wallet's parts and shared by
// later searches.
constexpr std::uint64_t kStakeOutputBytes = 250;
constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// Derives the key afresh on each call, which is why search keeps the results. The secret is erased
// as soon as the public half is taken.
Result<PublicKey, WalletError> stake_public_key(const Wallet& w, std::uint32_t index) {
  auto sk = hd::derive_key(w.keys(), KeyKind::Stake, index);
  if (!sk) return fail(WalletError::key(sk.error()));
  const PublicKey pk = keys::public_key_33(*sk);
  keys::erase_secret(*sk);
  return pk;
}

// Tells an inheritance claim's coins from the wallet's own. The unstake builders send claimed
// coins back to the same lock, and record_stake_taken picks the kind of history row by it.
bool is_claim_lock(Wallet& w, const Hash256& lock) {
  for (const auto& c : w.addresses().claims())
    if (c.lock == lock) return true;
  return false;
}

// Searches stake keys 0 .. limit for `key`, first among the kept keys,
// then deriving and keeping the next ones in order up to `limit` or the
// match, so the kept list stays at most limit + 1 long and a lookup gives
// what deriving every key afresh would give.
Result<StakeKeyMatch, WalletError> search(const Wallet& w, const PublicKey& key,
                                          std::uint32_t limit) {
  std::vector<PublicKey>& kept = wallet_detail::WalletParts::of(w).stake_keys;
  for (std::uint32_t i = 0;; ++i) {
    // Keys are appended in index order, so position i holds key i. A failed derivation returns
    // before push_back and leaves no gap. The list belongs to the wallet's parts, so it grows even
    // though the Wallet is const here.
    if (i == kept.size()) kept.push_back(SOLVENBY_TRY(stake_public_key(w, i)));
    if (kept[i] == key) return StakeKeyMatch{true, i};
    // Tested after the comparison, so `limit` itself is searched, and before ++i, so a limit at
    // the top of the range can't wrap. With limit 2, keys 0, 1 and 2 are tried.
    if (i >= limit) break;
  }
  return StakeKeyMatch{};
}

}  // namespace

// The index the next own stake takes its voting key from. A missing value, or one that isn't 4
// bytes long, reads as 0 and not as an error.
Result<std::uint32_t, WalletError> next_vote_index(const Wallet& w) {
  const auto v = SOLVENBY_TRY(w.meta().get("next_vote_index"));
  if (!v || v->size() != 4) return std::uint32_t{0};
  std::uint32_t n = 0;
  // Little-endian, as raise_vote_index writes it: bytes 05 01 00 00 read as 5 + 256 = 261.
  for (int i = 0; i < 4; ++i) n |= std::uint32_t{(*v)[i]} << (8 * i);
  return n;
}

// Only ever moves the stored value up, so repeats and older keys are harmless in any order. Index
// 7 stores 8 unless 8 or more is there already. The top index stores itself, since one past it
// doesn't fit.
Result<void, WalletError> raise_vote_index(Wallet& w, std::uint32_t index) {
  const std::uint32_t next = index == kU32Max ? kU32Max : index + 1;
  if (SOLVENBY_TRY(next_vote_index(w)) >= next) return {};
  std::array<std::uint8_t, 4> b{};
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(next >> (8 * i));
  return w.meta().set("next_vote_index", b);
}

Result<PreparedStaking, WalletError> prepare_stake(Wallet& w, std::uint64_t amount) {
  return build_stake(w, amount, std::nullopt);
}

// The index picked here is handed back in new_stake_key and is raised only when the stake is
// recorded. Preparing twice with nothing recorded in between therefore gives both stakes the same
// voting key.
Result<PreparedStaking, WalletError> build_stake(Wallet& w, std::uint64_t amount,
                                                 const std::optional<PublicKey>& voting_key) {
  const NetworkParams& p = w.params();
  if (amount < p.min_stake) return fail(WalletError::stake_too_small(p.min_stake));
  // Passing kStakeOutputBytes counts the size of the stake output into the fee.
  const CoinSelection sel = SOLVENBY_TRY(select_coins(w, amount, kStakeOutputBytes, SendOptions{}));

  PreparedStaking out;
  OutputKind::Stake stake;
  if (voting_key) {
    // A key from outside, such as a helper node's. new_stake_key stays empty, so recording this
    // stake leaves the wallet's own key index alone.
    stake.voting_key = *voting_key;
  } else {
    const std::uint32_t i = SOLVENBY_TRY(next_vote_index(w));
    stake.voting_key = SOLVENBY_TRY(stake_public_key(w, i));
    out.new_stake_key = i;
  }
  // Kept for the change output further down, which goes to the plan's lock when a plan is on.
  const auto plan = SOLVENBY_TRY(w.addresses().active_plan());
  const Hash256 stake_lock = SOLVENBY_TRY(receive_or_plan_address(w));
  stake.reward_lock = SOLVENBY_TRY(w.addresses().next_receive());
  stake.finality_key = bls_vote_key(w);

  TxOutput stake_out{amount, stake_lock, stake};
  // Taken while the deposit signature is still unset, so the stake's other fields have to be final
  // by now.
  const auto message = StakeDeposit::message(stake_out);
  // The network, its genesis id and the "deposit" tag are hashed along with the message, which
  // ties the signature to this chain and this use.
  const Hash256 digest = ffg::message_hash(p, wallet_detail::WalletParts::of(w).genesis.id,
                                           "deposit", ByteView(*message));
  {
    // The inner block ends the life of the secret and the BLS key once the signature is made. Each
    // stake built here signs its deposit with BLS key 0, while the voting key follows the index.
    Secret sk = hd::bls_stake_key(w.keys(), 0);
    auto key = bls::SecretKey::from_bytes(sk.view());
    if (!key) return fail(WalletError::key(KeyError::of(KeyError::Kind::InvalidSecretKey)));
    stake.deposit_signature = key->sign(digest.view());
  }
  // stake_out took its copy of `stake` before the signature was made, so the signed value has to
  // be put back in; otherwise the output would go out with the signature unset.
  stake_out.kind = stake;

  std::vector<TxOutput> outputs{stake_out};
  if (sel.change != 0) {
    // The first unused change address already holds the stake.
    const Hash256 change_lock =
        plan ? SOLVENBY_TRY(w.addresses().lock_for(*plan))
             : SOLVENBY_TRY(
                   lock_from_blob(SOLVENBY_TRY(w.addresses().second_unused(KeyKind::Change))));
    outputs.push_back(TxOutput{sel.change, change_lock, OutputKind::Payment{}});
  }
  out.transaction = SOLVENBY_TRY(sign_spend(w, sel.coins, std::move(outputs), {}));
  out.action = StakeAction::Stake;
  out.amount = amount;
  out.fee = sel.fee;
  out.change = sel.change;
  return out;
}

// Spends one stake whole and takes the fee out of the stake itself, so no other coin is needed.
Result<PreparedStaking, WalletError> prepare_unstake(Wallet& w, const OutPoint& stake) {
  const auto coins = SOLVENBY_TRY(w.coins().unspent());
  auto it = std::find_if(coins.begin(), coins.end(), [&](const WalletCoin& c) {
    return c.txid == stake.txid && c.vout == stake.index && c.output.kind.is<OutputKind::Stake>();
  });
  // A stake an unstake still being sent spends is already being unlocked.
  const std::vector<OutPoint> sending = SOLVENBY_TRY(sending_coins(w));
  if (it == coins.end() || std::find(sending.begin(), sending.end(), stake) != sending.end())
    return fail(WalletError::of(WalletError::Kind::StakeNotFound));
  const std::uint64_t tip = SOLVENBY_TRY(w.meta().tip_height());
  if (SOLVENBY_TRY(w.coins().state_of(*it, tip)) == CoinState::ClaimWaiting)
    return fail(WalletError::with_text(WalletError::Kind::Inheritance,
                                       "this inheritance's wait isn't over yet"));
  const auto special_locks = SOLVENBY_TRY(plan_spend_rules(w));
  const bool special =
      std::find(special_locks.begin(), special_locks.end(), it->output.lock) != special_locks.end();
  // One input, counted either as normal or as special, so that a lock with a plan's spend rules is
  // priced as such.
  const std::uint64_t fee =
      own_chain_fee(special ? 0 : 1, special ? 1 : 0, kPaymentOutputBytes, kDefaultFeePerByte);
  // Guards the unsigned subtraction below, which would wrap for a stake smaller than its fee. An
  // amount of 1000 with a fee of 300 leaves 700.
  if (it->output.amount < fee) return fail(WalletError::of(WalletError::Kind::StakeNotFound));
  // A claimed stake returns to its claim's lock, so claimed_holdings, which matches coins by lock,
  // still finds it under that claim.
  const Hash256 to = is_claim_lock(w, it->output.lock) ? it->output.lock
                                                       : SOLVENBY_TRY(receive_or_plan_address(w));
  PreparedStaking out;
  out.action = StakeAction::Unstake;
  out.amount = it->output.amount - fee;
  out.fee = fee;
  out.transaction =
      SOLVENBY_TRY(sign_spend(w, {*it}, {TxOutput{out.amount, to, OutputKind::Unbonding{}}}, {}));
  return out;
}

// All or nothing: one stake that can't be unlocked fails the whole call. Amounts are merged by
// destination, so own stakes share one output and each claim lock gets its own.
Result<PreparedStaking, WalletError> prepare_unstake_all(Wallet& w,
                                                        std::span<const OutPoint> stakes) {
  if (stakes.empty()) return fail(WalletError::of(WalletError::Kind::StakeNotFound));
  const auto coins = SOLVENBY_TRY(w.coins().unspent());
  const std::uint64_t tip = SOLVENBY_TRY(w.meta().tip_height());
  const auto special_locks = SOLVENBY_TRY(plan_spend_rules(w));
  // A stake an unstake still being sent spends is already being unlocked.
  const std::vector<OutPoint> sending = SOLVENBY_TRY(sending_coins(w));
  std::vector<WalletCoin> chosen;
  std::uint64_t special = 0;
  // Each destination once, in the order first met, with what goes there.
  std::vector<std::pair<Hash256, std::uint64_t>> outputs;
  std::optional<Hash256> receive;
  for (const OutPoint& stake : stakes) {
    auto it = std::find_if(coins.begin(), coins.end(), [&](const WalletCoin& c) {
      return c.txid == stake.txid && c.vout == stake.index &&
             c.output.kind.is<OutputKind::Stake>();
    });
    if (it == coins.end() || std::find(sending.begin(), sending.end(), stake) != sending.end())
      return fail(WalletError::of(WalletError::Kind::StakeNotFound));
    // A repeated stake is passed over, where build_delegation refuses it. This must stay ahead of
    // the counting and summing below, or a repeat would add to the fee and the amount.
    if (std::any_of(chosen.begin(), chosen.end(), [&](const WalletCoin& c) {
          return c.txid == it->txid && c.vout == it->vout;
        }))
      continue;
    if (SOLVENBY_TRY(w.coins().state_of(*it, tip)) == CoinState::ClaimWaiting)
      return fail(WalletError::with_text(WalletError::Kind::Inheritance,
                                         "this inheritance's wait isn't over yet"));
    if (std::find(special_locks.begin(), special_locks.end(), it->output.lock) !=
        special_locks.end())
      ++special;
    Hash256 to{};
    if (is_claim_lock(w, it->output.lock)) {
      to = it->output.lock;
    } else {
      // Asked for at the first own stake and then reused, so the own stakes end in a single
      // output. If all the stakes are claimed, no address is asked for.
      if (!receive) receive = SOLVENBY_TRY(receive_or_plan_address(w));
      to = *receive;
    }
    auto out = std::find_if(outputs.begin(), outputs.end(),
                            [&](const auto& o) { return o.first == to; });
    if (out == outputs.end()) {
      outputs.emplace_back(to, it->output.amount);
    } else {
      // A wrapped sum would make an output far smaller than the coins behind it, so overflow
      // refuses the call.
      const auto sum = checked::add(out->second, it->output.amount);
      if (!sum) return fail(WalletError::of(WalletError::Kind::StakeNotFound));
      out->second = *sum;
    }
    chosen.push_back(*it);
  }
  // `special` goes up at most once for each chosen coin, so this can't fall below zero.
  const std::uint64_t normal = chosen.size() - special;
  const std::uint64_t fee =
      own_chain_fee(normal, special, kPaymentOutputBytes * outputs.size(), kDefaultFeePerByte);
  // The fee comes out of the largest output.
  auto largest = std::max_element(outputs.begin(), outputs.end(),
                                  [](const auto& a, const auto& b) { return a.second < b.second; });
  // `outputs` holds at least one entry here, since the first stake either failed the call or added
  // one. With outputs of 500 and 900 and a fee of 30, the second becomes 870. The fee isn't split
  // if the largest can't carry it.
  if (largest->second < fee) return fail(WalletError::of(WalletError::Kind::StakeNotFound));
  largest->second -= fee;
  PreparedStaking prepared;
  prepared.action = StakeAction::Unstake;
  prepared.fee = fee;
  std::vector<TxOutput> tx_outputs;
  for (const auto& [to, amount] : outputs) {
    tx_outputs.push_back(TxOutput{amount, to, OutputKind::Unbonding{}});
    // Added up after the fee came off, so it is what arrives: 500 + 870 = 1370 in the case above.
    prepared.amount = sat_add(prepared.amount, amount);
  }
  prepared.transaction = SOLVENBY_TRY(sign_spend(w, chosen, std::move(tx_outputs), {}));
  return prepared;
}

// A refused submit returns with no row written and the stake key index unmoved.
Result<SentPayment, WalletError> record_stake_history(Wallet& w, const PreparedStaking& prepared,
                                                      const SubmitStep& submit) {
  if (auto r = submit(prepared.transaction); !r) return fail(WalletError::network(r.error()));
  return record_stake_taken(w, prepared);
}

// Meant for a transaction the network has already taken, so it returns no error: trouble in either
// write below becomes a warning beside the txid.
SentPayment record_stake_taken(Wallet& w, const PreparedStaking& prepared) {
  const Transaction& tx = prepared.transaction;
  SentPayment sent{tx.txid(), std::nullopt};
  // One output outside the claim locks is enough. Unlocking nothing but claimed stakes pays only
  // claim locks and takes the other branch.
  const bool to_own = std::any_of(tx.outputs.begin(), tx.outputs.end(),
                                  [&](const TxOutput& o) { return !is_claim_lock(w, o.lock); });
  // Adds, or keeps the first value when the sum doesn't fit in 64 bits.
  auto keep_first = [](std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? a : a + b;
  };
  Result<void, WalletError> recorded;
  if (to_own) {
    // A stake of 1000 with change 200 and fee 5 is recorded as 1200 received out of a total of
    // 1205.
    const std::uint64_t received = keep_first(prepared.amount, prepared.change);
    recorded = record_sent(
        w, sent.txid, tx, keep_first(received, prepared.fee), received, prepared.fee, std::nullopt,
        prepared.action == StakeAction::Stake ? "stake" : "unstake", prepared.amount);
  } else {
    // The coins only went from a claim's lock back to itself, so the row shows zero amounts and no
    // fee.
    recorded = record_sent(w, sent.txid, tx, 0, 0, std::nullopt, std::nullopt, "inheritance",
                           std::nullopt);
  }
  // The stake is on the network now: its key index is spent either way.
  Result<void, WalletError> raised;
  if (prepared.new_stake_key) raised = raise_vote_index(w, *prepared.new_stake_key);
  if (!recorded || !raised) sent.warning = std::string(kNotRecordedWarning);
  return sent;
}

// Searches from key 0 through kStakeKeyLookahead - 1 past the next index. Capping n first keeps
// the sum within 32 bits for as long as kStakeKeyLookahead - 1 is at most 21.
Result<StakeKeyMatch, WalletError> find_stake_key(const Wallet& w, const PublicKey& voting_key) {
  const std::uint32_t n = SOLVENBY_TRY(next_vote_index(w));
  return search(w, voting_key, std::min(n, kU32Max - 21) + (kStakeKeyLookahead - 1));
}

Result<bool, WalletError> owns_voting_key(const Wallet& w, const PublicKey& voting_key) {
  return SOLVENBY_TRY(find_stake_key(w, voting_key)).found;
}

Result<std::optional<Vote>, WalletError> sign_vote(const Wallet& w, const StakeEntry& stake,
                                                   const Hash256& block_id, std::uint8_t flag) {
  // The chain takes a vote only under the stake's effective key: a stake
  // delegated to a helper node is the helper's to sign, not the wallet's.
  const StakeKeyMatch m = SOLVENBY_TRY(find_stake_key(w, vote::signing_key(stake)));
  // Not an error: a stake signed by another key simply yields no vote.
  if (!m.found) return std::optional<Vote>{};
  auto sk = hd::derive_key(w.keys(), KeyKind::Stake, m.index);
  if (!sk) return fail(WalletError::key(sk.error()));
  const Hash256 hash = Vote::sighash(w.params().magic, stake.outpoint, block_id, flag, 0);
  auto sig = keys::sign_digest(*sk, hash);
  keys::erase_secret(*sk);
  if (!sig) return fail(WalletError::key(sig.error()));
  // The stake and block id must be the ones hashed above, or the signature won't match the vote.
  Vote v;
  v.stake = stake.outpoint;
  v.block_id = block_id;
  v.approve = flag != 0;
  v.reserved = 0;
  v.signature = *sig;
  return std::optional<Vote>{v};
}

// Brings the key index up to date from the stakes found in `txs`. The order counts, because each
// match moves the window the next output is searched in.
Result<void, WalletError> scan_vote_keys(Wallet& w, std::span<const Transaction> txs) {
  wallet_detail::WalletParts& p = wallet_detail::parts(w);
  for (const auto& tx : txs) {
    for (const auto& out : tx.outputs) {
      const auto* stake = out.kind.get<OutputKind::Stake>();
      if (stake == nullptr) continue;
      // Outputs to locks that aren't the wallet's are passed over before any key is derived for
      // them.
      if (!SOLVENBY_TRY(p.address_table.has(out.lock))) continue;
      SOLVENBY_TRY(p.address_table.mark_used(stake->reward_lock));
      // Read again for each output, since the one before may have raised it. With n = 0, a match
      // at key 3 stores 4, and the next search reaches kStakeKeyLookahead - 1 past 4.
      const std::uint32_t n = SOLVENBY_TRY(next_vote_index(w));
      // Near the top of the range the limit is held at kU32Max - 1 instead of wrapping round to a
      // small index.
      const std::uint32_t limit =
          n > kU32Max - 1 - kStakeKeyLookahead ? kU32Max - 1 : n + kStakeKeyLookahead - 1;
      const StakeKeyMatch m = SOLVENBY_TRY(search(w, stake->voting_key, limit));
      // No match is normal for a stake that votes with another key, such as a helper node's; the
      // index then stays put.
      if (m.found) SOLVENBY_TRY(raise_vote_index(w, m.index));
    }
  }
  return {};
}

Result<std::vector<StakeRow>, WalletError> stake_list(Wallet& w) {
  const auto coins = SOLVENBY_TRY(w.coins().unspent_stated());
  return collect::stakes(coins, w.addresses().claims(), w.params().stake_age);
}

Result<std::vector<UnbondingCoin>, WalletError> unbonding_coins(Wallet& w) {
  const auto coins = SOLVENBY_TRY(w.coins().unspent_stated());
  return collect::unbonding(coins, w.addresses().claims());
}

// Gives one entry for each claim, in claim order, even if no coin lies under its lock.
Result<std::vector<ClaimedHoldings>, WalletError> claimed_holdings(Wallet& w) {
  const std::uint64_t tip = SOLVENBY_TRY(w.meta().tip_height());
  const auto coins = SOLVENBY_TRY(w.coins().unspent());
  const std::vector<InheritanceClaim> claims = w.addresses().claims();
  const NetworkParams& p = w.params();
  // A value that would overflow the sum is left out, so the total stays too low rather than
  // wrapping.
  auto add = [](std::uint64_t& sum, std::uint64_t v) {
    const auto r = checked::add(sum, v);
    if (r) sum = *r;
  };
  std::vector<ClaimedHoldings> out;
  for (std::size_t i = 0; i < claims.size(); ++i) {
    ClaimedHoldings h;
    h.index = i;
    h.wait = claims[i].wait;
    for (const WalletCoin& c : coins) {
      if (c.output.lock != claims[i].lock) continue;
      const CoinState s = SOLVENBY_TRY(w.coins().state_of(c, tip));
      if (c.output.kind.is<OutputKind::Stake>()) {
        // Stakes count toward `staked` in whatever state they are, but only those in state Staked
        // are listed in `stakes`.
        add(h.staked, c.output.amount);
        if (s == CoinState::Staked) h.stakes.push_back(OutPoint{c.txid, c.vout});
        continue;
      }
      // A burned unbonding coin is neither held nor waiting.
      if (s == CoinState::Unusable || s == CoinState::BurnedStake) continue;
      if (s == CoinState::ClaimReady) {
        add(h.spendable, c.output.amount);
        continue;
      }
      // The waits run side by side, so the longest one counts and not their sum. A coinbase coin
      // at height 1000 with a claim wait of 50 and a maturity of 100 is ready at 1100.
      std::uint64_t wait = claims[i].wait;
      if (s == CoinState::Maturing) wait = std::max<std::uint64_t>(wait, p.coinbase_maturity);
      if (s == CoinState::Unlocking) wait = std::max<std::uint64_t>(wait, p.unlock_delay);
      add(h.waiting, c.output.amount);
      const std::uint64_t ready = sat_add(clamp0(c.height), wait);
      // The earliest height at which a waiting coin comes free, not the height when all have. It
      // stays unset if none is waiting.
      h.ready_at = std::min(h.ready_at.value_or(ready), ready);
    }
    out.push_back(std::move(h));
  }
  return out;
}

// `t` is capped to the signed 64-bit range before it reaches the database. No sum at all reads as
// 0.
Result<std::uint64_t, WalletError> rewards_since(const Wallet& w, std::uint64_t t) {
  const auto sum =
      SOLVENBY_TRY(wallet_detail::parts(w).history_table.reward_received_since(cap_i64(t)));
  return clamp0(sum.value_or(0));
}

// Summed from the coin table, where rewards_since reads the history.
Result<std::uint64_t, WalletError> rewards_earned(const Wallet& w) {
  const auto sum = SOLVENBY_TRY(wallet_detail::parts(w).coin_table.reward_sum(5));
  return clamp0(sum.value_or(0));
}

// Lists rewards whether or not they have matured. The last field is an absolute height, so a
// reward at 500 with a maturity of 100 gives 600, and the caller has to compare that with the tip.
Result<std::vector<RewardCoin>, WalletError> reward_coins(const Wallet& w) {
  const auto rows = SOLVENBY_TRY(wallet_detail::parts(w).coin_table.unspent_rewards());
  const std::uint64_t maturity = w.params().coinbase_maturity;
  std::vector<RewardCoin> out;
  out.reserve(rows.size());
  // Rewards are paid by the coinbase, so they wait out its maturity.
  for (const RewardCoinRow& r : rows)
    out.push_back({r.txid, clamp0(r.amount), sat_add(clamp0(r.height), maturity)});
  return out;
}

Result<std::uint64_t, WalletError> unspent_rewards_total(const Wallet& w) {
  // Chain 5 holds the remembered claims' locks.
  const auto rows = SOLVENBY_TRY(wallet_detail::parts(w).coin_table.unspent_rewards(5));
  std::uint64_t sum = 0;
  // The total saturates instead of wrapping, and a negative stored amount counts as 0.
  for (const RewardCoinRow& r : rows) sum = sat_add(sum, clamp0(r.amount));
  return sum;
}

// The id is parsed first, so a bad id is what gets reported when both are wrong. check_name has
// three outcomes: an error refuses the name, success holding nothing removes the stored name, and
// success holding a name stores the checked form, not the raw input.
Result<void, WalletError> set_stake_name(Wallet& w, std::string_view stake_id,
                                         std::string_view name) {
  const auto id = labels::parse_lock_text(stake_id);
  if (!id) return fail(WalletError::of(WalletError::Kind::StakeNotFound));
  auto checked = labels::check_name(name);
  if (!checked) return fail(WalletError::of(WalletError::Kind::NameLength));
  LabelStore& labels = wallet_detail::parts(w).labels;
  if (!*checked) return labels.remove_stake_name(*id);
  return labels.set_stake_name(*id, **checked);
}

}  // namespace solvenby::wallet
