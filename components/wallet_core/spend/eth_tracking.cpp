/*
 * Follows signed Ethereum payments through two lists in the safety state: eth_pending, with an
 * entry for each payment still waiting, and eth_sent, the history with the versions signed. The
 * read-outs work on a freshly loaded copy; the other calls load the state, edit it and save it
 * whole, so a copy loaded before another call's save must not be saved after it. A replacement
 * passes through prepare_eth_replace, which holds its extra fee, then sign_eth_replacement, which
 * swaps the new version into the waiting entry, then a paid note, or through cancel_eth_replace
 * when it wasn't signed.
 */
#include "wallet_core/spend/eth_tracking.h"

#include <fmt/format.h>

#include <algorithm>

#include "common/amount.h"
#include "common/checked_math.h"
#include "contract/phrase.h"
#include "wallet_core/records/eth_amount.h"
#include "wallet_core/spend/eth_internal.h"

namespace solvenby::wallet {
namespace {

using namespace eth_detail;
using eth::EthAsset;

constexpr std::string_view kNotOurs = "that isn't a payment of this wallet's";

// An amount of wei as a refusal's value, in ETH.
PhraseValue eth_value(U128 wei) { return PhraseValue::of_amount(eth_amount::wei_number(wei), "ETH"); }

// ⌊old × 125 / 100⌋ + 1 and ⌊old × 110 / 100⌋ in 128 bits; nothing when the
// product overflows.
std::optional<U128> scaled(U128 old, U128 percent) {
  return amount::mul_div_u128(old, percent, 100);
}

// The added 1 matters for small values, where rounding down would swallow the rise: 1 becomes 1 +
// 1 = 2 and 0 becomes 1, and both then pass beats. An overflow gives the largest U128, which
// prepare_eth_replace cuts down to its own limits.
U128 raised(U128 old) {
  const std::optional<U128> v = scaled(old, 125);
  return v ? sat_add(*v, U128{1}) : kU128Max;
}

// True when `fresh` is above ⌊old × 110 / 100⌋ (an overflow is never beaten).
bool beats(U128 old, U128 fresh) {
  // The comparison is strict: an old fee of 100 has a floor of 110, so 110 is refused and 111
  // passes.
  const std::optional<U128> floor = scaled(old, 110);
  return floor && *floor < fresh;
}

// The account's nonce is a count, one past the last nonce used: with finalized_nonce 5, nonces 0
// to 4 are final and 5 is not.
bool is_final(std::uint64_t nonce, const eth::EthAccountState& a) {
  return nonce < a.finalized_nonce;
}

// When latest_nonce is empty this says false, so callers go on as if the payment were in no block.
bool in_block(std::uint64_t nonce, const eth::EthAccountState& a) {
  return a.latest_nonce && nonce < *a.latest_nonce;
}

// Matches any signed version, so the hash of a replaced version still finds its payment. The
// pointer leads into s.usd.eth_sent and holds only while s lives and that list neither grows nor
// shrinks.
safety::EthSent* find_sent(safety::SafetyState& s, const safety::Hash32& hash) {
  for (safety::EthSent& e : s.usd.eth_sent)
    if (e.has_version(hash)) return &e;
  return nullptr;
}

}  // namespace

Result<std::vector<EthPendingRaw>, WalletError> eth_status_pending(Wallet& w) {
  const std::vector<safety::EthPending> waiting = SOLVENBY_TRY(eth_waiting(w));
  std::vector<EthPendingRaw> out;
  out.reserve(waiting.size());
  for (const safety::EthPending& p : waiting)
    out.push_back(EthPendingRaw{p.raw, p.hash, p.nonce, p.signed_at});
  return out;
}

Result<std::vector<safety::EthPending>, WalletError> eth_waiting(Wallet& w) {
  safety::SafetyState s = SOLVENBY_TRY(w.safety().state());
  // s is this call's own copy and is never saved here, so moving the list out of it leaves the
  // stored state whole.
  std::vector<safety::EthPending> out = std::move(s.usd.eth_pending);
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.nonce < b.nonce; });
  return out;
}

Result<std::vector<safety::EthSent>, WalletError> eth_history_entries(Wallet& w) {
  safety::SafetyState s = SOLVENBY_TRY(w.safety().state());
  std::vector<safety::EthSent> out = std::move(s.usd.eth_sent);
  std::reverse(out.begin(), out.end());
  return out;
}

