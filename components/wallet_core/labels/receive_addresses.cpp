// Fresh receive addresses, the own-address list and payment-request
// addresses.
#include "wallet_core/labels/receive_addresses.h"

#include "consensus/primitives/address.h"
#include "wallet_core/db/collectors.h"
#include "wallet_core/db/wallet_internal.h"
#include "wallet_core/labels/address_book.h"
#include "wallet_core/records/labels.h"

namespace solvenby::receive {
namespace {

// Chooses receive addresses and turns them into text, and finds the position of an address given
// as text. The functions that hand out or list addresses first require a confirmed backup; then
// the plan, the unpaid count and the address table decide which lock is used, and encode makes the
// text. Handing out a fresh lock also marks its row used and tops up the stored addresses, so a
// mere request changes the wallet. decode_address_text runs the other way and needs no confirmed
// backup.
constexpr std::int64_t kReceiveChain = address_chain_of(KeyKind::Receive);
constexpr std::int64_t kChangeChain = address_chain_of(KeyKind::Change);

Result<std::string, WalletError> encode(const Wallet& w, const Hash256& lock) {
  auto text = address::encode(w.params().address_prefix, lock);
  if (!text) return fail(WalletError::address(text.error()));
  return std::move(*text);
}

Result<void, WalletError> require_backup(const Wallet& w) {
  if (!SOLVENBY_TRY(w.meta().backup_confirmed()))
    return fail(WalletError::of(WalletError::Kind::PhraseNotConfirmed));
  return {};
}

std::string_view trim_ascii(std::string_view s) {
  constexpr std::string_view ws = " \t\n\f\r";
  const auto a = s.find_first_not_of(ws);
  if (a == std::string_view::npos) return {};
  return s.substr(a, s.find_last_not_of(ws) - a + 1);
}

}  // namespace

// Every refusal comes before the first write, so a refused call uses up no address. The current
// address is skipped on purpose: in a new wallet index 0 is current, so the caller gets index 1
// and index 0 stays on show.
Result<std::string, WalletError> new_address(Wallet& w, std::string_view label) {
  SOLVENBY_TRY(require_backup(w));
  auto checked = labels::check_name(label);
  if (!checked) return fail(WalletError::of(WalletError::Kind::NameLength));
  if (SOLVENBY_TRY(w.addresses().active_plan()))
    return fail(WalletError::of(WalletError::Kind::PlanAddressOnly));
  if (SOLVENBY_TRY(w.addresses().reusable()).size() >= kMaxUnpaid)
    return fail(WalletError::of(WalletError::Kind::WaitingAddresses));
  const Hash256 current = SOLVENBY_TRY(w.addresses().first_unused(KeyKind::Receive));
  const auto next = SOLVENBY_TRY(w.addresses().next_unused_after(KeyKind::Receive, current.view()));
  if (!next) return fail(WalletError::damaged("no unused receive address is stored"));
  // The row is compared with the keys before it is marked used, so a damaged row ends the call
  // with nothing written.
  const Hash256 lock =
      SOLVENBY_TRY(w.addresses().address_for_index(KeyKind::Receive, next->first, next->second));

  {
    wallet_detail::WalletParts& p = wallet_detail::parts(w);
    // An early return from either write skips the commit, so no address is committed as used
    // without its label. The block ends the transaction's scope before top_up runs.
    auto tx = SOLVENBY_TRY(wallet_detail::begin_transaction(w));
    SOLVENBY_TRY(p.address_table.mark_used_at(kReceiveChain, next->first));
    // The checked label is itself optional: an empty one passes the check but stores no label row.
    if (*checked) SOLVENBY_TRY(p.labels.put_label(lock, **checked));
    WALLET_DB(tx.commit());
  }
  SOLVENBY_TRY(w.addresses().top_up());
  return encode(w, lock);
}

Result<std::vector<OwnAddress>, WalletError> own_addresses(Wallet& w) {
  SOLVENBY_TRY(require_backup(w));
  const Hash256 current = SOLVENBY_TRY(w.addresses().next_receive());
  const auto stored =
      SOLVENBY_TRY(wallet_detail::parts(w).address_table.seen_receive(kReceiveChain, current));
  std::vector<OwnAddress> out;
  for (const SeenReceiveRow& row : stored) {
    const Hash256 lock =
        SOLVENBY_TRY(w.addresses().address_for_index(KeyKind::Receive, row.idx, row.lock));
    OwnAddress a;
    a.address = SOLVENBY_TRY(encode(w, lock));
    if (row.label) {
      // A stored label can clip to nothing; it is then reported as no label, not as an empty one.
      std::string clipped = labels::clip_name(*row.label);
      if (!clipped.empty()) a.label = std::move(clipped);
    }
    a.paid = row.paid;
    a.current = lock == current;
    out.push_back(std::move(a));
  }
  return out;
}

Result<RequestAddress, WalletError> request_payment_address(Wallet& w) {
  SOLVENBY_TRY(require_backup(w));
  if (const auto plan = SOLVENBY_TRY(w.addresses().active_plan()))
    return RequestAddress{SOLVENBY_TRY(encode(w, SOLVENBY_TRY(w.addresses().lock_for(*plan)))),
                          true};
  const auto unpaid = SOLVENBY_TRY(w.addresses().reusable());
  wallet_detail::WalletParts& p = wallet_detail::parts(w);
  if (unpaid.size() < kMaxUnpaid) {
    const Hash256 lock = SOLVENBY_TRY(w.addresses().first_unused(KeyKind::Receive));
    // The text is made before the row is marked, so an encoding failure does not use up the
    // address.
    std::string text = SOLVENBY_TRY(encode(w, lock));
    SOLVENBY_TRY(p.address_table.mark_used(lock));
    SOLVENBY_TRY(w.addresses().top_up());
    return RequestAddress{std::move(text), false};
  }
  const auto labelled = SOLVENBY_TRY(p.labels.labelled_locks());
  const auto candidates = collect::request_candidates(unpaid, labelled);
  // Labelled addresses are left out of the rotation, so this refuses when every unpaid one has a
  // label. The turn is not advanced then.
  if (candidates.empty()) return fail(WalletError::of(WalletError::Kind::WaitingAddresses));
  const std::uint64_t turn = SOLVENBY_TRY(w.meta().u64("request_turn"));
  SOLVENBY_TRY(w.meta().set_u64("request_turn", turn + 1));  // wraps at 2^64 by design
  // The list is not empty here, so the remainder is defined. With seven candidates, turn 5 picks
  // position 5 and turn 7 starts again at position 0.
  const auto& pick = candidates[turn % candidates.size()];
  const Hash256 lock = SOLVENBY_TRY(
      w.addresses().address_for_index(KeyKind::Receive, pick.first, pick.second.view()));
  return RequestAddress{SOLVENBY_TRY(encode(w, lock)), false};
}

Result<AddressPosition, WalletError> decode_address_text(const Wallet& w,
                                                         std::string_view address) {
  auto lock = address::decode(w.params().address_prefix, trim_ascii(address));
  if (!lock) return fail(WalletError::address(lock.error()));
  const auto pos = SOLVENBY_TRY(wallet_detail::parts(w).address_table.position_of(*lock));
  // The table can hold rows of other chains, such as stake keys; those are refused just like an
  // unknown lock.
  if (!pos || (pos->first != kReceiveChain && pos->first != kChangeChain))
    return fail(WalletError::of(WalletError::Kind::NotOurAddress));
  return AddressPosition{pos->first == kChangeChain, pos->second};
}

}  // namespace solvenby::receive
