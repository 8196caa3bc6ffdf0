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

#include "app_core/chat/channel_views.h"
#include "app_core/chat/chat.h"
#include "app_core/chat/chat_restore.h"
#include "app_core/chat/contact_ops.h"
#include "app_core/chat/group_ops.h"
#include "app_core/chat/message_view.h"
#include "app_core/coins/btc_ltc/coin_settings.h"
#include "app_core/coins/eth/eth_rows.h"
#include "app_core/coins/eth/eth_settings.h"
#include "app_core/coins/eth/ethereum.h"
#include "app_core/coins/btc_ltc/twin_wallets.h"
#include "app_core/coins/scheduled_rows.h"
#include "app_core/coins/venpay/venpay.h"
#include "app_core/coins/sol/solana.h"
#include "app_core/coins/xmr/monero.h"
#include "app_core/core/app_core.h"
#include "app_core/staking/helper_records.h"
#include "app_core/updates/announcements.h"
#include "app_core/status/network_stats.h"
#include "app_core/status/status_entries.h"
#include "app_core/status/status_views.h"
#include "app_core/swaps/swap_book.h"
#include "app_core/swaps/swap_start.h"
#include "app_core/swaps/swap_views.h"
#include "app_core/swaps/swaps.h"
#include "app_core/updates/updates.h"
#include "app_core/settings/connection_settings.h"
#include "app_core/settings/preferences.h"
#include "app_core/text/qr.h"
#include "app_core/trade/records.h"
#include "commands/command_names.h"
#include "commands/dispatcher.h"
#include "commands/record_bindings.h"
#include "app_core/swaps/board_messages.h"
#include "app_core/swaps/board_view.h"
#include "contract/catalog.h"
#include "contract/envelope.h"
#include "contract/json_document.h"
#include "contract/json_writer.h"
#include "contract/payload.h"