Result<std::vector<safety::EthPending>, WalletError> eth_drop_candidates(
    Wallet& w, const eth::EthAccountState& account) {
  std::vector<safety::EthPending> out = SOLVENBY_TRY(eth_waiting(w));
  const std::uint64_t now = w.wall_clock().unix_seconds();
  std::erase_if(out, [&](const safety::EthPending& p) {
    // The subtraction stops at zero, so a clock set back before signed_at reads as an age of 0 and
    // the payment is left out. Signed at 1000, a payment is left out at 1899 (age 899) and becomes
    // a candidate at 1900.
    return checked::sat_sub(now, p.signed_at) < kEthDropAfter || is_final(p.nonce, account) ||
           in_block(p.nonce, account);
  });
  return out;
}

Result<std::vector<safety::EthSent>, WalletError> eth_receipt_candidates(
    Wallet& w, const eth::EthAccountState& account) {
  std::vector<safety::EthSent> out;
  for (safety::EthSent& e : SOLVENBY_TRY(eth_history_entries(w))) {
    if (out.size() == kEthReceiptsPerRound) break;
    // A payment marked dropped is still asked about, as its nonce may have become final through
    // one of its versions after all; record_eth_mined then clears the mark.
    if (is_final(e.nonce, account) && !e.mined && !e.taken_over) out.push_back(std::move(e));
  }
  return out;
}

namespace {

// When a waiting payment still owes the hold's note: the hold leaves its
// unnoted list and its recipient joins the paid list, once; true then.
bool note_hold(safety::SafetyState& s, std::uint64_t hold, std::uint64_t now) {
  bool owed = false;
  // The erase stands before the || so that it runs for each entry; with owed first, the search
  // would stop changing entries after the first match.
  for (safety::EthPending& p : s.usd.eth_pending) owed = std::erase(p.unnoted, hold) != 0 || owed;
  if (!owed) return false;
  const auto spend = std::find_if(s.usd.spends.begin(), s.usd.spends.end(),
                                  [&](const safety::UsdSpend& e) { return e.id == hold; });
  // The hold's UsdSpend may be gone, and then no recipient is noted. The result is still true,
  // because the unnoted list changed and the caller has to save s.
  if (spend != s.usd.spends.end())
    safety::SafetyState::note_paid(s.usd.paid, spend->to, s.record_time(now));
  return true;
}

}  // namespace

Result<bool, WalletError> note_eth_hold_owed(Wallet& w, std::uint64_t hold) {
  safety::SafetyState s = SOLVENBY_TRY(w.safety().state());
  if (!note_hold(s, hold, w.wall_clock().unix_seconds())) return false;
  SOLVENBY_TRY(w.safety().save(s));
  return true;
}

Result<void, WalletError> note_eth_hold_paid(Wallet& w, std::uint64_t hold) {
  // False means that no waiting entry lists the hold, either because it was noted before or
  // because the payment isn't waiting, and the plain note takes over. An error from the first call
  // is returned without trying the second.
  if (SOLVENBY_TRY(note_eth_hold_owed(w, hold))) return {};
  return note_usd_paid(w, hold);
}

Result<void, WalletError> note_eth_taken(Wallet& w, const safety::Hash32& hash) {
  safety::SafetyState s = SOLVENBY_TRY(w.safety().state());
  const auto entry = std::find_if(s.usd.eth_pending.begin(), s.usd.eth_pending.end(),
                                  [&](const safety::EthPending& p) { return p.hash == hash; });
  // Only the current version's hash matches here, so a late report about a replaced version ends
  // as a success that changes nothing.
  if (entry == s.usd.eth_pending.end() || entry->unnoted.empty()) return {};
  // This must be a copy: note_hold erases from entry->unnoted itself, which would invalidate a
  // loop running over that list.
  const std::vector<std::uint64_t> holds = entry->unnoted;
  const std::uint64_t now = w.wall_clock().unix_seconds();
  for (std::uint64_t hold : holds) (void)note_hold(s, hold, now);
  return w.safety().save(s);
}

