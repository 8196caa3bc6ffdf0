// The swap commands through the dispatcher over light-mode app cores:
// arguments that don't read are refused in the frame with their key named
// and ask nobody, the board answers that it is not built once its
// arguments read, the swap keys and the start from terms reach the app core
// with the terms as read, the reading commands' answers with
// no swap records, a swap book's records as the page gets them while the
// wallet is open and after it is locked, and whether the status says swaps
// run on the network.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_core/core/app_core.h"
#include "app_core/swaps/board_messages.h"
#include "app_core/status/status_entries.h"
#include "app_core/swaps/swap_book.h"
#include "app_core/swaps/swap_files.h"
#include "app_core/swaps/swap_start.h"
#include "app_core/swaps/swap_views.h"
#include "app_core/swaps/swaps.h"
#include "app_core/testing/light_core.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/scripted_approver.h"
#include "commands/command_pool.h"
#include "commands/command_services.h"
#include "commands/dispatcher.h"
#include "commands/record_bindings.h"
#include "commands/testing/call_command.h"
#include "contract/catalog.h"
#include "contract/json_document.h"
#include "contract/reply.h"
#include "contract/value_reader.h"

namespace solvenby::contract {
void PrintTo(const Reply& r, std::ostream* os) { *os << (r.ok() ? "ok " : "err ") << r.text; }
}  // namespace solvenby::contract

namespace solvenby::commands {
namespace {

using contract::Reply;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kLocked = "The wallet is locked. Enter your password to open it.";
constexpr const char* kNoCoinText = "Bitcoin is off. Turn on Advanced mode in Settings, then switch Bitcoin on under Coins.";

Reply failure(std::string_view text) { return Reply::failure(std::string(text)); }
// The locked wallet's refusal, with its phrase.
Reply locked() { return Reply::failure(contract::Message(Phrase("refusals.walletLocked"), kLocked)); }

// A reply's value read back as `T` through the contract's reader.
template <class T>
T read_reply(const Reply& r) {
  T out{};
  EXPECT_TRUE(r.ok()) << r.text;
  if (!r.ok()) return out;
  auto doc = contract::JsonDocument::parse(r.text);
  EXPECT_TRUE(doc.has_value()) << r.text;
  if (!doc) return out;
  auto read = contract::read_value(doc->root(), out);
  EXPECT_TRUE(read.has_value()) << r.text;
  return out;
}

// Terms as the two sides would agree them, every key given; `changed_key`
// holds `value` instead, or is left out when `value` is empty.
std::string terms_json(std::string_view changed_key = "", std::string_view value = "") {
  const std::vector<std::pair<std::string_view, std::string>> keys = {
      {"counter", "4"},
      {"maker", "true"},
      {"give", R"("slvb")"},
      {"give_amount", R"("10")"},
      {"get_amount", R"("0.001")"},
      {"their_key", "\"" + std::string(66, 'a') + "\""},
      {"hash", "\"" + std::string(64, 'b') + "\""},
      {"our_timeout", "240"},
      {"their_timeout", "800012"},
      {"get", R"("btc")"},
  };
  std::string out = "{";
  for (const auto& [key, v] : keys) {
    const std::string_view given = key == changed_key ? value : std::string_view(v);
    if (key == changed_key && value.empty()) continue;
    if (out.size() > 1) out += ",";
    out += "\"" + std::string(key) + "\":" + std::string(given);
  }
  return out + "}";
}

std::string draft_json(std::string_view hours) {
  return R"({"draft":{"sell_slvb":true,"coin":"BTC","slvb_amount":"10","coin_amount":"0.001","hours":)" +
         std::string(hours) + "}}";
}

// One wallet: a light-mode core with the page's dispatcher over it and a
// scripted approval dialog lent to the commands that ask.
struct Side : app_core_testing::LightCore {
  explicit Side(Network net = Network::regtest) : LightCore({}, app_core_testing::loopback_services(), net) {
    services.network_name = net == Network::mainnet ? "mainnet" : "regtest";
    services.approver = &approver;
    services.core.register_core(core);
  }

  Reply call(std::string_view name, std::string_view args = "{}") {
    return commands_testing::call_command(dispatcher, name, args);
  }
  void create() { ASSERT_TRUE(core->session().create_wallet(kPassword)); }

