// The per-install store of the wallet's rollback record, as the app core
// builds it: the desktop's keychain (the Secret Service) when it answers,
// the folder of pin files outside the wallet folder when it does not, and
// nothing at all when neither can be had.
//
// KeychainStore is the Secret Service store behind one busy flag shared by
// every copy in the process: each call runs on a "keychain" thread of its
// own, and its caller waits for it at most 5 seconds. A call that has not
// answered by then reads as "no answer" (kKeychainNoAnswer) and is left to
// finish on its own, holding the flag until it does; meanwhile every other
// call answers "no answer" at once instead of queueing behind it. So a
// keychain that hangs costs the first caller the 5-second wait and everyone
// after it nothing, for as long as it hangs. Without a session bus (no
// DBUS_SESSION_BUS_ADDRESS and no $XDG_RUNTIME_DIR/bus) every call fails at
// once with an error text; no bus is ever launched.
//
// NoPinStore answers every read and write with kNoPinPlace; LayeredPinStore
// passes reads, writes and its kind to an inner store and adds the install
// ids found in the other place. pin_store_for picks among them and never
// fails. All stores may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "wallet_core/vault/pin_store_secret_service.h"
#include "wallet_core/vault/rollback_pin.h"

namespace solvenby::app {

// The error of NoPinStore's reads and writes.
inline constexpr std::string_view kNoPinPlace =
    "no keychain, and no settings folder apart from the wallet's";

// Whether an error text of a pin store means the keychain gave no answer
// (timed out, or busy with an earlier call), as opposed to a refusal.
bool is_no_answer(std::string_view error);

// Whether a session bus can be reached without launching one.
bool session_bus_present();

class KeychainStore final : public PinStore {
 public:
  using BusyFlag = std::shared_ptr<std::atomic<bool>>;
  // The process's one flag.
  static BusyFlag process_busy_flag();

  // How long a caller waits for the keychain's answer.
  static constexpr std::chrono::seconds kAnswerWait{5};
  // How long the Secret Service call itself may go on after its caller
  // stopped waiting, before it is cancelled and the flag goes down.
  static constexpr std::chrono::minutes kHungCallBound{10};

  // Over the desktop's Secret Service, guarded by the process's flag.
  KeychainStore();
  // Over any store (tests), guarded by `busy`; `needs_bus` refuses calls
  // while no session bus is present. Callers wait `wait` on `clock`.
  KeychainStore(std::shared_ptr<PinStore> inner, BusyFlag busy, bool needs_bus,
                const Clock& clock = steady_clock(),
                std::chrono::milliseconds wait = kAnswerWait);

  Result<std::optional<std::string>, std::string> get(std::string_view entry) override;
  Result<void, std::string> set(std::string_view entry, std::string_view text) override;
  int kind() const override { return 0; }
  std::vector<std::string> other_install_ids() override { return {}; }

 private:
  // Fails at once (without calling the inner store) when there is no bus
  // or another call holds the flag; otherwise runs `call` (given the inner
  // store) on a keychain thread that holds the flag until it ends, and
  // waits for its outcome at most `wait_`.
  template <class R, class Call>
  R guarded(Call call);

  std::shared_ptr<PinStore> inner_;
  BusyFlag busy_;
  bool needs_bus_;
  const Clock* clock_;
  std::chrono::milliseconds wait_;
};

class NoPinStore final : public PinStore {
 public:
  Result<std::optional<std::string>, std::string> get(std::string_view) override;
  Result<void, std::string> set(std::string_view, std::string_view) override;
  int kind() const override { return 1; }
  std::vector<std::string> other_install_ids() override { return {}; }
};

class LayeredPinStore final : public PinStore {
 public:
  LayeredPinStore(std::shared_ptr<PinStore> inner, std::vector<std::string> other_ids)
      : inner_(std::move(inner)), other_ids_(std::move(other_ids)) {}
  Result<std::optional<std::string>, std::string> get(std::string_view entry) override {
    return inner_->get(entry);
  }
  Result<void, std::string> set(std::string_view entry, std::string_view text) override {
    return inner_->set(entry, text);
  }
  int kind() const override { return inner_->kind(); }
  std::vector<std::string> other_install_ids() override { return other_ids_; }
  const PinStore& inner() const { return *inner_; }

 private:
  const std::shared_ptr<PinStore> inner_;
  const std::vector<std::string> other_ids_;
};

// The folder of pin files for a wallet folder: "Pins" in the local
// application-data folder, unless that lies inside the wallet folder or the
// wallet folder inside it; else "{wallet folder's name}-pins" beside the
// wallet folder ("solvenby-pins" for a folder without a name), unless one
// of the two lies inside the other; else none.
std::optional<std::filesystem::path> pins_folder_for(const std::filesystem::path& wallet_folder);

// The store for a wallet folder, built over `keychain` (KeychainStore for
// the program): "install" is read through it, and
// - it answered (a value or none): the keychain, with the pins folder's
//   "install" as the other id; a value is copied to the folder as
//   "install-keychain";
// - it refused with an error: NoPinStore without a pins folder, else the
//   pin files, with the folder's "install-keychain" as the other id;
// - it gave no answer: the keychain, with the folder's "install".
std::shared_ptr<PinStore> pin_store_for(const std::filesystem::path& wallet_folder,
                                        std::shared_ptr<PinStore> keychain);
std::shared_ptr<PinStore> pin_store_for(const std::filesystem::path& wallet_folder);

// A store handed to one opening wallet: every call goes to `inner`, and a
// call that got no answer is remembered, so the app core can tell the user
// the keychain did not answer while the wallet opened.
class WatchedPinStore final : public PinStore {
 public:
  explicit WatchedPinStore(std::shared_ptr<PinStore> inner) : inner_(std::move(inner)) {}
  Result<std::optional<std::string>, std::string> get(std::string_view entry) override;
  Result<void, std::string> set(std::string_view entry, std::string_view text) override;
  int kind() const override { return inner_->kind(); }
  std::vector<std::string> other_install_ids() override { return inner_->other_install_ids(); }
  bool saw_no_answer() const { return no_answer_.load(); }

 private:
  const std::shared_ptr<PinStore> inner_;
  std::atomic<bool> no_answer_{false};
};

}  // namespace solvenby::app
