// Setup: the network and folders it picks, the one-process lock, the node
// names' resolver on a moved clock, and whole setups of both modes on
// regtest over a temporary folder.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "app_core/settings/connection_settings.h"
#include "chain/testing/temp_dir.h"
#include "common/files.h"
#include "common/testing/eventually.h"
#include "light/source/light_client.h"
#include "node/testing/node_harness.h"
#include "shell/start/crash_log.h"
#include "shell/start/folder_lock.h"
#include "shell/start/node_resolver.h"
#include "shell/start/setup.h"

namespace solvenby::shell {
namespace {

namespace fs = std::filesystem;
using common_testing::eventually;

// A file that can't be opened reads as an empty string with no error, so a check that compares two
// reads would also pass if both files were missing.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(SetupChoicesTest, TheNetworkIsExactlyNamedOrTheTestNetwork) {
  // The match is on the whole text, with case and white space counting. "Mainnet" and "regtest\n"
  // both fall back to the test network, so a mistyped value can't select the main network.
  const std::pair<std::optional<std::string>, Network> cases[] = {
      {std::nullopt, Network::testnet}, {"", Network::testnet},         {"Mainnet", Network::testnet},
      {"main", Network::testnet},       {" regtest", Network::testnet}, {"regtest\n", Network::testnet},
      {"mainnet", Network::mainnet},    {"testnet", Network::testnet},  {"regtest", Network::regtest},
  };
  for (const auto& [value, network] : cases) EXPECT_EQ(network_of(value), network) << value.value_or("(unset)");
}

TEST(SetupChoicesTest, TheTestNodePortIsReadOnRegtestAloneAndOnlyAsAPortNumber) {
  // A row has one of three outcomes: `refused` expects an error, a `port` expects that number, and
  // neither expects success with no port, meaning the variable was left unread.
  struct Case {
    Network network;
    std::optional<std::string> value;
    std::optional<std::uint16_t> port;  // when read
    bool refused = false;
  };
  // 65535 is the highest port and 65536 is one past it, while 0 is accepted as a number.
  // "nonsense" is no error on the test network because the text isn't looked at there. On regtest
  // an empty text is refused, which differs from an unset one.
  const Case cases[] = {
      {Network::regtest, std::nullopt, std::nullopt},
      {Network::regtest, "0", 0},
      {Network::regtest, "40123", 40123},
      {Network::regtest, "65535", 65535},
      {Network::testnet, "40123", std::nullopt},
      {Network::mainnet, "0", std::nullopt},
      {Network::testnet, "nonsense", std::nullopt},
      {Network::regtest, "", std::nullopt, true},
      {Network::regtest, "65536", std::nullopt, true},
      {Network::regtest, "-1", std::nullopt, true},
      {Network::regtest, "+1", std::nullopt, true},
      {Network::regtest, " 1", std::nullopt, true},
      {Network::regtest, "1 ", std::nullopt, true},
      {Network::regtest, "0x10", std::nullopt, true},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(network_name(c.network)) + " " + c.value.value_or("(unset)");
    auto got = node_port_of(c.network, c.value);
    // This has to be an assert: the branches below read either the error or the value, and a
    // result holds just one of them.
    ASSERT_EQ(got.has_value(), !c.refused) << what;
    if (c.refused)
      EXPECT_EQ(got.error(), "SOLVENBY_TEST_NODE_PORT: `" + *c.value + "` is not a port number") << what;
    else
      EXPECT_EQ(*got, c.port) << what;
  }
}

TEST(SetupChoicesTest, TheBaseFolderIsTheDataDirElseTheApplicationDataFolder) {
  struct Case {
    ShellEnvironment env;
    std::optional<std::string> want;
  };
  // The environments are filled by position. The second slot wins when set and is used as written,
  // even when relative. The third must be an absolute path: "" and "not/absolute" are passed over
  // for the fourth, the home folder, which gets .local/share added. With an empty or unset home
  // there is nothing left to build on and no folder results.
  const Case cases[] = {
      {{std::nullopt, "/d/x y", "/x", "/h"}, "/d/x y"},
      {{std::nullopt, "relative", "/x", "/h"}, "relative"},
      {{std::nullopt, std::nullopt, "/x", "/h"}, "/x/Solvenby"},
      {{std::nullopt, std::nullopt, "", "/h"}, "/h/.local/share/Solvenby"},
      {{std::nullopt, std::nullopt, "not/absolute", "/h"}, "/h/.local/share/Solvenby"},
      {{std::nullopt, std::nullopt, std::nullopt, "/h"}, "/h/.local/share/Solvenby"},
      {{std::nullopt, std::nullopt, std::nullopt, std::nullopt}, std::nullopt},
      {{std::nullopt, std::nullopt, std::nullopt, ""}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = base_folder(c.env);
    // Both must agree on having a value before `got` is dereferenced. A row without a wanted
    // folder ends here.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (c.want) {
      EXPECT_EQ(got->string(), *c.want);
    }
  }
}

TEST(FolderLockTest, OneHolderPerFolderUntilItIsDropped) {
  chain_testing::TempDir dir;
  // `first` has to stay in scope, since the lock lasts as long as the object that holds it.
  auto first = FolderLock::take(dir.path());
  ASSERT_TRUE(first.has_value()) << first.error();
  struct stat st{};
  ASSERT_EQ(::stat((dir.path() / "solvenby.lock").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto second = FolderLock::take(dir.path());
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(),
            "Solvenby is already running with this data folder (" + dir.path().string() + ").");
  { FolderLock dropped = std::move(*first); }
  // `first` is still in scope here, but its lock was moved into `dropped` and released at that
  // closing brace. This fails if a moved-from lock kept its hold on the folder.
  EXPECT_TRUE(FolderLock::take(dir.path()).has_value());

  auto missing = FolderLock::take(dir.path() / "absent");
  ASSERT_FALSE(missing.has_value());
  // `rfind` from position 0 tests for a prefix. The reason after the colon is left out of the
  // comparison.
  EXPECT_EQ(missing.error().rfind("could not lock the data folder " + (dir.path() / "absent").string() + ": ", 0),
            0u);
}

// Name lookups answered from a table the test changes.
class TableResolver final : public SeedResolver {
 public:
  // Setting a host again replaces its address. The test calls this while the resolver's thread may
  // be looking names up, which is why the table is behind a mutex.
  void set(const std::string& host, IpAddress ip) {
    std::lock_guard lock(mu_);
    table_[host] = ip;
  }
  int lookups() const {
    std::lock_guard lock(mu_);
    return lookups_;
  }
  std::optional<std::vector<SeedEndpoint>> resolve(const std::string& host, std::uint16_t port) const override {
    std::lock_guard lock(mu_);
    ++lookups_;
    auto it = table_.find(host);
    if (it == table_.end()) return std::nullopt;
    return std::vector<SeedEndpoint>{{it->second, port, 0, 0}, {IpAddress::v4(192, 0, 2, 99), port, 0, 0}};
  }

 private:
  // The mutex and the count are mutable because `resolve` and `lookups` are const yet lock, and
  // `resolve` counts.
  mutable std::mutex mu_;
  std::map<std::string, IpAddress> table_;
  mutable int lookups_ = 0;
};

// The resolver uses `names` and its callbacks write into this object, so a run must outlive the
// resolver it started. The tests declare the run first, which destroys it last.
struct ResolverRun {
  TableResolver names;
  ManualClock clock;
  std::mutex mu;
  // One entry per call of the apply callback, each holding the whole list passed in that call, so
  // the size tells how often a list was applied.
  std::vector<std::vector<std::pair<std::string, SocketAddress>>> applied;
  std::vector<std::string> lines;
  std::vector<std::vector<std::string>> unresolved;

  // Each callback takes `mu` before it records, because the resolver calls back from its own
  // thread while the test reads.
  std::unique_ptr<NodeResolver> start(std::vector<std::string> texts) {
    return std::make_unique<NodeResolver>(
        std::move(texts), names,
        [this](const std::vector<std::pair<std::string, SocketAddress>>& l) {
          std::lock_guard lock(mu);
          applied.push_back(l);
        },
        [this](const std::string& l) {
          std::lock_guard lock(mu);
          lines.push_back(l);
        },
        clock,
        [this](const std::vector<std::string>& texts) {
          std::lock_guard lock(mu);
          unresolved.push_back(texts);
        });
  }
  // This takes `mu`, which is not recursive, so a test must not call it, or `line_count`, while it
  // holds the lock itself.
  std::size_t applies() {
    std::lock_guard lock(mu);
    return applied.size();
  }
  std::size_t line_count() {
    std::lock_guard lock(mu);
    return lines.size();
  }
};

TEST(NodeResolverTest, AListThatResolvesAtOnceIsAppliedOnceAndTheThreadEnds) {
  ResolverRun run;
  run.names.set("a.example", IpAddress::v4(10, 0, 0, 1));
  run.names.set("b.example", IpAddress::v4(10, 0, 0, 1));
  auto resolver = run.start({"a.example:1", "b.example:1"});
  // Waiting for the end of the thread first is what lets the checks below read `applied` and
  // `lines` without the lock.
  ASSERT_TRUE(eventually([&] { return resolver->finished(); }));
  EXPECT_EQ(resolver->passes(), 1u);
  ASSERT_EQ(run.applies(), 1u);
  EXPECT_EQ(run.applied[0],
            (std::vector<std::pair<std::string, SocketAddress>>{
                {"a.example:1", SocketAddress::v4(IpAddress::v4(10, 0, 0, 1), 1)}}));
  EXPECT_TRUE(run.lines.empty());
}

TEST(NodeResolverTest, ANameThatFailsIsRetriedEveryMinuteAndTheListReappliedWhenItChanges) {
  ResolverRun run;
  run.names.set("a.example", IpAddress::v4(10, 0, 0, 1));
  auto resolver = run.start({"a.example:1", "late.example:2"});
  ASSERT_TRUE(eventually([&] { return resolver->passes() == 1; }));
  // One name failing doesn't hold back the other: the first pass already applies the part of the
  // list that resolved.
  EXPECT_EQ(run.applies(), 1u);
  EXPECT_EQ(run.lines, std::vector<std::string>{"could not look up 1 node(s); trying again in a minute"});

  // Not before the minute is over; then once per minute, the unchanged
  // list not applied again.
  run.clock.advance(std::chrono::seconds(59));
  // The manual clock stands at 59 seconds, so the pause has one second left and the second pass
  // must not have begun.
  EXPECT_EQ(resolver->passes(), 1u);
  for (std::uint64_t pass = 2; pass <= 4; ++pass) {
    // Pass 2 needs just the one second left of the first minute, 59 + 1 = 60. Passes 3 and 4 need
    // a full minute each, which brings the clock to 180 seconds.
    run.clock.advance(pass == 2 ? std::chrono::seconds(1) : std::chrono::seconds(60));
    // Each pass is awaited before the clock moves again, so that two minutes can't run together
    // into one pass.
    ASSERT_TRUE(eventually([&] { return resolver->passes() == pass; })) << pass;
  }
  EXPECT_EQ(run.applies(), 1u);
  // One line for each of the four passes, as the name failed in all of them. The list was applied
  // once, in the first.
  EXPECT_EQ(run.line_count(), 4u);
  EXPECT_FALSE(resolver->finished());
  {
    // The lock is held in a block of its own because `applies` below takes the same mutex and
    // would otherwise never get it.
    std::lock_guard lock(run.mu);
    EXPECT_EQ(run.unresolved, std::vector<std::vector<std::string>>(4, {"late.example:2"}));
  }

  // The name resolves: the whole list is applied again and the thread ends.
  run.names.set("late.example", IpAddress::v4(10, 0, 0, 2));
  run.clock.advance(std::chrono::seconds(60));
  ASSERT_TRUE(eventually([&] { return resolver->finished(); }));
  ASSERT_EQ(run.applies(), 2u);
  // The entries follow the order of the configured texts, and the address that was applied before
  // is in the list again.
  EXPECT_EQ(run.applied[1],
            (std::vector<std::pair<std::string, SocketAddress>>{
                {"a.example:1", SocketAddress::v4(IpAddress::v4(10, 0, 0, 1), 1)},
                {"late.example:2", SocketAddress::v4(IpAddress::v4(10, 0, 0, 2), 2)}}));
  // Still four: the fifth pass found every name and adds no line.
  EXPECT_EQ(run.line_count(), 4u);
  // The last pass tells that none is missing any more.
  std::lock_guard lock(run.mu);
  // The callback for missing names runs on each pass, also when none is missing, so five passes
  // leave five entries and the last is empty.
  ASSERT_EQ(run.unresolved.size(), 5u);
  EXPECT_TRUE(run.unresolved.back().empty());
}

TEST(NodeResolverTest, DroppingTheResolverEndsItsPause) {
  ResolverRun run;
  auto resolver = run.start({"never.example:1"});
  ASSERT_TRUE(eventually([&] { return resolver->passes() == 1; }));
  // Taken after the first pass is complete, so a higher count after the reset would mean that
  // waking the thread started another pass.
  const int lookups = run.names.lookups();
  resolver.reset();  // would wait for a minute the clock never reaches
  EXPECT_EQ(run.names.lookups(), lookups);
  EXPECT_EQ(run.applies(), 0u);  // nothing resolved: an empty list is no change
}

// A whole full-node setup on regtest: the folder and its files, the start
// records, the configured node dialled and kept, the lock against a second setup
// (refused before it touches any log), and the exit steps.
TEST(SetupTest, AFullNodeSetupRunsTheWalletAndKeepsTheFolderToItself) {
  chain_testing::TempDir dir;
  node_testing::TestNode other;
  // Neither "made" nor "here" exists yet, so the permission checks further down also cover parent
  // folders that had to be created on the way.
  const fs::path base = dir.path() / "made" / "here";
  const fs::path folder = base / "regtest";
  app::ConnectionSettings settings;
  settings.nodes = {"127.0.0.1:" + std::to_string(other.port())};
  ASSERT_TRUE(files::create_owner_only_dir(folder).has_value());
  // The settings go into the network's own folder under the base, and must be there before `setup`
  // runs, since the mode and the nodes come from them.
  ASSERT_TRUE(app::ConnectionSettings::save(settings, folder).has_value());

  std::vector<std::string> reports;
  std::mutex reports_mu;
  // A function rather than a value, as two setups need the same config. The sink refers to
  // `reports` and its mutex, which are declared before `made` and so outlive the runtime.
  auto config = [&] {
    SetupConfig c;
    c.env.network = "regtest";
    c.env.data_dir = base.string();
    // A port of its own, not regtest's, which a program beside it may hold.
    c.env.node_port = "0";
    c.report = [&](const std::string& l) {
      std::lock_guard lock(reports_mu);
      reports.push_back(l);
    };
    return c;
  };
  auto made = setup(config());
  ASSERT_TRUE(made.has_value()) << made.error();
  ShellRuntime& rt = **made;
  EXPECT_EQ(rt.network, Network::regtest);
  EXPECT_EQ(rt.data_folder, folder);
  ASSERT_TRUE(rt.core);
  EXPECT_EQ(rt.core->mode(), AppMode::full_node);
  EXPECT_EQ(rt.core->wallet_folder(), folder / "wallet");
  ASSERT_TRUE(rt.full_node.has_value());
  EXPECT_TRUE(rt.full_node->listens);
  // The config asked for port 0, which lets the system choose. `listening` must hold the port
  // actually bound, not the 0 that was asked for.
  EXPECT_NE(rt.full_node->listening.port, 0);
  // The connection is checked from the other node's side, so it shows that the dial arrived and
  // not just that it was tried.
  EXPECT_TRUE(eventually([&] { return other.node->peer_list().size() == 1; }, std::chrono::seconds(60)));
  ASSERT_TRUE(rt.resolver);
  EXPECT_TRUE(eventually([&] { return rt.resolver->finished(); }));
  // The configured node is kept connected: dialled again whenever it is lost.
  EXPECT_EQ(rt.full_node->node->kept_peers(), std::vector<SocketAddress>{other.address});

  // Each level is checked by itself, because a parent created with default permissions would be
  // open to other users even with a private folder inside it.
  for (const fs::path& p : {base.parent_path(), base, folder}) {
    struct stat st{};
    ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
  }
  for (const char* name : {"crash.log", "diag.log", "solvenby.lock", "node_key", "chain"})
    EXPECT_TRUE(fs::exists(folder / name)) << name;
  ASSERT_EQ(crash_log_path(), folder / "crash.log");
  const std::string started = read(folder / "crash.log");
  EXPECT_TRUE(started.ends_with(" started\n")) << started;
  // One newline means one record: the setup wrote its start once.
  EXPECT_EQ(std::count(started.begin(), started.end(), '\n'), 1);

  // Both logs are kept as text before the second attempt. Comparing them afterwards shows that the
  // refused setup added nothing, not even a start record.
  const std::string diag_before = read(folder / "diag.log");
  auto second = setup(config());
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), "Solvenby is already running with this data folder (" + folder.string() + ").");
  EXPECT_EQ(read(folder / "crash.log"), started);
  EXPECT_EQ(read(folder / "diag.log"), diag_before);