  app_core_testing::ScriptedApprover approver;
  CommandServices services;
  CommandPool pool;
  Dispatcher dispatcher{services, pool};
};

class SwapCommands : public ::testing::Test {
 protected:
  SwapCommands() {
    for (const char* n : {"SOLVENBY_BTC", "SOLVENBY_LTC"}) ::unsetenv(n);
  }
  app_core_testing::PinEnv pins;
};

TEST_F(SwapCommands, ArgumentsThatDoNotReadAreRefusedInTheFrameNamingTheirKeyAndAskNobody) {
  Side s;  // locked: a call that reached the app core would answer the locked sentence
  const struct {
    const char* command;
    std::string args;
    const char* key;
    const char* reason;  // the reader's words after the key's head; null: any
  } cases[] = {
      {"swap_detail", R"({"counter":4294967296})", "counter", "invalid value: integer `4294967296`, expected u32"},
      {"swap_detail", R"({"counter":-1})", "counter", "invalid value: integer `-1`, expected u32"},
      {"swap_detail", R"({"counter":1.5})", "counter", "invalid type: floating point `1.5`, expected u32"},
      {"swap_detail", R"({"counter":"1"})", "counter", "invalid type: string \"1\", expected u32"},
      {"swap_detail", "{}", "counter", "command swap_detail missing required key counter"},
      {"start_swap", "{}", "terms", "command start_swap missing required key terms"},
      {"start_swap", R"({"terms":null})", "terms", "invalid type: unit value, expected struct SwapTerms"},
      {"start_swap", R"({"terms":"x"})", "terms", nullptr},
      {"start_swap", R"({"terms":)" + terms_json("their_key") + "}", "terms", nullptr},
      {"start_swap", R"({"terms":)" + terms_json("counter", "-1") + "}", "terms", nullptr},
      {"start_swap", R"({"terms":)" + terms_json("counter", "4294967296") + "}", "terms", nullptr},
      {"start_swap", R"({"terms":)" + terms_json("give", R"("eth")") + "}", "terms", nullptr},
      {"start_swap", R"({"terms":)" + terms_json("get", R"("xmr")") + "}", "terms", nullptr},
      {"start_swap", R"({"terms":)" + terms_json("give_amount", "10") + "}", "terms", nullptr},
      {"start_swap", R"({"terms":)" + terms_json("maker", R"("yes")") + "}", "terms", nullptr},
      {"start_swap", R"({"terms":[4,true,"slvb"]})", "terms", nullptr},
      {"post_swap_offer", draft_json("-1"), "draft", nullptr},
      {"post_swap_offer", draft_json("4294967296"), "draft", nullptr},
      {"post_swap_offer", draft_json("1.5"), "draft", nullptr},
      {"post_swap_offer", R"({"draft":{"sell_slvb":true,"coin":"BTC","slvb_amount":"10","hours":24}})", "draft",
       nullptr},
      {"post_swap_offer", "{}", "draft", "command post_swap_offer missing required key draft"},
      {"accept_swap_offer", R"({"id":7})", "id", "invalid type: integer `7`, expected a string"},
      {"accept_swap_offer", "{}", "id", "command accept_swap_offer missing required key id"},
      {"confirm_swap_accept", R"({"accept":null})", "accept", "invalid type: unit value, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    const Reply r = s.call(c.command, c.args);
    const std::string head = std::string("invalid args `") + c.key + "` for command `" + c.command + "`: ";
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.text.starts_with(head)) << r.text;
    if (c.reason) {
      EXPECT_EQ(r.text, head + c.reason);
    }
  }
  EXPECT_TRUE(s.approver.shown().empty());
  // The largest number reads and reaches the app core.
  EXPECT_EQ(s.call("swap_detail", R"({"counter":4294967295})"), locked());
  EXPECT_EQ(s.call("swap_detail", R"({"counter":0})"), locked());
}

TEST_F(SwapCommands, TheBoardsRowsReachTheAppCoreWithTheirArgumentsAsRead) {
  // A regtest wallet whose chat has no relays: the board can't be read, and
  // each row answers with the app core's own sentence for what it was given.
  Side s;
  s.create();
  const std::string relays(contract::english_of("refusals.boardChooseRelays"));
  const Reply choose_relays = Reply::failure(contract::Message(Phrase("refusals.boardChooseRelays"), relays));
  const Reply none_up = Reply::failure(contract::Message(Phrase("refusals.offerNoneUp"), "You have no offer up."));
  const struct {
    const char* command;
    std::string args;
    Reply answer;
  } cases[] = {
      {"swap_board", "{}",
       Reply::success(R"({"available":false,"note":")" + relays +
                       R"(","note_phrase":{"key":"refusals.boardChooseRelays","values":{}},"problem":null,"fee":"0.01","offers":[],"mine":null,"problem_phrase":null})")},
      {"withdraw_swap_offer", "{}", none_up},
      // The hours' range is the app core's rule, not the frame's.
      {"post_swap_offer", draft_json("0"), choose_relays},
      {"post_swap_offer", draft_json("4294967295"), choose_relays},
      {"accept_swap_offer", R"({"id":")" + std::string(64, 'd') + "\"}", choose_relays},
      // An accept's id is read before the own offer is looked at.
      {"confirm_swap_accept", R"({"accept":""})", Reply::failure(contract::Message(offers::kNotOnBoardSaid))},
      {"confirm_swap_accept", R"({"accept":")" + std::string(64, 'e') + "\"}", none_up},
  };
  for (const auto& c : cases) EXPECT_EQ(s.call(c.command, c.args), c.answer) << c.command << " " << c.args;
  EXPECT_TRUE(s.approver.shown().empty());
  // The rows that ask aren't there without an approval dialog lent.
  s.services.approver = nullptr;
  EXPECT_EQ(s.call("post_swap_offer", draft_json("24")), failure(kNotBuilt));
  EXPECT_EQ(s.call("accept_swap_offer", R"({"id":""})"), failure(kNotBuilt));
  EXPECT_EQ(s.call("confirm_swap_accept", R"({"accept":""})"), failure(kNotBuilt));
}

