// The JSON the page receives and sends, pinned in golden files under
// tests/golden/: one per record the contract binds (records/<Name>.json,
// as the writer emits it in a reply) and one per command whose argument
// list is declared (arguments/<command>.json, an argument object as the
// page sends it). Each file holds the compact text and a line feed; any
// difference fails, and so does a file no case writes. The page's own
// tests read the same files.
//
// SOLVENBY_UPDATE_GOLDEN=1 rewrites the files from the writer instead
// (review the diff before committing it).
//
// Every golden is also read back: records and argument objects through the
// argument reader to the values they were written from, so writer and
// reader agree on each key and value.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app_core/core/app_core.h"
#include "app_core/staking/helper_records.h"
#include "app_core/updates/announcements.h"
#include "app_core/status/network_stats.h"
#include "app_core/status/status_entries.h"
#include "app_core/status/status_views.h"
#include "app_core/updates/updates.h"
#include "app_core/settings/connection_settings.h"
#include "app_core/settings/preferences.h"
#include "app_core/text/qr.h"
#include "commands/command_names.h"
#include "commands/dispatcher.h"
#include "commands/record_bindings.h"
#include "contract/envelope.h"
#include "contract/json_document.h"
#include "contract/json_writer.h"
#include "contract/payload.h"

namespace solvenby::commands {
namespace {

namespace fs = std::filesystem;

const fs::path kGolden = fs::path(SOLVENBY_SOURCE_DIR) / "components/commands/tests/golden";

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool rewriting() {
  const char* v = std::getenv("SOLVENBY_UPDATE_GOLDEN");
  return v != nullptr && std::string(v) == "1";
}

// Every value differs from its default, so a field written from the wrong
// member or left out shows.
app::Preferences sample_preferences() {
  app::Preferences p;
  p.advanced = true;
  p.text_size = app::TextSize::Large;
  p.notify_received = false;
  p.notify_rewards = true;
  p.notify_amounts = true;
  p.notify_chat = false;
  p.high_contrast = true;
  p.theme = app::Theme::Dark;
  p.chosen = true;
  return p;
}

app::ConnectionSettings sample_connection() {
  app::ConnectionSettings s;
  s.mode = app::ConnectionMode::Light;
  s.nodes = {"node.example:39333", "[2001:db8::1]:39333"};
  s.accept_connections = false;
  s.upnp_off = true;
  s.count_in_stats = false;
  return s;
}

// Reply records, each optional filled and each value off its default.
app::SafetyInfo sample_safety() {
  app::PendingSafetyChange pending{"200", std::nullopt, 1'767'000'000};
  app::SafetyInfo s;
  s.daily_limit = "100.5";
  s.large_send = "50";
  s.left_today = "0.00000001";
  s.pending = pending;
  s.usd = app::UsdSafetyView{"250", "99.99", "12", true, app::PendingSafetyChange{std::nullopt, "1000", 7}, true,
                             1'767'086'400};
  s.paused = true;
  s.paused_until = 1'767'003'600;
  s.phrase_checked_at = 1'766'000'000;
  return s;
}

app::Overview sample_overview() {
  app::ForkApproval approval{std::string(64, 'a'), 120, std::string(64, 'b'), 131, "too_deep", 9};
  app::ChainCheck check{"work_only", 100, "needs_approval", 140, approval, 90, true, 12};
  app::NetworkShares shares;
  shares.lanes = {{"sha256d", "123456789012345678901234567890", 60, 31}, {"scrypt", "0", 0, 0},
                  {"randomx", "77", 3, 4}, {"kawpow", "5", 59, 65}};
  shares.staked_share_bp = 2500;
  shares.voting_share_bp = 10000;
  shares.shares_from = app::FiguresSource::nodes;
  shares.cap_in_force = true;
  shares.cap_limit = 40;
  shares.cap_active_algos = 3;
  shares.cap_active_blocks = 10;
  app::Overview o;
  o.balance = "12.5";
  o.spendable = "10";
  o.not_spendable_yet = "2.5";
  o.staked = "1";
  o.unlocking = "0.5";
  o.incoming = "0.25";
  o.maturing = "0.5";
  o.pending_change = "0.25";
  o.wallet_height = 140;
  o.chain_height = 142;
  o.peers = 3;
  o.connection = app::NodeStatus::syncing;
  o.last_block_time = 1'766'400'100;
  o.safety_problem = true;
  o.phrase_checked = true;
  o.liquidity_pool_total = "1000";
  o.dev_fund_total = "20.00000001";
  o.staking_apr = "7.35";
  o.combine_suggested = true;
  o.figures = app::FiguresSource::nodes;
  o.mode = "light";
  o.key_changed_nodes = 1;
  o.stake_check = check;
  o.finality_conflict = true;
  o.clock_lag_minutes = 4;
  o.offline_too_long = true;
  o.balance_check = app::BalanceCheck::light_work_only;
  o.network = shares;
  o.earned_24h = "0.1";
  o.earned_7d = "0.7";
  return o;
}

family::FamilyRecord sample_family() {
  family::FamilyRecord r;
  r.threshold = 2;
  r.count = 3;
  r.created_at = 1'766'500'000;
  r.holders = {{"Ann", true}, {"B\xc3\xb6", false}, {"Cy \"C\"", true}};
  r.files = {"/home/a/Solvenby recovery piece 1 of 3 - for Ann.html"};
  return r;
}

// One argument object: its members in the command's order.
struct ArgumentObject {
  std::function<void(json::Writer&)> members;
  void serialize(json::Writer& w) const {
    w.begin_object();
    members(w);
    w.end_object();
  }
};

template <class T>
std::string compact(const T& v) {
  auto text = json::compact(v);
  EXPECT_TRUE(text.has_value());
  return text.value_or("");
}

template <class T>
std::string written(const T& v) {
  return compact(contract::AsReply<T>{v});
}

// The reply of command `name` run on this thread with no arguments.
std::string reply_of(std::string_view name) {
  CommandServices services;
  services.network_name = "regtest";
  CommandPool pool;
  Dispatcher dispatcher(services, pool);
  std::optional<contract::Reply> got;
  CommandRequest request{std::string(name), contract::Payload(), 1,
                         Responder([&](contract::Reply r) { got = std::move(r); })};
  dispatcher.run(*match_command(name), request);
  EXPECT_TRUE(got && got->ok()) << name;
  return got ? got->text : "";
}

// Reads `text` as the arguments of `command` and checks them.
void read_back(std::string_view command, const std::string& text,
               const std::function<void(const contract::Arguments&)>& check) {
  auto payload = contract::read_arguments(text);
  ASSERT_TRUE(payload.has_value()) << payload.error();
  check(contract::Arguments(command, *payload));
}

template <class T>
void expect_reads(const contract::Arguments& args, std::string_view key, const T& want) {
  auto got = args.required<T>(key);
  ASSERT_TRUE(got.has_value()) << key << ": " << got.error();
  EXPECT_TRUE(*got == want) << key;
}
void expect_text(const contract::Arguments& args, std::string_view key, std::string_view want) {
  expect_reads<std::string_view>(args, key, want);
}

// The node, explorer, statistics, update and announcement replies, with
// every optional field set (and a second, empty form where one field's
// null is what the page must handle) and each value unlike its neighbours.
struct NodeSamples {
  app::NodeInfo info;
  explorer::ExplorerSummary summary;
  explorer::ExplorerBlocks blocks;
  explorer::ExplorerLookup lookup;
  app::Reachability reach;
  netstats::NetworkStatsDay stats;
  updates::UpdateStatus update;
  AnnouncementView announcement;
};

NodeSamples node_samples() {
  NodeSamples s;
  const std::string hash_a(64, 'a'), hash_b(64, 'b'), hash_c(64, 'c');
  app::ChainCheck check;
  check.label = "work_only";
  check.work_only_from = 120;
  check.branch = "needs_approval";
  check.pending_height = 130;
  check.approval = app::ForkApproval{hash_b, 100, hash_c, 140, "too_deep", 12};
  check.upgrade_from = 90;
  check.checkpoint_outdated = true;
  check.started_from = 7;
  s.info = app::NodeInfo{"light", "testnet", 140, hash_a, 1'700'000'000, 139, 3,
                         {app::PeerView{4, "192.0.2.1:39333", true, true, 138, "fp:peer \"4\""}},
                         std::string("fp:own"),
                         {app::RelayKeyView{"relay.example:39333", std::string("fp:relay")}},
                         {"198.51.100.7:39333"},
                         {app::NodeKeyChange{"node.example:39333", "fp:new"}},
                         2, true, check, app::LastSync{1'700'000'100, 139, 5, 6, 1},
                         std::string("The node didn't answer.")};
  s.summary = explorer::ExplorerSummary{true, 128, std::string("1,234.5 SLVB"), "21,000,000,000 SLVB",
                                        std::string("12.5 SLVB"), "nodes", 210'000, "about 3 years",
                                        {explorer::LaneShare{"SHA-256", 40}, explorer::LaneShare{"RandomX", 60}}};
  const explorer::BlockView merged{140, hash_a, "SHA-256", std::string("Merged (AuxPoW)"),
                                   app::VoteTally{5, 8}, "Confirming"};
  const explorer::BlockView plain{139, hash_b, "Scrypt", std::nullopt, std::nullopt, "Final"};
  s.blocks = explorer::ExplorerBlocks{false, {merged, plain}};
  s.lookup = explorer::ExplorerLookup{false, merged, std::nullopt};
  s.reach = app::Reachability{true, false, 39333, std::nullopt};
  s.stats = netstats::NetworkStatsDay{"2026-12-27", 41, 2, 3, {netstats::CountryCount{"DE", 9}},
                                      {netstats::VersionShare{"0.2.4", 7500}}, 1200, 55};
  s.update.current_version = "0.2.4";
  s.update.configured = true;
  s.update.auto_check = false;
  s.update.checking = true;
  s.update.last_checked = 1'700'000'200;
  s.update.available = updates::ReleaseNotes{"0.3.0-rc.1", std::string("• Faster sync")};
  s.update.downloaded = true;
  s.update.problem = "Couldn't check for updates. Solvenby will try again later.";
  s.update.install_note = std::string(updates::kInstallNote);
  s.announcement = AnnouncementView{17, "important", "Upgrade before block 1000.", 1'700'000'000,
                                    1'800'000'000, false, true};
  return s;
}

struct Golden {
  std::string file;  // under tests/golden/
  std::string text;  // what the writer gives, without the line feed
  std::function<void(const std::string&)> check;  // the read-back
};

// The reply records of the own-chain views: every field away from its
// default and every optional given, except where a null is the case to pin.
app::SendPreview sample_send_preview() {
  app::SendPreview p;
  p.address = "rslvb1dest";
  p.amount = "1.5";
  p.fee = "0.0001";
  p.total = "1.5001";
  p.lookalike_of = "rslvb1desk";
  p.to_name = "Ann \"A\" \xc3\xa9";
  p.inheritance = "start";
  p.fee_per_byte = 18446744073709551615ull;
  p.coins_chosen = 4294967295u;
  p.combines = 3;
  p.new_recipient = p.needs_wait = p.high_fee = p.choices_dropped = p.cancels_dropped = true;
  return p;
}

app::HistoryItem sample_history_item() {
  app::HistoryItem h;
  h.txid = std::string(64, 'c');
  h.outgoing = h.to_self = h.mined = h.staking_reward = h.possibly_cancelled = h.final = h.inheritance = true;
  h.amount = "2";
  h.fee = "0.001";
  h.time = 1'700'000'000;
  h.confirmations = 7;
  h.votes = app::VoteTally{3, 5};
  h.blocks_until_spendable = 93;
  h.staking = "staked";
  return h;
}

app::RawTransactionView sample_raw_transaction() {
  app::RawTransactionView t;
  t.txid = std::string(64, 'd');
  t.size = 250;
  t.version = 1;
  t.lock_time = 77;
  t.coinbase = true;
  t.inputs = {{std::string(64, 'e') + ":1", true, "4"}, {std::string(64, 'f') + ":0", false, std::nullopt}};
  t.outputs = {{0, "1", "rslvb1a", "pay", true, std::nullopt, false},
               {1, "2", "rslvb1b", "stake", false, "rslvb1c", true}};
  t.hex = "0100";
  return t;
}

// The helper screen's replies: the list holds one helper with every
// optional set and one with each of them null, so both forms are pinned.
struct HelperSamples {
  app::HelperNodes nodes;
  app::DelegationPreview delegation;
  app::HelperRecordPreview record;
  app::HelperSetup setup;
};

HelperSamples helper_samples() {
  HelperSamples s;
  const std::string key_a = "02" + std::string(64, 'a'), key_b = "03" + std::string(64, 'b');
  s.nodes.available = true;
  s.nodes.reason = "Helper nodes aren't open on this network yet.";
  s.nodes.helpers = {
      {key_a, "North \xc3\xa9", true, "2.50", "5.00", 2880, "degraded", 3, 2, "150", "900.5", "1000", true},
      {key_b, "", false, "0.05", std::nullopt, std::nullopt, "retiring", 0, 0, "160", "1000", "1000", false}};
  s.nodes.stakes = {{std::string(64, 'c') + ":1", "25", key_a, "revoke", true},
                    {std::string(64, 'd') + ":0", "30", std::nullopt, std::nullopt, false}};
  s.nodes.next_boundary = 1440;
  s.nodes.blocks_until_boundary = 17;
  s.delegation = {"delegate", "North \xc3\xa9", "2.50", 2, "55", "0.0002", 17};
  s.record = {"update", "North", "3.00", "0.0001", 4320};
  app::HelperNodeStatus mine;
  mine.key = key_a;
  mine.runs_on = app::RunsOn::server;
  mine.stage = "ready to register";
  mine.registered = true;
  mine.name = "North";
  mine.commission_percent = "2.50";
  mine.pending_commission_percent = "3.00";
  mine.pending_commission_from = 4320;
  mine.self_stake = "150";
  mine.delegations = 4;
  mine.delegated = "200";
  mine.seats = 5;
  mine.carried = 3;
  mine.claimed = "350";
  mine.cap = "1000";
  mine.commission_earned = "0.125";
  mine.running_here = true;
  mine.uptime_secs = 86'400;
  mine.had_peer_percent = 97;
  mine.votes_signed = 1'234;
  mine.reachable = false;
  mine.next_seq = 6;
  s.setup.available = false;
  s.setup.reason = "Helper nodes open at block 500. Until then nothing can be registered or run.";
  s.setup.opens_at = 500;
  s.setup.opens_in_secs = 6'000;
  s.setup.min_self_stake = "150";
  s.setup.cap = "1000";
  s.setup.active_helpers = 7;
  s.setup.spendable = "12.5";
  s.setup.reachability = app::Reachability{true, false, 39333, true};
  s.setup.mine = mine;
  return s;
}

app::InheritanceInfo sample_inheritance() {
  app::PlanView plan;
  plan.confirmed = plan.has_stakes = plan.has_uncovered = plan.has_uncovered_later = true;
  plan.has_staked_outside = plan.claimable_now = plan.refresh_due = true;
  plan.address = "rslvb1plan";
  plan.wait_blocks = 62;
  plan.wait_label = "62 blocks (a test-network wait)";
  plan.covered = "3";
  plan.staked = "1";
  plan.uncovered = "0.5";
  plan.uncovered_later = "0.25";
  plan.staked_outside = "0.1";
  plan.blocks_until_claimable = 1'441;
  plan.days_until_claimable = 1;
  plan.stake_days_until_claimable = 2;
  plan.claim_code = "claim1xyz";
  app::ClaimView claim{4, "62 blocks (a test-network wait)", "1", "2", true, "0.5", true, 2, 3};
  app::InheritanceInfo info;
  info.plan = plan;
  info.leftovers = "0.01";
  info.has_leftovers = info.claims_lost = true;
  info.claims = {claim};
  info.wait_choices = {{62, "62 blocks (a test-network wait)"}, {525'600, "1 year"}};
  info.default_wait = 525'600;
  return info;
}

// The miner's status with every optional filled and each value off its
// default; the pool views likewise.
app::MinerStatus sample_miner_status() {
  app::GpuLaneStatus g;
  g.index = 2;
  g.intensity = "high";
  g.device = "card \"2\" \xc3\xa9";
  g.tries_per_second = 18446744073709551615ull;
  g.blocks_found = 3;
  g.problem = "the card is out of memory";
  g.temperature = 71.25f;
  g.paused = "user";
  g.shares = app::ShareCounts{9, 1};
  g.preparing = g.capped = true;
  app::MinerStatus s;
  s.running = s.cpu = true;
  s.threads = 4;
  s.max_threads = 16;
  s.tries_per_second = 1'234;
  s.blocks_found = 5;
  s.paused = "hot";
  s.temperature = 88.5f;
  s.problem = "the pool went away";
  s.lanes = {"CPU mining", "GPU mining"};
  s.algorithm = "kawpow";
  s.preparing = true;
  s.fast_mode = false;
  s.low_memory = true;
  s.memory_to_free_tenths = 13;
  s.fast_mode_needs_tenths = 29;
  s.suggested_threads = 6;
  s.capped = true;
  s.lane_room = app::CpuGpuPair{true, false};
  s.gpus = {"card 0", "card 1", "card \"2\" \xc3\xa9"};
  s.auto_gpu = 1;
  s.gpu = g;
  s.shares = app::ShareCounts{7, 0};
  return s;
}

pool::MiningPoolView sample_pool_view() {
  pool::MiningPoolView v;
  v.id = "official";
  v.name = "Solvenby official pool";
  v.note = "Fee funds dev and liquidity \xc2\xb7 PPLNS";
  v.cpu_rate = "1.00 kH/s";
  v.gpu_rate = "10.0 MH/s";
  v.fee_bp = 4294967295u;
  v.share_bp = 0;
  v.miners = 18446744073709551615ull;
  v.min_payout = "0.5";
  v.official = false;
  v.cpu_url = "stratum+ssl://pool.example:3333";
  v.gpu_url = "stratum+tcp://pool.example:3334";
  v.asic = {{"sha256d", "stratum+tcp://pool.example:3335", "1.00 PH/s", "1,000", "0.25", "BTC"},
            {"scrypt", "stratum+tcp://pool.example:3336", "-", "1.50", "1", std::nullopt}};
  return v;
}

// A golden of a reply record, read back through its binding to the value
// it was written from.
template <class T, class Same>
Golden record_golden(const char* name, T value, Same same) {
  auto text = json::compact(contract::AsReply<T>{value});
  EXPECT_TRUE(text.has_value()) << name;
  return {std::string("records/") + name + ".json", text.value_or(""), [value, same](const std::string& t) {
            auto doc = contract::JsonDocument::parse(t);
            ASSERT_TRUE(doc.has_value());
            T back{};
            auto read = contract::read_value(doc->root(), back);
            ASSERT_TRUE(read.has_value()) << read.error();
            EXPECT_TRUE(same(back, value));
          }};
}
template <class T>
Golden record_golden(const char* name, T value) {
  return record_golden(name, std::move(value), [](const T& a, const T& b) { return a == b; });
}


std::vector<Golden> goldens() {
  const app::Preferences prefs = sample_preferences();
  const app::ConnectionSettings conn = sample_connection();
  std::vector<Golden> out;
  // Records, as a reply carries them; an argument record also read back
  // as an argument.
  out.push_back({"records/Preferences.json", compact(prefs), [prefs](const std::string& t) {
                   read_back("set_preferences", R"({"preferences":)" + t + "}",
                             [&](const auto& a) { expect_reads(a, "preferences", prefs); });
                 }});
  out.push_back({"records/ConnectionSettings.json", compact(conn), [conn](const std::string& t) {
                   read_back("set_connection_settings", R"({"settings":)" + t + "}",
                             [&](const auto& a) { expect_reads(a, "settings", conn); });
                 }});
  // Reply records: what the page's types are checked against.
  const auto no_check = [](const std::string&) {};
  app::AppStatus status{"regtest", true, true, true, prefs, true, "light", true, false};
  out.push_back({"records/AppStatus.json", written(status), no_check});
  out.push_back({"records/Notice.json",
                 written(Notice{7, 1'766'400'000, NoticeKind::security, "Your password was changed", "Use the new one.", true}),
                 no_check});
  out.push_back({"records/LogLine.json", written(LogLine{1'766'400'001, "Wallet opened"}), no_check});
  const app::SafetyInfo safety = sample_safety();
  out.push_back({"records/PendingSafetyChange.json", written(*safety.pending), no_check});
  out.push_back({"records/UsdSafetyView.json", written(safety.usd), no_check});
  out.push_back({"records/SafetyInfo.json", written(safety), no_check});
  const app::Overview overview = sample_overview();
  out.push_back({"records/ForkApproval.json", written(*overview.stake_check->approval), no_check});
  out.push_back({"records/ChainCheck.json", written(*overview.stake_check), no_check});
  out.push_back({"records/LaneRate.json", written(overview.network->lanes[0]), no_check});
  out.push_back({"records/NetworkShares.json", written(*overview.network), no_check});
  out.push_back({"records/Overview.json", written(overview), no_check});
  const family::FamilyRecord fam = sample_family();
  out.push_back({"records/FamilyHolder.json", written(fam.holders[2]), no_check});
  out.push_back({"records/FamilyInfo.json", written(fam), no_check});
  out.push_back({"records/AppVersion.json", reply_of("app_version"), [](const std::string& t) {
                   read_back("app_version", t, [](const auto& a) {
                     expect_text(a, "version", kAppVersion);
                     expect_text(a, "network", "regtest");
                   });
                 }});

  // The reply records of the own-chain views.
  const std::string link = "solvenby:rslvb1dest?amount=1.5";
  out.push_back(record_golden("ReceiveAddress", app::ReceiveAddress{link, *app::qr::render(link)},
                              [](const app::ReceiveAddress& a, const app::ReceiveAddress& b) {
                                return a.address == b.address && a.qr == b.qr;
                              }));
  out.push_back(record_golden("OwnAddressView", app::OwnAddressView{"rslvb1own", "Rent", true, true}));
  out.push_back(record_golden("PaymentLinkInfo", app::PaymentLinkInfo{"rslvb1dest", "1.5", "call me", "warning"}));
  out.push_back(record_golden("AddressCheck", app::AddressCheck{false, "not an address"}));
  out.push_back(record_golden("AddressBookEntry", app::AddressBookEntry{"rslvb1dest", "Ann"}));
  out.push_back(record_golden("SendPreview", sample_send_preview()));
  out.push_back(record_golden("ScheduledSendView", app::ScheduledSendView{9, "rslvb1dest", "100", 1'700'086'400, true}));
  out.push_back(record_golden("CoinView", app::CoinView{std::string(64, 'a') + ":2", "50", "rslvb1own", 30, "maturing", 70}));
  out.push_back(record_golden("VoteTally", app::VoteTally{4, 5}));
  // The app core's own block height of a row is never sent.
  app::HistoryItem with_height = sample_history_item();
  with_height.height = 12;
  out.push_back(record_golden("HistoryItem", with_height, [](const app::HistoryItem& back, const app::HistoryItem& sent) {
    app::HistoryItem shown = sent;
    shown.height.reset();
    return back == shown;
  }));
  out.push_back(record_golden("TransactionDetails",
                              app::TransactionDetails{std::string(64, 'c'), "sent", "1", "0.0001", "1.0001", 1'700'000'000,
                                                      3, 120, 0, "rslvb1dest", {"rslvb1dest", "rslvb1own"}, true,
                                                      false, 13}));
  const app::RawTransactionView raw = sample_raw_transaction();
  out.push_back(record_golden("RawInputView", raw.inputs[0]));
  out.push_back(record_golden("RawOutputView", raw.outputs[1]));
  out.push_back(record_golden("RawTransactionView", raw));
  out.push_back(record_golden("CsvExport",
                              app::CsvExport{"solvenby-history.csv", 42, "2026-03-01",
                                             {"Bitcoin: Bitcoin is off. You can turn it on in Settings, under Advanced.",
                                              "3 payments couldn't be read"}}));
  out.push_back(record_golden("StakingPreview", app::StakingPreview{"unstake", "2", "0.0001", 31}));
  app::StakingInfo staking;
  staking.spendable = "1";
  staking.staked = "2";
  staking.unlocking = "3";
  staking.burned = "0.5";
  staking.stakes = {{std::string(64, 'a') + ":0", "Savings", "2", 100, 110, 5},
                    {std::string(64, 'b') + ":1", std::nullopt, "1", 90, 100, 0}};
  staking.unlocking_coins = {{"0.25", 40}};
  staking.min_stake = "1";
  staking.stake_age_blocks = 10;
  staking.unlock_delay_blocks = 31;
  staking.rewards_earned = "0.75";
  staking.finality_signing = "watching";
  staking.apr_percent = "7.35";
  staking.network_voting_stake = "1000";
  staking.finality_confirming_groups = 2;
  staking.finality_confirming_seeds = 1;
  staking.finality_seeds_connected = 3;
  staking.voting_active = true;
  staking.min_voting_stakes = 5;
  staking.voting_starts_at = 200;
  staking.blocks_until_voting = 90;
  staking.votes_cast = 12;
  staking.finality_blocks_until_on = 4;
  staking.rewards_live = false;
  staking.can_stake = true;
  staking.finality_long_watch = true;
  staking.figures = "verified";
  out.push_back(record_golden("StakeView", staking.stakes[0]));
  out.push_back(record_golden("UnlockingCoin", staking.unlocking_coins[0]));
  out.push_back(record_golden("StakingInfo", staking));
  out.push_back({"records/SigningHistoryImport.json", written(app::Staking::SigningHistoryImport{120, 7}), no_check});
  const app::InheritanceInfo info = sample_inheritance();
  out.push_back(record_golden("WaitChoice", info.wait_choices[1]));
  out.push_back(record_golden("PlanView", *info.plan));
  out.push_back(record_golden("ClaimView", info.claims[0]));
  out.push_back(record_golden("InheritanceInfo", info));
  const HelperSamples helper = helper_samples();
  out.push_back(record_golden("HelperNodeView", helper.nodes.helpers[0]));
  out.push_back(record_golden("DelegableStake", helper.nodes.stakes[0]));
  out.push_back(record_golden("HelperNodes", helper.nodes));
  out.push_back(record_golden("DelegationPreview", helper.delegation));
  out.push_back(record_golden("HelperRecordPreview", helper.record));
  out.push_back(record_golden("HelperNodeStatus", *helper.setup.mine));
  out.push_back(record_golden("HelperSetup", helper.setup));

  // The miner's and the pools' records; the pool views have no binding to
  // read them back with.
  const app::MinerStatus miner = sample_miner_status();
  out.push_back(record_golden("ShareCounts", *miner.shares));
  out.push_back(record_golden("CpuGpuPair", *miner.lane_room));
  out.push_back(record_golden("GpuLaneStatus", *miner.gpu));
  out.push_back(record_golden("MinerStatus", miner));
  const pool::MiningPoolView pool_view = sample_pool_view();
  out.push_back({"records/PoolLane.json", written(pool_view.asic[0]), no_check});
  out.push_back({"records/MiningPoolView.json", written(pool_view), no_check});
  const pool::PoolHoldings holdings{{{"SLVB", "0.00000004", "1", "0", true, true},
                                     {"BTC", "0", "0", "0.5", true, false}}};
  out.push_back({"records/PoolCoinHolding.json", written(holdings.coins[1]), no_check});
  out.push_back({"records/PoolHoldings.json", written(holdings), no_check});
  out.push_back({"records/PoolLinkState.json",
                 written(pool::PoolLinkState{"tb1qlinked", std::nullopt, true, "tb1qnow", "tltc1qnow", false}),
                 no_check});
  // The replies that are only written, never read back.
  const NodeSamples n = node_samples();
  const auto write_only = [&out](std::string name, std::string text) {
    out.push_back({"records/" + name + ".json", std::move(text), [](const std::string&) {}});
  };
  write_only("NodeInfo", compact(n.info));
  write_only("PeerView", compact(n.info.peers.at(0)));
  write_only("RelayKeyView", compact(n.info.relay_keys.at(0)));
  write_only("NodeKeyChange", compact(n.info.key_changed_nodes.at(0)));
  write_only("LastSync", compact(*n.info.last_sync));
  write_only("ExplorerSummary", compact(n.summary));
  write_only("LaneShare", compact(n.summary.lane_share.at(0)));
  write_only("ExplorerBlocks", compact(n.blocks));
  write_only("BlockView", compact(n.blocks.blocks.at(0)));
  write_only("ExplorerLookup", compact(n.lookup));
  write_only("Reachability", compact(n.reach));
  write_only("NetworkStatsDay", compact(n.stats));
  write_only("CountryCount", compact(n.stats.countries.at(0)));
  write_only("VersionShare", compact(n.stats.versions.at(0)));
  write_only("UpdateStatus", compact(n.update));
  write_only("ReleaseNotes", compact(*n.update.available));
  write_only("AnnouncementView", compact(n.announcement));

  // Argument objects of the commands whose lists are declared; texts with
  // an escape and a character beyond ASCII.
  const std::string password = "correct \"horse\" \xc3\xa9";
  const std::string phrase = "abandon ability able about above absent absorb abstract absurd abuse access accident";
  const std::vector<std::string> answers = {"Zoo", " abandon "};
  const std::vector<std::string> names = {"Ann", "B\xc3\xb6", "Cy", "Di", "Ed"};
  const std::vector<std::string> pieces = {"academic acid acne", "yoga zero"};
  struct Args {
    std::string command;
    std::function<void(json::Writer&)> members;
    std::function<void(const contract::Arguments&)> check;
  };
  const Args args[] = {
      {"set_screen_protected", [](json::Writer& w) { w.field("on", true); },
       [](const auto& a) { expect_reads(a, "on", true); }},
      {"unlock", [=](json::Writer& w) { w.field("password", password); },
       [=](const auto& a) { expect_text(a, "password", password); }},
      {"change_password", [=](json::Writer& w) { w.field("current", password).field("new", std::string("next one")); },
       [=](const auto& a) {
         expect_text(a, "current", password);
         expect_text(a, "new", "next one");
       }},
      {"create_wallet", [=](json::Writer& w) { w.field("password", password); },
       [=](const auto& a) { expect_text(a, "password", password); }},
      {"restore_wallet", [=](json::Writer& w) { w.field("phrase", phrase).field("password", password); },
       [=](const auto& a) {
         expect_text(a, "password", password);
         expect_text(a, "phrase", phrase);
       }},
      {"check_recovery_words", [=](json::Writer& w) { w.field("phrase", phrase); },
       [=](const auto& a) { expect_text(a, "phrase", phrase); }},
      {"start_checkup", [=](json::Writer& w) { w.field("password", password); },
       [=](const auto& a) { expect_text(a, "password", password); }},
      {"confirm_backup", [=](json::Writer& w) { w.field("answers", answers); },
       [=](const auto& a) { expect_reads(a, "answers", answers); }},
      {"finish_checkup", [=](json::Writer& w) { w.field("answers", answers); },
       [=](const auto& a) { expect_reads(a, "answers", answers); }},
      {"change_safety",
       [=](json::Writer& w) { w.field("dailyLimit", std::string("12.5")).field("largeSend", nullptr).field("password", password); },
       [=](const auto& a) {
         expect_text(a, "dailyLimit", "12.5");
         expect_text(a, "password", password);
       }},
      {"change_usd_safety",
       [=](json::Writer& w) { w.field("dailyLimit", nullptr).field("largeSend", std::string("250")).field("password", nullptr); },
       [=](const auto& a) { expect_text(a, "largeSend", "250"); }},
      {"set_price_feed", [=](json::Writer& w) { w.field("on", false).field("password", password); },
       [=](const auto& a) {
         expect_reads(a, "on", false);
         expect_text(a, "password", password);
       }},
      {"make_family_pieces",
       [=](json::Writer& w) {
         w.field("password", password).field("threshold", 3).field("count", 5).field("names", names);
       },
       [=](const auto& a) {
         expect_text(a, "password", password);
         expect_reads<std::uint8_t>(a, "threshold", 3);
         expect_reads<std::uint8_t>(a, "count", 5);
         expect_reads(a, "names", names);
       }},
      {"mark_piece_given", [=](json::Writer& w) { w.field("index", 2).field("given", true); },
       [=](const auto& a) {
         expect_reads<std::uint64_t>(a, "index", 2);
         expect_reads(a, "given", true);
       }},
      {"practice_family", [=](json::Writer& w) { w.field("pieces", pieces); },
       [=](const auto& a) { expect_reads(a, "pieces", pieces); }},
      {"recover_from_family", [=](json::Writer& w) { w.field("pieces", pieces); },
       [=](const auto& a) { expect_reads(a, "pieces", pieces); }},
      {"set_preferences", [=](json::Writer& w) { w.field("preferences", prefs); },
       [=](const auto& a) { expect_reads(a, "preferences", prefs); }},
      {"set_connection_settings", [=](json::Writer& w) { w.field("settings", conn); },
       [=](const auto& a) { expect_reads(a, "settings", conn); }},
      {"new_address", [](json::Writer& w) { w.field("label", "Rent \xc3\xa9"); },
       [](const auto& a) { expect_text(a, "label", "Rent \xc3\xa9"); }},
      {"own_address_info", [](json::Writer& w) { w.field("address", "rslvb1own"); },
       [](const auto& a) { expect_text(a, "address", "rslvb1own"); }},
      {"set_address_label", [](json::Writer& w) { w.field("address", "rslvb1own").field("label", "Main"); },
       [](const auto& a) {
         expect_text(a, "address", "rslvb1own");
         expect_text(a, "label", "Main");
       }},
      {"check_address", [](json::Writer& w) { w.field("address", " rslvb1own\n"); },
       [](const auto& a) { expect_text(a, "address", " rslvb1own\n"); }},
      {"save_contact", [](json::Writer& w) { w.field("address", "rslvb1dest").field("name", "Ann \"A\""); },
       [](const auto& a) {
         expect_text(a, "address", "rslvb1dest");
         expect_text(a, "name", "Ann \"A\"");
       }},
      {"remove_contact", [](json::Writer& w) { w.field("address", "rslvb1dest"); },
       [](const auto& a) { expect_text(a, "address", "rslvb1dest"); }},
      {"payment_link", [](json::Writer& w) { w.field("amount", "1.5").field("message", nullptr); },
       [](const auto& a) {
         expect_reads(a, "amount", std::optional<std::string>("1.5"));
         expect_reads(a, "message", std::optional<std::string>());
       }},
      {"read_payment_link", [](json::Writer& w) { w.field("link", "solvenby:rslvb1dest?amount=1.5"); },
       [](const auto& a) { expect_text(a, "link", "solvenby:rslvb1dest?amount=1.5"); }},
      {"prepare_send", [](json::Writer& w) {
         w.field("address", "rslvb1dest").field("amount", "1.5").field("feePerByte", std::uint64_t{18446744073709551615ull});
         w.field("coins", std::vector<std::string>{std::string(64, 'a') + ":0", std::string(64, 'a') + ":0"});
       },
       [](const auto& a) {
         expect_text(a, "address", "rslvb1dest");
         expect_text(a, "amount", "1.5");
         expect_reads(a, "feePerByte", std::optional<std::uint64_t>(18446744073709551615ull));
         expect_reads(a, "coins", std::optional<std::vector<std::string>>(
                                      std::vector<std::string>(2, std::string(64, 'a') + ":0")));
       }},
      {"prepare_scheduled", [](json::Writer& w) { w.field("id", std::uint64_t{9}); },
       [](const auto& a) { expect_reads(a, "id", std::uint64_t{9}); }},
      {"confirm_move", [](json::Writer& w) { w.field("kind", "claim"); },
       [](const auto& a) { expect_text(a, "kind", "claim"); }},
      {"schedule_send", [](json::Writer& w) { w.field("address", "rslvb1dest").field("amount", "100"); },
       [](const auto& a) {
         expect_text(a, "address", "rslvb1dest");
         expect_text(a, "amount", "100");
       }},
      {"cancel_scheduled", [](json::Writer& w) { w.field("id", std::uint64_t{0}); },
       [](const auto& a) { expect_reads(a, "id", std::uint64_t{0}); }},
      {"history", [](json::Writer& w) { w.field("limit", std::uint32_t{4294967295u}); },
       [](const auto& a) { expect_reads(a, "limit", std::uint32_t{4294967295u}); }},
      {"transaction_details", [](json::Writer& w) { w.field("txid", std::string(64, 'F')); },
       [](const auto& a) { expect_text(a, "txid", std::string(64, 'F')); }},
      {"raw_transaction", [](json::Writer& w) { w.field("txid", std::string(64, 'a')); },
       [](const auto& a) { expect_text(a, "txid", std::string(64, 'a')); }},
      {"sign_message", [](json::Writer& w) { w.field("address", "rslvb1own").field("message", "line one\nline two"); },
       [](const auto& a) {
         expect_text(a, "address", "rslvb1own");
         expect_text(a, "message", "line one\nline two");
       }},
      {"verify_message", [](json::Writer& w) {
         w.field("address", "rslvb1own").field("message", "line one\nline two").field("signature", "00ff");
       },
       [](const auto& a) {
         expect_text(a, "address", "rslvb1own");
         expect_text(a, "message", "line one\nline two");
         expect_text(a, "signature", "00ff");
       }},
      {"save_raw_transaction", [](json::Writer& w) { w.field("txid", "../etc/x\x01"); },
       [](const auto& a) { expect_text(a, "txid", "../etc/x\x01"); }},
      {"write_inheritance_letter", [](json::Writer& w) { w.field("heirName", "Ann \xc3\xa9"); },
       [](const auto& a) { expect_text(a, "heirName", "Ann \xc3\xa9"); }},
      {"prepare_stake", [](json::Writer& w) { w.field("amount", "10"); },
       [](const auto& a) { expect_text(a, "amount", "10"); }},
      {"prepare_unstake", [](json::Writer& w) { w.field("id", std::string(64, 'a') + ":0"); },
       [](const auto& a) { expect_text(a, "id", std::string(64, 'a') + ":0"); }},
      {"set_stake_name", [](json::Writer& w) { w.field("id", std::string(64, 'a') + ":0").field("name", "Savings"); },
       [](const auto& a) {
         expect_text(a, "id", std::string(64, 'a') + ":0");
         expect_text(a, "name", "Savings");
       }},
      {"set_finality_signing", [](json::Writer& w) { w.field("on", true); },
       [](const auto& a) { expect_reads(a, "on", true); }},
      {"add_claim", [](json::Writer& w) { w.field("code", "claim1xyz"); },
       [](const auto& a) { expect_text(a, "code", "claim1xyz"); }},
      {"prepare_plan", [](json::Writer& w) { w.field("heirCode", "heir1xyz").field("waitBlocks", std::uint32_t{525'600}); },
       [](const auto& a) {
         expect_text(a, "heirCode", "heir1xyz");
         expect_reads(a, "waitBlocks", std::uint32_t{525'600});
       }},
      {"prepare_claim", [](json::Writer& w) { w.field("index", std::uint64_t{4}); },
       [](const auto& a) { expect_reads(a, "index", std::uint64_t{4}); }},
      {"prepare_claim_unstake", [](json::Writer& w) { w.field("index", std::uint64_t{0}); },
       [](const auto& a) { expect_reads(a, "index", std::uint64_t{0}); }},
      {"prepare_delegation", [](json::Writer& w) {
         w.field("stakes", std::vector<std::string>{std::string(64, 'c') + ":1", std::string(64, 'd') + ":0"});
         w.field("helper", "02" + std::string(64, 'a'));
       },
       [](const auto& a) {
         expect_reads(a, "stakes", std::vector<std::string>{std::string(64, 'c') + ":1", std::string(64, 'd') + ":0"});
         expect_reads(a, "helper", std::optional<std::string>("02" + std::string(64, 'a')));
       }},
      {"prepare_helper_stake", [=](json::Writer& w) {
         w.field("amount", "150").field("runsOn", "server").field("password", password);
       },
       [=](const auto& a) {
         expect_text(a, "amount", "150");
         expect_reads(a, "runsOn", app::RunsOn::server);
         expect_reads(a, "password", std::optional<std::string>(password));
       }},
      {"prepare_helper_record", [=](json::Writer& w) {
         w.field("action", "register").field("name", "North \xc3\xa9").field("commission", "2.5");
         w.field("payout", nullptr).field("password", password);
       },
       [=](const auto& a) {
         expect_text(a, "action", "register");
         expect_reads(a, "name", std::optional<std::string>("North \xc3\xa9"));
         expect_reads(a, "commission", std::optional<std::string>("2.5"));
         expect_reads(a, "payout", std::optional<std::string>());
         expect_reads(a, "password", std::optional<std::string>(password));
       }},
      {"miner_start", [](json::Writer& w) {
         w.field("threads", std::uint64_t{2}).field("withGpu", true).field("cpuPool", "127.0.0.1:3333");
         w.field("gpuPool", nullptr);
       },
       [](const auto& a) {
         expect_reads(a, "threads", std::optional<std::uint64_t>(2));
         expect_reads(a, "withGpu", true);
         expect_reads(a, "cpuPool", std::optional<std::string>("127.0.0.1:3333"));
         expect_reads(a, "gpuPool", std::optional<std::string>());
       }},
      {"miner_start_gpu", [](json::Writer& w) {
         w.field("index", std::uint64_t{1}).field("intensity", "low").field("pool", "stratum+ssl://pool.example:3334");
       },
       [](const auto& a) {
         expect_reads(a, "index", std::uint64_t{1});
         expect_reads(a, "intensity", std::optional<std::string>("low"));
         expect_reads(a, "pool", std::optional<std::string>("stratum+ssl://pool.example:3334"));
       }},
      {"miner_config", [](json::Writer& w) { w.field("threads", nullptr); },
       [](const auto& a) { expect_reads(a, "threads", std::optional<std::uint64_t>()); }},
      {"dev_mine", [](json::Writer& w) { w.field("count", std::uint32_t{10}); },
       [](const auto& a) { expect_reads(a, "count", std::uint32_t{10}); }},
      {"explorer_blocks", [](json::Writer& w) { w.field("before", std::uint64_t{120}).field("limit", std::uint32_t{20}); },
       [](const auto& a) {
         expect_reads(a, "before", std::uint64_t{120});
         expect_reads(a, "limit", std::uint32_t{20});
       }},
      {"explorer_lookup", [](json::Writer& w) { w.field("query", std::string("#1,024")); },
       [](const auto& a) { expect_text(a, "query", "#1,024"); }},
      {"rpc_console", [](json::Writer& w) { w.field("line", std::string("getblock \"00ff\" 1")); },
       [](const auto& a) { expect_text(a, "line", "getblock \"00ff\" 1"); }},
      {"trust_node_key", [](json::Writer& w) { w.field("node", std::string("node.example:39333")).field("key", std::string("fp:new")); },
       [](const auto& a) {
         expect_text(a, "node", "node.example:39333");
         expect_text(a, "key", "fp:new");
       }},
      {"approve_light_fork", [](json::Writer& w) { w.field("fork", std::string(64, 'b')).field("tip", std::string(64, 'c')); },
       [](const auto& a) {
         expect_text(a, "fork", std::string(64, 'b'));
         expect_text(a, "tip", std::string(64, 'c'));
       }},
      {"set_update_auto_check", [](json::Writer& w) { w.field("on", false); },
       [](const auto& a) { expect_reads(a, "on", false); }},
      {"dismiss_announcement", [](json::Writer& w) { w.field("id", std::uint64_t{18446744073709551615ull}); },
       [](const auto& a) { expect_reads(a, "id", std::uint64_t{18446744073709551615ull}); }},
  };
  for (const Args& a : args) {
    out.push_back({"arguments/" + a.command + ".json", compact(ArgumentObject{a.members}),
                   [a](const std::string& t) { read_back(a.command, t, a.check); }});
  }
  return out;
}

TEST(GoldenJson, TheWriterGivesExactlyTheCommittedFiles) {
  const bool rewrite = rewriting();
  std::set<std::string> written;
  for (const Golden& g : goldens()) {
    SCOPED_TRACE(g.file);
    written.insert(g.file);
    const fs::path file = kGolden / g.file;
    const std::string want = g.text + "\n";
    if (rewrite) {
      fs::create_directories(file.parent_path());
      const fs::path temp = file.string() + ".new";
      std::ofstream(temp, std::ios::binary | std::ios::trunc) << want;
      fs::rename(temp, file);
    }
    ASSERT_TRUE(fs::exists(file)) << "no golden file; make it with SOLVENBY_UPDATE_GOLDEN=1";
    EXPECT_EQ(read(file), want) << "the writer changed; SOLVENBY_UPDATE_GOLDEN=1 rewrites it";
    g.check(g.text);
  }
  // A golden no case writes (a record or command that went away) is stale.
  for (const auto& entry : fs::recursive_directory_iterator(kGolden)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = fs::relative(entry.path(), kGolden).generic_string();
    EXPECT_TRUE(written.contains(name)) << name << " is written by no case";
  }
}

}  // namespace
}  // namespace solvenby::commands
