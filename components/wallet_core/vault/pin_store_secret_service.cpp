/*
 * Keeps short texts as items in the desktop's Secret Service through libsecret, and picks between
 * that service and a folder of files. Reading, storing and clearing take one path: the entry name
 * is checked, the store's mutex is taken, and the synchronous libsecret call runs inside
 * bounded(). That helper holds a Deadline for the length of the call, whose watchdog thread
 * cancels it on timeout, and turns a GError into error text. open_pin_store() sends one lookup
 * down this path to decide whether the service is usable.
 */
#include "wallet_core/vault/pin_store_secret_service.h"

#include <fmt/format.h>
#include <libsecret/secret.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>

namespace solvenby {
namespace {

namespace fs = std::filesystem;

constexpr const char* kService = "Solvenby";

// The schema is static because libsecret is handed a pointer to it, and its initialisation is
// thread-safe. The entry with a null name ends the attribute list. With SECRET_SCHEMA_NONE the
// schema name takes part in matching too, so changing it or an attribute name hides items already
// stored.
const SecretSchema* pin_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.solvenby.Solvenby.Pin";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

bool good_entry(std::string_view entry) {
  return !entry.empty() && std::all_of(entry.begin(), entry.end(), [](char c) {
    return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
  });
}

// A cancellable that a watchdog thread cancels once the timeout passes, so
// a hung service (or an unlock prompt nobody answers) cannot stall the
// caller for D-Bus's own 25-second timeout or longer.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds timeout)
      : cancellable_(g_cancellable_new(), g_object_unref),
        watchdog_([this, timeout] { watch(timeout); }) {}
  // Setting done_ under the mutex means the watchdog cannot miss it between its test and its wait.
  // The notify ends that wait at once: a call done after 20 ms does not sit out the rest of 5000
  // ms. The join must finish before the members the thread uses are destroyed.
  ~Deadline() {
    {
      MutexLock lock(mutex_);
      done_ = true;
    }
    cv_.notify_one();
    watchdog_.join();
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;
  GCancellable* get() const { return cancellable_.get(); }

 private:
  // The watchdog: cancels unless the call is done within `timeout`.
  void watch(std::chrono::milliseconds timeout) EXCLUDES(mutex_) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    MutexLock lock(mutex_);
    // A wait may end early without a notify, so each turn tests done_ again and waits only for the
    // time left.
    while (!done_) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= until) {
        g_cancellable_cancel(get());
        return;
      }
      cv_.wait_for(lock, until - now);
    }
  }

  std::unique_ptr<GCancellable, void (*)(gpointer)> cancellable_;
  Mutex mutex_;
  CondVar cv_;
  bool done_ GUARDED_BY(mutex_) = false;
  // Declared last so that the thread starts only after the cancellable, mutex, condition variable
  // and done_ it uses have been constructed.
  std::thread watchdog_;
};

// The error text of a failed call; frees the error.
std::string error_text(GError* error) {
  std::string text =
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)
          ? std::string(kKeychainNoAnswer)
          : fmt::format("keychain: {}", error->message ? error->message : "unknown error");
  g_error_free(error);
  return text;
}

// Runs `call(cancellable, &error)` under a deadline and maps its GError.
template <typename Call>
Result<void, std::string> bounded(std::chrono::milliseconds timeout, Call&& call) {
  GError* error = nullptr;
  // Starting the watchdog thread can throw std::system_error; the call is then not made and the
  // caller gets an error text instead of an exception.
  try {
    Deadline deadline(timeout);
    call(deadline.get(), &error);
  } catch (const std::system_error& e) {
    if (error) g_error_free(error);
    return fail(fmt::format("keychain: {}", e.what()));
  }
  // The Deadline is gone by now and its thread joined. Only the GError decides the outcome, so a
  // call that finished just before the cancel still counts as a success.
  if (error) return fail(error_text(error));
  return {};
}

}  // namespace

Result<std::optional<std::string>, std::string> SecretServicePinStore::get(std::string_view entry) {
  if (!good_entry(entry)) return fail(std::string("bad account name"));
  // libsecret takes NUL-terminated strings, which a string_view does not promise, hence the copy.
  const std::string account(entry);
  std::optional<std::string> out;
  MutexLock lock(mutex_);
  SOLVENBY_TRY(bounded(timeout_, [&](GCancellable* cancellable, GError** error) {
    gchar* found =
        secret_password_lookup_sync(pin_schema(), cancellable, error, "service", kService,
                                    "account", account.c_str(), static_cast<char*>(nullptr));
    // Null without an error means no such item; out then stays empty and the result is still a
    // success.
    if (found) {
      out.emplace(found);
      secret_password_free(found);  // wipes the copy libsecret made
    }
  }));
  return out;
}

Result<void, std::string> SecretServicePinStore::set(std::string_view entry,
                                                     std::string_view text) {
  if (!good_entry(entry)) return fail(std::string("bad account name"));
  // Embedded NUL bytes would silently cut the text short.
  if (!g_utf8_validate_len(text.data(), text.size(), nullptr))
    return fail(std::string("keychain: the text is not valid UTF-8 without NUL bytes"));
  const std::string account(entry), value(text);
  const std::string label = fmt::format("Solvenby rollback record {}", account);
  MutexLock lock(mutex_);
  return bounded(timeout_, [&](GCancellable* cancellable, GError** error) {
    const gboolean ok = secret_password_store_sync(
        pin_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), cancellable, error,
        "service", kService, "account", account.c_str(), static_cast<char*>(nullptr));
    // bounded() looks only at the error, so a FALSE that came without one has to be given one here
    // or it would pass as stored.
    if (!ok && !*error)
      g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "the text was not stored");
  });
}

Result<void, std::string> SecretServicePinStore::clear(std::string_view entry) {
  if (!good_entry(entry)) return fail(std::string("bad account name"));
  const std::string account(entry);
  MutexLock lock(mutex_);
  // FALSE without an error means there was nothing to remove.
  return bounded(timeout_, [&](GCancellable* cancellable, GError** error) {
    secret_password_clear_sync(pin_schema(), cancellable, error, "service", kService, "account",
                               account.c_str(), static_cast<char*>(nullptr));
  });
}

std::optional<fs::path> local_app_data_dir() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && fs::path(state).is_absolute()) return fs::path(state) / "Solvenby";
  const char* home = std::getenv("HOME");
  if (home && fs::path(home).is_absolute()) return fs::path(home) / ".local" / "state" / "Solvenby";
  return std::nullopt;
}

std::shared_ptr<PinStore> open_pin_store(const fs::path& app_state_dir,
                                         std::chrono::milliseconds timeout) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus && *bus) {
    auto keychain = std::make_shared<SecretServicePinStore>(timeout);
    // This tests that the lookup answered, not that it found something: a keychain with no
    // "install" item yet is still chosen, while a timeout or service error falls through to the
    // files.
    if (keychain->get("install")) return keychain;
  }
  return std::make_shared<PinFileStore>(app_state_dir / "Pins");
}

}  // namespace solvenby