  rt.exit_steps();
  const std::string closed = read(folder / "crash.log");
  // The old text must still be at the front, which shows that the closing record is appended and
  // the log not written anew.
  EXPECT_TRUE(closed.starts_with(started));
  EXPECT_TRUE(closed.ends_with(" closed\n")) << closed;
}

// The test node port is the one the node listens on: one another listener
// holds is reported as not accepting peers there, and the wallet runs on.
// A port that is not a number stops the setup before the node starts.
TEST(SetupTest, OnRegtestTheNodeListensOnTheTestNodePort) {
  chain_testing::TempDir dir;
  node_testing::TestNode other;
  std::vector<std::string> reports;
  SetupConfig c;
  c.env.network = "regtest";
  c.env.data_dir = dir.path().string();
  // `other` is already listening on this port, so the bind has to fail.
  c.env.node_port = std::to_string(other.port());
  c.report = [&](const std::string& l) { reports.push_back(l); };
  auto made = setup(std::move(c));
  ASSERT_TRUE(made.has_value()) << made.error();
  ASSERT_TRUE((*made)->full_node.has_value());
  // A failed bind is not a failed setup: the runtime exists, with `listens` false and the reason
  // sent to the report sink.
  EXPECT_FALSE((*made)->full_node->listens);
  ASSERT_FALSE(reports.empty());
  EXPECT_TRUE(reports[0].starts_with("not accepting peers on 127.0.0.1:" + std::to_string(other.port()) + ": "))
      << reports[0];
  // The first runtime holds the lock on this folder. It has to go before the next setup, which is
  // meant to be refused for its port and not for a folder in use.
  made->reset();

  SetupConfig bad;
  bad.env.network = "regtest";
  bad.env.data_dir = dir.path().string();
  // The digits alone would be a valid port. The trailing letter shows that the whole text must be
  // a number, not just its start.
  bad.env.node_port = "39333x";
  auto refused = setup(std::move(bad));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "SOLVENBY_TEST_NODE_PORT: `39333x` is not a port number");
}

