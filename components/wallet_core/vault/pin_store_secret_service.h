// The rollback pin's store in the desktop's Secret Service (libsecret), and
// the choice between it and the folder of pin files.
//
// SecretServicePinStore keeps each entry as one secret item of the schema
// "org.solvenby.Solvenby.Pin", with the attributes "service" = "Solvenby"
// and "account" = the entry name, in the default collection. Entry names
// follow the pin files' rule ("-", digits and a-z; else "bad account name")
// so that both stores accept the same names. Every call is bounded: one that
// has not finished within the timeout is cancelled and reads as "the
// keychain did not answer in time"; any other failure of the service is an
// error text beginning "keychain: ". Texts are never logged. Calls are
// serialised by the store and may come from any thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/mutex.h"
#include "common/result.h"
#include "wallet_core/vault/rollback_pin.h"

namespace solvenby {

// The error text of a call the keychain did not answer within its bound.
inline constexpr std::string_view kKeychainNoAnswer = "the keychain did not answer in time";

class SecretServicePinStore final : public PinStore {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeout{5000};

  explicit SecretServicePinStore(std::chrono::milliseconds timeout = kDefaultTimeout)
      : timeout_(timeout) {}
  Result<std::optional<std::string>, std::string> get(std::string_view entry) override;
  // The text must be valid UTF-8 without NUL bytes (a Secret Service text).
  Result<void, std::string> set(std::string_view entry, std::string_view text) override;
  int kind() const override { return 0; }
  std::vector<std::string> other_install_ids() override { return {}; }

  // Removes the entry; removing one that is not there is not an error.
  Result<void, std::string> clear(std::string_view entry);

 private:
  std::chrono::milliseconds timeout_;
  Mutex mutex_;
};

// The local application-data folder: $XDG_STATE_HOME/Solvenby when
// XDG_STATE_HOME is an absolute path, else $HOME/.local/state/Solvenby;
// nothing when neither gives an absolute path.
std::optional<std::filesystem::path> local_app_data_dir();

// The pin store for this session: the Secret Service when
// DBUS_SESSION_BUS_ADDRESS is set and a lookup of "install" answers (with a
// value or none) within `timeout`; otherwise the pin-file store over
// `app_state_dir`/"Pins". Never fails; never blocks much longer than
// `timeout`.
std::shared_ptr<PinStore> open_pin_store(
    const std::filesystem::path& app_state_dir,
    std::chrono::milliseconds timeout = SecretServicePinStore::kDefaultTimeout);

}  // namespace solvenby
