// Setup: what turns the bare window into the running wallet, called
// once (the program runs its second half, start_runtime below, on a
// thread of its own). In this order it picks the network, makes the
// per-network data folder (0700, with missing parents), takes the folder's
// lock (one process per folder), fills the crash log's slot and writes the
// start records, starts the diagnostics, reads "connection.json", starts
// the built-in full node or the light client, opens the app core over it,
// starts the resolver of the configured node names and the app core's
// loops. The runtime it returns holds all of it for the rest of the
// process.
//
// Lines that only the standard error stream sees (the chain set aside, a
// store moved aside, no listener, bad SOLVENBY_CONNECT entries, resolver
// retries) go to SetupConfig::report.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/core/app_core.h"
#include "app_core/diag/diagnostics.h"
#include "common/clock.h"
#include "common/result.h"
#include "consensus/base/network_params.h"
#include "node/discovery/seed_lookup.h"
#include "node/startup/full_node.h"
#include "shell/start/folder_lock.h"
#include "shell/start/node_resolver.h"
#include "wallet_core/vault/keystore.h"

namespace solvenby {
class LightClient;
}

namespace solvenby::shell {

// What setup reads of the process's environment.
struct ShellEnvironment {
  std::optional<std::string> network;        // SOLVENBY_NETWORK
  std::optional<std::string> data_dir;       // SOLVENBY_DATA_DIR
  std::optional<std::string> xdg_data_home;  // XDG_DATA_HOME
  std::optional<std::string> home;           // HOME
  // SOLVENBY_TEST_NODE_PORT: on regtest only, the port the built-in node
  // listens on in place of the network's ("0": one the system picks), so
  // that programs a test runs side by side each have their own. Every
  // other network listens on its own port whatever it says.
  std::optional<std::string> node_port = std::nullopt;

  static ShellEnvironment of_process();
};

// The node's listening port SOLVENBY_TEST_NODE_PORT names on `network`:
// none (the network's port) when it is unset or the network is not
// regtest; the sentence saying so when it is not a port number (0 to
// 65535, digits only).
Result<std::optional<std::uint16_t>, std::string> node_port_of(Network network,
                                                               const std::optional<std::string>& value);

// SOLVENBY_NETWORK: exactly "mainnet", "testnet" or "regtest"; anything
// else, and none, is the test network.
Network network_of(const std::optional<std::string>& value);

// SOLVENBY_DATA_DIR as it is; else the application-data folder,
// $XDG_DATA_HOME/Solvenby (an absolute XDG_DATA_HOME only), else
// $HOME/.local/share/Solvenby; neither known: the sentence saying so.
Result<std::filesystem::path, std::string> base_folder(const ShellEnvironment& env);

struct SetupConfig {
  ShellEnvironment env;
  std::function<void(const std::string&)> report;
  OutsideServices services;
  KdfParams kdf;  // memory 64 MiB, 3 passes, 1 lane
  const Clock* clock = &steady_clock();
  const WallClock* wall = &system_wall_clock();
  // The name lookup of the configured nodes.
  const SeedResolver* resolver = &system_seed_resolver();
  // Shows a notice the loops recorded (the program: desktop_notifier);
  // none: the loops' notices are only recorded.
  std::function<void(const Notice&)> notify;
  // The sync loop's last stage (the desktop's swap reminder); none: the
  // stage is left out.
  std::function<std::vector<Notice>()> swap_reminder;
  // Told on the sync loop's thread when what the overview shows moved
  // (LoopHooks::views_changed; the program: the page is told); none: the
  // page finds out at its next poll.
  std::function<void(std::uint64_t generation)> views_changed;
  // Whether setup starts the app core's loops (tests of setup alone
  // leave them off).
  bool start_loops = true;
};

// Everything setup started, held until the process ends. The program never
// destroys it (it ends with _exit); tests do, which stops the resolver,
// the node and the diagnostics.
class ShellRuntime {
 public:
  ShellRuntime() = default;
  ~ShellRuntime();
  ShellRuntime(const ShellRuntime&) = delete;
  ShellRuntime& operator=(const ShellRuntime&) = delete;

  Network network = Network::testnet;
  std::filesystem::path data_folder;
  std::optional<FolderLock> lock;
  std::shared_ptr<diag::Diagnostics> diagnostics;
  std::optional<FullNode> full_node;    // full-node mode
  std::shared_ptr<LightClient> light;   // light mode
  std::shared_ptr<AppCore> core;
  // The node-connect thread or the light thread, while names fail.
  std::unique_ptr<NodeResolver> resolver;
  bool loops_started = false;

  // The exit steps before the process ends: the wallet locked, the node's
  // address book saved, the port mapping removed from the router, "closed"
  // in the crash log.
  void exit_steps();
};

Result<std::unique_ptr<ShellRuntime>, std::string> setup(SetupConfig config);

// Setup in its two halves, which setup() runs one after the other. The
// first, quick and on the main thread, ends with the diagnostics started:
// the folder is made and locked, so the program may make the web view's
// folder in it and show its window. The second reads "connection.json",
// starts the node or the light client, opens the app core, the resolver
// and the loops; it may run on another thread while the window starts,
// and touches nothing but `runtime` and what `config` names.
Result<std::unique_ptr<ShellRuntime>, std::string> open_data_folder(const SetupConfig& config);
Result<void, std::string> start_runtime(ShellRuntime& runtime, SetupConfig config);

// Starts the app core's four loops with the shell's notifier and crash
// record as their hooks: the one place they start, once, after the core is
// registered.
void start_core_loops(ShellRuntime& runtime, std::function<void(const Notice&)> notify,
                      std::function<std::vector<Notice>()> swap_reminder = {},
                      std::function<void(std::uint64_t)> views_changed = {});

}  // namespace solvenby::shell
