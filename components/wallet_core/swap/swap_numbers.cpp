/*
 * Derives a swap's secret, key and contract from the wallet keys and a number, and decides which
 * number is handed out next. reserve_swap_keys first offers an open set-up again and otherwise
 * asks ensure_swap_floor, which weighs the database counter, the highest noted number and the
 * safety state's counter. Choosing and reserving are separate steps: a number from
 * ensure_swap_floor is not yet taken, so the caller must pass it to reserve_swap_number before
 * using it.
 */
#include "wallet_core/swap/swap_numbers.h"

#include <algorithm>

#include "common/hashes.h"
#include "wallet_core/db/wallet_internal.h"
#include "wallet_core/keys/input_signing.h"
#include "wallet_core/keys/key_derivation.h"

namespace solvenby::wallet {
namespace {

WalletError swap_error(const char* text) {
  return WalletError::with_text(WalletError::Kind::Swap, text);
}

std::uint64_t now_seconds(const Wallet& w) {
  return w.wall_clock().unix_seconds();
}

}  // namespace

Secret swap_secret_key(const Wallet& w, std::uint32_t n) {
  return hd::swap_secret_key(w.keys(), n);
}

Hash256 swap_secret_hash(const Wallet& w, std::uint32_t n) {
  const Secret secret = hd::swap_secret_key(w.keys(), n);
  return hashes::sha256(secret.view());
}

Result<PublicKey, WalletError> swap_public_key(const Wallet& w, std::uint32_t n) {
  auto key = hd::derive_key(w.keys(), KeyKind::Swap, n);
  if (!key) return fail(WalletError::key(key.error()));
  const PublicKey pub = keys::public_key_33(*key);
  // The private key is wiped as soon as the public half is computed, so only the public key
  // leaves.
  keys::erase_secret(*key);
  return pub;
}

Result<HashLockCondition, WalletError> swap_contract(const Wallet& w, std::uint32_t n,
                                                     const SwapDeal& deal) {
  auto c = hd::swap_key(w.keys(), n, deal.hash, deal.our_timeout, deal.their_key);
  if (!c) return fail(WalletError::key(c.error()));
  return std::move(*c);
}

Result<HashLockCondition, WalletError> derive_swap_material(const Wallet& w, std::uint32_t n,
                                                            const SwapDeal& deal) {
  if (deal.amount >= kSwapAmountLimit) return fail(swap_error("that swap amount is too large"));
  // Without a secret of its own that fits the hash, the side that isn't the taker would lock coins
  // under a hash it can't open. A taker's hash comes from the other side, so there is nothing here
  // to compare it with.
  if (!deal.taker && deal.hash != swap_secret_hash(w, n))
    return fail(swap_error("that swap's hash is not this wallet's secret for it"));
  HashLockCondition c = SOLVENBY_TRY(swap_contract(w, n, deal));
  if (c.refund_wait == 0) return fail(swap_error("a swap lock needs a refund wait"));
  return c;
}

Result<std::optional<std::uint32_t>, WalletError> swap_next(Wallet& w) {
  auto v = SOLVENBY_TRY(w.meta().get("swap_next"));
  if (!v || v->size() != 4) return std::optional<std::uint32_t>{};
  const auto& b = *v;
  // Lowest byte first: 01 02 00 00 reads as 1 + 2 * 256 = 513.
  return std::optional<std::uint32_t>{
      static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
      static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24};
}

Result<void, WalletError> raise_swap_next(Wallet& w, std::uint32_t n) {
  if (n >= kSwapNumberLimit) return fail(swap_error("that swap number is out of range"));
  const auto current = SOLVENBY_TRY(swap_next(w));
  // A counter already past n is left alone, so a late call with a smaller number can't lower it:
  // at 8, n = 7 writes nothing and n = 8 stores 9.
  if (current && *current > n) return {};
  const std::uint32_t v = n + 1;
  const std::array<std::uint8_t, 4> b{
      static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
      static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  return w.meta().set("swap_next", ByteView(b.data(), b.size()));
}

Result<std::uint32_t, WalletError> next_free_swap_number(Wallet& w) {
  const auto max =
      SOLVENBY_TRY(wallet_detail::parts(w).swaps.highest_note_number());
  std::uint64_t next = SOLVENBY_TRY(swap_next(w)).value_or(0);
  // The stored maximum is 64 bits wide, so the largest value is kept as it is instead of wrapping
  // to 0. A counter of 5 with a highest note of 9 gives 10.
  if (max) next = std::max(next, *max == UINT64_MAX ? *max : *max + 1);
  // The cap makes the cast lossless. A result equal to kSwapNumberLimit means no number is left,
  // which the caller has to check.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(next, kSwapNumberLimit));
}

Result<void, WalletError> reserve_swap_number(Wallet& w, std::uint32_t n) {
  // Runs first, so a number out of range is refused before the safety state is touched.
  SOLVENBY_TRY(raise_swap_next(w, n));
  SafetyState state = SOLVENBY_TRY(w.safety().state());
  if (state.swap_next > n) return {};
  state.swap_next = n == UINT32_MAX ? n : n + 1;
  return w.safety().save(state);
}

Result<std::optional<Secret>, WalletError> swap_secret_for_hash(Wallet& w, const Hash256& hash) {
  auto stored = SOLVENBY_TRY(wallet_detail::parts(w).swaps.secret_for(hash));
  if (!stored) return std::optional<Secret>{};
  Secret secret(ByteView(stored->data(), stored->size()));
  // Zeroed before the checks, so neither the failing nor the matching return leaves the secret in
  // this buffer.
  std::fill(stored->begin(), stored->end(), std::uint8_t{0});
  if (secret.size() != 32 || hashes::sha256(secret.view()) != hash) return std::optional<Secret>{};
  return std::optional<Secret>{std::move(secret)};
}

// A used number is reported with kind Swap. reserve_swap_keys relies on that kind to tell "try the
// next one" from an error that must stop it.
Result<void, WalletError> check_swap_number_unused(Wallet& w, std::uint32_t n) {
  const WalletError used =
      swap_error("that swap number was used before; start the swap again for a new one");
  const SafetyState state = SOLVENBY_TRY(w.safety().state());
  if (state.is_swap_locked(n)) return fail(used);
  if (SOLVENBY_TRY(swap_secret_for_hash(w, swap_secret_hash(w, n)))) return fail(used);
  if (SOLVENBY_TRY(wallet_detail::parts(w).swaps.note_number_used(n)))
    return fail(used);
  return {};
}

Result<std::uint32_t, WalletError> ensure_swap_floor(Wallet& w) {
  const WalletError out_of_range =
      WalletError::damaged("the wallet's swap counter is out of range");
  const SafetyState state = SOLVENBY_TRY(w.safety().state());
  // With 7 from the database side and 9 in the safety state, a is 9. If the jump is due it becomes
  // 109, number 108 is reserved so that both counters stand at 109, and 109 is returned.
  std::uint64_t a =
      std::max<std::uint64_t>(SOLVENBY_TRY(next_free_swap_number(w)), state.swap_next);
  const bool jump = SOLVENBY_TRY(w.meta().get("restored")).has_value() &&
                    !SOLVENBY_TRY(w.meta().get("swap_floor_set")).has_value();
  if (!jump) {
    if (a >= kSwapNumberLimit) return fail(out_of_range);
    return static_cast<std::uint32_t>(a);
  }
  a += kSwapRestoreJump;
  if (a >= kSwapNumberLimit) return fail(out_of_range);
  // The jump is marked done only once both counters stand past it: marked
  // first, a failed reservation would lose the jump for good.
  SOLVENBY_TRY(reserve_swap_number(w, static_cast<std::uint32_t>(a - 1)));
  SOLVENBY_TRY(w.meta().set_u64("swap_floor_set", 1));
  return static_cast<std::uint32_t>(a);
}

Result<std::uint32_t, WalletError> reserve_swap_keys(Wallet& w,
                                                     const std::set<std::uint32_t>& in_use) {
  {
    const SafetyState state = SOLVENBY_TRY(w.safety().state());
    auto open = state.open_swap_numbers();
    std::sort(open.begin(), open.end());
    for (const std::uint32_t n : open) {
      if (in_use.contains(n)) continue;
      auto unused = check_swap_number_unused(w, n);
      if (unused) return n;
      // Only a used number moves the loop on; another failure says nothing about the number, so it
      // ends the call.
      if (unused.error().kind != WalletError::Kind::Swap) return fail(std::move(unused).error());
    }
  }
  const std::uint32_t n = SOLVENBY_TRY(ensure_swap_floor(w));
  // Read again because ensure_swap_floor may have saved a raised counter, which saving an earlier
  // copy would undo.
  SafetyState state = SOLVENBY_TRY(w.safety().state());
  if (auto setup = state.check_swap_setup(n, now_seconds(w)); !setup)
    return fail(WalletError::safety(setup.error()));
  // Saved before reserve_swap_number, which loads and saves a copy of its own. In the other order
  // this older copy would put the previous swap_next back.
  SOLVENBY_TRY(w.safety().save(state));
  SOLVENBY_TRY(reserve_swap_number(w, n));
  return n;
}

}  // namespace solvenby::wallet
