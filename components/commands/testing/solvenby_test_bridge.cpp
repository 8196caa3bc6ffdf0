// solvenby_test_bridge: the program the page tests drive (never installed).
//
// It builds a regtest AppCore in light mode over a fresh temporary folder,
// the real dispatcher and command bodies, and serves the command channel on
// 127.0.0.1 (TestBridge). With SOLVENBY_TEST_CONNECT set the AppCore is a
// full node's instead: a regtest node in the folder (no listener, on a port
// of the system's choosing) that dials that comma-separated list, with the
// app core's loops running, so the wallet follows what the peers mine. On
// start it prints one line
//   port <port> token <token> folder <folder>
// and serves until its standard input closes, then stops and removes its
// folder, which holds the run's diagnostics log (diag.log) as the program's
// data folder does. Approvals are scripted: SOLVENBY_TEST_APPROVE=yes approves every
// request, anything else declines. So are the exports' file dialogs, each
// read once at start:
//   SOLVENBY_TEST_SAVE_DIR  a save dialog answers the file of its proposed
//                           name in that folder (the raw transaction's name
//                           from its txid); unset: the user cancelled
//   SOLVENBY_TEST_OPEN_FILE an open dialog answers that file; unset:
//                           cancelled
//   SOLVENBY_TEST_FOLDER    a folder dialog answers that folder; unset:
//                           cancelled
// The paths are handed on as given; the app core writes or reads them.
// Monero's nodes: SOLVENBY_TEST_XMR_NODES, "<block 0's hash in hex> <url>
// [<url>...]", makes every Monero node list of the run those nodes, each
// URL one operator's (a loopback monerod on its own regtest chain, whose
// block 0 is that hash), in place of the network's public nodes.
// Updates: see update_setup below; prices: see price_setup.
// A light core on a node: SOLVENBY_TEST_LIGHT_NODE, "<host>:<port>" of a
// regtest node on loopback, makes the light client follow that node and
// starts the app core's loops, so that its ticks (the chat's relay rounds
// among them) run as in the app.
// A clock ahead: SOLVENBY_TEST_CLOCK_AHEAD, whole seconds, sets the app
// core's wall clock that far ahead of the system's (a full node keeps the
// system's), so the newest block reads as that much older to the wallet.
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <array>
#include <memory>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/coins/xmr/monero.h"
#include "app_core/core/app_core.h"
#include "app_core/diag/diagnostics.h"
#include "app_core/testing/core_fixture.h"
#include "app_core/testing/test_price_host.h"
#include "app_core/updates/updater.h"
#include "chain/testing/temp_dir.h"
#include "commands/command_pool.h"
#include "commands/dispatcher.h"
#include "commands/export_dialogs.h"
#include "commands/test_bridge.h"
#include "common/hex.h"
#include "common/random.h"
#include "common/socket_address.h"
#include "light/source/light_client.h"
#include "monero_daemon_rpc/transport/node_transport.h"
#include "node/startup/full_node.h"
#include "xmr/node/monero_node.h"
#include "xmr/node/node_url.h"

namespace {

using namespace solvenby;

class ScriptedApprover final : public Approver {
 public:
  explicit ScriptedApprover(bool yes) : yes_(yes) {}
  MessageOr<bool> approve(const ApprovalRequest&) override { return yes_; }

 private:
  bool yes_;
};

// An environment variable's value, none when unset.
std::optional<std::filesystem::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::filesystem::path(value);
}

// The file dialogs answered from the environment, as the header says.
class ScriptedDialogs final : public commands::FolderChooser {
 public:
  ScriptedDialogs()
      : save_dir_(env_path("SOLVENBY_TEST_SAVE_DIR")),
        open_file_(env_path("SOLVENBY_TEST_OPEN_FILE")),
        folder_(env_path("SOLVENBY_TEST_FOLDER")) {}

  std::optional<std::filesystem::path> choose_folder(const commands::FileDialogRequest&) override { return folder_; }

  // The answer to export `command`'s dialog; none for a command without one.
  std::optional<std::filesystem::path> choose_place(std::string_view command,
                                                   const commands::ExportArguments& args) const {
    const std::optional<commands::ExportDialog> dialog = commands::export_dialog(command, args);
    if (!dialog) return std::nullopt;
    switch (dialog->request.kind) {
      case commands::FileDialogKind::save:
        if (!save_dir_ || !dialog->request.default_name) return std::nullopt;
        return *save_dir_ / *dialog->request.default_name;
      case commands::FileDialogKind::open:
        return open_file_;
      case commands::FileDialogKind::folder:
        return folder_;
    }
    return std::nullopt;
  }

 private:
  const std::optional<std::filesystem::path> save_dir_;
  const std::optional<std::filesystem::path> open_file_;
  const std::optional<std::filesystem::path> folder_;
};

