/*
 * Decides where a wallet's rollback record is kept, and bounds how long a silent keychain can hold
 * up its callers. pin_store_for reads "install" through the keychain and, from the answer, the
 * refusal or the silence, builds a store over the keychain, over pin files, or one that refuses
 * everything. Keychain calls go through guarded, which runs each on a detached thread that shares
 * the busy flag and the outcome with its caller. The path helpers settle both folders before
 * comparing them, so a pins folder that overlaps the wallet folder is passed over.
 */
#include "app_core/session/pin_stores.h"

#include <pthread.h>
#include <sys/stat.h>

#include <cstdlib>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "common/mutex.h"
#include "common/stop_signal.h"

namespace solvenby::app {
namespace {

namespace fs = std::filesystem;

// The path made absolute with its links resolved as far as it exists.
fs::path settled(const fs::path& p) {
  std::error_code ec;
  // The error_code overloads report a failure in ec instead of throwing, so a path that can't be
  // resolved is still compared, in a plainer form.
  fs::path abs = fs::absolute(p, ec);
  if (ec) abs = p;
  fs::path out = fs::weakly_canonical(abs, ec);
  if (ec) out = abs.lexically_normal();
  // "a/b/" and "a/b" name the same folder.
  if (!out.empty() && !out.has_filename()) out = out.parent_path();
  return out;
}

// Whether `inner` is `outer` or lies somewhere below it.
bool lies_inside(const fs::path& inner, const fs::path& outer) {
  const fs::path a = settled(inner), b = settled(outer);
  auto ai = a.begin();
  // Whole components are compared, not characters: /data/w-pins is not inside /data/w, because
  // "w-pins" differs from "w". Equal paths count as inside; an inner path that runs out first does
  // not.
  for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
    if (ai == a.end() || *ai != *bi) return false;
  }
  return true;
}

bool apart(const fs::path& a, const fs::path& b) {
  return !lies_inside(a, b) && !lies_inside(b, a);
}

// The "install" value of the pins folder, if it holds one.
std::vector<std::string> ids_in(const std::optional<fs::path>& folder, std::string_view entry) {
  if (!folder) return {};
  auto read = rollback_pin::read_pin_file(*folder, entry);
  if (!read || !*read) return {};
  return {std::move(**read)};
}

}  // namespace

bool is_no_answer(std::string_view error) {
  // The whole text must match, so a store wrapped around another has to pass this error on
  // unchanged.
  return error == kKeychainNoAnswer;
}

bool session_bus_present() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  struct stat st {};
  const std::string bus = (fs::path(runtime) / "bus").string();
  return ::stat(bus.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

KeychainStore::BusyFlag KeychainStore::process_busy_flag() {
  static const BusyFlag flag = std::make_shared<std::atomic<bool>>(false);
  return flag;
}

KeychainStore::KeychainStore()
    : KeychainStore(std::make_shared<SecretServicePinStore>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(kHungCallBound)),
                    process_busy_flag(), true) {}

KeychainStore::KeychainStore(std::shared_ptr<PinStore> inner, BusyFlag busy, bool needs_bus,
                             const Clock& clock, std::chrono::milliseconds wait)
    : inner_(std::move(inner)), busy_(std::move(busy)), needs_bus_(needs_bus), clock_(&clock),
      wait_(wait) {}

namespace {

// One keychain call's outcome, handed from its thread to its caller; the
// thread may outlive the caller's wait.
template <class R>
struct CallOutcome {
  Mutex mutex;
  std::optional<R> value GUARDED_BY(mutex);
  StopSignal arrived;
};

}  // namespace

