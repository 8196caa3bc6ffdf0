// A swap of SLVB for Litecoin started as the page starts one: two full-node
// cores over one regtest node and Debian's litecoind, each behind the real
// dispatcher and bodies with a scripted approval dialog. Each side reserves
// its swap keys through the commands, the terms are built from their
// answers, the maker's start_swap sends its lock and the taker's waits, and
// the swap ticks alone bring both to "Done" as swap_detail tells it. Then
// the same fresh terms started twice at once on one core record one swap,
// the other start refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <latch>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app_core/core/app_core.h"
#include "app_core/context/approval_gate.h"
#include "app_core/swaps/swap_book.h"
#include "app_core/swaps/swap_start.h"
#include "app_core/swaps/swap_views.h"
#include "app_core/testing/litecoind_swap_pair.h"
#include "app_core/testing/scripted_approver.h"
#include "commands/body_support.h"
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

using app::ltc_swap_testing::kLtcAmount;
using app::ltc_swap_testing::kMakerBlocks;
using app::ltc_swap_testing::kSlvbAmount;
using app::ltc_swap_testing::kTakerBlocks;
using app_core_testing::ScriptedAnswer;
using contract::Reply;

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

// One wallet's page: the dispatcher over its core, with a scripted approval
// dialog lent to the commands that ask.
struct Page {
  explicit Page(std::shared_ptr<AppCore> core) {
    services.network_name = "regtest";
    services.approver = &approver;
    services.core.register_core(std::move(core));
  }
  Reply call(std::string_view name, std::string_view args = "{}") {
    return commands_testing::call_command(dispatcher, name, args);
  }
  swaps::SwapKeys keys() { return read_reply<swaps::SwapKeys>(call("reserve_swap_keys")); }
  Reply start(const swaps::SwapTerms& terms) {
    return call("start_swap", R"({"terms":)" + reply_written(terms).text + "}");
  }
  std::optional<swaps::SwapView> detail(std::uint32_t counter) {
    return read_reply<std::optional<swaps::SwapView>>(
        call("swap_detail", R"({"counter":)" + std::to_string(counter) + "}"));
  }
  std::size_t listed() { return read_reply<std::vector<swaps::SwapView>>(call("swaps")).size(); }

  app_core_testing::ScriptedApprover approver;
  CommandServices services;
  CommandPool pool;
  Dispatcher dispatcher{services, pool};
};

class SwapStartCommands : public app::ltc_swap_testing::LitecoindSwapPair {
 protected:
  void SetUp() override {
    LitecoindSwapPair::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    maker_page = std::make_unique<Page>(maker.core);
    taker_page = std::make_unique<Page>(taker.core);
  }

  // The maker's terms and the taker's, agreed from the keys each side
  // reserved: the maker gives `slvb` for `ltc`.
  std::pair<swaps::SwapTerms, swaps::SwapTerms> agree(const swaps::SwapKeys& maker_keys,
                                                      const swaps::SwapKeys& taker_keys, std::string slvb,
                                                      std::string ltc_amount) {
    const std::uint32_t ltc_from = ltc.height();
    swaps::SwapTerms m;
    m.counter = maker_keys.counter;
    m.maker = true;
    m.give = swaps::Asset::slvb;
    m.get = swaps::Asset::ltc;
    m.give_amount = std::move(slvb);
    m.get_amount = std::move(ltc_amount);
    m.their_key = taker_keys.public_key;
    m.our_timeout = kMakerBlocks;
    m.their_timeout = ltc_from + kTakerBlocks;
    swaps::SwapTerms t;
    t.counter = taker_keys.counter;
    t.maker = false;
    t.give = swaps::Asset::ltc;
    t.give_amount = m.get_amount;
    t.get_amount = m.give_amount;
    t.their_key = maker_keys.public_key;
    t.hash = maker_keys.hash;
    t.our_timeout = m.their_timeout;
    t.their_timeout = m.our_timeout;
    return {m, t};
  }

  std::unique_ptr<Page> maker_page;
  std::unique_ptr<Page> taker_page;
};