// Updates for the page's tests: with SOLVENBY_TEST_UPDATE_HOST (an HTTPS
// base serving /testnet/latest.json), SOLVENBY_TEST_RELEASE_KEY (the base64
// text of a minisign public-key file) and SOLVENBY_TEST_UPDATE_CA (the PEM
// file of the host's CA) all set, the light core runs on the test network,
// the only one with updates, and the commands get an updater whose install
// replaces a stand-in file in the bridge's folder, never this program.
struct UpdateSetup {
  std::string host;
  std::string release_key;
  std::string ca_file;
};

std::optional<UpdateSetup> update_setup() {
  const char* host = std::getenv("SOLVENBY_TEST_UPDATE_HOST");
  const char* key = std::getenv("SOLVENBY_TEST_RELEASE_KEY");
  const char* ca = std::getenv("SOLVENBY_TEST_UPDATE_CA");
  if (!host || !key || !ca) return std::nullopt;
  return UpdateSetup{host, key, ca};
}

// The loopback services with the update host and the price host asked
// for (without a price host the services point at a closed loopback port
// and no price ever loads); none with the reason on standard error when the
// two name different CA files, as the services trust one root file.
std::optional<OutsideServices> test_services(
    const std::optional<UpdateSetup>& updates,
    const std::optional<app_core_testing::TestPriceHost>& prices) {
  OutsideServices services = app_core_testing::loopback_services();
  if (updates && prices && updates->ca_file != prices->ca_file) {
    std::fprintf(stderr, "SOLVENBY_TEST_UPDATE_CA and SOLVENBY_TEST_PRICE_CA name different files\n");
    return std::nullopt;
  }
  if (updates) {
    services.update_host = updates->host;
    services.release_key = updates->release_key;
    services.ca_file = updates->ca_file;
  }
  if (prices) app_core_testing::use_test_price_host(services, *prices);
  return services;
}

// The system's wall clock, a fixed number of seconds ahead.
class AheadWallClock final : public WallClock {
 public:
  explicit AheadWallClock(std::uint64_t ahead) : ahead_(ahead) {}
  std::uint64_t unix_seconds() const override {
    return system_wall_clock().unix_seconds() + ahead_;
  }

 private:
  const std::uint64_t ahead_;
};

// The seconds SOLVENBY_TEST_CLOCK_AHEAD names, 0 when it is unset; none
// with the reason on standard error when it is not a count of seconds.
std::optional<std::uint64_t> clock_ahead() {
  const char* value = std::getenv("SOLVENBY_TEST_CLOCK_AHEAD");
  if (!value) return 0;
  const std::string_view text(value);
  std::uint64_t seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      seconds > 100 * 365 * 86'400ull) {
    std::fprintf(stderr, "SOLVENBY_TEST_CLOCK_AHEAD is not a count of seconds: %s\n", value);
    return std::nullopt;
  }
  return seconds;
}

// The light client's core, or none with the reason on standard error.
std::shared_ptr<AppCore> light_core(const std::filesystem::path& folder,
                                    const std::optional<UpdateSetup>& updates,
                                    OutsideServices services,
                                    const std::vector<NodeEndpoint>& nodes, const WallClock& wall) {
  const NetworkParams& params = NetworkParams::of(updates ? Network::testnet : Network::regtest);
  auto store = HeaderStore::open(folder / "headers.db", params);
  if (!store) {
    std::fprintf(stderr, "header store: %s\n", store.error().message().c_str());
    return nullptr;
  }
  auto client = std::make_shared<LightClient>(std::move(*store), nodes, LightClientEnv{});
  return AppCore::open_light(client, params, folder / "wallet", app_core_testing::fast_kdf(),
                             std::move(services), AppClocks{&steady_clock(), &wall});
}

// The Monero nodes SOLVENBY_TEST_XMR_NODES names (see the header): none
// when it is unset, the reason on standard error when it can't be read.
struct XmrTestNodes {
  bool set = false;
  xmr::MoneroNodeSet nodes;
};

std::optional<XmrTestNodes> xmr_test_nodes() {
  const char* value = std::getenv("SOLVENBY_TEST_XMR_NODES");
  if (!value) return XmrTestNodes{};
  std::istringstream words{std::string(value)};
  std::string genesis_hex;
  words >> genesis_hex;
  xmr_tx::Hash32 genesis{};
  if (genesis_hex.size() != 2 * genesis.size() || !hex::decode_into(genesis_hex, genesis)) {
    std::fprintf(stderr, "SOLVENBY_TEST_XMR_NODES: block 0's hash is not 64 hex digits\n");
    return std::nullopt;
  }
  XmrTestNodes out{true, {}};
  for (std::string url; words >> url;) {
    auto checked = xmr::node::check_node_url(url);
    if (!checked) {
      std::fprintf(stderr, "SOLVENBY_TEST_XMR_NODES: %s: %s\n", url.c_str(),
                   checked.error().message().c_str());
      return std::nullopt;
    }
    const std::string label = "test operator " + std::to_string(out.nodes.size() + 1);
    out.nodes.push_back(
        std::make_shared<xmr::MoneroDaemonNode>(label, false, xmr::transport::make(*checked), genesis));
  }
  if (out.nodes.empty()) {
    std::fprintf(stderr, "SOLVENBY_TEST_XMR_NODES names no node\n");
    return std::nullopt;
  }
  return out;
}

