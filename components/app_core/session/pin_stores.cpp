#include "app_core/session/pin_stores.h"

#include <sys/stat.h>

#include <cstdlib>
#include <system_error>
#include <utility>

namespace solvenby::app {
namespace {

namespace fs = std::filesystem;

// The path made absolute with its links resolved as far as it exists.
fs::path settled(const fs::path& p) {
  std::error_code ec;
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
    : KeychainStore(std::make_shared<SecretServicePinStore>(), process_busy_flag(), true) {}

KeychainStore::KeychainStore(std::shared_ptr<PinStore> inner, BusyFlag busy, bool needs_bus)
    : inner_(std::move(inner)), busy_(std::move(busy)), needs_bus_(needs_bus) {}

template <class Call>
auto KeychainStore::guarded(Call&& call) -> decltype(call()) {
  using R = decltype(call());
  if (needs_bus_ && !session_bus_present())
    return R(fail(std::string("keychain: no session bus to reach it on")));
  if (busy_->exchange(true)) return R(fail(std::string(kKeychainNoAnswer)));
  struct Clear {
    std::atomic<bool>& flag;
    ~Clear() { flag.store(false); }
  } clear{*busy_};
  return call();
}

Result<std::optional<std::string>, std::string> KeychainStore::get(std::string_view entry) {
  return guarded([&] { return inner_->get(entry); });
}

Result<void, std::string> KeychainStore::set(std::string_view entry, std::string_view text) {
  return guarded([&] { return inner_->set(entry, text); });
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
  const std::string name =
      folder.has_filename() ? folder.filename().string() + "-pins" : std::string("solvenby-pins");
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
    if (*install && pins) (void)rollback_pin::write_pin_file(*pins, "install-keychain", **install);
    return std::make_shared<LayeredPinStore>(std::move(keychain), std::move(others));
  }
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
  if (!r && is_no_answer(r.error())) no_answer_.store(true);
  return r;
}

Result<void, std::string> WatchedPinStore::set(std::string_view entry, std::string_view text) {
  auto r = inner_->set(entry, text);
  if (!r && is_no_answer(r.error())) no_answer_.store(true);
  return r;
}

}  // namespace solvenby::app