Result<void, WalletError> forget_final_eth_pending(Wallet& w,
                                                   const eth::EthAccountState& account) {
  safety::SafetyState s = SOLVENBY_TRY(w.safety().state());
  // A final nonce was taken by the servers: what its versions still owed
  // the paid list is noted before the entry goes.
  std::vector<std::uint64_t> holds;
  for (const safety::EthPending& p : s.usd.eth_pending)
    if (is_final(p.nonce, account)) holds.insert(holds.end(), p.unnoted.begin(), p.unnoted.end());
  const std::uint64_t now = w.wall_clock().unix_seconds();
  // This has to come before the erase below, because note_hold finds a hold only through the
  // unnoted lists of entries still in eth_pending.
  for (std::uint64_t hold : holds) (void)note_hold(s, hold, now);
  const auto dropped = std::erase_if(
      s.usd.eth_pending, [&](const safety::EthPending& p) { return is_final(p.nonce, account); });
  // With nothing dropped, no hold was collected either, since both steps use the same is_final
  // test, so s is unchanged and needs no save.
  if (dropped == 0) return {};
  return w.safety().save(s);
}

Result<void, WalletError> mark_eth_dropped(Wallet& w, const safety::Hash32& hash) {
  safety::SafetyState s = SOLVENBY_TRY(w.safety().state());
  // Holds still in the entry's unnoted list go with it and do not join the paid list, unlike in
  // forget_final_eth_pending.
  std::erase_if(s.usd.eth_pending, [&](const safety::EthPending& p) { return p.hash == hash; });
  if (safety::EthSent* sent = find_sent(s, hash)) sent->dropped = true;
  return w.safety().save(s);
}

Result<void, WalletError> mark_eth_taken_over(Wallet& w, const safety::Hash32& hash) {
  safety::SafetyState s = SOLVENBY_TRY(w.safety().state());
  safety::EthSent* sent = find_sent(s, hash);
  if (sent == nullptr) return fail(eth_error(kNotOurs));
  // A settled payment keeps its outcome: a mined one is not turned into a taken-over one, and a
  // repeated call succeeds without saving.
  if (sent->mined || sent->taken_over) return {};
  sent->taken_over = true;
  return w.safety().save(s);
}

Result<bool, WalletError> record_eth_mined(Wallet& w, const safety::Hash32& hash,
                                           std::uint64_t block, EthU128 fee, bool success) {
  safety::SafetyState s = SOLVENBY_TRY(w.safety().state());
  safety::EthSent* sent = find_sent(s, hash);
  if (sent == nullptr) return fail(eth_error(kNotOurs));
  // There is no check for the end of the list: find_sent chose this payment because
  // has_version(hash) held, so this counts on versions containing that hash.
  const auto version = std::find_if(sent->versions.begin(), sent->versions.end(),
                                    [&](const safety::EthSentVersion& v) { return v.hash == hash; });
  // The limit is that of the version in the receipt, not of the newest one. If the first version
  // offered 100 and its replacement 130, a fee of 120 is refused for the first and accepted for
  // the second.
  if (fee > version->max_fee) return fail(eth_error("that fee is more than the payment offered"));
  const safety::EthMined mined{hash, block, fee, success};
  // The same receipt seen again changes nothing, while one that differs, for example in its block,
  // overwrites the earlier record.
  if (sent->mined == mined) return false;
  sent->mined = mined;
  sent->dropped = false;
  SOLVENBY_TRY(w.safety().save(s));
  return true;
}

Result<bool, WalletError> record_found_eth(Wallet& w, safety::EthSent found) {
  if (!found.mined || found.versions.empty())
    return fail(eth_error("a found payment needs its mined version"));
  safety::SafetyState s = SOLVENBY_TRY(w.safety().state());
  for (const safety::EthSent& e : s.usd.eth_sent) {
    for (const safety::EthSentVersion& v : found.versions)
      if (e.has_version(v.hash)) return false;
    // An unmined record with the same nonce doesn't stop the new one, so a payment marked taken
    // over can stand in the history beside the found payment that used its nonce.
    if (e.nonce == found.nonce && e.mined) return false;
  }
  found.found = true;
  s.add_eth_sent(std::move(found));
  SOLVENBY_TRY(w.safety().save(s));
  return true;
}