// A full node dialling `connect` and its core with the loops running, or
// none with the reason on standard error.
std::shared_ptr<AppCore> full_node_core(const std::filesystem::path& folder, const std::string& connect,
                                        OutsideServices services, std::optional<FullNode>& full,
                                        const WallClock& wall) {
  FullNodeConfig config;
  config.network = Network::regtest;
  config.data_folder = folder / "node";
  config.run_without_listener = true;
  config.port = 0;
  config.upnp = false;
  config.connect = connect;
  config.report = [](const std::string& line) { std::fprintf(stderr, "node: %s\n", line.c_str()); };
  auto started = start_full_node(std::move(config));
  if (!started) {
    std::fprintf(stderr, "node: %s\n", started.error().c_str());
    return nullptr;
  }
  full.emplace(std::move(*started));
  auto core = AppCore::open_full_node(full->node, folder / "wallet", app_core_testing::fast_kdf(),
                                      std::move(services), AppClocks{&steady_clock(), &wall});
  core->start_loops();
  return core;
}

int run() {
  chain_testing::TempDir dir;
  // Installed for the commands, as the program's setup does.
  const std::shared_ptr<diag::Diagnostics> diagnostics =
      diag::start(dir.path(), steady_clock(), system_wall_clock());
  std::optional<FullNode> full;
  const char* connect = std::getenv("SOLVENBY_TEST_CONNECT");
  const std::optional<XmrTestNodes> xmr_nodes = xmr_test_nodes();
  if (!xmr_nodes) return 1;
  const std::optional<UpdateSetup> updates = connect ? std::nullopt : update_setup();
  std::optional<OutsideServices> outside = test_services(updates, app_core_testing::test_price_host());
  if (!outside) return 1;
  std::vector<NodeEndpoint> light_nodes;
  if (const char* node = std::getenv("SOLVENBY_TEST_LIGHT_NODE")) {
    const std::optional<SocketAddress> address = SocketAddress::parse(node);
    if (!address) {
      std::fprintf(stderr, "SOLVENBY_TEST_LIGHT_NODE is not <host>:<port>: %s\n", node);
      return 1;
    }
    light_nodes.push_back(*address);
  }
  const std::optional<std::uint64_t> ahead = clock_ahead();
  if (!ahead) return 1;
  const AheadWallClock wall(*ahead);
  auto core = connect ? full_node_core(dir.path(), connect, std::move(*outside), full, wall)
                      : light_core(dir.path(), updates, std::move(*outside), light_nodes, wall);
  if (!core) return 1;
  if (!connect && !light_nodes.empty()) core->start_loops();
  if (xmr_nodes->set) {
    core->coins().monero().set_node_source(
        [nodes = xmr_nodes->nodes](xmr::MoneroNetwork) { return nodes; });
  }

  const char* approve = std::getenv("SOLVENBY_TEST_APPROVE");
  ScriptedApprover approver(approve && std::string(approve) == "yes");
  commands::CommandServices services;
  services.network_name = "regtest";
  services.approver = &approver;
  // The page names its language at start, as it does to the program.
  LanguageChoice dialog_language;
  services.dialog_language = &dialog_language;
  ScriptedDialogs dialogs;
  services.folders = &dialogs;
  services.choose_place = [&dialogs](std::string_view command, const commands::ExportArguments& args) {
    return dialogs.choose_place(command, args);
  };
  services.core.register_core(core);
  std::optional<updates::Updater> updater;
  if (updates) {
    updates::UpdaterOptions options;
    options.ca_file = updates->ca_file;
    options.program = dir.path() / "program";
    std::ofstream(options.program) << "the stand-in program file\n";
    updater.emplace(system_wall_clock(), std::move(options));
    services.network_name = "testnet";
    services.updater = &*updater;
  }

  std::array<std::uint8_t, 16> secret{};
  if (!os_random(secret)) {
    std::fprintf(stderr, "no random bytes for the token\n");
    return 1;
  }
  const std::string token = hex::encode(secret);

  auto pool = std::make_unique<commands::CommandPool>();
  commands::Dispatcher dispatcher(services, *pool);
  auto bridge = commands::TestBridge::start(dispatcher, 0, token);
  if (!bridge) {
    std::fprintf(stderr, "%s\n", bridge.error().c_str());
    return 1;
  }
  std::printf("port %u token %s folder %s\n", static_cast<unsigned>((*bridge)->port()),
              token.c_str(), dir.path().c_str());
  std::fflush(stdout);
  char buf[256];
  while (::read(0, buf, sizeof buf) > 0) {
  }
  (*bridge)->stop();
  pool.reset();
  core->stop();
  if (full) full->node->stop();
  return 0;
}

}  // namespace

int main() { return run(); }