namespace solvenby::commands {
namespace {

namespace fs = std::filesystem;

// The path starts from the source directory macro given at build time, so the test finds the
// committed files from whatever working directory it is run in. The same root serves three uses
// below: comparing, rewriting, and the walk that looks for files without a case. Moving the golden
// folder means changing this one line together with the page's tests that read it.
const fs::path kGolden = fs::path(SOLVENBY_SOURCE_DIR) / "components/commands/tests/golden";

// Binary mode keeps the bytes as they lie on disk. In text mode Windows would turn a carriage
// return and line feed into a line feed, and a golden checked out with the wrong line ends would
// pass. A file that can't be opened gives an empty text and no error, which is why the test
// asserts that the file exists before it calls this.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Rewriting needs the exact value 1. An unset variable, an empty one, "0" or "true" all leave the
// test in comparing mode, so a golden isn't replaced by accident. The null check has to come
// first, since getenv gives null for an unset variable and a std::string can't be built from that.
bool rewriting() {
  const char* v = std::getenv("SOLVENBY_UPDATE_GOLDEN");
  return v != nullptr && std::string(v) == "1";
}

// Every value differs from its default, so a field written from the wrong
// member or left out shows.
app::Preferences sample_preferences() {
  // This one sample ends up in three goldens: the Preferences record, the AppStatus record that
  // contains it, and the argument object of set_preferences. A member added to the type needs a
  // value here, unlike its default, and then a rewrite of those three files.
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

// Shared by the ConnectionSettings record and the arguments of set_connection_settings. The second
// node is a bracketed IPv6 address, whose own colons stand beside the one before the port, so the
// pair shows that a node travels as one text and isn't split on its way through the JSON.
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
  // The members are filled by position, so the order here must follow the struct. The first
  // optional is given and the second is null; the dollar change nested in the view below does the
  // reverse, with a null first and "1000" second. Between them the SafetyInfo golden holds both
  // forms of both members.
  app::PendingSafetyChange pending{"200", std::nullopt, 1'767'000'000};
  app::SafetyInfo s;
  s.daily_limit = "100.5";
  s.large_send = "50";
  s.left_today = "0.00000001";
  s.pending = pending;
  // The rate is told twice, as an English sentence and as a phrase key with typed values, and the
  // two should be edited together because nothing here compares them. The numbers agree as they
  // stand: a lowest price of $180.00 doubled gives the counted $360.00, beside today's $16.00. The
  // plain members say "360" and "16", while the phrase carries "360.00" and "16.00" with their
  // currency. The last value is itself a phrase, which pins how nesting is written.
  s.usd = app::UsdSafetyView{"250", "99.99", "12", true, app::PendingSafetyChange{std::nullopt, "1000", 7}, true,
                             1'767'086'400,
                             {app::UsdLimitRate{"XMR", "360", "16",
                                                std::string("Your daily limit counts XMR at $360.00 a coin rather "
                                                            "than today's $16.00: the lowest price this wallet "
                                                            "counts XMR at is $180.00, doubled for the first 3 days "
                                                            "this wallet tracks XMR's price."),
                                                Phrase("coins.review.countedLimit",
                                                       {PhraseValue::of_text("XMR"),
                                                        PhraseValue::of_amount("360.00", "USD"),
                                                        PhraseValue::of_amount("16.00", "USD"),
                                                        PhraseValue::of_phrase(Phrase("coins.review.rateToday"))})}}};
  // The times in this record are kept apart on purpose of the comparison: this pause ends 3,600
  // after the pending change's time, and the dollar view's own time is 86,400 after it. Two
  // members written under each other's keys would therefore change the text.
  s.paused = true;
  s.paused_until = 1'767'003'600;
  s.phrase_checked_at = 1'766'000'000;
  return s;
}

// The record is built from the inside out: the approval goes into the chain check, and the check
// and the shares go into the overview. The golden list later takes the parts back out by
// dereferencing stake_check, its approval, network and vote_wait, with no test for null. Those
// four must stay filled here, or that code reads an empty optional.
app::Overview sample_overview() {
  app::ForkApproval approval{std::string(64, 'a'), 120, std::string(64, 'b'), 131, "too_deep", 9};
  app::ChainCheck check{"work_only", 100, "needs_approval", 140, approval, 90, true, 12};
  app::NetworkShares shares;
  // The first lane's text has 30 digits, far past what a 64-bit integer holds (20 digits at most),
  // so it can only survive as a JSON string. The second lane is all zeros, to show that a zero is
  // written out and not dropped. The first one also becomes the LaneRate golden.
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
  // The amounts add up, which helps when reading the golden: 10 spendable and 2.5 not yet
  // spendable make the balance of 12.5, and the 2.5 is 1 staked, 0.5 unlocking, 0.25 incoming, 0.5
  // maturing and 0.25 of pending change. No check here depends on the sum; the writer just copies
  // the texts.
  o.balance = "12.5";
  o.spendable = "10";
  o.not_spendable_yet = "2.5";
  o.staked = "1";
  o.unlocking = "0.5";
  o.incoming = "0.25";
  o.maturing = "0.5";
  o.pending_change = "0.25";
  // Three heights that are easily confused get three values: 140 for the wallet, 142 for the chain
  // and 150, further down, for the network. Keep them different, so that one written under
  // another's key can't go unseen.
  o.wallet_height = 140;
  o.chain_height = 142;
  o.peers = 3;
  o.connection = app::NodeStatus::syncing;
  o.last_block_time = 1'766'400'100;
  o.no_block_minutes = 36;
  o.safety_problem = true;
  o.phrase_checked = true;
  o.liquidity_pool_total = "1000";
  o.dev_fund_total = "20.00000001";
  o.staking_apr = "7.35";
  o.combine_suggested = true;
  o.figures = app::FiguresSource::nodes;
  o.mode = "light";
  o.key_changed_nodes = 1;
  o.unresolved_nodes = {"nosuch.invalid:39333"};
  o.stake_check = check;
  o.finality_conflict = true;
  o.clock_lag_minutes = 4;
  o.offline_too_long = true;
  o.balance_check = app::BalanceCheck::light_work_only;
  o.network = shares;
  o.earned_24h = "0.1";
  o.earned_7d = "0.7";
  o.known_nodes = 7;
  o.network_height = 150;
  o.vote_wait = app::VoteWait{143, 1, 3, 1'766'403'700};
  o.outside_nodes = {"127.0.0.1:39333"};
  return o;
}

// The count matches the three holders. The names cover plain ASCII, a two-byte UTF-8 letter and
// double quotes that JSON must escape; the quoted one is third, and that is the holder picked for
// the FamilyHolder golden. Reordering the list changes what that file pins.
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
  // Writes the fields between the two braces that serialize adds, so a case lists its fields and
  // leaves the object itself alone. The order of the field calls becomes the order of the keys in
  // the file, and swapping two of them is a difference in the golden. It has to be set before
  // serialize runs, since calling an empty std::function throws.
  std::function<void(json::Writer&)> members;
  void serialize(json::Writer& w) const {
    w.begin_object();
    members(w);
    w.end_object();
  }
};

// Gives the value's JSON on a single line. A failed write is recorded with EXPECT and the function
// goes on with an empty text, because GoogleTest's ASSERT macros return without a value and can't
// stand in a function that returns a string. The test still fails, and the remaining goldens are
// still built.
template <class T>
std::string compact(const T& v) {
  auto text = json::compact(v);
  EXPECT_TRUE(text.has_value());
  return text.value_or("");
}

// Writes a value through its reply binding, by way of the AsReply wrapper, where compact hands the
// value to the writer as it is. Which of the two a case uses depends on whether the type is
// written by its binding or by itself. The wrapper is a temporary that lasts until the text has
// been made.
template <class T>
std::string written(const T& v) {
  return compact(contract::AsReply<T>{v});
}

// The reply of command `name` run on this thread with no arguments.
std::string reply_of(std::string_view name) {
  // The services and the pool are declared before the dispatcher that is built on them, so they
  // are also destroyed after it. Only the network name is set, as that is what the one command run
  // this way, app_version, is checked for below.
  CommandServices services;
  services.network_name = "regtest";
  CommandPool pool;
  Dispatcher dispatcher(services, pool);
  // Stays empty if the command doesn't answer, which the check below tells apart from an answer
  // that is an error. The responder writes to this local through a reference, so the reply has to
  // arrive before the function returns. That is why the command is run directly and not handed to
  // the pool here.
  std::optional<contract::Reply> got;
  CommandRequest request{std::string(name), contract::Payload(), 1,
                         Responder([&](contract::Reply r) { got = std::move(r); })};
  // The name is looked up and dereferenced without a test, so a caller must pass the name of a
  // command that exists. An error reply fails the test but its text is still returned, and the
  // golden comparison then shows what it said.
  dispatcher.run(*match_command(name), request);
  EXPECT_TRUE(got && got->ok()) << name;
  return got ? got->text : "";
}

// Reads `text` as the arguments of `command` and checks them.
void read_back(std::string_view command, const std::string& text,
               const std::function<void(const contract::Arguments&)>& check) {
  // The text takes the same road as arguments from the page: parsed into a payload first, then
  // wrapped with the command's name for reading by key. A text that can't be parsed leaves this
  // helper at once, and the case's check is skipped. That return ends the helper alone; the test
  // goes on with the next golden.
  auto payload = contract::read_arguments(text);
  ASSERT_TRUE(payload.has_value()) << payload.error();
  // The payload is a local that lives until the check has returned. A check may look at text views
  // it reads from the arguments, but must not keep them for later.
  check(contract::Arguments(command, *payload));
}

// The type of the expected value chooses the type that is read, so it has to be the one the
// command itself asks for: true reads a bool, std::uint32_t{50} a 32-bit number, and an
// std::optional a value that may be null. A bare 3 would read an int. A key that can't be read
// ends the helper with the reader's message, and a wrong value reports the key without printing
// the two values.
template <class T>
void expect_reads(const contract::Arguments& args, std::string_view key, const T& want) {
  auto got = args.required<T>(key);
  ASSERT_TRUE(got.has_value()) << key << ": " << got.error();
  EXPECT_TRUE(*got == want) << key;
}
// Names the view type outright, because deduction from a literal such as "sent" would give a
// character array, which isn't something to read from JSON. Callers can pass a literal or a
// std::string.
void expect_text(const contract::Arguments& args, std::string_view key, std::string_view want) {
  expect_reads<std::string_view>(args, key, want);
}

// The node, explorer, statistics, update and announcement replies, with
// every optional field set (and a second, empty form where one field's
// null is what the page must handle) and each value unlike its neighbours.
struct NodeSamples {
  // One instance of each reply, kept together so that the parts that have their own golden are
  // taken from the same values as the whole. A part's file and its parent's file then can't drift
  // apart.
  app::NodeInfo info;
  explorer::ExplorerSummary summary;
  explorer::ExplorerBlocks blocks;
  explorer::ExplorerLookup lookup;
  app::Reachability reach;
  netstats::NetworkStatsDay stats;
  updates::UpdateStatus update;
  AnnouncementView announcement;
};

// The three hashes are one letter repeated 64 times, so a glance at the golden tells which is
// which and an exchange of two is plain to see. Lists here need at least one entry where the
// golden list takes the first one with at(0), which throws on an empty list and so fails the test
// loudly.
NodeSamples node_samples() {
  NodeSamples s;
  const std::string hash_a(64, 'a'), hash_b(64, 'b'), hash_c(64, 'c');
  // This check appears in the NodeInfo golden as a nested object. The separate ChainCheck golden
  // is made from the overview's sample instead, so a new member of the type needs a value in both
  // places.
  app::ChainCheck check;
  check.label = "work_only";
  check.work_only_from = 120;
  check.branch = "needs_approval";
  check.pending_height = 130;
  check.approval = app::ForkApproval{hash_b, 100, hash_c, 140, "too_deep", 12};
  check.upgrade_from = 90;
  check.checkpoint_outdated = true;
  check.started_from = 7;
  // Filled by position, with several lists next to one another. The compiler catches a list of the
  // wrong element type but not two neighbours of the same type exchanged, so new members go in
  // exactly where the struct declares them. The peer's key text holds double quotes to bring
  // escaping into a nested list.
  s.info = app::NodeInfo{"light", "testnet", 140, hash_a, 1'700'000'000, 139, 3,
                         {app::PeerView{4, "192.0.2.1:39333", true, true, 138, "fp:peer \"4\""}},
                         std::string("fp:own"),
                         {app::RelayKeyView{"relay.example:39333", std::string("fp:relay")}},
                         {"198.51.100.7:39333"},
                         {app::NodeKeyChange{"node.example:39333", "fp:new", "fp:old"}},
                         2, true, check, app::LastSync{1'700'000'100, 139, 5, 6, 1},
                         std::string("The chain can't be read just now."),
                         Phrase("refusals.chainUnreadable"), 95};
  // The amounts are finished texts, with thousands separators and the unit in them, so the page
  // shows them as they come. The two lane shares are 40 and 60, together 100.
  s.summary = explorer::ExplorerSummary{true, 128, std::string("1,234.5 SLVB"), "21,000,000,000 SLVB",
                                        std::string("12.5 SLVB"), "nodes", 210'000, "about 3 years",
                                        {explorer::LaneShare{"SHA-256", 40}, explorer::LaneShare{"RandomX", 60}}};
  // The first block has both optionals, the second, just below, has neither. The BlockView golden
  // is made from the first; the null form is pinned by the two-row list in ExplorerBlocks, so both
  // entries are needed there.
  const explorer::BlockView merged{140, hash_a, "SHA-256", std::string("Merged (AuxPoW)"),
                                   app::VoteTally{5, 8}, "Confirming"};
  const explorer::BlockView plain{139, hash_b, "Scrypt", std::nullopt, std::nullopt, "Final"};
  s.blocks = explorer::ExplorerBlocks{false, {merged, plain}};
  // A lookup that found a block: the block is given and the other two results are null. The nulls
  // are what this golden is for, as the page has to tell by them which kind of answer it got.
  s.lookup = explorer::ExplorerLookup{false, merged, std::nullopt, std::nullopt};
  // The last member is null here and true in the helper setup's sample, so the Reachability golden
  // pins the null form and HelperSetup the filled one.
  s.reach = app::Reachability{true, false, 39333, std::nullopt};
  s.stats = netstats::NetworkStatsDay{"2026-12-27", 41, 2, 3, {netstats::CountryCount{"DE", 9}},
                                      {netstats::VersionShare{"0.2.4", 7500}}, 1200, 55};
  // Set by name, unlike most of the samples around it, so the order of these lines is free.
  // Members left out would keep their defaults and escape the golden's purpose.
  s.update.current_version = "0.2.4";
  s.update.configured = true;
  s.update.auto_check = false;
  s.update.checking = true;
  s.update.last_checked = 1'700'000'200;
  s.update.available = updates::ReleaseNotes{"0.3.0-rc.1", std::string("• Faster sync")};
  s.update.downloaded = true;
  s.update.problem = "Couldn't check for updates. Solvenby will try again later.";
  // Taken from the English text catalogue by its key and not typed out, so the sample can't fall
  // behind the wording. The golden does hold the words themselves: editing that catalogue entry
  // makes UpdateStatus.json differ until it is rewritten.
  s.update.install_note = std::string(contract::english_of(updates::kInstallNoteKey));
  s.announcement = AnnouncementView{17, "important", "Upgrade before block 1000.", 1'700'000'000,
                                    1'800'000'000, false, true};
  return s;
}

// One golden file to be: where it goes, what it must hold and how to read it back. The list of
// these is built in full before the test looks at the first one, so a check outlives the function
// that made it and has to hold its values by copy.
struct Golden {
  // Also the name looked up when the test searches for files without a case, so it is written with
  // forward slashes on every platform and includes the folder, as in "records/Overview.json".
  std::string file;  // under tests/golden/
  std::string text;  // what the writer gives, without the line feed
  // Receives the text above and not the bytes of the file. GoogleTest reports failures from inside
  // it, so it returns nothing.
  std::function<void(const std::string&)> check;  // the read-back
};

// The reply records of the own-chain views: every field away from its
// default and every optional given, except where a null is the case to pin.
app::SendPreview sample_send_preview() {
  app::SendPreview p;
  p.address = "rslvb1dest";
  p.amount = "1.5";
  p.fee = "0.0001";
  // The sample's total is its amount and fee added, 1.5 and 0.0001. The writer doesn't work it
  // out; all three are texts copied into the reply.
  p.total = "1.5001";
  p.lookalike_of = "rslvb1desk";
  p.to_name = "Ann \"A\" \xc3\xa9";
  p.inheritance = "start";
  p.new_address_total = "260";
  // The largest unsigned 64-bit number. A reader that passed through a double would come back with
  // 18446744073709551616, one more, so the read-back shows that the number is kept as an integer
  // all the way. The next line does the same for 32 bits with 4294967295.
  p.fee_per_byte = 18446744073709551615ull;
  p.coins_chosen = 4294967295u;
  p.combines = 3;
  p.new_recipient = p.needs_wait = p.high_fee = p.choices_dropped = p.cancels_dropped = true;
  return p;
}

// A row with its flags all on, outgoing and mined together, so it isn't meant to look like a real
// payment. What matters is that a key the writer leaves out changes the text, and one the reader
// leaves out gives a row unequal to this one. The block height isn't set here; the golden list
// adds it to a copy.
app::HistoryItem sample_history_item() {
  app::HistoryItem h;
  h.txid = std::string(64, 'c');
  h.outgoing = h.to_self = h.mined = h.staking_reward = h.possibly_cancelled = h.final = h.inheritance =
      h.heir_claim = h.offer_fee = h.helper_commission = true;
  h.amount = "2";
  h.fee = "0.001";
  h.time = 1'700'000'000;
  h.confirmations = 7;
  h.votes = app::VoteTally{3, 5};
  h.blocks_until_spendable = 93;
  h.staking = "staked";
  return h;
}

// Each list mixes the two forms of its optionals. The first input has an amount and the second has
// a null; the first output has a null where the second has an address. The entries with the values
// filled, inputs[0] and outputs[1], get files of their own, so those positions matter to the
// golden list.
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
  // Four replies built by one function because they speak of the same helper: the key that names
  // the first helper in the list is also the one a stake is delegated to and the one in the
  // setup's own status.
  app::HelperNodes nodes;
  app::DelegationPreview delegation;
  app::HelperRecordPreview record;
  app::HelperSetup setup;
};

HelperSamples helper_samples() {
  HelperSamples s;
  // Both keys are 66 characters, a two-digit prefix and 64 letters. They differ in prefix and
  // letter, so a row that shows the wrong helper's key stands out.
  const std::string key_a = "02" + std::string(64, 'a'), key_b = "03" + std::string(64, 'b');
  s.nodes.available = true;
  s.nodes.reason = "Helper nodes aren't open on this network yet.";
  s.nodes.reason_phrase = Phrase("refusals.helpersNotYet");
  // The second helper has an empty name and two null members. The pair shows that an empty text is
  // written as "" and stays distinct from null, which the page must treat differently.
  // HelperNodeView.json is made from the first entry, so the nulls are pinned in HelperNodes.json.
  s.nodes.helpers = {
      {key_a, "North \xc3\xa9", true, "2.50", "5.00", 2880, "degraded", 3, 2, "150", "900.5", "1000", true},
      {key_b, "", false, "0.05", std::nullopt, std::nullopt, "retiring", 0, 0, "160", "1000", "1000", false}};
  s.nodes.stakes = {{std::string(64, 'c') + ":1", "25", key_a, "revoke", true},
                    {std::string(64, 'd') + ":0", "30", std::nullopt, std::nullopt, false}};
  s.nodes.next_boundary = 1440;
  s.nodes.blocks_until_boundary = 17;
  s.delegation = {"delegate", "North \xc3\xa9", "2.50", 2, "55", "0.0002", 17};
  s.record = {"update", "North", "3.00", "0.0001", 4320};
  // Assigned member by member because a list of this many values, many of them numbers, would be
  // hard to keep in the struct's order. It is placed in the setup at the end, by copy, so changes
  // made to it after that line would be lost.
  app::HelperNodeStatus mine;
  mine.key = key_a;
  mine.runs_on = app::RunsOn::server;
  mine.stage = "ready to register";
  mine.stage_phrase = Phrase("earn.helperRun.stage.readyToRegister");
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
  // In this sample the claimed 350 is the helper's own 150 and the delegated 200. As with the
  // other sums in these samples, the writer copies the text and checks nothing.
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
  // The opening block appears three times: in this sentence, as the count in the phrase, and as
  // the number in opens_at. Change one and the other two should follow, or the golden will show
  // the page a contradiction.
  s.setup.reason = "Helper nodes open at block 500. Until then nothing can be registered or run.";
  s.setup.reason_phrase = Phrase("refusals.helpersOpenAt", {PhraseValue::of_count(500)});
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
  // The plan, and the claim after it, are made first and then copied into the info. The golden
  // list dereferences info.plan and takes the first claim and the second wait choice for files of
  // their own, so those must be present.
  app::PlanView plan;
  plan.confirmed = plan.has_stakes = plan.has_uncovered = plan.has_uncovered_later = true;
  plan.has_staked_outside = plan.claimable_now = plan.refresh_due = true;
  plan.address = "rslvb1plan";
  plan.wait_blocks = 62;
  plan.wait_label = "62 blocks (a test-network wait)";
  // Built by the same function the app uses for a wait, from the same 62 that stands in
  // wait_blocks, so the phrase in the golden follows that function. The label above it is typed by
  // hand.
  plan.wait_phrase = inheritance::wait_phrase(62);
  plan.covered = "3";
  plan.staked = "1";
  plan.uncovered = "0.5";
  plan.uncovered_later = "0.25";
  plan.staked_outside = "0.1";
  // The four ways of telling the time fit one another at 60 seconds a block: 1,441 blocks are
  // 86,460 seconds, a day and one minute, so the whole days come to 1. For the stakes 172,800
  // seconds are exactly 2 days. The odd minute keeps the seconds from being a plain multiple of
  // the days.
  plan.blocks_until_claimable = 1'441;
  plan.days_until_claimable = 1;
  plan.stake_days_until_claimable = 2;
  plan.seconds_until_claimable = 86'460;
  plan.stake_seconds_until_claimable = 172'800;
  plan.claim_code = "claim1xyz";
  // Filled by position, with several texts and flags side by side, so check the struct's order
  // before inserting a value. Here too the time left agrees with itself: 3 days are 259,200
  // seconds.
  app::ClaimView claim{4, "62 blocks (a test-network wait)", "1", "2", true, "0.5", true, 2,
                       3, 259'200, inheritance::wait_phrase(62)};
  app::InheritanceInfo info;
  info.plan = plan;
  info.leftovers = "0.01";
  info.has_leftovers = info.claims_lost = true;
  info.claims = {claim};
  // The second choice, 525,600 blocks, is 365 days of 1,440 one-minute blocks, which its label
  // calls a year, and default_wait repeats that number. The page can find the default among the
  // choices only if the two match, so keep them equal.
  info.wait_choices = {{62, "62 blocks (a test-network wait)", inheritance::wait_phrase(62)},
                       {525'600, "1 year", inheritance::wait_phrase(525'600)}};
  info.default_wait = 525'600;
  return info;
}

// The miner's status with every optional filled and each value off its
// default; the pool views likewise.
app::MinerStatus sample_miner_status() {
  // The card's status is a record by itself and also sits in the miner's status below. It is
  // finished before it is copied there, and the GpuLaneStatus golden is then taken back out of the
  // copy.
  app::GpuLaneStatus g;
  g.index = 2;
  g.intensity = "high";
  g.device = "card \"2\" \xc3\xa9";
  g.tries_per_second = 18446744073709551615ull;
  g.blocks_found = 3;
  g.problem = "the card is out of memory";
  // A quarter is exact in binary, and so is the 88.5 of the processor's reading. The value read
  // back can therefore be compared with == and the text has no tail of digits. A reading such as
  // 71.3 has no exact float, and its golden would depend on how the writer rounds.
  g.temperature = 71.25f;
  g.paused = "user";
  g.shares = app::ShareCounts{9, 1};
  g.preparing = g.capped = true;
  // A phrase holding one other phrase. The miner's problem below goes a level deeper, with a text
  // inside the inner phrase, so between them the goldens cover nested values with and without
  // arguments.
  g.problem_phrase = Phrase("earn.mine.templateRefused",
                            {PhraseValue::of_phrase(Phrase("earn.mine.rules.votes"))});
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
  // The index 2 set on the card is the position of its name in the list of cards just above, and
  // the device text is the same there. The automatically chosen card is 1, a different one, so the
  // two numbers can't be mistaken for each other in the golden.
  s.gpu = g;
  s.shares = app::ShareCounts{7, 0};
  s.problem_phrase = Phrase("earn.mine.templateRefused",
                            {PhraseValue::of_phrase(Phrase(
                                "earn.mine.rules.other", {PhraseValue::of_text("block is empty")}))});
  s.votes_wait = Phrase("earn.mine.waitingForVotes", {PhraseValue::of_count(1), PhraseValue::of_count(3)});
  return s;
}

// Written but not read back. The extremes are here for the page: the largest 32-bit fee, a share
// of zero, and the largest 64-bit number of miners, which JavaScript's ordinary numbers can't hold
// exactly.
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
  // One lane with the coin named at its end and one with a null there. PoolLane.json takes the
  // first; the null is pinned inside MiningPoolView.json.
  v.asic = {{"sha256d", "stratum+tcp://pool.example:3335", "1.00 PH/s", "1,000", "0.25", "BTC"},
            {"scrypt", "stratum+tcp://pool.example:3336", "-", "1.50", "1", std::nullopt}};
  return v;
}

// A golden of a reply record, read back through its binding to the value
// it was written from.
template <class T, class Same>
Golden record_golden(const char* name, T value, Same same) {
  // The text is made now, while the golden list is being built, and outside the trace that names
  // the file in later failures. That is why this check adds the record's name by itself.
  auto text = json::compact(contract::AsReply<T>{value});
  EXPECT_TRUE(text.has_value()) << name;
  // The value and the comparer are captured by copy, since the check runs after this function and
  // its caller have returned. Capturing by reference would leave the check reading dead objects.
  return {std::string("records/") + name + ".json", text.value_or(""), [value, same](const std::string& t) {
            auto doc = contract::JsonDocument::parse(t);
            ASSERT_TRUE(doc.has_value());
            // Starts from the type's defaults, so a member the reader skips keeps its default and
            // differs from the sample. This works because the samples stay off the defaults; a
            // member that sits at its default would come back equal whether or not it was read.
            T back{};
            auto read = contract::read_value(doc->root(), back);
            ASSERT_TRUE(read.has_value()) << read.error();
            // The value read back comes first and the one it was written from second. Comparers
            // that forgive a member that isn't sent rely on this order, because they clear it in
            // the second one.
            EXPECT_TRUE(same(back, value));
          }};
}
// The usual form, for types whose == covers what is sent. A record with a member that stays behind
// in the app core would fail it and needs the form above with its own comparer.
template <class T>
Golden record_golden(const char* name, T value) {
  return record_golden(name, std::move(value), [](const T& a, const T& b) { return a == b; });
}


// Builds the whole list: records first, then the argument objects, with their texts already
// written. File names have to be unique. Two cases with one name and different texts could not
// both match the file, and in rewriting mode the later would replace the earlier.
std::vector<Golden> goldens() {
  const app::Preferences prefs = sample_preferences();
  const app::ConnectionSettings conn = sample_connection();
  std::vector<Golden> out;
  // Records, as a reply carries them; an argument record also read back
  // as an argument.
  out.push_back({"records/Preferences.json", compact(prefs), [prefs](const std::string& t) {
                   // The argument reader expects an object with named members, so the record's
                   // text is put under the key the command uses. The golden thus serves both ways:
                   // the bytes the page receives in a reply are the bytes it may send back as an
                   // argument.
                   read_back("set_preferences", R"({"preferences":)" + t + "}",
                             [&](const auto& a) { expect_reads(a, "preferences", prefs); });
                 }});
  out.push_back({"records/ConnectionSettings.json", compact(conn), [conn](const std::string& t) {
                   read_back("set_connection_settings", R"({"settings":)" + t + "}",
                             [&](const auto& a) { expect_reads(a, "settings", conn); });
                 }});
  // Reply records: what the page's types are checked against.
  const auto no_check = [](const std::string&) {};
  // The preferences are nested here from the shared sample. No read-back follows for this record
  // or others given no_check: their text is pinned for the page, and nothing in this test claims
  // that they can be read.
  app::AppStatus status{"regtest", true, true, true, prefs, true, "light", true, false};
  out.push_back({"records/AppStatus.json", written(status), no_check});
  out.push_back({"records/Notice.json",
                 written(Notice{7, 1'766'400'000, NoticeKind::security, "Your password was changed",
                                "Use the new one.", true, Phrase("tools.notices.said.received"),
                                Phrase("tools.notices.said.receivedAmount",
                                       {PhraseValue::of_amount("1.5", "SLVB")})}),
                 no_check});
  out.push_back({"records/LogLine.json", written(LogLine{1'766'400'001, "Wallet opened"}), no_check});
  const app::SafetyInfo safety = sample_safety();
  out.push_back({"records/PendingSafetyChange.json", written(*safety.pending), no_check});
  out.push_back({"records/UsdLimitRate.json", written(safety.usd.rates[0]), no_check});
  out.push_back({"records/UsdSafetyView.json", written(safety.usd), no_check});
  out.push_back({"records/SafetyInfo.json", written(safety), no_check});
  // The nested records below are written from this overview and not from samples of their own, so
  // the object inside Overview.json and the file of that record carry the same values.
  const app::Overview overview = sample_overview();
  out.push_back({"records/ForkApproval.json", written(*overview.stake_check->approval), no_check});
  out.push_back({"records/ChainCheck.json", written(*overview.stake_check), no_check});
  out.push_back({"records/LaneRate.json", written(overview.network->lanes[0]), no_check});
  out.push_back({"records/NetworkShares.json", written(*overview.network), no_check});
  out.push_back({"records/VoteWait.json", written(*overview.vote_wait), no_check});
  out.push_back({"records/Overview.json", written(overview), no_check});
  const family::FamilyRecord fam = sample_family();
  out.push_back({"records/FamilyHolder.json", written(fam.holders[2]), no_check});
  out.push_back({"records/FamilyInfo.json", written(fam), no_check});
  // The command itself runs here, so the golden also pins what its body puts in the reply. The
  // text contains kAppVersion, and raising the version makes this file differ until it is
  // rewritten. The reply is a flat object of texts, which lets the argument reader check it.
  out.push_back({"records/AppVersion.json", reply_of("app_version"), [](const std::string& t) {
                   read_back("app_version", t, [](const auto& a) {
                     expect_text(a, "version", kAppVersion);
                     expect_text(a, "network", "regtest");
                   });
                 }});

  // The reply records of the own-chain views.
  const std::string link = "solvenby:rslvb1dest?amount=1.5";
  // The code is drawn from the link beside it, so the golden holds the complete matrix and follows
  // the drawing code: another way of encoding the same link is a difference. The result of render
  // is dereferenced untested, which means the link must be one that fits a code.
  out.push_back(record_golden("ReceiveAddress", app::ReceiveAddress{link, *app::qr::render(link)},
                              [](const app::ReceiveAddress& a, const app::ReceiveAddress& b) {
                                // Compares member by member and not with ==. A member added to
                                // ReceiveAddress has to be added to this line as well, or its
                                // read-back goes unchecked.
                                return a.address == b.address && a.qr == b.qr;
                              }));
  out.push_back(record_golden("OwnAddressView", app::OwnAddressView{"rslvb1own", "Rent", true, true}));
  out.push_back(record_golden("PaymentLinkInfo", app::PaymentLinkInfo{"rslvb1dest", "1.5", "call me", "warning",
                                                                        Phrase("main.send.noteHasPhoneNumber")}));
  // A refusal told twice, as a sentence for showing as it is and as a phrase whose value is the
  // expected prefix. The backticks in the sentence are ordinary characters to JSON and pass
  // through without escaping.
  out.push_back(record_golden(
      "AddressCheck", app::AddressCheck{false, "address is for a different network (expected prefix `rslvb`)",
                                        Phrase("refusals.addressNetwork", {PhraseValue::of_text("rslvb")})}));
  out.push_back(record_golden("AddressBookEntry", app::AddressBookEntry{"rslvb1dest", "Ann"}));
  out.push_back(record_golden("SendPreview", sample_send_preview()));
  out.push_back(record_golden("ScheduledSendView", app::ScheduledSendView{9, "rslvb1dest", "100", 1'700'086'400, true}));
  out.push_back(record_golden("CoinView", app::CoinView{std::string(64, 'a') + ":2", "50", "rslvb1own", 30, "maturing", 70}));
  out.push_back(record_golden("VoteTally", app::VoteTally{4, 5}));
  // The app core's own block height of a row is never sent.
  app::HistoryItem with_height = sample_history_item();
  // Given a value so that the case proves something. With the height left empty, a writer that
  // began to send it would go unnoticed; with 12 in it, the extra key would show in the text.
  with_height.height = 12;
  // Clears the height in a copy of what was sent and then compares everything else, so it still
  // demands that the row read back has no height. Clearing it on both sides would hide a reader
  // that fills it in.
  out.push_back(record_golden("HistoryItem", with_height, [](const app::HistoryItem& back, const app::HistoryItem& sent) {
    app::HistoryItem shown = sent;
    shown.height.reset();
    return back == shown;
  }));
  // A page's rows are the history's rows, each without its height.
  out.push_back(record_golden("HistoryPage", app::HistoryPage{{with_height}, 408},
                              [](const app::HistoryPage& back, const app::HistoryPage& sent) {
                                app::HistoryPage shown = sent;
                                for (app::HistoryItem& item : shown.items) item.height.reset();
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
  // The two lists at the end run side by side: the first sentence and the first phrase are about
  // Bitcoin being off, the second pair about the 3 payments. Keep them of one length and in one
  // order, because the page has just the position to match them by.
  out.push_back(record_golden("CsvExport",
                              app::CsvExport{"solvenby-history.csv", 42, "2026-03-01",
                                             {"Bitcoin: Bitcoin is off. You can turn it on in Settings, under Coins.",
                                              "3 payments couldn't be read"},
                                             {Phrase("soon.reports.leftOut.coin",
                                                     {PhraseValue::of_text("Bitcoin"),
                                                      PhraseValue::of_phrase(Phrase("refusals.coinOff",
                                                                                    {PhraseValue::of_text("Bitcoin")}))}),
                                              Phrase("soon.reports.leftOut.unreadable", {PhraseValue::of_count(3)})}}));
  out.push_back(record_golden("StakingPreview", app::StakingPreview{"unstake", "2", "0.0001", 31}));
  app::StakingInfo staking;
  staking.spendable = "1";
  staking.staked = "2";
  staking.unlocking = "3";
  staking.burned = "0.5";
  // The first stake gives a value for each of the later members, while the second stops after six
  // and leaves the others at the type's defaults. The StakeView golden is the first; StakingInfo
  // pins the short form too.
  staking.stakes = {{std::string(64, 'a') + ":0", "Savings", "2", 100, 110, 5, 69, 14, "helper",
                     "02" + std::string(64, 'c'), "Oak", "2.50"},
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
  // Written through its binding without a read-back, unlike the staking records around it. The
  // file is named after the inner type alone, without the class it is declared in.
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
  // This record and the next two are pulled out of the miner's sample by dereferencing its
  // optionals, so shares, lane_room and gpu have to stay filled there.
  out.push_back(record_golden("ShareCounts", *miner.shares));
  out.push_back(record_golden("CpuGpuPair", *miner.lane_room));
  out.push_back(record_golden("GpuLaneStatus", *miner.gpu));
  out.push_back(record_golden("MinerStatus", miner));
  const pool::MiningPoolView pool_view = sample_pool_view();
  out.push_back({"records/PoolLane.json", written(pool_view.asic[0]), no_check});
  out.push_back({"records/MiningPoolView.json", written(pool_view), no_check});
  // Two coins with their flags and amounts apart. The file for a single holding uses the second,
  // and the whole list pins the order in which the coins are written.
  const pool::PoolHoldings holdings{{{"SLVB", "0.00000004", "1", "0", true, true},
                                     {"BTC", "0", "0", "0.5", true, false}}};
  out.push_back({"records/PoolCoinHolding.json", written(holdings.coins[1]), no_check});
  out.push_back({"records/PoolHoldings.json", written(holdings), no_check});
  out.push_back({"records/PoolLinkState.json",
                 written(pool::PoolLinkState{"tb1qlinked", std::nullopt, true, "tb1qnow", "tltc1qnow", false}),
                 no_check});
  // The replies that are only written, never read back.
  const NodeSamples n = node_samples();
  // Puts the folder and the ending around a bare record name and adds a check that does nothing.
  // It takes a finished text, so the caller decides between compact and written. The list is
  // captured by reference, which is fine for use within this function; the lambda must not leave
  // it.
  const auto write_only = [&out](std::string name, std::string text) {
    out.push_back({"records/" + name + ".json", std::move(text), [](const std::string&) {}});
  };
  write_only("NodeInfo", compact(n.info));
  // From here on the parts are read from the same sample as their parents. The at(0) calls throw
  // on an empty list, where plain indexing would read past its end.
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

  // The test market's replies, every optional set (the page's nulls are in
  // the views' own tests), each value unlike its neighbours.
  const trade::TradeFee fee{"SLVB/BTC", "0.4", "SLVB"};
  // The sentence repeats numbers from the members, so both need editing together. They fit:
  // 0.00007893 BTC for 100 SLVB is 0.0000007893 for one, and the least amount, 0.00007854, is
  // about half a percent below the expected one. Neither the writer nor this test computes any of
  // them.
  const trade::TradePreview trade_preview{
      7, {"SLVB", "USDC", "BTC"}, "100", "SLVB", "0.00007893", "BTC", "0.00007854", "0.0000007893",
      {fee, trade::TradeFee{"SLVB/USDC", "0.02", "USDC"}}, "1.5", true,
      "You pay 100 SLVB from your test balance and get about 0.00007893 BTC, at least 0.00007854 BTC."};
  // The trigger of 0.00000075 lies above the lowest accepted price of 0.0000007, as a stop that
  // sells on a falling price needs. Both prices and the 30 days are repeated in the sentence.
  const trade::OrderPreview order_preview{
      8, "stop-loss", "SLVB/BTC", "2.5", "SLVB", "0.0000007", std::string("0.00000075"), 30,
      "Sets aside 2.5 SLVB from your test balance to sell if the price falls to 0.00000075 BTC, at no less than "
      "0.0000007 BTC, for up to 30 days."};
  const trade::MarketBook book{{{"0.000001", "3"}, {"0.0000011", "0.5"}}, {{"0.0000005", "1"}}};
  write_only("MarketInfo", written(trade::MarketInfo{"0.004", "0.003", "0.001", true}));
  write_only("MarketView", written(trade::MarketView{"SLVB", "BTC", true, std::string("0.000000789677"), "110000",
                                                     "0.08686447", "10999.99"}));
  write_only("MarketBalance", written(trade::MarketBalance{"SLVB", "10000", std::string("0.05")}));
  write_only("BookLevel", written(book.asks.at(0)));
  write_only("MarketBook", written(book));
  // The price text is 5.555555555553 divided by 30000 and cut after twelve decimals. Long
  // fractions like these are the reason amounts travel as texts: read as a JSON number they could
  // come back rounded.
  write_only("MarketOpening", written(trade::MarketOpening{"SLVB/XMR", 13'896, "30000", "5.555555555553", "XMR",
                                                           std::string("0.000185185185"), 3, 2, 10}));
  write_only("OrderView", written(trade::OrderView{"12", "limit-buy", "SLVB/BTC", "0.0000005 BTC", "0.0000005 BTC",
                                                   "1 day"}));
  write_only("OrderPreview", written(order_preview));
  write_only("TradeFee", written(fee));
  write_only("TradePreview", written(trade_preview));
  write_only("TradeResult", written(trade::TradeResult{"100", "SLVB", "0.00007871", "BTC"}));

  // The twin coins' records, every optional set and each value unlike its
  // neighbours (their nulls are in the coin wallets' own tests).
  out.push_back(record_golden("BtcSettings", app::BtcSettings{true, true}));
  out.push_back(record_golden("LtcSettings", app::LtcSettings{true}));
  out.push_back(record_golden("BlockOf", app::BlockOf{120, 4'000}));
  {
    // The blocks with a local s or p let several samples reuse the short name. Each is copied into
    // its golden before the block ends.
    app::CoinChainStatus s;
    s.network = "signet";
    s.price_usd = "97123.45";
    s.price_fresh = true;
    s.available = true;
    s.enabled = true;
    s.spendable = "0.5";
    s.not_spendable_yet = "0.25";
    s.incoming = "0.125";
    s.change = "0.0625";
    s.maturing = "0.03125";
    // The sample's confirming amount is the incoming 0.125 and the change of 0.0625 together. The
    // other amounts keep halving, so no two of them are equal and a value under the wrong key is
    // easy to spot.
    s.confirming = "0.1875";
    s.confirming_words =
        "received; it can be sent on after 2 more blocks (about 20 minutes), once it is very unlikely to be reversed";
    s.confirmations_needed = 3;
    s.tip_height = 230'001;
    // The second number is the tip height given just above, the block the restore is heading for.
    // The first lies below it, so the record shows a restore still under way.
    s.restoring = app::BlockOf{220'000, 230'001};
    s.running = true;
    s.sync = "ok";
    s.sync_words = "Up to date with the Bitcoin network.";
    s.sync_phrase = Phrase("coins.line.upToDate", {PhraseValue::of_text("Bitcoin")});
    // The two counts stand in the order of the sentence, blocks first and then minutes: "2 more
    // blocks (about 20 minutes)". Both are plain counts, so the type wouldn't catch them being
    // exchanged; the key's text fixes which is which.
    s.confirming_phrase = Phrase("coins.line.canBeSentOn", {PhraseValue::of_count(2), PhraseValue::of_count(20)});
    out.push_back(record_golden("CoinChainStatus", s));
  }
  out.push_back(record_golden("BtcGettingReady", app::BtcGettingReady{1'200, 9'000, 65}));
  {
    // A prepare with a guessed fee, a price note and a look-alike.
    app::CoinSendPreview p;
    p.address = "tb1qdest";
    p.amount = "0.001";
    p.fee = "0.00000141";
    // Amount and fee added: 0.001 and 0.00000141. Eight decimals are all used, so a total that
    // lost its last digits would show.
    p.total = "0.00100141";
    p.new_recipient = true;
    p.fee_per_vbyte = 1;
    p.price_note = "Prices are out of date, so your daily limit counts at a safer rate until they update.";
    p.fee_note =
        "The network fee is a guess: no recent 6 blocks could be read, so it uses the estimate from 2 hours "
        "ago. If it is slow, you can speed it up from History.";
    p.lookalike_of = "tb1qdesk";
    // The note's phrase with its dollars as amounts and why nested in it.
    p.price_note_phrase = Phrase(
        "coins.review.countedLimit",
        {PhraseValue::of_text("BTC"), PhraseValue::of_amount("140000.00", "USD"),
         PhraseValue::of_amount("60000.00", "USD"), PhraseValue::of_phrase(Phrase("coins.review.rateToday"))});
    // The age is a phrase of its own inside the note, which lets a translation choose the words
    // for "2 hours" apart from the sentence around it.
    p.fee_note_phrase = Phrase("coins.review.feeGuess", {PhraseValue::of_text("Bitcoin"),
                                                        PhraseValue::of_phrase(Phrase("coins.review.ageHours",
                                                                                      {PhraseValue::of_count(2)}))});
    out.push_back(record_golden("CoinSendPreview", p));
  }
  out.push_back(record_golden("CoinScheduledSendView",
                              app::CoinScheduledSendView{4, "tb1qdest", "0.015", 1'767'000'000, true,
                                                         std::string("Prices are out of date, so your daily limit "
                                                                     "counts at a safer rate until they update."),
                                                         Phrase("coins.review.priceOutOfDate")}));
  out.push_back(record_golden("CoinHistoryItem", app::CoinHistoryItem{std::string(64, 'd'), "0.1", "0.02",
                                                                      std::string("0.00000141"), 2,
                                                                      std::uint64_t{1'766'900'000}, true, true}));
  {
    // The till's sale, paid and confirming, with the QR code of its link.
    app::VenPaySaleView v;
    // Here amount, dollars and price agree: 12.50 at 66.66 a coin is 0.18752, shown as 0.1875. The
    // customer sent 0.2, more than was asked, so received and amount stay distinguishable in the
    // golden.
    v.id = 12;
    v.coin = "LTC";
    v.coin_name = "Litecoin";
    v.address = "tltc1qsale";
    v.uri = "litecoin:tltc1qsale?amount=0.1875";
    // Drawn from the link, so it must come after the line that sets the link. Placed before it,
    // the code would be made from an empty text and no longer match the link in the same reply.
    v.qr = *app::qr::render(v.uri);
    v.amount = "0.1875";
    v.usd = "12.50";
    v.price_usd = "66.66";
    v.hold_left = 0;
    v.state = "paid";
    v.state_words = "Paid \u00b7 in 1 block";
    v.received = "0.2";
    v.spend_words = "It can be spent from this wallet after 5 more blocks, about 13 minutes.";
    v.state_phrase = Phrase("coins.line.salePaid", {PhraseValue::of_count(1)});
    v.spend_phrase = Phrase("coins.line.saleSpendAfter", {PhraseValue::of_count(5), PhraseValue::of_count(13)});
    out.push_back(record_golden("VenPaySaleView", v));
  }

  // Monero's records, every optional set where it can be.
  out.push_back(record_golden("XmrStart", app::XmrStart{std::string(95, '5'), 2'240'000, true, false}));
  // The nested start has its two flags the other way round from the XmrStart case above and a
  // height 1,000 lower. Both flags are therefore seen as true and as false across the two files.
  // The two node addresses differ as well, so the one in use and the other can't be confused.
  out.push_back(record_golden("XmrSettingsView",
                              app::XmrSettingsView{true, app::XmrStart{std::string(95, '5'), 2'239'000, false, true},
                                                   std::string("http://127.0.0.1:38081"),
                                                   std::string("http://10.0.0.2:38081"),
                                                   std::uint64_t{1'793'400'000}}));
  {
    // A wallet in the middle of scanning. The numbers in the words, in the phrase and in the
    // members are one set: block 2,240,100 of 2,240,300 leaves 200 to go.
    app::XmrStatus s;
    s.available = true;
    s.enabled = true;
    s.running = true;
    s.spendable = "0.9";
    s.locked = "0.125";
    s.change_on_its_way = "0.5";
    s.waiting = 1;
    s.sync = "scanning";
    s.sync_words = "Looking for your XMR: block 2,240,100 of 2,240,300 (200 to go). Amounts may be missing until "
                   "it's done.";
    // Comes from the app's own function and not from a key typed here, so a change in how it words
    // or orders its values reaches the golden. It must be given the same two heights that follow
    // as scanned_to and tip.
    s.sync_phrase = app::scan_progress_phrase(2'240'100, 2'240'300);
    s.scanned_to = 2'240'100;
    s.tip = 2'240'300;
    s.scan_from = 2'239'000;
    // One past the last scanned block, so the sample shows a scan that is held up by the very next
    // one.
    s.heavy_block = 2'240'101;
    s.ring_retry = true;
    s.price_usd = "160.25";
    s.price_fresh = true;
    s.network = "stagenet";
    out.push_back(record_golden("XmrStatus", s));
  }
  // This address is 106 characters where the other Monero samples have 95: the length of Monero's
  // addresses with a payment ID inside, which is what the second note speaks of. The total is 0.25
  // and the fee of 0.01.
  out.push_back(record_golden(
      "XmrSendPreview",
      app::XmrSendPreview{std::string(106, '5'), "0.25", "0.01", "0.26", true, false,
                          std::string("Price sources disagree, so your daily limit counts at a safer rate until they "
                                      "agree."),
                          Phrase("coins.review.priceDisputed"),
                          std::string("This address includes a payment ID, as exchanges use to tell their customers "
                                      "apart. Check it is the one they gave you."),
                          Phrase("coins.review.xmrPaymentId"), true}));
  out.push_back(record_golden("XmrHistoryItem",
                              app::XmrHistoryItem{std::string(64, 'a'), false, "1.5", std::string("0.00003"), true,
                                                  std::uint64_t{2'240'000}, 9, 60, "confirming", true,
                                                  std::uint64_t{2'240'100}, std::uint64_t{1'793'500'000},
                                                  std::uint64_t{1'793'373'114}}));
  {
    // The golden is called XmrExport although the type here ends in View. The name given to
    // record_golden is the contract's name for the record and need not be the C++ one. Address and
    // keys are single characters repeated, so the file holds nothing of a real wallet.
    app::XmrExportView e;
    e.network = "stagenet";
    e.address = std::string(95, '5');
    e.restore_height = 2'239'000;
    e.view_key = std::string(64, 'b');
    e.words = "sample words";
    e.spend_key = std::string(64, 'c');
    out.push_back(record_golden("XmrExport", e));
  }
  out.push_back(record_golden("SavedExport", app::SavedExport{"/home/a/solvenby-monero-keys.json", true, true}));

  // Ethereum's records, every optional set where it can be.
  out.push_back(record_golden("EthSettings", app::EthSettings{true}));
  {
    // The reply of one account with two assets, so the amounts come in pairs. usdc_confirming is
    // the text "0" and not null: nothing on its way is an amount like any other.
    app::EthStatus s;
    s.available = true;
    s.enabled = true;
    s.running = true;
    s.eth_spendable = "1.25";
    s.eth_confirming = "0.000000001";
    s.usdc_spendable = "2.5";
    s.usdc_confirming = "0";
    s.usdc_problem = "Your USDC balance couldn't be checked: 1 server answered, 2 are needed.";
    // The inner phrase takes the network's name and then two counts, first the servers that
    // answered and then those needed, as in "1 server answered, 2 are needed".
    s.usdc_problem_phrase = Phrase("coins.line.usdcBalanceUnchecked",
                                   {PhraseValue::of_phrase(Phrase("coins.line.reasonNotEnough",
                                                                  {PhraseValue::of_text("Ethereum"), PhraseValue::of_count(1),
                                                                   PhraseValue::of_count(2)}))});
    s.waiting = 2;
    s.waiting_words = "A payment has been on its way for 11 minutes.";
    s.waiting_phrase = Phrase("coins.line.ethOnItsWay", {PhraseValue::of_count(11)});
    s.sync = "ok";
    s.sync_words = "Checked by 3 Ethereum servers run by different companies.";
    s.sync_phrase = Phrase("coins.line.checkedBy", {PhraseValue::of_count(3), PhraseValue::of_text("Ethereum")});
    s.delegation_warning = "This Ethereum account holds contract code.";
    s.delegation_warning_phrase = Phrase("coins.review.ethContract");
    s.price_usd = "3120.55";
    s.price_fresh = true;
    s.network = "sepolia";
    out.push_back(record_golden("EthStatus", s));
  }
  // The total is 0.05 and a fee with fifteen decimals, and it keeps each of them. The second note
  // contains double quotes, and its phrase carries an address as a value kind of its own, apart
  // from plain text.
  out.push_back(record_golden(
      "EthSendPreview", app::EthSendPreview{"ETH", "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed", "0.05",
                                            "0.000042000000021", "0.050042000000021", true, false, false,
                                            std::string("Prices are out of date."), Phrase("coins.review.priceOutOfDate"),
                                            std::string("Check it \"twice\"."),
                                            Phrase("coins.review.ethDelegated",
                                                   {PhraseValue::of_address("0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed")})}));
  out.push_back(record_golden("EthWaitingPayment",
                              app::EthWaitingPayment{"0x" + std::string(64, 'a'), 7, "USDC", "2.5",
                                                     "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed", 16, true,
                                                     "0.0021"}));
  out.push_back(record_golden("EthReplacePreview",
                              app::EthReplacePreview{"0x" + std::string(64, 'b'), "speed_up", "ETH", "0.01",
                                                     "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed", "0.00021",
                                                     "0.0000525", true, std::string("0.00005")}));
  {
    // A payment with its address, fee, block and time all known. It is the opposite of the next
    // row in nearly every member, down to the two flags at the end, and it alone gives the
    // EthHistoryItem golden.
    app::eth_history::EthHistoryItem sent{"0x" + std::string(64, 'c'), "ETH", "sent", "0.01",
                                          std::string("0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed"),
                                          std::string("0.000021"), false, "final", "Final", Phrase("coins.line.final"),
                                          std::uint64_t{5'123'456}, std::uint64_t{1'766'900'000}, true, false};
    // A row without the address, fee, block and time, whose id isn't a transaction hash. The page
    // has to show such a row from its nulls, so it is pinned inside the list of the EthHistory
    // golden.
    app::eth_history::EthHistoryItem derived{"balance-3", "ETH", "received", "1", std::nullopt, std::nullopt,
                                             false, "confirming", "Confirming: final in about 13 minutes",
                                             Phrase("coins.line.ethConfirming", {PhraseValue::of_count(13)}),
                                             std::nullopt, std::nullopt, false, true};
    out.push_back(record_golden("EthHistoryItem", sent));
    // The gaps in the history come as two lists again, sentences and phrases by position. The
    // block in the sentence is also the count in the phrase, and the day is sent as a time for the
    // page to format.
    out.push_back(record_golden(
        "EthHistory", app::eth_history::EthHistory{
                          {sent, derived}, "ok", "Checked by your own Ethereum node.",
                          Phrase("coins.line.ownNode", {PhraseValue::of_text("Ethereum")}), true,
                          {"USDC payments before Ethereum block 5000000 (about 2026-03-07) aren't listed."},
                          {Phrase("coins.line.usdcBefore",
                                  {PhraseValue::of_count(5'000'000), PhraseValue::of_time(1'772'841'600)})}}));
  }
  // Solana's records, every optional set where it can be.
  const std::string sol_tx =
      "5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnbJLgp8uirBgmQpjKhoR4tjF3ZpRzrFmBV6UjKdiSZkQUW";
  out.push_back(record_golden("SolSettings", app::SolSettings{true}));
  {
    app::SolStatus s;
    s.available = true;
    s.enabled = true;
    s.running = true;
    s.spendable = "1.5";
    s.not_spendable_yet = "0.001";
    s.sync = "ok";
    s.sync_words = "Checked by 2 Solana servers run by different companies.";
    s.sync_phrase = Phrase("coins.line.checkedBy", {PhraseValue::of_count(2), PhraseValue::of_text("Solana")});
    s.price_usd = "142.50";
    s.price_fresh = true;
    s.network = "devnet";
    out.push_back(record_golden("SolStatus", s));
  }
  out.push_back(record_golden(
      "SolSendPreview",
      app::SolSendPreview{"9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin", "0.5", "0.000005", "0.500005", true, false,
                          false,
                          std::string("Price sources disagree, so your daily limit counts at a safer rate until they "
                                      "agree."),
                          Phrase("coins.review.priceDisputed"), std::string("This address isn't an ordinary wallet's: it may belong to a program, or have a typo "
                                      "that still reads as an address. Check it: SOL sent to the wrong "
                                      "address can't come back."),
                          Phrase("coins.review.solDestinationProgram")}));
  // Used twice, alone and as the single row of the history below. Its null shows how a missing
  // amount is written beside the "0" of the member before it.
  const app::SolHistoryItem sol_item{sol_tx, "0", "0.25", std::nullopt, 32, std::uint64_t{1'766'900'000},
                                     false, false, true, false};
  out.push_back(record_golden("SolHistoryItem", sol_item));
  out.push_back(record_golden(
      "SolHistory",
      app::SolHistory{{sol_item},
                      "disagree",
                      "Solana servers run by different companies agree on your history, but another said something "
                      "else. Using your own Solana node is safest.",
                      Phrase("coins.line.historyAgreeButOne", {PhraseValue::of_text("Solana")}),
                      true,
                      {"1 older Solana payment can't be shown: Solana's servers no longer keep it."},
                      {Phrase("coins.line.solOlderGone", {PhraseValue::of_count(1)})}}));

  // The chat's records, every optional set, ids negative where they are
  // signed.
  {
    // Two lists of relays with different addresses stand next to each other, so a list written
    // under the wrong key shows at once.
    app::ChatStatus s;
    s.ready = true;
    s.can_set_up = true;
    s.name = "Ann \"A\" \xc3\xa9";
    s.relays = {"a.example:1", "b.example:2"};
    s.needs_relays = true;
    s.project_relays = {"relay.example:443"};
    s.problems = {"This wallet's chat is already on this device but couldn't be opened.",
                  "Chat couldn't sync: no answer"};
    // Runs parallel to the problems above, with a null for the first because that sentence has no
    // phrase. The null has to keep its place: if it were left out, the second problem's phrase
    // would move to the first sentence.
    s.problem_phrases = {std::nullopt,
                         Phrase("chat.problem.syncFailed", {PhraseValue::of_text("no answer")})};
    s.last_sync = 1'767'000'000;
    s.backed_up = 1'767'000'100;
    s.other_chat_elsewhere = true;
    s.other_chat_moved = true;
    out.push_back(record_golden("ChatStatus", s));
  }
  out.push_back(record_golden("ChatContactView", app::chat::ChatContactView{-7, "Bob \xc3\xb6", true, true, true, true,
                                                                            1, 2, 3, "12345 67890 13579"}));
  out.push_back(record_golden(
      "ChatMessageView",
      app::chat::ChatMessageView{std::string(32, 'a'), true, 1'767'000'000, 1'767'000'005, "payment_request",
                                 "for \"lunch\"", std::string("SLVB"), std::string("1.5"), std::string("rslvb1own"), true,
                                 true, std::string("This note gives a phone number."),
                                 Phrase("main.send.noteHasPhoneNumber"), "posted"}));
  {
    // A name of its own inside this block, hiding the payment link declared earlier in the
    // function. The invite's code must be drawn from this one.
    const std::string link = "solvenby:chat?i=" + std::string(40, 'c');
    auto qr = app::qr::render(link);
    // A link too long for a code fails the test here, and the case goes on with an empty matrix in
    // place of dereferencing nothing. The golden comparison then fails as well and shows the empty
    // code.
    EXPECT_TRUE(qr.has_value());
    out.push_back(record_golden("InviteLink", app::chat::InviteLink{link, qr.value_or(app::qr::Matrix{}),
                                                                   1'767'086'400}));
  }
  out.push_back(record_golden("InviteAccepted", app::chat::InviteAccepted{-12, std::string("Bob")}));
  {
    // A member who is also a contact, with the negative contact id filled. The type is spelled out
    // because the member is a signed 64-bit number and the sign is part of what is pinned.
    const app::chat::GroupMemberView known{std::string(32, 'd'), "Bob", std::int64_t{-7}, true, false, true,
                                           "24680 13579 11223"};
    // Someone who is no contact: the id is null and the three flags are the reverse of the first
    // member's. It appears in the group's list and has no file to itself.
    const app::chat::GroupMemberView other{std::string(32, 'e'), "Cy (not a contact)", std::nullopt, false, true,
                                           false, "99887 76655 44332"};
    out.push_back(record_golden("GroupMemberView", known));
    out.push_back(record_golden("ChatGroupView", app::chat::ChatGroupView{-3, "Friends \xc3\xa9", true, "Bob", "joined",
                                                                          {known, other}, 2, true, 4, 5}));
  }
  out.push_back(record_golden("GroupMessageView",
                              app::chat::GroupMessageView{std::string(32, 'f'), false, "Bob", std::string(32, 'd'),
                                                          1'767'000'000, 1'767'000'009, "hello \"all\"", "posted"}));
  // Sentences and phrases match by position. The first phrase keeps the relay and its answer as
  // two values, where the sentence has them joined by a colon.
  out.push_back(record_golden(
      "ChatRestoreResult",
      app::chat::ChatRestoreResult{
          false,
          3,
          {"r1.example:1: no answer", "No chat backup was found on those relays."},
          {Phrase("chat.problem.onRelay",
                  {PhraseValue::of_text("r1.example:1"), PhraseValue::of_text("no answer")}),
           Phrase("chat.problem.restore.noBackup")}}));
  // An open channel that still carries two reasons why something can't be done, each as a sentence
  // and a phrase. The number is the largest unsigned 32-bit one, which would turn negative if it
  // were treated as signed.
  out.push_back(record_golden(
      "ChannelView", app::channels::ChannelView{
                         "ideas", "Suggestions", "Ideas for Solvenby, with votes", "open", true,
                         true, 4'294'967'295u, std::string("Choose your chat relays first."),
                         Phrase("refusals.channelChooseRelays"),
                         std::string("The channels' relays aren't answering."),
                         Phrase("chat.problem.channelsNotAnswering")}));
  out.push_back(record_golden("ChannelPostView",
                              app::channels::ChannelPostView{std::string(64, 'e'), "Member 1a2b \xc3\xa9", true, true,
                                                             "a \"post\"\nline two", 1'767'000'000, 4'294'967'295u,
                                                             true}));

  // The swap records, every optional set and each value off its default;
  // the argument records read back as the arguments of their commands too.
  const swaps::SwapTerms terms{4'294'967'295u, true, swaps::Asset::ltc, " 10.5 ", "0.00000001", std::string(66, 'A'),
                        std::string(64, 'b'), 240, 800'012, swaps::Asset::slvb};
  // Also the argument of post_swap_offer further down. The terms before it serve start_swap in the
  // same way, and their amount has spaces around it and their key is in capitals: reading them
  // back equal shows that the reader neither trims nor changes case.
  const offers::OfferDraft draft{true, "LTC", "10", "0.5", 168};
  out.push_back(record_golden("SwapTerms", terms));
  out.push_back(record_golden("OfferDraft", draft));
  out.push_back(record_golden("SwapKeys", swaps::SwapKeys{7, "02" + std::string(64, 'c'), std::string(64, 'd')}));
  // The deadline is told three ways that agree: a time, a sentence saying "in 2 hours", and a
  // phrase with that same time and a span of 7,200 seconds. One of the two lists is empty on
  // purpose of the golden, to pin how an empty list is written. The two small amounts add up to
  // 0.4.
  out.push_back(record_golden(
      "SwapView", swaps::SwapView{12, "taker", "BTC", "0.001", "SLVB", "10", "open",
                                  "Their SLVB is locked. Waiting for it to be final before locking yours.",
                                  std::string("Keep Solvenby open until about 4:10 pm today (in 2 hours)"),
                                  std::uint64_t{1'767'010'000}, true, std::string("The node didn't answer."),
                                  1'767'000'000, true, std::string(64, 'e'),
                                  std::vector<std::string>{std::string(64, 'f')},
                                  std::vector<std::string>{}, std::string("0.39998615"),
                                  std::string("0.00001385"),
                                  Phrase("soon.selfSwap.stands.theirsLockedFinal", {PhraseValue::of_text("SLVB")}),
                                  std::nullopt,
                                  Phrase("soon.selfSwap.deadlineUntil", {PhraseValue::of_time(1'767'010'000),
                                                                         PhraseValue::of_span(7'200)})}));
  // The span of 10,800 seconds is the 3 hours of the text, counted from 1'767'000'000 to the time
  // given. The samples share that starting moment so that their spans can be checked by
  // subtraction.
  out.push_back(record_golden("SwapHold", app::SwapHold{2, "in about 3 hours", 1'767'010'800, 10'800, false}));
  // The board's: an offer that can't be taken and the own one with a
  // copied accept, every optional set in one of them.
  const offers::OfferView theirs{std::string(64, '7'), "BTC", true, "SLVB", "10", "BTC", "0.001",
                                 "1 SLVB = 0.0001 BTC", "in about 3 hours", 1'767'010'800, "02a1b2c3d4e5",
                                 false, false, false, std::string(contract::english_of("refusals.makerOffline")), std::nullopt,
                                 std::nullopt, std::nullopt,
                                 Phrase("soon.selfSwap.inAbout.hours", {PhraseValue::of_count(3)}),
                                 Phrase(std::string(offers::kMakerOfflineSaid.key))};
  // The offer of this wallet itself, with the three amounts that are null in the other one. It is
  // nested in the post's result and in the board's list, so a change here touches both of those
  // goldens, while OfferView.json is made from the other offer. The rate follows from the amounts:
  // 0.5 LTC for 10 SLVB is 0.05 each.
  const offers::OfferView own{std::string(64, '9'), "LTC", false, "LTC", "0.5", "SLVB", "10",
                              "1 SLVB = 0.05 LTC", "in about 3 hours", 1'767'010'800, "03f0e1d2c3b4",
                              true, true, false, std::string(contract::english_of("refusals.ownOffer")), std::string("0.0000235"),
                              std::string("0.00001412"), std::string("0.00000664"),
                              Phrase("soon.selfSwap.inAbout.hours", {PhraseValue::of_count(3)}),
                              Phrase(std::string(offers::kOwnOfferSaid.key))};
  // The sentence comes from the English catalogue and the phrase key from the constant the offers
  // code uses. An edit to that text or key therefore shows up in the golden without a change here.
  const offers::OfferAcceptView copied{std::string(64, '8'), 1'767'000'030, "in about 10 minutes", false,
                                       std::string(contract::english_of("refusals.acceptCopied")),
                                       Phrase("soon.selfSwap.inAbout.minutes", {PhraseValue::of_count(10)}),
                                       Phrase(std::string(offers::kCopiedAcceptSaid.key))};
  // Contains the own offer and the copied accept declared above, and is itself part of the board's
  // record below. The three goldens are best rewritten and read together.
  const offers::OfferPostResult mine{
      "posted", "On the board. It ends in about 3 hours. Keep Solvenby open so people can take it.", own,
      {copied}, std::string(contract::english_of("refusals.relaysDidntTake")), std::string("fee_refused"),
      std::string("mempool is full"),
      Phrase("soon.selfSwap.offerStatus.onBoard",
             {PhraseValue::of_phrase(Phrase("soon.selfSwap.inAbout.hours", {PhraseValue::of_count(3)}))}),
      Phrase(std::string(offers::kRelaysDidntTakeSaid.key))};
  out.push_back(record_golden("OfferView", theirs));
  out.push_back(record_golden("OfferAcceptView", copied));
  out.push_back(record_golden("OfferPostResult", mine));
  // Holds the offers, the own post and the reason the board can't be read, all at once. A real
  // board would hardly say so much, but the page's types have to cover every member.
  out.push_back(record_golden("SwapBoardInfo",
                              offers::SwapBoardInfo{true, std::nullopt, std::nullopt, std::string(contract::english_of(offers::kRelaysNotAnsweringKey)),
                                                    "0.01", {theirs, own}, mine,
                                                    Phrase(std::string(offers::kRelaysNotAnsweringKey))}));
  // The C++ type and the golden again have different names. The count is 3 and the list has two
  // times, so the count is clearly a value that is sent and not the length of the list.
  out.push_back(record_golden("SwapsDueView", swaps::SwapsDue{3, {1'767'010'000, 1'767'020'000}}));

  // Argument objects of the commands whose lists are declared; texts with
  // an escape and a character beyond ASCII.
  const std::string password = "correct \"horse\" \xc3\xa9";
  // Used by the commands that take the recovery words as one text, where the single spaces between
  // the words are part of what is compared.
  const std::string phrase = "abandon ability able about above absent absorb abstract absurd abuse access accident";
  // The second answer has spaces around it and the first a capital. They must come back the same,
  // since tidying an answer isn't the reader's business.
  const std::vector<std::string> answers = {"Zoo", " abandon "};
  // Five names, to go with the count of 5 that make_family_pieces is given.
  const std::vector<std::string> names = {"Ann", "B\xc3\xb6", "Cy", "Di", "Ed"};
  const std::vector<std::string> pieces = {"academic acid acne", "yoga zero"};
  // One row for each command: the command gives both the file name and the name the reader is
  // told, members writes the object, and check reads it back. The functions own what they capture
  // by [=], because the checks run after the locals above are gone.
  struct Args {
    std::string command;
    std::function<void(json::Writer&)> members;
    std::function<void(const contract::Arguments&)> check;
  };
  // Adding a command means adding a row with its fields in the declared order and checks that ask
  // for the types its body reads. Values are picked at the edges: negative numbers, zero, the
  // largest of a width, nulls, empty texts, spaces at the ends. An offset of -840 minutes, for
  // one, is 14 hours and tests the sign.
  const Args args[] = {
      {"set_screen_protected", [](json::Writer& w) { w.field("on", true); },
       [](const auto& a) { expect_reads(a, "on", true); }},
      {"set_dialog_language", [](json::Writer& w) { w.field("code", std::string("pt-BR")); },
       [](const auto& a) { expect_text(a, "code", "pt-BR"); }},
      {"set_utc_offset", [](json::Writer& w) { w.field("minutes", std::int32_t{-840}); },
       [](const auto& a) { expect_reads(a, "minutes", std::int32_t{-840}); }},
      {"report_page_error",
       [](json::Writer& w) {
         // The stack has a line feed and double quotes, which JSON must write as escapes. That
         // keeps the golden a single line of text followed by its one line feed.
         w.field("screen", std::string("home"))
             .field("message", std::string("RangeError: Invalid Date \xc3\xa9"))
             .field("stack", std::string("at dayBefore (index.js:1:2)\n\"at\" listTime"));
       },
       [](const auto& a) {
         expect_text(a, "screen", "home");
         expect_text(a, "message", "RangeError: Invalid Date \xc3\xa9");
         expect_text(a, "stack", "at dayBefore (index.js:1:2)\n\"at\" listTime");
       }},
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
         // Read in another order than written. The reader goes by key, so the order in a check is
         // free; the order in the file is fixed by the function that writes it.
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
         // The large-send limit of this object is null, and it is pinned by the golden's text
         // alone. The file shows the page that a limit left alone is sent as null and not left
         // out.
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
         // The small numbers are plain ints on the writing side. JSON has a single kind of number,
         // so the file just says 3 and 5, and the width is decided by the one who reads.
         w.field("password", password).field("threshold", 3).field("count", 5).field("names", names);
       },
       [=](const auto& a) {
         expect_text(a, "password", password);
         // The type has to be named, because the literal would otherwise make this read an int.
         // Reading as 8 bits is what shows that the value passes at the width asked for.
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
         // Optional arguments are read with the optional as the type. The given one comes back
         // filled, and the null on the next line as an empty optional, which isn't the same as an
         // empty text.
         expect_reads(a, "amount", std::optional<std::string>("1.5"));
         expect_reads(a, "message", std::optional<std::string>());
       }},
      {"read_payment_link", [](json::Writer& w) { w.field("link", "solvenby:rslvb1dest?amount=1.5"); },
       [](const auto& a) { expect_text(a, "link", "solvenby:rslvb1dest?amount=1.5"); }},
      {"prepare_send", [](json::Writer& w) {
         w.field("address", "rslvb1dest").field("amount", "1.5").field("feePerByte", std::uint64_t{18446744073709551615ull});
         // The same coin is listed twice. It must come back as two entries: the reader passes on
         // what was sent and leaves it to the command to deal with repeats.
         w.field("coins", std::vector<std::string>{std::string(64, 'a') + ":0", std::string(64, 'a') + ":0"});
         w.field("all", true);
       },
       [](const auto& a) {
         expect_text(a, "address", "rslvb1dest");
         expect_text(a, "amount", "1.5");
         // The largest 64-bit fee survives here on the argument side too, read through an optional
         // and compared as an integer.
         expect_reads(a, "feePerByte", std::optional<std::uint64_t>(18446744073709551615ull));
         expect_reads(a, "coins", std::optional<std::vector<std::string>>(
                                      std::vector<std::string>(2, std::string(64, 'a') + ":0")));
         expect_reads(a, "all", std::optional<bool>(true));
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
      {"history_by_filter",
       [](json::Writer& w) {
         w.field("filter", std::string("sent")).field("offset", std::uint32_t{400}).field("limit", std::uint32_t{100});
       },
       [](const auto& a) {
         // The three are read one by one, and with an offset of 400 and a limit of 100 the two
         // numbers can't stand in for each other.
         expect_text(a, "filter", "sent");
         expect_reads(a, "offset", std::uint32_t{400});
         expect_reads(a, "limit", std::uint32_t{100});
       }},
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
         // The message spans two lines. A line feed lost or changed on the way would alter what is
         // being signed or verified, so it is compared exactly.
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
         // The two stakes go as a list in the order given, and the helper as an optional text,
         // which the check below reads as such.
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
         // Written as the text "server" and read as the enum, so this line ties the page's word to
         // the C++ value. Renaming the word in the binding makes the read fail here and not first
         // in the page.
         expect_reads(a, "runsOn", app::RunsOn::server);
         expect_reads(a, "password", std::optional<std::string>(password));
       }},
      {"prepare_helper_record", [=](json::Writer& w) {
         w.field("action", "register").field("name", "North \xc3\xa9").field("commission", "2.5");
         // The payout is null while its neighbours are filled, and the check reads it as an empty
         // optional. The password is also read as an optional here, where other commands read it
         // as a plain text.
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
         // The pool for the processor is given and the one for the card is null, so the object
         // shows both forms of the same kind of argument.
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
         // The card is asked for as a plain number and the other two as optionals. An expected
         // value without the optional would read another type than the one meant here.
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
      // The test market: a preview's id is a number, a placed order's a text.
      {"market_book", [](json::Writer& w) { w.field("market", std::string(" SLVB/BTC")); },
       [](const auto& a) { expect_text(a, "market", " SLVB/BTC"); }},
      {"preview_order",
       [](json::Writer& w) {
         // Amounts and prices are texts, so their digits arrive as typed, while the number of days
         // is a JSON number. Two field chains after each other write the same object as one long
         // chain would.
         w.field("market", std::string("SLVB/BTC")).field("side", std::string("sell")).field("kind", std::string("stop"));
         w.field("amount", std::string("2.5")).field("price", std::string("0.0000007"));
         w.field("trigger", std::string("0.00000075")).field("expiresDays", std::uint64_t{30});
       },
       [](const auto& a) {
         expect_text(a, "market", "SLVB/BTC");
         expect_text(a, "side", "sell");
         expect_text(a, "kind", "stop");
         expect_text(a, "amount", "2.5");
         expect_text(a, "price", "0.0000007");
         expect_text(a, "trigger", "0.00000075");
         expect_reads(a, "expiresDays", std::uint64_t{30});
       }},
      {"confirm_order", [](json::Writer& w) { w.field("id", std::uint64_t{8}); },
       [](const auto& a) { expect_reads(a, "id", std::uint64_t{8}); }},
      {"preview_trade",
       [](json::Writer& w) {
         w.field("from", std::string("SLVB")).field("to", std::string("BTC")).field("amount", std::string("100"));
         w.field("maxSlippageBps", std::uint32_t{50});
       },
       [](const auto& a) {
         expect_text(a, "from", "SLVB");
         expect_text(a, "to", "BTC");
         expect_text(a, "amount", "100");
         // A 32-bit number, as its type here says, beside three texts. The confirming command that
         // follows takes a 64-bit id instead, so the widths can't be copied from row to row
         // without a look.
         expect_reads(a, "maxSlippageBps", std::uint32_t{50});
       }},
      {"confirm_trade", [](json::Writer& w) { w.field("id", std::uint64_t{7}); },
       [](const auto& a) { expect_reads(a, "id", std::uint64_t{7}); }},
      {"cancel_order", [](json::Writer& w) { w.field("id", std::string("12")); },
       [](const auto& a) { expect_text(a, "id", "12"); }},
      {"set_btc_settings",
       [=](json::Writer& w) {
         const app::BtcSettings on{true, true};
         // This record is written through its reply binding by the AsReply wrapper, while
         // preferences and connection settings go to the writer as they are. Both give an object
         // under the key "settings", and the check reads it the same way.
         w.field("settings", contract::AsReply<app::BtcSettings>{on}).field("password", password);
       },
       [=](const auto& a) {
         expect_reads(a, "settings", app::BtcSettings{true, true});
         expect_text(a, "password", password);
       }},
      {"set_ltc_settings",
       [](json::Writer& w) {
         const app::LtcSettings on{true};
         w.field("settings", contract::AsReply<app::LtcSettings>{on}).field("password", nullptr);
       },
       [](const auto& a) { expect_reads(a, "settings", app::LtcSettings{true}); }},
      {"btc_history", [](json::Writer& w) { w.field("limit", std::uint32_t{50}); },
       [](const auto& a) { expect_reads(a, "limit", std::uint32_t{50}); }},
      {"ltc_history", [](json::Writer& w) { w.field("limit", std::uint32_t{4'294'967'295u}); },
       [](const auto& a) { expect_reads(a, "limit", std::uint32_t{4'294'967'295u}); }},
      {"cancel_btc_scheduled", [](json::Writer& w) { w.field("id", std::uint64_t{18'446'744'073'709'551'615ull}); },
       [](const auto& a) { expect_reads(a, "id", std::uint64_t{18'446'744'073'709'551'615ull}); }},
      // Declared ahead of their bodies.
      {"prepare_btc_send",
       [](json::Writer& w) {
         w.field("address", std::string("tb1qdest")).field("amount", std::string("0.001")).field("feePerVbyte", 12);
         w.field("all", false);
       },
       [](const auto& a) {
         expect_text(a, "address", "tb1qdest");
         expect_text(a, "amount", "0.001");
         // Written from an int and read as 64 bits. The Litecoin case that follows sends null for
         // this member and for "all", and pins those nulls by its text.
         expect_reads(a, "feePerVbyte", std::uint64_t{12});
         expect_reads(a, "all", std::optional<bool>(false));
       }},
      {"prepare_ltc_send",
       [](json::Writer& w) {
         w.field("address", std::string("tltc1qdest")).field("amount", std::string("1.5")).field("feePerVbyte", nullptr);
         w.field("all", nullptr);
       },
       [](const auto& a) {
         expect_text(a, "address", "tltc1qdest");
         expect_text(a, "amount", "1.5");
       }},
      {"schedule_btc_send",
       [](json::Writer& w) { w.field("address", std::string("tb1qlater")).field("amount", std::string("0.25")); },
       [](const auto& a) {
         expect_text(a, "address", "tb1qlater");
         expect_text(a, "amount", "0.25");
       }},
      {"schedule_ltc_send",
       [](json::Writer& w) { w.field("address", std::string("tltc1qlater")).field("amount", std::string("2")); },
       [](const auto& a) {
         expect_text(a, "address", "tltc1qlater");
         expect_text(a, "amount", "2");
       }},
      {"prepare_scheduled_btc_send", [](json::Writer& w) { w.field("id", std::uint64_t{3}); },
       [](const auto& a) { expect_reads(a, "id", std::uint64_t{3}); }},
      {"prepare_scheduled_ltc_send", [](json::Writer& w) { w.field("id", std::uint64_t{5}); },
       [](const auto& a) { expect_reads(a, "id", std::uint64_t{5}); }},
      {"speed_up_btc_send", [](json::Writer& w) { w.field("txid", std::string(64, 'e')); },
       [](const auto& a) { expect_text(a, "txid", std::string(64, 'e')); }},
      {"speed_up_ltc_send", [](json::Writer& w) { w.field("txid", std::string(64, 'f')); },
       [](const auto& a) { expect_text(a, "txid", std::string(64, 'f')); }},
      {"set_xmr_enabled", [](json::Writer& w) { w.field("enabled", true); },
       [](const auto& a) { expect_reads(a, "enabled", true); }},
      {"set_xmr_own_node",
       [=](json::Writer& w) { w.field("url", std::string("http://127.0.0.1:38081")).field("password", password); },
       [=](const auto& a) {
         expect_text(a, "url", "http://127.0.0.1:38081");
         expect_text(a, "password", password);
       }},
      {"set_xmr_scan_from", [](json::Writer& w) { w.field("height", std::uint64_t{2'240'000}); },
       [](const auto& a) { expect_reads(a, "height", std::uint64_t{2'240'000}); }},
      {"set_xmr_scan_from_date", [](json::Writer& w) { w.field("time", std::uint64_t{1'793'373'114}); },
       [](const auto& a) { expect_reads(a, "time", std::uint64_t{1'793'373'114}); }},
      {"xmr_history", [](json::Writer& w) { w.field("limit", std::uint32_t{4'294'967'295u}); },
       [](const auto& a) { expect_reads(a, "limit", std::uint32_t{4'294'967'295u}); }},
      {"prepare_xmr_send",
       [](json::Writer& w) {
         w.field("address", std::string(95, '5')).field("amount", std::string("0.25")).field("priority",
                                                                                                std::string("elevated"));
       },
       [](const auto& a) {
         // The address is compared at its full 95 characters, so a text cut short anywhere between
         // writer and reader would fail.
         expect_text(a, "address", std::string(95, '5'));
         expect_text(a, "amount", "0.25");
         expect_text(a, "priority", "elevated");
       }},
      {"schedule_xmr_send",
       [](json::Writer& w) { w.field("address", std::string(95, '5')).field("amount", std::string("1.5")); },
       [](const auto& a) {
         expect_text(a, "address", std::string(95, '5'));
         expect_text(a, "amount", "1.5");
       }},
      {"prepare_scheduled_xmr_send", [](json::Writer& w) { w.field("id", std::uint64_t{7}); },
       [](const auto& a) { expect_reads(a, "id", std::uint64_t{7}); }},
      {"xmr_export", [=](json::Writer& w) { w.field("password", password).field("full", false); },
       [=](const auto& a) {
         expect_text(a, "password", password);
         expect_reads(a, "full", false);
       }},
      {"save_xmr_export",
       [=](json::Writer& w) {
         // Two passwords travel in one object under different keys and with different values, so
         // the one for the wallet can't be taken for the one for the file without a check failing.
         w.field("password", password).field("full", true).field("filePassword", std::string("file password"));
         w.field("allowCloud", false);
       },
       [=](const auto& a) {
         expect_text(a, "password", password);
         expect_reads(a, "full", true);
         expect_text(a, "filePassword", "file password");
         expect_reads(a, "allowCloud", false);
       }},
      {"set_eth_settings",
       [](json::Writer& w) {
         const app::EthSettings on{true};
         w.field("settings", contract::AsReply<app::EthSettings>{on});
       },
       [](const auto& a) { expect_reads(a, "settings", app::EthSettings{true}); }},
      {"eth_history", [](json::Writer& w) { w.field("limit", std::uint32_t{50}); },
       [](const auto& a) { expect_reads(a, "limit", std::uint32_t{50}); }},
      {"prepare_eth_send",
       [](json::Writer& w) {
         w.field("asset", std::string("usdc")).field("address", std::string("0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed"));
         // The speed is an empty text on purpose of the comparison: it must arrive as "" and not
         // turn into null. The asset is in small letters here and in capitals in the scheduled
         // case, and both come back as sent.
         w.field("amount", std::string("2.5")).field("speed", std::string("")).field("all", true);
         w.field("confirmHighFee", true);
       },
       [](const auto& a) {
         expect_text(a, "asset", "usdc");
         expect_text(a, "address", "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed");
         expect_text(a, "amount", "2.5");
         expect_text(a, "speed", "");
         expect_reads(a, "all", std::optional<bool>(true));
         expect_reads(a, "confirmHighFee", std::optional<bool>(true));
       }},
      {"schedule_eth_send",
       [](json::Writer& w) {
         w.field("asset", std::string("ETH")).field("address", std::string("0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed"));
         w.field("amount", std::string("0.05"));
       },
       [](const auto& a) {
         expect_text(a, "asset", "ETH");
         expect_text(a, "amount", "0.05");
       }},
      {"prepare_scheduled_eth_send", [](json::Writer& w) { w.field("id", std::uint64_t{9}); },
       [](const auto& a) { expect_reads(a, "id", std::uint64_t{9}); }},
      {"prepare_eth_replace",
       [](json::Writer& w) {
         w.field("id", "0x" + std::string(64, 'A')).field("kind", std::string("speed_up")).field("confirmHighFee", false);
       },
       [](const auto& a) {
         // The hash is in capitals after its 0x and is expected back that way. Turning it into
         // small letters, where a lookup needs that, comes after the reading that is tested here.
         expect_text(a, "id", "0x" + std::string(64, 'A'));
         expect_text(a, "kind", "speed_up");
         expect_reads(a, "confirmHighFee", false);
       }},
      {"set_sol_settings", [](json::Writer& w) { w.field("settings", app::SolSettings{true}); },
       [](const auto& a) { expect_reads(a, "settings", app::SolSettings{true}); }},
      {"sol_history", [](json::Writer& w) { w.field("limit", std::uint32_t{50}); },
       [](const auto& a) { expect_reads(a, "limit", std::uint32_t{50}); }},
      {"prepare_sol_send",
       [](json::Writer& w) {
         // A pasted address with a space before it and a tab after it. JSON escapes the tab, and
         // the check wants both back, so it is clear that the reader does no trimming.
         w.field("address", std::string(" 9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin\t")).field("amount",
                                                                                                std::string("0.5"));
       },
       [](const auto& a) {
         expect_text(a, "address", " 9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin\t");
         expect_text(a, "amount", "0.5");
       }},
      {"schedule_sol_send",
       [](json::Writer& w) {
         w.field("address", std::string("9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin")).field("amount",
                                                                                               std::string("12"));
       },
       [](const auto& a) {
         expect_text(a, "address", "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin");
         expect_text(a, "amount", "12");
       }},
      {"prepare_scheduled_sol_send", [](json::Writer& w) { w.field("id", std::uint64_t{9}); },
       [](const auto& a) { expect_reads(a, "id", std::uint64_t{9}); }},
      {"venpay_total",
       [](json::Writer& w) { w.field("lines", std::vector<std::string>{" $12.50 ", "3", "\xc2\xa0.5"}); },
       [](const auto& a) { expect_reads(a, "lines", std::vector<std::string>{" $12.50 ", "3", "\xc2\xa0.5"}); }},
      {"venpay_charge",
       [](json::Writer& w) { w.field("total", std::string("$1,250")).field("coin", std::string("ltc")); },
       [](const auto& a) {
         // Typed as a shopkeeper might, with the currency sign and a thousands separator. Both
         // reach the command as part of the text.
         expect_text(a, "total", "$1,250");
         expect_text(a, "coin", "ltc");
       }},
      {"venpay_sale", [](json::Writer& w) { w.field("id", std::uint64_t{1'099'511'627'776ull}); },
       [](const auto& a) { expect_reads(a, "id", std::uint64_t{1'099'511'627'776ull}); }},
      {"venpay_cancel", [](json::Writer& w) { w.field("id", std::uint64_t{3}); },
       [](const auto& a) { expect_reads(a, "id", std::uint64_t{3}); }},
      // The swaps': terms and draft as records, the ids as sent.
      {"start_swap",
       [=](json::Writer& w) {
         // The record is written in two steps: the key, then its value through the binding. The
         // value must follow its key at once, as anything written between them would break the
         // object.
         w.key("terms");
         contract::write_reply(w, terms);
       },
       [=](const auto& a) { expect_reads(a, "terms", terms); }},
      {"swap_detail", [](json::Writer& w) { w.field("counter", std::uint32_t{4'294'967'295u}); },
       [](const auto& a) { expect_reads(a, "counter", std::uint32_t{4'294'967'295u}); }},
      {"post_swap_offer",
       [=](json::Writer& w) {
         w.key("draft");
         contract::write_reply(w, draft);
       },
       [=](const auto& a) { expect_reads(a, "draft", draft); }},
      {"accept_swap_offer", [](json::Writer& w) { w.field("id", std::string(64, 'e')); },
       [](const auto& a) { expect_text(a, "id", std::string(64, 'e')); }},
      {"confirm_swap_accept", [](json::Writer& w) { w.field("accept", " " + std::string(64, 'f')); },
       [](const auto& a) { expect_text(a, "accept", " " + std::string(64, 'f')); }},
      // The chat's: signed ids negative, texts kept as sent.
      {"chat_set_name", [](json::Writer& w) { w.field("name", std::string(" Ann \xc3\xa9 ")); },
       [](const auto& a) { expect_text(a, "name", " Ann \xc3\xa9 "); }},
      {"chat_set_relays",
       [](json::Writer& w) { w.field("relays", std::vector<std::string>{"a.example:1", " b.example:2"}); },
       [](const auto& a) { expect_reads(a, "relays", std::vector<std::string>{"a.example:1", " b.example:2"}); }},
      {"chat_messages", [](json::Writer& w) { w.field("contact", std::int64_t{-7}).field("limit", std::uint32_t{100}); },
       [](const auto& a) {
         // The contact's id is read as a signed 64-bit number. Read as unsigned, -7 would be
         // refused or turn into a huge number.
         expect_reads(a, "contact", std::int64_t{-7});
         expect_reads(a, "limit", std::uint32_t{100});
       }},
      {"chat_send_text",
       [](json::Writer& w) { w.field("contact", std::int64_t{7}).field("text", std::string("hi \"you\"\n")); },
       [](const auto& a) {
         expect_reads(a, "contact", std::int64_t{7});
         expect_text(a, "text", "hi \"you\"\n");
       }},
      {"chat_accept_invite", [](json::Writer& w) { w.field("link", std::string("solvenby:chat?i=00ff")); },
       [](const auto& a) { expect_text(a, "link", "solvenby:chat?i=00ff"); }},
      {"chat_cancel_pending", [](json::Writer& w) { w.field("contact", std::int64_t{8}); },
       [](const auto& a) { expect_reads(a, "contact", std::int64_t{8}); }},
      {"chat_mark_read", [](json::Writer& w) { w.field("contact", std::int64_t{9}); },
       [](const auto& a) { expect_reads(a, "contact", std::int64_t{9}); }},
      {"chat_request_payment",
       [](json::Writer& w) {
         w.field("contact", std::int64_t{7}).field("amount", std::string("1.5")).field("note", std::string("lunch"));
       },
       [](const auto& a) {
         expect_reads(a, "contact", std::int64_t{7});
         expect_text(a, "amount", "1.5");
         expect_text(a, "note", "lunch");
       }},
      {"chat_tell_paid",
       [](json::Writer& w) {
         w.field("contact", std::int64_t{7})
             .field("message", std::string(32, 'a'))
             .field("txid", std::string(64, 'b'));
       },
       [](const auto& a) {
         expect_reads(a, "contact", std::int64_t{7});
         expect_text(a, "message", std::string(32, 'a'));
         expect_text(a, "txid", std::string(64, 'b'));
       }},
      {"chat_group_messages",
       [](json::Writer& w) { w.field("group", std::int64_t{-3}).field("limit", std::uint32_t{500}); },
       [](const auto& a) {
         expect_reads(a, "group", std::int64_t{-3});
         expect_reads(a, "limit", std::uint32_t{500});
       }},
      {"chat_group_mark_read", [](json::Writer& w) { w.field("group", std::int64_t{3}); },
       [](const auto& a) { expect_reads(a, "group", std::int64_t{3}); }},
      {"chat_create_group",
       [](json::Writer& w) {
         // A list of signed ids with one of each sign, to show that the sign also survives inside
         // a list.
         w.field("name", std::string("Friends")).field("contacts", std::vector<std::int64_t>{7, -8});
       },
       [](const auto& a) {
         expect_text(a, "name", "Friends");
         expect_reads(a, "contacts", std::vector<std::int64_t>{7, -8});
       }},
      {"chat_group_add",
       [](json::Writer& w) { w.field("group", std::int64_t{3}).field("contacts", std::vector<std::int64_t>{9}); },
       [](const auto& a) {
         expect_reads(a, "group", std::int64_t{3});
         expect_reads(a, "contacts", std::vector<std::int64_t>{9});
       }},
      {"chat_group_remove",
       [](json::Writer& w) { w.field("group", std::int64_t{3}).field("member", " " + std::string(32, 'd')); },
       [](const auto& a) {
         expect_reads(a, "group", std::int64_t{3});
         // The leading space belongs to the value. If it went missing in the writer or the reader,
         // this comparison would catch it.
         expect_text(a, "member", " " + std::string(32, 'd'));
       }},
      {"chat_group_confirm", [](json::Writer& w) { w.field("group", std::int64_t{4}); },
       [](const auto& a) { expect_reads(a, "group", std::int64_t{4}); }},
      {"chat_group_join", [](json::Writer& w) { w.field("group", std::int64_t{5}); },
       [](const auto& a) { expect_reads(a, "group", std::int64_t{5}); }},
      {"chat_group_leave", [](json::Writer& w) { w.field("group", std::int64_t{6}); },
       [](const auto& a) { expect_reads(a, "group", std::int64_t{6}); }},
      {"channel_messages", [](json::Writer& w) { w.field("id", std::string("ideas")); },
       [](const auto& a) { expect_text(a, "id", "ideas"); }},
      {"channel_post",
       [](json::Writer& w) { w.field("id", std::string("general")).field("text", std::string(" hi \"all\" \xc3\xa9\n")); },
       [](const auto& a) {
         expect_text(a, "id", "general");
         expect_text(a, "text", " hi \"all\" \xc3\xa9\n");
       }},
      {"channel_vote",
       [](json::Writer& w) { w.field("id", std::string("requests")).field("post", std::string(64, 'e')); },
       [](const auto& a) {
         expect_text(a, "id", "requests");
         expect_text(a, "post", std::string(64, 'e'));
       }},
      {"chat_restore",
       [](json::Writer& w) { w.field("relays", std::vector<std::string>{" a.example:1", "", "b.example:2"}); },
       [](const auto& a) { expect_reads(a, "relays", std::vector<std::string>{" a.example:1", "", "b.example:2"}); }},
      {"chat_start_fresh",
       [](json::Writer& w) { w.field("relays", std::vector<std::string>{"a.example:1"}); },
       [](const auto& a) { expect_reads(a, "relays", std::vector<std::string>{"a.example:1"}); }},
      {"chat_group_send_text",
       [](json::Writer& w) { w.field("group", std::int64_t{3}).field("text", std::string("hello \xc3\xa9")); },
       [](const auto& a) {
         expect_reads(a, "group", std::int64_t{3});
         expect_text(a, "text", "hello \xc3\xa9");
       }},
  };
  for (const Args& a : args) {
    // The text is written at once, while the check is kept for later. The row is captured by copy
    // since the table is a local array that ends with this function.
    out.push_back({"arguments/" + a.command + ".json", compact(ArgumentObject{a.members}),
                   [a](const std::string& t) { read_back(a.command, t, a.check); }});
  }
  return out;
}

// One pass over the list does the work: write the file if asked, require that it exists, compare
// its bytes, then read the text back. Rewriting doesn't skip the later steps, so a rewrite is
// compared and read back in the same run. The search for files without a case comes last, as it
// needs the full set of names.
TEST(GoldenJson, TheWriterGivesExactlyTheCommittedFiles) {
  const bool rewrite = rewriting();
  // Gathers the names of the files that have a case, for the search at the end. It hides the
  // function of the same name in this test, so that function can't be called from here.
  std::set<std::string> written;
  for (const Golden& g : goldens()) {
    // Adds the file's name to any failure in this round, including those raised deep inside a
    // read-back, where the message would otherwise give just a key.
    SCOPED_TRACE(g.file);
    written.insert(g.file);
    const fs::path file = kGolden / g.file;
    // The line feed is added here and nowhere else, so the texts in the list and the input of the
    // checks stay without it. The same string is used for writing and comparing.
    const std::string want = g.text + "\n";
    if (rewrite) {
      fs::create_directories(file.parent_path());
      // Written beside the golden and renamed into place, so an interrupted run can't leave a
      // golden half written. What it may leave is the file ending in .new, and the search at the
      // end of a later run reports it as one that no case writes.
      const fs::path temp = file.string() + ".new";
      // The stream is a temporary that is flushed and closed at the end of this statement. Giving
      // it a name would keep it open during the rename, with the text perhaps still in its buffer.
      std::ofstream(temp, std::ios::binary | std::ios::trunc) << want;
      fs::rename(temp, file);
    }
    // A missing file ends the whole test here, not just this round, so the goldens after it and
    // the search for stale files aren't looked at in that run. A new case therefore needs its file
    // made first.
    ASSERT_TRUE(fs::exists(file)) << "no golden file; make it with SOLVENBY_UPDATE_GOLDEN=1";
    // A difference is recorded and the loop goes on, so one run lists each golden that changed.
    // After a deliberate change to the writer that list shows how far it reaches.
    EXPECT_EQ(read(file), want) << "the writer changed; SOLVENBY_UPDATE_GOLDEN=1 rewrites it";
    // Reads the text just written and not the file. When the comparison above holds, the two are
    // the same apart from the line feed; when it doesn't, this still tells whether writer and
    // reader agree with each other.
    g.check(g.text);
  }
  // A golden no case writes (a record or command that went away) is stale.
  // The samples of pending records have no type to write them yet; the
  // schema's golden check holds them to the records' keys and kinds.
  for (const auto& entry : fs::recursive_directory_iterator(kGolden)) {
    // The walk also yields the folders, such as records and arguments, which have no case and must
    // not be reported.
    if (!entry.is_regular_file()) continue;
    // The path is made relative to the golden folder and given forward slashes, so that it
    // compares equal to names like "records/Overview.json" on Windows as well.
    const std::string name = fs::relative(entry.path(), kGolden).generic_string();
    if (name.starts_with("pending/")) continue;
    // A stale file is reported but not deleted, in rewriting mode too. After a record or a command
    // is renamed, the old golden has to be removed by hand.
    EXPECT_TRUE(written.contains(name)) << name << " is written by no case";
  }
}

}  // namespace
}  // namespace solvenby::commands
