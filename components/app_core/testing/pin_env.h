// The per-install record's surroundings for a test: XDG_STATE_HOME points at
// a temporary folder (so the pin files land there) and no session bus can be
// found (so no test reaches the desktop's real keychain). Everything is put
// back as it was when the object goes. One at a time per process.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chain/testing/temp_dir.h"

namespace solvenby::app_core_testing {

class PinEnv {
 public:
  PinEnv() {
    keep("XDG_STATE_HOME");
    keep("DBUS_SESSION_BUS_ADDRESS");
    keep("XDG_RUNTIME_DIR");
    ::setenv("XDG_STATE_HOME", state_.path().c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("XDG_RUNTIME_DIR");
  }
  ~PinEnv() {
    for (const auto& [name, value] : kept_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  PinEnv(const PinEnv&) = delete;
  PinEnv& operator=(const PinEnv&) = delete;

  // XDG_STATE_HOME; the pin files are in pins().
  const std::filesystem::path& state() const { return state_.path(); }
  std::filesystem::path pins() const { return state_.path() / "Solvenby" / "Pins"; }

 private:
  void keep(const char* name) {
    const char* v = std::getenv(name);
    kept_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }

  chain_testing::TempDir state_;
  std::vector<std::pair<std::string, std::optional<std::string>>> kept_;
};

}  // namespace solvenby::app_core_testing