TEST_F(SwapCommands, TheKeysAndTheStartReachTheAppCoreWithTheTermsAsRead) {
  // A light wallet with neither Bitcoin nor Litecoin set up: the app core's
  // own refusals come back, naming what the terms asked for.
  Side s;
  s.create();
  const Reply no_coin =
      Reply::failure(contract::Message(Phrase("refusals.coinOff", {PhraseValue::of_text("Bitcoin")}), kNoCoinText));
  const struct {
    const char* command;
    std::string args;
    Reply answer;
  } cases[] = {
      {"reserve_swap_keys", "{}", no_coin},
      {"start_swap", R"({"terms":)" + terms_json() + "}", no_coin},
      // A maker may leave out the hash, and either side the coin it gets.
      {"start_swap", R"({"terms":)" + terms_json("hash") + "}", no_coin},
      {"start_swap", R"({"terms":)" + terms_json("hash", "null") + "}", no_coin},
      {"start_swap", R"({"terms":)" + terms_json("get", "null") + "}", no_coin},
      {"start_swap", R"({"terms":)" + terms_json("get", R"("slvb")") + "}",
       Reply::failure(contract::Message(swaps::kPairSaid))},
      // The terms as an array of their values in order, the last two left out.
      {"start_swap", R"({"terms":[4,false,"btc","0.001","10",")" + std::string(66, 'c') + R"(",null,800012,240]})",
       no_coin},
  };
  for (const auto& c : cases) EXPECT_EQ(s.call(c.command, c.args), c.answer) << c.command << " " << c.args;
  EXPECT_TRUE(s.approver.shown().empty());
  // Without an approval dialog lent the start can't ask, so it isn't there.
  s.services.approver = nullptr;
  EXPECT_EQ(s.call("start_swap", R"({"terms":)" + terms_json() + "}"), failure(kNotBuilt));
}

TEST_F(SwapCommands, WithoutSwapRecordsTheReadingCommandsAnswerEmpty) {
  Side s;
  const struct {
    const char* command;
    const char* args;
    Reply locked;  // no wallet open, no records read
    Reply fresh;   // a new wallet's empty book
  } cases[] = {
      {"swaps", "{}", Reply::success("[]"), Reply::success("[]")},
      {"swap_detail", R"({"counter":7})", locked(), Reply::success("null")},
      {"swap_hold", "{}", Reply::success("null"), Reply::success("null")},
      {"swaps_due", "{}", Reply::success("null"), Reply::success("null")},
  };
  for (const auto& c : cases) EXPECT_EQ(s.call(c.command, c.args), c.locked) << c.command;
  s.create();
  for (const auto& c : cases) EXPECT_EQ(s.call(c.command, c.args), c.fresh) << c.command;
  EXPECT_FALSE(std::filesystem::exists(s.folder.wallet() / swaps::kDueFile));
}