TEST_F(SwapStartCommands, KeysReservedAndStartedThroughTheCommandsReachDoneOnBothSides) {
  fund_both();
  const swaps::SwapKeys maker_keys = maker_page->keys();
  const swaps::SwapKeys taker_keys = taker_page->keys();
  ASSERT_EQ(maker_keys.public_key.size(), 66u);
  ASSERT_EQ(taker_keys.hash.size(), 64u);
  // Asked again before a start, the same keys come back.
  EXPECT_EQ(maker_page->keys(), maker_keys);
  maker.counter = maker_keys.counter;
  taker.counter = taker_keys.counter;
  const auto [m, t] = agree(maker_keys, taker_keys, "0.5", "0.2");

  maker_page->approver.push(ScriptedAnswer::approve());
  taker_page->approver.push(ScriptedAnswer::approve());
  const auto maker_view = read_reply<swaps::SwapView>(maker_page->start(m));
  EXPECT_EQ(maker_view.counter, m.counter);
  EXPECT_EQ(maker_view.role, "maker");
  EXPECT_EQ(maker_view.give, "SLVB");
  EXPECT_EQ(maker_view.give_amount, "0.5");
  EXPECT_EQ(maker_view.get, "LTC");
  EXPECT_EQ(maker_view.get_amount, "0.2");
  EXPECT_EQ(maker_view.state, "open");
  const swaps::SwapRecord sent = record(maker);
  ASSERT_TRUE(sent.our_lock_txid) << "the maker locks at once: " << sent.problem.value_or("no problem");
  EXPECT_EQ(sent.give_amount, kSlvbAmount);
  EXPECT_EQ(sent.get_amount, kLtcAmount);

  const auto taker_view = read_reply<swaps::SwapView>(taker_page->start(t));
  EXPECT_EQ(taker_view.role, "taker");
  EXPECT_EQ(taker_view.give, "LTC");
  EXPECT_FALSE(record(taker).our_lock_txid) << "the taker waits for the maker's lock";
  EXPECT_EQ(record(taker).hash, sent.hash);
  for (Page* p : {maker_page.get(), taker_page.get()}) {
    EXPECT_EQ(p->approver.shown().size(), 1u);
    EXPECT_EQ(p->approver.shown().front().title, "Start this swap");
    EXPECT_EQ(p->listed(), 1u);
  }
  // Started once, the terms are spent: the maker's start again is refused
  // before anything is asked.
  EXPECT_EQ(maker_page->start(m), Reply::failure(contract::Message(swaps::kNotThisSessionSaid)));
  EXPECT_EQ(maker_page->approver.shown().size(), 1u);

  for (int i = 0; i < 40 && (record(maker).open() || record(taker).open()); ++i) {
    if (record(taker).our_lock_txid) mine_ltc(1);
    mine_slvb();
    tick_both();
  }
  const struct {
    Page* page;
    std::uint32_t counter;
  } sides[] = {{maker_page.get(), m.counter}, {taker_page.get(), t.counter}};
  for (const auto& s : sides) {
    const auto view = s.page->detail(s.counter);
    ASSERT_TRUE(view.has_value()) << s.counter;
    EXPECT_EQ(view->state, "swapped") << view->problem.value_or("no problem");
    EXPECT_TRUE(view->status.starts_with("Done")) << view->status;
    EXPECT_EQ(view->problem, std::nullopt);
  }
}

TEST_F(SwapStartCommands, TheSameTermsStartedTwiceAtOnceRecordOnce) {
  fund_both();
  const std::size_t before = taker_page->listed();

  // While the first start's question is open the second is refused at the
  // approval, before anything is recorded.
  {
    const auto terms = agree(maker_page->keys(), taker_page->keys(), "0.25", "0.1");
    const swaps::SwapTerms& t = terms.second;
    taker_page->approver.push(ScriptedAnswer::approve().held());
    Reply first;
    std::thread asking([&] { first = taker_page->start(t); });
    taker_page->approver.wait_until_held();
    const Reply second = taker_page->start(t);
    EXPECT_EQ(taker_page->listed(), before) << "nothing recorded while the question is open";
    taker_page->approver.release();
    asking.join();
    EXPECT_TRUE(first.ok()) << first.text;
    EXPECT_EQ(second, Reply::failure(contract::Message(ApprovalGate::kAlreadyOpenSaid)));
    EXPECT_EQ(taker_page->listed(), before + 1);
    EXPECT_EQ(taker_page->approver.shown().size(), 1u);
  }

  // Let go together, one start records; the other is refused at the
  // approval, at the session counter or at the recording, whichever it
  // reached while the first held it.
  {
    const auto terms = agree(maker_page->keys(), taker_page->keys(), "0.25", "0.1");
    const swaps::SwapTerms& t = terms.second;
    taker_page->approver.push(ScriptedAnswer::approve());
    taker_page->approver.push(ScriptedAnswer::approve());
    std::latch go(2);
    Reply answers[2];
    std::vector<std::thread> starts;
    for (Reply& a : answers) {
      starts.emplace_back([&] {
        go.arrive_and_wait();
        a = taker_page->start(t);
      });
    }
    for (std::thread& s : starts) s.join();
    const int ok = (answers[0].ok() ? 1 : 0) + (answers[1].ok() ? 1 : 0);
    EXPECT_EQ(ok, 1) << answers[0].text << " / " << answers[1].text;
    const Reply& refused = answers[0].ok() ? answers[1] : answers[0];
    const std::vector<std::string> refusals = {std::string(contract::english_of("refusals.approvalOpen")),
                                               std::string(contract::english_of("refusals.swapTermsNotThisSession")),
                                               std::string(contract::english_of("refusals.swapTermsUsed"))};
    EXPECT_FALSE(refused.ok());
    EXPECT_NE(std::find(refusals.begin(), refusals.end(), refused.text), refusals.end()) << refused.text;
    EXPECT_EQ(taker_page->listed(), before + 2);
    const swaps::SwapRecord newest = record(taker);
    EXPECT_EQ(newest.counter, t.counter);
    EXPECT_TRUE(newest.open());
    EXPECT_FALSE(newest.our_lock_txid);
  }
}

}  // namespace
}  // namespace solvenby::commands