Result<PreparedEthReplacement, WalletError> prepare_eth_replace(
    Wallet& w, const safety::Hash32& hash, bool cancel, EthU128 max_fee_per_gas, EthU128 tip,
    bool confirm_high_fee, const eth::EthAccountState& account,
    std::span<const CoinHistory* const> wallets) {
  SOLVENBY_TRY(test_network_only(w));
  const eth::EthAddress own = SOLVENBY_TRY(eth_account_ready(w));
  const std::vector<safety::EthPending> waiting = SOLVENBY_TRY(eth_waiting(w));
  const auto it = std::find_if(waiting.begin(), waiting.end(),
                               [&](const safety::EthPending& p) { return p.hash == hash; });
  if (it == waiting.end()) return fail(eth_error("that payment isn't waiting any more"));
  // old refers into waiting, so that vector has to stay unchanged until the end of this function.
  const safety::EthPending& old = *it;
  if (is_final(old.nonce, account)) return fail(eth_error("that payment is already final"));
  if (in_block(old.nonce, account))
    return fail(eth_error("that payment is already in a block; it will be final in a few minutes"));
  // replaced gains one hash at each signing, so eight replacements can be signed and the ninth is
  // refused here.
  if (old.replaced.size() >= kMaxEthReplacements)
    return fail(eth_error("that payment has been replaced too many times already"));
  // Without a gas limit the old maximum fee would come out as 0, and both the extra fee and the
  // cap below are worked out from it.
  if (old.gas_limit == 0) {
    return fail(eth_error(
        "that payment was made by an older version of the wallet and can't be replaced"));
  }

  // The caller's fees are wishes that are lifted to the needed raise and then capped. With an old
  // fee of 20 gwei, a wish of 22 becomes 25 gwei and 1 wei, while a wish of 40 stays. The tip is
  // also held to the new fee per gas, because a transaction's priority fee may not exceed its
  // maximum fee.
  const U128 new_fee_per_gas =
      std::min(std::max(max_fee_per_gas, raised(old.max_fee_per_gas)), eth::kMaxFeePerGas);
  const U128 new_tip = std::min(std::max(tip, raised(old.tip)), new_fee_per_gas);
  // Tested after the caps, which may have pushed a value below the 125% raise. Anything above 110%
  // will still do; at or below that, nodes commonly reject a second transaction on the same nonce
  // as underpriced.
  if (!beats(old.max_fee_per_gas, new_fee_per_gas) || !beats(old.tip, new_tip)) {
    return fail(eth_error(
        "that payment already offers close to the highest fee allowed, so it can't be sped up or "
        "cancelled; it will go through once the network's fees come down"));
  }
  const eth::EthFees fees{new_fee_per_gas, new_tip};

  PreparedEthReplacement out;
  out.replaces_hash = old.hash;
  // Once a cancel has been signed, each further replacement stays a cancel, even when a speed-up
  // is asked for; otherwise it would send the cancelled money again.
  out.cancel = cancel || old.cancelled;
  eth::EthAddress recipient;
  recipient.bytes = old.recipient;
  bool eth_speed_up = false;
  if (out.cancel) {
    // A cancel is a transfer of 0 ETH to the wallet's own address on the same nonce: if it is
    // mined, the old payment no longer can be.
    auto built = eth::build_transfer({EthAsset::Eth, 0, own}, old.nonce, fees);
    if (!built) return fail(eth_error(built.error().message()));
    out.transfer = std::move(*built);
  } else {
    if (old.asset != "ETH" && old.asset != "USDC")
      return fail(eth_error("that payment can't be replaced"));
    const EthAsset asset = old.asset == "ETH" ? EthAsset::Eth : EthAsset::Usdc;
    using SendKind = eth::EthSendError::Kind;
    auto refuse = [](SendKind k) { return fail(eth_error(eth::EthSendError{k}.message())); };
    if (old.amount == 0) return refuse(SendKind::ZeroAmount);
    if (asset == EthAsset::Usdc && old.amount > kU64Max) return refuse(SendKind::TooMuchUsdc);
    if (recipient == eth::kUsdcContract) return refuse(SendKind::ToUsdcContract);
    auto built = eth::build_transfer({asset, old.amount, recipient}, old.nonce, fees);
    if (!built) return refuse(built.error().kind);
    out.transfer = std::move(*built);
    eth_speed_up = asset == EthAsset::Eth;
  }

  // For an old maximum fee of 100 and a new one of 130, a speed-up adds 30, a first cancel 130 and
  // a repeated cancel 30.
  const U128 new_max_fee = amount::saturating_mul_u128(out.transfer.gas_limit, new_fee_per_gas);
  const U128 old_max_fee = amount::saturating_mul_u128(old.gas_limit, old.max_fee_per_gas);
  // What this version adds to the count. A first cancel counts its whole
  // fee beside the payment's own hold; a cancel sent again replaces one
  // whose fee is held already, so it adds only what its fee is above that.
  out.extra_fee = out.cancel && !old.cancelled ? new_max_fee : sat_sub(new_max_fee, old_max_fee);
  // Only an ETH speed-up sends ether besides the fee; a USDC payment's amount is in the token, and
  // a cancel sends nothing.
  out.eth_out = eth_speed_up ? sat_add(new_max_fee, old.amount) : new_max_fee;

  if (!confirm_high_fee) {
    U128 cap = 0;
    if (!out.cancel && old.asset == "USDC") {
      cap = SOLVENBY_TRY(usdc_fee_cap(w, old.amount));
    } else {
      cap = std::max(eth::fee_reserve(out.cancel ? 0 : old.amount), kFeeFloor);
    }
    // Twice the old maximum fee is always allowed, so with an unchanged gas limit the usual raise
    // to 125% passes without being confirmed.
    cap = std::max(cap, amount::saturating_mul_u128(old_max_fee, 2));
    if (new_max_fee > cap) {
      // This is a success without a hold: spend_id stays 0, and sign_eth_replacement refuses the
      // result because fee_cap is set.
      out.fee_cap = cap;
      return out;
    }
  }

  std::vector<eth::EthOutflow> outflows;
  for (const safety::EthPending& p : waiting)
    outflows.push_back(eth::EthOutflow{p.eth_out, p.nonce, p.usdc_out});
  const U128 spendable = account.spendable_eth(outflows);
  // The waiting payment is itself among the outflows, so only the rise over its eth_out has to be
  // found. Going from 1.002 to 1.003 ETH needs 0.001; cancelling that payment for 0.003 needs 0.
  const U128 needed = sat_sub(out.eth_out, old.eth_out);
  if (needed > spendable) {
    return fail(eth_error(
        fmt::format("not enough spendable ETH for the higher fee: {} more is needed, {} can be spent now",
                    eth_amount::format_wei(needed), eth_amount::format_wei(spendable)),
        Phrase("refusals.ethHigherFeeShort", {eth_value(needed), eth_value(spendable)})));
  }

  // The extra fee is held against the dollar limit; a speed-up counts it
  // toward the payment's own recipient, a cancel toward the own address.
  safety::CoinPayment payment;
  payment.asset = "ETH";
  payment.recipient = out.cancel ? own.to_string() : recipient.to_string();
  payment.amount = 0;
  // The fee is given in gwei, matching the 9 decimals below, and rounded up so that an extra fee
  // of even 1 wei counts as 1 gwei rather than nothing.
  payment.fee = clamp_u64(ceil_div(out.extra_fee, kGwei));
  SOLVENBY_TRY(count_sent_today(w, payment, wallets));
  payment.decimals = 9;
  payment.paid_before = false;
  safety::SafetyState s = SOLVENBY_TRY(w.safety().state());
  // The hold exists only in s until the save below, so a refusal or a failed save returns an error
  // and no spend_id.
  auto held = s.check_usd_limit(payment, w.wall_clock().unix_seconds());
  if (!held) return fail(WalletError::safety(std::move(held).error()));
  SOLVENBY_TRY(w.safety().save(s));
  out.spend_id = *held;
  return out;
}

