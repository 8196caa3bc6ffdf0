/*
 * Turns environment values and the saved connection settings into a running wallet back end, in
 * two stages that share one ShellRuntime. open_data_folder fills in the network, the folder, its
 * lock and the diagnostics; start_runtime relies on those to bring up a light client or a full
 * node, puts the app core over it, and only then starts the resolver and the loops. Failures
 * travel back as sentences in a Result, with SOLVENBY_TRY leaving the function at the first one.
 * The runtime's destructor stops the parts, resolver first, while the folder is still locked.
 */
#include "shell/start/setup.h"

#include <charconv>
#include <cstdlib>

#include "app_core/settings/connection_settings.h"
#include "common/files.h"
#include "light/headers/header_store.h"
#include "light/source/light_client.h"
#include "node/discovery/portmap.h"
#include "node/peer/daily_stats.h"
#include "shell/start/crash_log.h"
#include "shell/start/panic.h"

namespace solvenby::shell {

namespace {

// Unset and empty stay distinct: a variable set to nothing gives an empty string, not nullopt, and
// the functions below tell the two apart.
std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

// The nodes in full-node mode are dialled and kept connected; the node's
// own refusals are reported as the start-up's SOLVENBY_CONNECT failures are.
NodeResolver::Apply dial_each(std::shared_ptr<Node> node, NodeResolver::Report report) {
  // The closure owns a share of the node, so the node outlives any call the resolver makes.
  return [node = std::move(node), report = std::move(report)](
             const std::vector<std::pair<std::string, SocketAddress>>& list) {
    for (const auto& [text, address] : list) {
      // A refused address is reported and the loop goes on to the next one.
      if (auto c = node->keep_connected(address); !c && report)
        report(startup_lines::could_not_connect(address, c.error().message()));
    }
  };
}

// Passes the list on in a single call, each address beside its configured text, where dial_each
// works address by address.
NodeResolver::Apply hand_to(std::shared_ptr<LightClient> client) {
  return
      [client = std::move(client)](const std::vector<std::pair<std::string, SocketAddress>>& list) {
        std::vector<NodeAddress> nodes;
        for (const auto& [text, address] : list) nodes.push_back({text, address});
        client->replace_nodes(std::move(nodes));
      };
}

}  // namespace

ShellEnvironment ShellEnvironment::of_process() {
  return {env_value("SOLVENBY_NETWORK"), env_value("SOLVENBY_DATA_DIR"), env_value("XDG_DATA_HOME"),
          env_value("HOME"), env_value("SOLVENBY_TEST_NODE_PORT")};
}

Result<std::optional<std::uint16_t>, std::string> node_port_of(Network network,
                                                               const std::optional<std::string>& value) {
  // Outside regtest the value isn't even parsed, so a malformed one is no error there.
  if (!value || network != Network::regtest) return std::optional<std::uint16_t>{};
  std::uint16_t port = 0;
  const char* end = value->data() + value->size();
  const auto [at, error] = std::from_chars(value->data(), end, port);
  // All three tests are needed: "" has no digits, "70000" overflows 16 bits and sets the error,
  // and "80x" parses as 80 but stops before the end. "0" passes.
  if (value->empty() || error != std::errc() || at != end)
    return fail("SOLVENBY_TEST_NODE_PORT: `" + *value + "` is not a port number");
  return std::optional<std::uint16_t>{port};
}

Network network_of(const std::optional<std::string>& value) {
  if (!value) return Network::testnet;
  // A name that isn't recognised falls back silently to testnet, so a misspelling can't select
  // mainnet.
  return network_from_name(*value).value_or(Network::testnet);
}

Result<std::filesystem::path, std::string> base_folder(const ShellEnvironment& env) {
  if (env.data_dir) return std::filesystem::path(*env.data_dir);
  // An empty or relative XDG_DATA_HOME is passed over, not refused: "data" with HOME=/home/u gives
  // /home/u/.local/share/Solvenby, while "/x" gives /x/Solvenby.
  if (env.xdg_data_home && !env.xdg_data_home->empty() && env.xdg_data_home->front() == '/')
    return std::filesystem::path(*env.xdg_data_home) / "Solvenby";
  if (env.home && !env.home->empty()) return std::filesystem::path(*env.home) / ".local/share/Solvenby";
  return fail(std::string("no application-data folder: neither XDG_DATA_HOME nor HOME is set"));
}

// The order matters: the resolver goes first because its callbacks reach the core and the node or
// light client, and the core stops before the node it runs over. The lock is released only with
// the members, after this body, so no other process gets the folder while parts are still
// stopping.
ShellRuntime::~ShellRuntime() {
  resolver.reset();
  if (core) core->stop();
  core.reset();
  if (full_node) {
    full_node->port_mapper.reset();
    if (full_node->node) full_node->node->stop();
  }
  light.reset();
  diagnostics.reset();
}

// Each part is tested because light mode has no full node and a failed start may have no core. The
// closing record comes last, so it stands only when the earlier steps have returned.
void ShellRuntime::exit_steps() {
  if (core) core->session().lock_wallet();
  if (full_node && full_node->node) full_node->node->save_address_book();
  if (full_node && full_node->port_mapper) portmap::remove_mapping(*full_node->port_mapper->state());
  crash_log_line(kClosedRecord);
}

Result<std::unique_ptr<ShellRuntime>, std::string> open_data_folder(const SetupConfig& config) {
  auto rt = std::make_unique<ShellRuntime>();
  rt->network = network_of(config.env.network);
  // The network's name is part of the folder, and the lock is taken on that folder, so processes
  // on different networks don't exclude each other.
  const std::filesystem::path base = SOLVENBY_TRY(base_folder(config.env));
  rt->data_folder = base / network_name(rt->network);
  if (auto made = files::create_owner_only_dir(rt->data_folder); !made)
    return fail("could not make the data folder " + rt->data_folder.string() + ": " + made.error().message());

  // One process per folder, before any log, store or node is touched.
  rt->lock.emplace(SOLVENBY_TRY(FolderLock::take(rt->data_folder)));

  const std::filesystem::path crash_log = rt->data_folder / kCrashLogName;
  set_crash_log_path(crash_log);
  // The path is read back because the start records belong in this folder's log only when the
  // process's slot really holds it.
  if (crash_log_path() == crash_log) write_start_records(crash_log, std::chrono::system_clock::now());

  rt->diagnostics = diag::start(rt->data_folder, *config.clock, *config.wall);
  return rt;
}

Result<void, std::string> start_runtime(ShellRuntime& runtime, SetupConfig config) {
  // Held by the node and the resolver's thread long after this returns:
  // the line sink is copied in, never the local config it came with.
  auto report = [sink = config.report](const std::string& line) {
    // Calling an empty std::function throws, so this test lets the code below report without
    // checking for a sink.
    if (sink) sink(line);
  };
  ShellRuntime* rt = &runtime;
  const app::ConnectionSettings settings = app::ConnectionSettings::load(rt->data_folder);
  const std::filesystem::path wallet = rt->data_folder / "wallet";
  const AppClocks clocks{config.clock, config.wall};
  const NetworkParams& params = NetworkParams::of(rt->network);

  // Just one of light and full_node gets set here; the resolver step below tells the mode by
  // whether light is set.
  if (settings.mode == app::ConnectionMode::Light) {
    std::string note;
    auto store = open_light_store(rt->data_folder / "light", params, config.wall->unix_seconds(), &note);
    // Reported before the store is checked, so the note is seen even when opening failed.
    if (!note.empty()) report(note);
    if (!store) return fail(store.error().message());
    LightClientEnv env;
    env.clock = config.clock;
    env.wall = config.wall;
    env.peer_options.clock = config.clock;
    // The client begins with no endpoints; the configured nodes follow from the settings, and the
    // resolver later replaces them through hand_to.
    rt->light = std::make_shared<LightClient>(std::move(*store), std::vector<NodeEndpoint>{}, env);
    (void)rt->light->set_node_addresses(settings.nodes);
    rt->core = AppCore::open_light(rt->light, params, wallet, config.kdf, config.services, clocks);
  } else {
    FullNodeConfig node;
    node.network = rt->network;
    // A bad port ends the start here, before any node is running.
    node.port = SOLVENBY_TRY(node_port_of(rt->network, config.env.node_port));
    node.data_folder = rt->data_folder;
    node.accept_inbound = settings.accept_connections;
    node.upnp = !settings.upnp_off;
    node.run_without_listener = true;
    node.discover = true;
    node.count_in_stats = settings.count_in_stats;
    node.options.clock = config.clock;
    node.options.wall = config.wall;
    node.report = report;
    rt->full_node.emplace(SOLVENBY_TRY(start_full_node(std::move(node))));
    std::shared_ptr<Node> running = rt->full_node->node;
    rt->core = AppCore::open_full_node(running, wallet, config.kdf, config.services, clocks);
  }
  // Started once the core is there to be told which names found nothing.
  if (!settings.nodes.empty()) {
    // The callback holds its own share of the core rather than the runtime pointer, so the core
    // lives at least as long as the resolver can call it.
    rt->resolver = std::make_unique<NodeResolver>(
        settings.nodes, *config.resolver,
        rt->light ? hand_to(rt->light) : dial_each(rt->full_node->node, report), report, *config.clock,
        [core = rt->core](const std::vector<std::string>& texts) { core->status().set_unresolved_nodes(texts); });
  }
  if (config.start_loops)
    start_core_loops(*rt, config.notify, config.swap_reminder, config.views_changed);
  return {};
}

Result<std::unique_ptr<ShellRuntime>, std::string> setup(SetupConfig config) {
  auto rt = SOLVENBY_TRY(open_data_folder(config));
  // On failure rt is destroyed on return, which stops whatever had already started and releases
  // the folder's lock.
  if (auto started = start_runtime(*rt, std::move(config)); !started) return fail(started.error());
  return rt;
}

void start_core_loops(ShellRuntime& runtime, std::function<void(const Notice&)> notify,
                      std::function<std::vector<Notice>()> swap_reminder,
                      std::function<void(std::uint64_t)> views_changed) {
  // A repeated call is ignored and the first call's hooks stay in place. The flag is a plain bool,
  // so calls must not overlap.
  if (runtime.loops_started || !runtime.core) return;
  app::LoopHooks hooks;
  hooks.show_notice = std::move(notify);
  hooks.swap_reminder = std::move(swap_reminder);
  hooks.views_changed = std::move(views_changed);
  // Captures nothing, so it stays valid for as long as the loops run.
  hooks.record_crash = [](const std::exception_ptr& caught, const std::source_location& where) {
    record_caught(caught, where);
  };
  runtime.core->start_loops(std::move(hooks));
  // Set only after start_loops returns; if that throws, the loops don't count as started.
  runtime.loops_started = true;
}

}  // namespace solvenby::shell