// A configured name that doesn't resolve is reported by the resolver's
// thread long after setup returned, in both modes: the line reaches the
// sink it was given, and the nodes that resolve are dialled meanwhile.
TEST(SetupTest, ANameThatDoesNotResolveIsReportedAfterSetupHasReturned) {
  for (const app::ConnectionMode mode : {app::ConnectionMode::Full, app::ConnectionMode::Light}) {
    SCOPED_TRACE(mode == app::ConnectionMode::Full ? "full node" : "light");
    chain_testing::TempDir dir;
    node_testing::TestNode other;
    const fs::path folder = dir.path() / "regtest";
    app::ConnectionSettings settings;
    settings.mode = mode;
    settings.nodes = {"nosuch.invalid:39333", "127.0.0.1:" + std::to_string(other.port())};
    ASSERT_TRUE(files::create_owner_only_dir(folder).has_value());
    ASSERT_TRUE(app::ConnectionSettings::save(settings, folder).has_value());

    // Shared between the test and each copy of the sink, so that the lines stay valid for
    // whichever side lets go last.
    struct Lines {
      std::mutex mu;
      std::vector<std::string> got;
    };
    auto lines = std::make_shared<Lines>();
    // The lookups wait until setup has returned, so every line comes after.
    struct GatedResolver final : SeedResolver {
      std::optional<std::vector<SeedEndpoint>> resolve(const std::string& host,
                                                        std::uint16_t port) const override {
        // This blocks the calling thread until the gate opens. `open` must be set before `setup`
        // is called, since waiting on a future without a state is undefined.
        open.wait();
        return names.resolve(host, port);
      }
      // Nothing is put in this table, so the name fails. The expected line still counts one node
      // and not two: the numeric address needs no entry here.
      TableResolver names;
      std::shared_future<void> open;
    } names;
    std::promise<void> gate;
    names.open = gate.get_future().share();
    auto made = [&] {
      // The config, and the sink's own copy in it, end with this scope.
      SetupConfig c;
      c.env.network = "regtest";
      c.env.data_dir = dir.path().string();
      c.env.node_port = "0";
      // Passed as a pointer, so `names` must outlive the runtime. It is declared before `made` and
      // therefore destroyed after it.
      c.resolver = &names;
      // The 256 characters give the closure heap memory that ends with it, which makes use of a
      // destroyed sink more likely to show. The lines themselves are held through the shared
      // pointer in each copy.
      c.report = [lines, padding = std::string(256, 'x')](const std::string& l) {
        std::lock_guard lock(lines->mu);
        lines->got.push_back(l);
      };
      return setup(std::move(c));
    }();
    // Opened before any check that can leave the scope. `made` is destroyed before `gate`, so a
    // lookup still waiting then could keep the resolver's thread from ending. A setup that waited
    // for its lookups would hang above and not get here.
    gate.set_value();
    ASSERT_TRUE(made.has_value()) << made.error();
    ShellRuntime& rt = **made;
    ASSERT_TRUE(rt.resolver);
    EXPECT_TRUE(eventually([&] {
      std::lock_guard lock(lines->mu);
      // The whole list is searched because the sink also receives other lines, in an order the
      // test doesn't fix.
      return std::find(lines->got.begin(), lines->got.end(),
                       "could not look up 1 node(s); trying again in a minute") != lines->got.end();
    }));
    // The numeric address is done, but one missing name is enough to keep the thread alive for the
    // next try.
    EXPECT_FALSE(rt.resolver->finished());
    // The app core has the name for its views.
    EXPECT_TRUE(eventually([&] {
      return rt.core->status().unresolved_nodes() == std::vector<std::string>{"nosuch.invalid:39333"};
    }));
    if (mode == app::ConnectionMode::Full) {
      EXPECT_TRUE(eventually([&] { return other.node->peer_list().size() == 1; },
                             std::chrono::seconds(60)));
    }
  }
}