Result<eth::EthSignedTransfer, WalletError> sign_eth_replacement(
    Wallet& w, PreparedEthReplacement& replacement, const eth::EthAccountState& account) {
  SOLVENBY_TRY(test_network_only(w));
  if (replacement.is_signed) return fail(eth_error("this replacement was already signed"));
  if (replacement.fee_cap) return fail(eth_error("the higher fee of this replacement wasn't confirmed"));
  safety::SafetyState s = SOLVENBY_TRY(w.safety().state());
  // Copied before any edit, so that a failed save further down can put this state back.
  const safety::SafetyState as_loaded = s;
  const U128 spendable = account.spendable_eth(outflows_of(s));
  const auto entry = std::find_if(
      s.usd.eth_pending.begin(), s.usd.eth_pending.end(),
      [&](const safety::EthPending& p) { return p.hash == replacement.replaces_hash; });
  // A nonce the account shows final is as good as gone, even before the
  // tick has forgotten its entry.
  if (entry == s.usd.eth_pending.end() || is_final(entry->nonce, account))
    return fail(eth_error("that payment was replaced or became final meanwhile; nothing was signed"));
  if (entry->nonce != replacement.transfer.nonce)
    return fail(eth_error("that payment changed meanwhile; nothing was signed"));
  if (in_block(entry->nonce, account))
    return fail(eth_error("that payment is already in a block; nothing was signed"));
  const U128 needed = sat_sub(replacement.eth_out, entry->eth_out);
  if (needed > spendable) {
    return fail(eth_error(
        fmt::format("not enough spendable ETH for the higher fee now: {} more is needed, {} can be spent; "
                    "nothing was signed",
                    eth_amount::format_wei(needed), eth_amount::format_wei(spendable)),
        Phrase("refusals.ethHigherFeeShortNow", {eth_value(needed), eth_value(spendable)})));
  }
  // Signing comes after the checks and before the first edit of the entry, so a failure here
  // leaves both the entry and the stored state as they were.
  eth::EthSignedTransfer signed_tx =
      SOLVENBY_TRY(eth_account_for_wallet(w, replacement.transfer));

  const safety::Hash32 previous = entry->hash;
  entry->replaced.push_back(previous);
  entry->hash = signed_tx.hash;
  entry->raw = signed_tx.raw;
  // Any version may still be the one mined, so the entry keeps the largest outflow: after a cancel
  // costing 0.003 ETH, a payment of 1.002 still reserves 1.002.
  entry->eth_out = std::max(entry->eth_out, replacement.eth_out);
  entry->max_fee_per_gas = replacement.transfer.max_fee_per_gas;
  entry->tip = replacement.transfer.max_priority_fee_per_gas;
  entry->gas_limit = replacement.transfer.gas_limit;
  if (replacement.cancel) entry->cancelled = true;
  // The hold is owed to the paid list from now on; note_eth_taken or forget_final_eth_pending
  // settles it if no paid note does.
  entry->unnoted.push_back(replacement.spend_id);
  // The new version restarts the 900 s wait of eth_drop_candidates.
  entry->signed_at = w.wall_clock().unix_seconds();
  if (safety::EthSent* sent = find_sent(s, previous); sent && !sent->has_version(signed_tx.hash)) {
    // record_eth_mined later measures this version's receipt against the maximum fee stored here.
    sent->versions.push_back(safety::EthSentVersion{
        signed_tx.hash, replacement.cancel,
        amount::saturating_mul_u128(replacement.transfer.gas_limit,
                                    replacement.transfer.max_fee_per_gas)});
  }
  if (Result<void, WalletError> saved = w.safety().save(s); !saved) {
    // As at a payment's signing: a save that failed after the file was
    // replaced is undone, best effort, so the waiting list keeps the
    // version the caller still has.
    (void)w.safety().save(as_loaded);
    return fail(std::move(saved).error());
  }
  // Set only after the save, so when signing or saving fails, cancel_eth_replace can still give
  // the hold back.
  replacement.is_signed = true;
  return signed_tx;
}

Result<void, WalletError> note_eth_replacement_paid(Wallet& w,
                                                    const PreparedEthReplacement& replacement) {
  return note_eth_hold_paid(w, replacement.spend_id);
}

std::optional<std::string> note_eth_replacement_paid_or_warn(
    Wallet& w, const PreparedEthReplacement& replacement) {
  // The replacement is already out at this point, so a failed note becomes a warning text instead
  // of an error that would look like a failed payment.
  if (Result<void, WalletError> noted = note_eth_replacement_paid(w, replacement); !noted)
    return not_recorded_warning(noted.error().message());
  return std::nullopt;
}

Result<void, WalletError> cancel_eth_replace(Wallet& w, const PreparedEthReplacement& replacement) {
  return release_unsigned(w, replacement.is_signed, replacement.spend_id, std::nullopt,
                          eth_error("a signed replacement may be out; its count stays"));
}

}  // namespace solvenby::wallet