swaps::SwapRecord record(std::uint32_t counter, std::optional<std::uint64_t> act_by) {
  swaps::SwapRecord r;
  r.counter = counter;
  r.maker = true;
  r.give = swaps::Asset::slvb;
  r.coin = swaps::Asset::btc;
  r.give_amount = 1'000'000'000;
  r.get_amount = 100'000;
  r.their_key = std::string(66, '0');
  r.hash = std::string(64, '1');
  r.act_by = act_by;
  r.created = 1'700'000'000 + counter;
  return r;
}

TEST_F(SwapCommands, TheSwapBookReachesThePageWhileOpenAndItsSummaryAfterTheLock) {
  Side s;
  s.create();
  const std::uint64_t soon = s.clock.unix_seconds() + 30 * 60;
  const std::uint64_t later = s.clock.unix_seconds() + 3 * 3600;
  swaps::SwapBook book;
  book.records.push_back(record(1, later));
  book.records.push_back(record(2, soon));
  book.records.push_back(record(3, std::nullopt));
  book.records.back().outcome = swaps::Outcome::swapped;
  ASSERT_TRUE(s.core->session().with_open([&](Wallet& w) { ASSERT_TRUE(swaps::save_swap_book(w, book)); }));
  s.core->session().lock_wallet();
  ASSERT_TRUE(s.core->session().unlock(kPassword));

  // Newest first, each as swap_detail gives it.
  const auto list = read_reply<std::vector<swaps::SwapView>>(s.call("swaps"));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].counter, 3u);
  EXPECT_EQ(list[2].counter, 1u);
  for (const swaps::SwapView& v : list) {
    const auto one = read_reply<std::optional<swaps::SwapView>>(
        s.call("swap_detail", R"({"counter":)" + std::to_string(v.counter) + "}"));
    ASSERT_TRUE(one.has_value()) << v.counter;
    EXPECT_EQ(*one, v);
  }
  EXPECT_EQ(list[0].state, "swapped");
  EXPECT_EQ(list[0].act_by, std::nullopt);
  EXPECT_EQ(list[0].deadline, std::nullopt);
  EXPECT_EQ(list[1].state, "open");
  EXPECT_EQ(list[1].act_by, soon);
  EXPECT_EQ(list[1].give, "SLVB");
  EXPECT_EQ(list[1].give_amount, "10");
  EXPECT_EQ(list[1].get, "BTC");
  EXPECT_EQ(list[1].get_amount, "0.001");
  EXPECT_EQ(s.call("swap_detail", R"({"counter":4})"), Reply::success("null"));

  // The two open swaps, until the earlier act-by time.
  const std::string due = R"({"open":2,"act_by":[)" + std::to_string(later) + "," + std::to_string(soon) + "]}";
  const auto hold = read_reply<std::optional<app::SwapHold>>(s.call("swap_hold"));
  ASSERT_TRUE(hold.has_value());
  EXPECT_EQ(hold->open, 2u);
  EXPECT_EQ(hold->until, "in about 30 minutes");
  EXPECT_EQ(s.call("swaps_due"), Reply::success(due));

  // Locked: the records are closed, the plain summary still answers.
  s.core->session().lock_wallet();
  EXPECT_EQ(s.call("swaps"), Reply::success("[]"));
  EXPECT_EQ(s.call("swap_detail", R"({"counter":1})"), locked());
  EXPECT_EQ(s.call("swaps_due"), Reply::success(due));
  EXPECT_EQ(read_reply<std::optional<app::SwapHold>>(s.call("swap_hold")), hold);
  // A summary that can't be read is none.
  std::filesystem::resize_file(s.folder.wallet() / swaps::kDueFile, 5);
  EXPECT_EQ(s.call("swaps_due"), Reply::success("null"));
  EXPECT_EQ(s.call("swap_hold"), Reply::success("null"));
}

TEST_F(SwapCommands, TheStatusSaysSwapsRunWhereTheChainTakesHashLocks) {
  const struct {
    Network net;
    bool live;
  } cases[] = {{Network::regtest, true}, {Network::testnet, true}, {Network::mainnet, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.net));
    Side s(c.net);
    EXPECT_EQ(read_reply<app::AppStatus>(s.call("status")).swaps_live, c.live);
  }
}

}  // namespace
}  // namespace solvenby::commands