TEST(SetupTest, ALightSetupOpensItsHeaderStoreAndHandsTheClientItsNodes) {
  chain_testing::TempDir dir;
  const fs::path folder = dir.path() / "regtest";
  app::ConnectionSettings settings;
  settings.mode = app::ConnectionMode::Light;
  // Finishing the resolver takes an address, not a connection, so this numeric one is enough
  // without a node answering on it.
  settings.nodes = {"127.0.0.1:1"};
  ASSERT_TRUE(files::create_owner_only_dir(folder).has_value());
  ASSERT_TRUE(app::ConnectionSettings::save(settings, folder).has_value());
  // A header store that is not a database is set aside and made afresh.
  fs::create_directories(folder / "light");
  // The temporary stream is closed at the end of this statement, so the text is in the file before
  // `setup` opens it.
  std::ofstream(folder / "light" / "headers.db") << "not a database";

  std::vector<std::string> reports;
  SetupConfig c;
  c.env.network = "regtest";
  c.env.data_dir = dir.path().string();
  c.report = [&](const std::string& l) { reports.push_back(l); };
  auto made = setup(std::move(c));
  ASSERT_TRUE(made.has_value()) << made.error();
  ShellRuntime& rt = **made;
  ASSERT_TRUE(rt.light);
  EXPECT_FALSE(rt.full_node.has_value());
  EXPECT_EQ(rt.core->mode(), AppMode::light);
  ASSERT_TRUE(rt.resolver);
  EXPECT_TRUE(eventually([&] { return rt.resolver->finished(); }));
  // The bad file was moved to another name, so a file under this name is the fresh store.
  EXPECT_TRUE(fs::exists(folder / "light" / "headers.db"));
  // The name of the set-aside file is tested by its prefix alone, because what follows
  // "unreadable-" is not fixed. Once found, the flag stays true for the rest of the folder.
  bool set_aside = false;
  for (const auto& e : fs::directory_iterator(folder / "light"))
    set_aside = set_aside || e.path().filename().string().rfind("headers.db.unreadable-", 0) == 0;
  EXPECT_TRUE(set_aside);
  ASSERT_FALSE(reports.empty());
  // Setting the store aside is not silent: the first reported line must name the file.
  EXPECT_NE(reports[0].find("headers.db"), std::string::npos) << reports[0];
}

}  // namespace
}  // namespace solvenby::shell
