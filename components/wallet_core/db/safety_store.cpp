// The database side of the safety state, and the rollback pin.
#include "wallet_core/db/safety_store.h"

#include <utility>

#include "common/checked_math.h"
#include "wallet_core/db/wallet_internal.h"

namespace solvenby {

Result<SafetyState, WalletError> SafetyStore::state() const {
  auto st = file_->read_state();
  if (!st) return fail(WalletError::safety(std::move(st).error()));
  if (!st->has_value()) return SafetyState{};
  return std::move(**st);
}

Result<void, WalletError> SafetyStore::save(SafetyState state) {
  state.generation = checked::sat_add(state.generation, 1);
  if (auto wr = file_->write_state(state); !wr)
    return fail(WalletError::safety(SafetyError::io(wr.error())));
  return pin_in_meta(state);
}

Result<void, WalletError> SafetyStore::load_on_open() {
  auto st = file_->read_state();
  if (!st) return fail(WalletError::safety(std::move(st).error()));
  if (!st->has_value()) return save(SafetyState{});
  auto pin = SOLVENBY_TRY(p_.meta.get("safety_pin"));
  if (!pin) return pin_in_meta(**st);
  return {};
}

Result<void, WalletError> SafetyStore::pin_in_meta(const SafetyState& state) {
  const Bytes pin = file_->pin_value(state.generation);
  return p_.meta.set("safety_pin", pin);
}

PinStoreKind SafetyStore::pin_store_kind() const {
  if (!pin_ || !pin_->store) return PinStoreKind::None;
  return pin_->store->kind() == 0 ? PinStoreKind::SystemKeychain : PinStoreKind::PinFolder;
}

void SafetyStore::set_up_pin(std::shared_ptr<PinStore> store) {
  auto keys = rollback_pin::keys(std::move(store), p_.keys.seed.view(), network_name(p_.network));
  if (!keys) return;
  auto c = rollback_pin::check(*keys);
  if (!c) return;
  pin_ = std::move(*keys);
  pin_check_ = std::move(*c);
}

}  // namespace solvenby