template <class R, class Call>
R KeychainStore::guarded(Call call) {
  if (needs_bus_ && !session_bus_present())
    return R(fail(std::string("keychain: no session bus to reach it on")));
  // exchange tests and raises the flag in one step, so of two callers arriving together only one
  // starts a thread.
  if (busy_->exchange(true)) return R(fail(std::string(kKeychainNoAnswer)));
  // Owned by caller and thread together, so a late answer still has somewhere to go after the
  // caller has returned.
  auto outcome = std::make_shared<CallOutcome<R>>();
  try {
    std::thread([outcome, call = std::move(call), inner = inner_, busy = busy_] {
      ::pthread_setname_np(::pthread_self(), "keychain");
      std::optional<R> r;
      try {
        r.emplace(call(*inner));
      } catch (const std::exception& e) {
        r.emplace(fail(std::string("keychain: ") + e.what()));
      }
      {
        MutexLock lock(outcome->mutex);
        outcome->value = std::move(r);
      }
      // The flag goes down before the caller is woken; the other way round, the caller's next call
      // could still find it up and read as no answer.
      busy->store(false);
      outcome->arrived.stop();
    }).detach();
  } catch (const std::system_error& e) {
    // No thread was started, so nothing else would lower the flag.
    busy_->store(false);
    return R(fail(std::string("keychain: ") + e.what()));
  }
  if (outcome->arrived.wait_until(clock_->now() + wait_, *clock_) == StopSignal::Wake::deadline)
    return R(fail(std::string(kKeychainNoAnswer)));
  MutexLock lock(outcome->mutex);
  return std::move(*outcome->value);
}

Result<std::optional<std::string>, std::string> KeychainStore::get(std::string_view entry) {
  // The entry is copied into the call, since the thread may still use it after the caller's string
  // is gone.
  return guarded<Result<std::optional<std::string>, std::string>>(
      [entry = std::string(entry)](PinStore& inner) { return inner.get(entry); });
}

Result<void, std::string> KeychainStore::set(std::string_view entry, std::string_view text) {
  return guarded<Result<void, std::string>>(
      [entry = std::string(entry), text = std::string(text)](PinStore& inner) {
        return inner.set(entry, text);
      });
}

Result<std::optional<std::string>, std::string> NoPinStore::get(std::string_view) {
  return fail(std::string(kNoPinPlace));
}

Result<void, std::string> NoPinStore::set(std::string_view, std::string_view) {
  return fail(std::string(kNoPinPlace));
}

std::optional<fs::path> pins_folder_for(const fs::path& wallet_folder) {
  if (auto local = local_app_data_dir()) {
    fs::path pins = *local / "Pins";
    if (apart(pins, wallet_folder)) return pins;
  }
  const fs::path folder = settled(wallet_folder);
  // settled drops a trailing slash, so /data/w/ is named "w" and gets /data/w-pins.
  const std::string name =
      folder.has_filename() ? folder.filename().string() + "-pins" : std::string("solvenby-pins");
  // On POSIX the root is its own parent, so a wallet folder there gets no folder beside it.
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    fs::path beside = folder.parent_path() / name;
    if (apart(beside, folder)) return beside;
  }
  return std::nullopt;
}

std::shared_ptr<PinStore> pin_store_for(const fs::path& wallet_folder,
                                        std::shared_ptr<PinStore> keychain) {
  const std::optional<fs::path> pins = pins_folder_for(wallet_folder);
  auto install = keychain->get("install");
  if (install) {
    std::vector<std::string> others = ids_in(pins, "install");
    // The copy goes under its own name, leaving the folder's "install" to be read as the other id.
    // A failed write is ignored, as the keychain has already answered.
    if (*install && pins) (void)rollback_pin::write_pin_file(*pins, "install-keychain", **install);
    return std::make_shared<LayeredPinStore>(std::move(keychain), std::move(others));
  }
  // Silence does not switch to the pin files: the keychain may hold the record and can still
  // answer later calls.
  if (is_no_answer(install.error()))
    return std::make_shared<LayeredPinStore>(std::move(keychain), ids_in(pins, "install"));
  if (!pins) return std::make_shared<NoPinStore>();
  return std::make_shared<LayeredPinStore>(std::make_shared<PinFileStore>(*pins),
                                           ids_in(pins, "install-keychain"));
}

std::shared_ptr<PinStore> pin_store_for(const fs::path& wallet_folder) {
  return pin_store_for(wallet_folder, std::make_shared<KeychainStore>());
}

Result<std::optional<std::string>, std::string> WatchedPinStore::get(std::string_view entry) {
  auto r = inner_->get(entry);
  // The mark is only raised, never lowered, so one silent call is remembered for the store's whole
  // life; other errors pass without it.
  if (!r && is_no_answer(r.error())) no_answer_.store(true);
  return r;
}

Result<void, std::string> WatchedPinStore::set(std::string_view entry, std::string_view text) {
  auto r = inner_->set(entry, text);
  if (!r && is_no_answer(r.error())) no_answer_.store(true);
  return r;
}

}  // namespace solvenby::app
