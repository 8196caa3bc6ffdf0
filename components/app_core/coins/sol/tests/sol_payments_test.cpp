// Solana payments in a light-mode core over scripted servers on loopback:
// the destination warnings, the amounts and totals of the preview, the
// approval's text, the empty-account rule, the system program refused, a
// held payment given back by the next prepare and by cancel, the approval
// declined, a payment prepared again while the user was asked, the fresh
// blockhash, a send the servers refused, a record that can't be made after
// the servers took it (a warning beside the id, tried again by the tick),
// the 24-hour rule with its scheduled send, Solana's rows in the history
// export, and the operators of a quorum acting each in their own way.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app_core/coins/sol/tests/sol_pay_fixture.h"
#include "app_core/testing/disk_copy.h"
#include "contract/catalog.h"
#include "contract/message.h"
#include "contract/reply.h"

namespace solvenby::app {
namespace {

using app_core_testing::ScriptedAnswer;
using app_core_testing::ScriptedApprover;
using namespace sol_pay_testing;

// The catalog's English of the program-address warning.
constexpr std::string_view kProgramWords =
    "This address isn't an ordinary wallet's: it may belong to a program, or have a typo that still reads as "
    "an address. Check it: SOL sent to the wrong address can't come back.";
// And of the warning for what looks like a Bitcoin or Litecoin address.
constexpr std::string_view kTypoWords =
    "This looks like a Bitcoin or Litecoin address with a typo, not a Solana address. Check it: SOL sent to the "
    "wrong address can't come back.";

const std::string_view kAmountText = contract::english_of("refusals.solAmountNumber");
const std::string kEmptyText =
    "That SOL account is empty, and Solana needs at least 0.00089088 SOL in an account. Send at least that much.";
// The rate the young SOL price counts at for the daily limit.
const std::string kSolRate =
    "SOL at $200.00 a coin rather than today's $100.00: today's price, doubled for the first 3 days this wallet "
    "tracks SOL's price.";

PreparedSolPayment payment_of(std::uint64_t lamports, const std::string& to) {
  PreparedSolPayment p;
  p.transfer.to = *sol::parse_address(to);
  p.transfer.lamports = lamports;
  return p;
}

TEST(SolSendPieces, DestinationWarnings) {
  const std::string typo(kTypoWords);
  const struct {
    std::string address;
    std::optional<std::string> warning;
    const char* page_key;  // the warning's phrase for the page
  } cases[] = {
      {stranger(), std::nullopt, nullptr},
      {off_curve(), std::string(kProgramWords), "coins.review.solDestinationProgram"},
      {kTypoAddress, typo, "coins.review.solDestinationTypo"},
      {"BC1QXY9GF2TVDW3S5JN4KHCE6MUA7QXY9GF2TVDW3S5", typo, "coins.review.solDestinationTypo"},
      {"not an address", std::nullopt, nullptr},
      {"", std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<PaymentNote> note = sol::destination_note(c.address);
    EXPECT_EQ(note_text(note), c.warning) << c.address;
    EXPECT_EQ(note ? std::optional<Phrase>(note->phrase) : std::nullopt,
              c.page_key ? std::optional<Phrase>(Phrase(c.page_key)) : std::nullopt)
        << c.address;
  }
  // The typo still reads as an address, so it can be sent to once checked.
  EXPECT_TRUE(sol::parse_address(kTypoAddress));
}

TEST(SolSendPieces, PreviewAmountsTotalsAndTheHighFee) {
  const struct {
    std::uint64_t lamports;
    std::string amount, total;
    bool high_fee;
  } cases[] = {
      {1, "0.000000001", "0.000005001", true},
      {49'999, "0.000049999", "0.000054999", true},
      {50'000, "0.00005", "0.000055", false},
      {kSol / 2, "0.5", "0.500005", false},
      {UINT64_MAX, "18446744073.709551615", "18446744073.709551615", false},
  };
  for (const auto& c : cases) {
    const SolSendPreview v = sol::check_send(payment_of(c.lamports, stranger()), "  " + stranger());
    EXPECT_EQ(v.amount, c.amount) << c.lamports;
    EXPECT_EQ(v.total, c.total) << c.lamports;
    EXPECT_EQ(v.high_fee, c.high_fee) << c.lamports;
    EXPECT_EQ(v.fee, "0.000005");
    EXPECT_EQ(v.address, stranger());
    EXPECT_TRUE(v.new_recipient);
    EXPECT_FALSE(v.needs_wait);
    EXPECT_EQ(v.price_note, std::nullopt);
    EXPECT_EQ(v.warning, std::nullopt);
  }
}

TEST(SolSendPieces, TheApprovalShowsEveryLineInOrder) {
  PreparedSolPayment p = payment_of(kSol / 4, off_curve());
  p.price = safety::PriceReading{};
  p.price->disputed = true;
  const ApprovalRequest r = sol::build_send(p);
  EXPECT_EQ(r.title, "Approve this SOL payment");
  EXPECT_EQ(r.button, "Send");
  EXPECT_EQ(r.message, "Send 0.25 SOL to\n" + off_curve() +
                           "\n\nNetwork fee: 0.000005 SOL. In all, 0.250005 SOL leaves this wallet.\n\nThis wallet "
                           "has never paid this address before. Check it.\n\n" +
                           std::string(kProgramWords) +
                           "\n\nPrice sources disagree, so your daily limit counts at a safer rate until they "
                           "agree.\n\nPayments can't be undone.");
  const ApprovalRequest plain = sol::build_send(payment_of(kSol, stranger()));
  EXPECT_EQ(plain.message, "Send 1 SOL to\n" + stranger() +
                               "\n\nNetwork fee: 0.000005 SOL. In all, 1.000005 SOL leaves this wallet.\n\nThis "
                               "wallet has never paid this address before. Check it.\n\nPayments can't be undone.");
  EXPECT_EQ(sol::bitcoin_to_sol("Bitcoin and Bitcoins"), "SOL and SOLs");
}

// The prepare reads the balance itself: never read and not readable now,
// it refuses and holds nothing; read before, a read that fails now leaves
// the last good one.
TEST_F(SolPayments, ThePrepareReadsTheBalanceAfresh) {
  {
    auto refusing = use_operators({Acts::refusing, Acts::refusing});
    auto r = sol().prepare_send(stranger(), "0.1");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), contract::Message::of("refusals.balanceNotChecked", {"SOL"}));
    EXPECT_EQ(wallet_holds(), 0u);
  }
  use_own_node();
  const std::size_t reads = node.asked("getBalance");
  auto read = sol().prepare_send(stranger(), "0.1");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(node.asked("getBalance"), reads + 1);
  EXPECT_EQ(sol().status().spendable, sol::lamports_text(10 * kSol - kRentMinimum));
  sol().cancel_send();
  chain.set_balance(own, 4 * kSol);
  ASSERT_TRUE(sol().prepare_send(stranger(), "0.1"));
  EXPECT_EQ(sol().status().spendable, sol::lamports_text(4 * kSol - kRentMinimum));
  sol().cancel_send();
}

// A payment sent leaves the last balance shown with the payment taken off
// it, so the next one is prepared at once; and once a finalized block
// takes it, it is taken off once, even when the balance is due before
// the payments on their way are.
TEST_F(SolPayments, ASecondPaymentFollowsAtOnceAndEachCountsOnce) {
  check_balance();
  ASSERT_TRUE(sol().prepare_send(stranger(0x61), "0.25"));
  ScriptedApprover approver({ScriptedAnswer::approve()});
  auto first = sol().confirm_send(approver);
  ASSERT_TRUE(first) << first.error();
  const std::uint64_t out = kSol / 4 + kSolNetworkFee;
  const std::string after = sol::lamports_text(10 * kSol - out - kRentMinimum);
  SolStatus st = sol().status();
  EXPECT_EQ(st.sync_words.find("Asking"), std::string::npos) << st.sync_words;
  EXPECT_EQ(st.spendable, after);
  auto second = sol().prepare_send(stranger(0x62), "0.1");
  ASSERT_TRUE(second) << second.error();
  sol().cancel_send();
  EXPECT_EQ(sol().status().spendable, after);

  // The payments on their way were last asked 15 s after the balance.
  sol().with_state([](SolState* s) { s->sending_checked_at = kNow + 15; });
  chain.set_status(*first, "finalized");
  chain.set_balance(own, 10 * kSol - out);
  lc.clock.set_unix_seconds(kNow + 31);
  sol().tick();
  EXPECT_EQ(sol().status().spendable, after);
  EXPECT_TRUE(sol().with_state([](SolState* s) { return s->history.sending.empty() && s->landed.empty(); }));
}

TEST_F(SolPayments, PreparesUnderTheEmptyAccountRule) {
  check_balance();
  const std::string funded = stranger(0x43);
  chain.set_balance(funded, 1);
  const struct {
    const char* name;
    std::string address, amount;
    std::optional<std::string> error;  // none: a preview
    bool asks_destination;
    bool high_fee;
  } cases[] = {
      {"small to an empty account", stranger(), "0.00001", kEmptyText, true, false},
      {"small to a funded account", funded, "0.00001", std::nullopt, true, true},
      {"the minimum to an empty account", stranger(), "0.00089088", std::nullopt, false, false},
      {"the system program", "11111111111111111111111111111111", "1", std::string(contract::english_of("refusals.solSystemProgram")), false,
       false},
      {"zero", stranger(), "0", std::string(kAmountText), false, false},
      {"ten decimals", stranger(), "0.0000000001", std::string(kAmountText), false, false},
      {"an Ethereum address", "0x" + std::string(40, 'a'), "0.00001",
       std::string(contract::english_of("refusals.solAddressEthereum")), false, false},
  };
  for (const auto& c : cases) {
    const std::size_t before = node.asked("getBalance");
    auto r = sol().prepare_send(c.address, c.amount);
    // The own balance is read afresh once the amount and the address read.
    const bool read_own = c.error != std::string(kAmountText) && c.error != std::string(contract::english_of("refusals.solSystemProgram"));
    EXPECT_EQ(node.asked("getBalance") - before, (c.asks_destination ? 1u : 0u) + (read_own ? 1u : 0u)) << c.name;
    if (c.error) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().english(), *c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(r->address, c.address) << c.name;
    EXPECT_EQ(r->high_fee, c.high_fee) << c.name;
    ASSERT_TRUE(r->price_note) << c.name;
    // The 3-day rule once: in the counted note's reason, not again before it.
    EXPECT_TRUE(r->price_note->starts_with("This payment counts as $")) << *r->price_note;
    EXPECT_TRUE(r->price_note->ends_with(" toward your daily limit, with " + kSolRate)) << *r->price_note;
    EXPECT_TRUE(holds()) << c.name;
  }
  EXPECT_EQ(wallet_holds(), 1u);
}

// A payment refused for what the servers said or can't do carries its
// phrase: the coin's figures as amounts, the servers' reason as it came.
TEST_F(SolPayments, ServerRefusalsCarryTheirPhrase) {
  check_balance();
  auto empty = sol().prepare_send(stranger(), "0.00001");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().english(), kEmptyText);
  EXPECT_EQ(empty.error().phrase(),
            Phrase("refusals.solAccountEmpty", {PhraseValue::of_amount("0.00089088", "SOL")}));

  ASSERT_TRUE(sol().prepare_send(stranger(), "0.25"));
  node.refuse_blockhash();
  ScriptedApprover approver({ScriptedAnswer::approve()});
  auto unreachable = sol().confirm_send(approver);
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().phrase(),
            Phrase("refusals.unreachableToSend",
                   {PhraseValue::of_text("Solana"), PhraseValue::of_text("the server refused the request (-32005)")}));
}

// The address check's refusals and the system program's go to the page as
// phrases, one for each sentence.
TEST_F(SolPayments, AddressRefusalsCarryTheirPhrase) {
  check_balance();
  const struct {
    std::string address;
    const char* key;
  } cases[] = {
      {"0x" + std::string(40, 'a'), "refusals.solAddressEthereum"},
      {"not an address", "refusals.solAddressInvalid"},
      {"11111111111111111111111111111111", "refusals.solSystemProgram"},
  };
  for (const auto& c : cases) {
    auto r = sol().prepare_send(c.address, "0.5");
    ASSERT_FALSE(r) << c.address;
    EXPECT_EQ(r.error().phrase(), Phrase(c.key)) << r.error();
    EXPECT_EQ(contract::Reply::failure(r.error()).failure_phrase(), Phrase(c.key)) << r.error();
  }
}

TEST_F(SolPayments, PreviewsCarryTheDestinationWarning) {
  check_balance();
  auto typo = sol().prepare_send(" " + kTypoAddress + "\n", "0.5");
  ASSERT_TRUE(typo) << typo.error();
  EXPECT_EQ(typo->warning, std::string(kTypoWords));
  auto program = sol().prepare_send(off_curve(), "0.5");
  ASSERT_TRUE(program) << program.error();
  EXPECT_EQ(program->warning, std::string(kProgramWords));
  ScriptedApprover approver({ScriptedAnswer::decline()});
  ASSERT_FALSE(sol().confirm_send(approver));
  ASSERT_EQ(approver.shown().size(), 1u);
  EXPECT_NE(approver.shown()[0].message.find(std::string(kProgramWords)), std::string::npos);
}

TEST_F(SolPayments, TheNextPrepareAndCancelGiveTheHoldBack) {
  check_balance();
  ASSERT_TRUE(sol().prepare_send(stranger(), "0.5"));
  EXPECT_EQ(wallet_holds(), 1u);
  ASSERT_TRUE(sol().prepare_send(stranger(0x43), "0.25"));
  EXPECT_EQ(wallet_holds(), 1u);
  EXPECT_EQ(sol().with_state([](SolState* s) { return s->prepared->transfer.lamports; }), kSol / 4);
  // A refused prepare gives the held one back too.
  ASSERT_FALSE(sol().prepare_send(stranger(), "100"));
  EXPECT_FALSE(holds());
  EXPECT_EQ(wallet_holds(), 0u);
  ASSERT_TRUE(sol().prepare_send(stranger(), "0.5"));
  sol().cancel_send();
  EXPECT_FALSE(holds());
  EXPECT_EQ(wallet_holds(), 0u);
  sol().cancel_send();  // nothing held: nothing happens
  lc.core->session().lock_wallet();
  sol().cancel_send();  // locked: nothing happens
}

TEST_F(SolPayments, ConfirmAsksSignsOverAFreshBlockhashAndSends) {
  ScriptedApprover approver({ScriptedAnswer::decline(), ScriptedAnswer::approve()});
  auto none = sol().confirm_send(approver);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), contract::Message::of("refusals.nothingToConfirm", {"SOL"}));
  check_balance();
  ASSERT_TRUE(sol().prepare_send(stranger(), "0.25"));

  auto declined = sol().confirm_send(approver);
  ASSERT_FALSE(declined);
  EXPECT_EQ(declined.error().english(), contract::english_of("refusals.sendNotApproved"));
  EXPECT_TRUE(holds());
  EXPECT_EQ(node.asked("getLatestBlockhash"), 0u);
  // Asked again once the gate's pause after a decline is over.
  lc.clock.advance(std::chrono::seconds(5));

  const std::uint64_t generation = sol().with_state([](SolState* s) { return s->generation; });
  auto id = sol().confirm_send(approver);
  ASSERT_TRUE(id) << id.error();
  EXPECT_TRUE(sol::is_signature_text(*id));
  EXPECT_EQ(node.asked("getLatestBlockhash"), 1u);
  const auto sent = node.sent();
  ASSERT_EQ(sent.size(), 1u);
  const auto bytes = base64::decode(sent[0]);
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->size(), kSolTransactionSize);
  EXPECT_EQ(base58::encode(ByteView(bytes->data() + 1, 64)), *id);
  EXPECT_EQ(approver.shown().size(), 2u);
  EXPECT_EQ(approver.shown()[0], approver.shown()[1]);
  EXPECT_FALSE(holds());
  EXPECT_TRUE(logged(kSolSentLine));
  // The balance is asked again at the next tick, and an earlier answer is
  // dropped; the last one stays shown meanwhile.
  sol().with_state([&](SolState* s) {
    EXPECT_TRUE(s->balance.has_value());
    EXPECT_EQ(s->balance_checked_at, 0u);
    EXPECT_EQ(s->generation, generation + 1);
  });
  // The hold stays counted: the payment is out.
  EXPECT_EQ(wallet_holds(), 1u);
  auto again = sol().confirm_send(approver);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), contract::Message::of("refusals.nothingToConfirm", {"SOL"}));
}

TEST_F(SolPayments, WithoutABlockhashThePaymentStaysHeld) {
  check_balance();
  ASSERT_TRUE(sol().prepare_send(stranger(), "0.25"));
  node.refuse_blockhash();
  ScriptedApprover approver({ScriptedAnswer::approve()});
  auto r = sol().confirm_send(approver);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().english(),
            "Couldn't reach Solana's servers to send it (the server refused the request (-32005)). It is still "
            "waiting: try again.");
  EXPECT_TRUE(holds());
  EXPECT_TRUE(node.sent().empty());
}

TEST_F(SolPayments, ARefusedSendAnswersItsId) {
  check_balance();
  ASSERT_TRUE(sol().prepare_send(stranger(), "0.25"));
  node.refuse_sends();
  ScriptedApprover approver({ScriptedAnswer::approve()});
  auto r = sol().confirm_send(approver);
  ASSERT_FALSE(r);
  ASSERT_EQ(node.sent().size(), 1u);
  const auto bytes = base64::decode(node.sent()[0]);
  const std::string id = base58::encode(ByteView(bytes->data() + 1, 64));
  EXPECT_EQ(r.error().english(),
            "Solana's servers didn't confirm taking the payment (the server refused the request (-32002)). It may "
            "still go through: wait a minute and check your balance before sending again. It counts against "
            "today's limit either way. Its id: " +
                id);
  EXPECT_EQ(r.error().phrase(),
            Phrase("refusals.solNotTaken",
                   {PhraseValue::of_text("the server refused the request (-32002)"), PhraseValue::of_text(id)}));
  EXPECT_TRUE(logged(kSolNotConfirmedLine));
  EXPECT_FALSE(logged(kSolSentLine));
  EXPECT_FALSE(holds());
  EXPECT_EQ(wallet_holds(), 1u);
}

// Prepares another payment while the user is being asked about the first.
class PreparingApprover final : public Approver {
 public:
  explicit PreparingApprover(Solana& sol) : sol_(sol) {}
  MessageOr<bool> approve(const ApprovalRequest&) override {
    auto r = sol_.prepare_send(stranger(0x43), "0.3");
    if (!r) return fail(r.error().english());
    return true;
  }

 private:
  Solana& sol_;
};

TEST_F(SolPayments, APaymentPreparedAgainWhileAskedIsNeverSigned) {
  check_balance();
  ASSERT_TRUE(sol().prepare_send(stranger(), "0.25"));
  PreparingApprover approver(sol());
  auto r = sol().confirm_send(approver);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().english(), contract::english_of("refusals.notWhatWasShown"));
  EXPECT_FALSE(holds());
  EXPECT_EQ(wallet_holds(), 0u);
  EXPECT_TRUE(node.sent().empty());
}

TEST_F(SolPayments, ARecordMissedAfterTheServersTookItIsAWarning) {
  check_balance();
  ASSERT_TRUE(sol().prepare_send(stranger(), "0.25"));
  // The wallet is locked while the payment is on its way.
  node.on_send([this] { lc.core->session().lock_wallet(); });
  ScriptedApprover approver({ScriptedAnswer::approve()});
  auto id = sol().confirm_send(approver);
  ASSERT_TRUE(id) << id.error();
  EXPECT_TRUE(sol::is_signature_text(*id));
  const std::string line =
      "A SOL payment was sent, but this wallet couldn't save its record (the wallet was locked while it was "
      "sent). Don't send it again: check History once it confirms.";
  EXPECT_TRUE(logged(line));
  EXPECT_TRUE(logged(kSolSentLine));
  const auto notices = lc.core->settings().notices();
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.front().title, "SOL payment sent, record not saved");
  // The notice says the catalog's words for it.
  EXPECT_EQ(notices.front().body,
            "A payment in SOL was sent, but this wallet couldn't save its record (the wallet was locked while it was "
            "sent). Don't send it again: check History once it confirms. Its id: " + *id);
  EXPECT_EQ(notices.front().title_phrase, notice_said("coinNotSaved", {PhraseValue::of_text("SOL")}));
  ASSERT_TRUE(notices.front().body_phrase);
  ASSERT_EQ(notices.front().body_phrase->values.size(), 3u);
  EXPECT_EQ(notices.front().body_phrase->key, notice_said("coinNotSavedBody").key);
  EXPECT_NE(line.find("(" + notices.front().body_phrase->values[1].text + ")"), std::string::npos);
  EXPECT_EQ(notices.front().body_phrase->values[2], PhraseValue::of_text(*id));
}

// Answers after a step run while the dialog is open.
class AnswerAfter final : public Approver {
 public:
  AnswerAfter(bool yes, std::function<void()> meanwhile)
      : yes_(yes), meanwhile_(std::move(meanwhile)) {}
  MessageOr<bool> approve(const ApprovalRequest&) override {
    meanwhile_();
    return yes_;
  }

 private:
  bool yes_;
  std::function<void()> meanwhile_;
};

// A SOL payment killed or locked at each point of its confirm: the files as
// a kill there leaves them and the start after it, or the unlock after a
// lock. Once signed it is kept as on its way before any server sees it:
// the start lists it so, keeps its hold counted, offers it to the servers
// again and records its recipient as paid when they take it. One never
// confirmed is never sent, and a lock gives its hold back.
TEST_F(SolPayments, APaymentKilledOrLockedAtEachPointIsKeptOrGivenBack) {
  enum class At {
    approval_open,
    kept_before_any_server_took_it,
    servers_took_it,
    answer_recorded,
    locked_in_approval,
    locked_while_sent
  };
  struct Row {
    const char* name;
    At at;
    bool answered;  // the confirm answered its id
    bool handed;    // a server was handed it during the confirm
    bool on_way;    // the start lists it as on its way and sends it again
    bool counted;   // its hold counts after the start or unlock
  };
  const Row rows[] = {
      {"killed while the approval is open", At::approval_open, false, false, false, true},
      {"killed once it was kept, before a server took it", At::kept_before_any_server_took_it,
       false, true, true, true},
      {"killed once the servers took it", At::servers_took_it, true, true, true, true},
      {"killed once its answer was recorded", At::answer_recorded, true, true, true, true},
      {"locked while the approval is open", At::locked_in_approval, false, false, false, false},
      {"locked while the servers take it", At::locked_while_sent, true, true, true, true},
  };
  auto paid = [&]() -> std::size_t {
    auto n = lc.core->session().with_open([](Wallet& w) -> std::size_t {
      auto st = wallet::safety_snapshot(w);
      return st ? st->usd.paid.size() : 999;
    });
    return n ? *n : 999;
  };
  auto on_its_way = [&] {
    std::vector<SolHistoryItem> out;
    for (const SolHistoryItem& i : sol().history(50).items)
      if (i.confirming) out.push_back(i);
    return out;
  };
  std::uint8_t fill = 0x50;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    app_core_testing::DiskCopy disk(lc.folder.wallet(), pins.pins());
    check_balance();
    auto preview = sol().prepare_send(stranger(fill++), "0.05");
    ASSERT_TRUE(preview && !preview->needs_wait);
    const std::size_t holds_before = wallet_holds() - 1;
    const std::size_t paid_before = paid();
    const std::size_t sent_before = node.sent().size();
    if (row.at == At::kept_before_any_server_took_it) {
      node.refuse_next_send();
      node.on_send([&] { disk.take(); });
    }
    if (row.at == At::servers_took_it) node.on_send([&] { disk.take(); });
    if (row.at == At::locked_while_sent) node.on_send([this] { lc.core->session().lock_wallet(); });
    // A kill with the dialog open: this run never goes on to send it.
    AnswerAfter approver(row.at != At::approval_open, [&] {
      if (row.at == At::approval_open) disk.take();
      if (row.at == At::locked_in_approval) lc.core->session().lock_wallet();
    });
    auto confirmed = sol().confirm_send(approver);
    EXPECT_EQ(confirmed.has_value(), row.answered) << (confirmed ? *confirmed : confirmed.error().english());
    node.on_send(nullptr);
    if (row.at == At::answer_recorded) disk.take();

    if (row.at == At::locked_in_approval || row.at == At::locked_while_sent) {
      ASSERT_TRUE(lc.core->session().unlock(kPassword));
    } else {
      ASSERT_TRUE(disk.taken());
      lc.restart([&] { disk.put_back(); });
      ASSERT_TRUE(lc.core->session().unlock(kPassword));
    }
    ASSERT_TRUE(sol().is_open());
    // The start, before any server is asked.
    const std::vector<SolHistoryItem> waiting = on_its_way();
    ASSERT_EQ(waiting.size(), row.on_way ? 1u : 0u);
    if (row.on_way) {
      EXPECT_EQ(waiting[0].sent, "0.050005");  // with its fee, as a block would show it
      EXPECT_EQ(waiting[0].confirmations, 0u);
      EXPECT_FALSE(waiting[0].failed);
      if (confirmed) {
        EXPECT_EQ(waiting[0].txid, *confirmed);
      }
    }
    EXPECT_EQ(wallet_holds(), holds_before + (row.counted ? 1 : 0));
    EXPECT_FALSE(holds());
    EXPECT_EQ(node.sent().size(), sent_before + (row.handed ? 1 : 0));

    // Its first tick offers it again, and the servers take it.
    sol().tick();
    EXPECT_EQ(node.sent().size(), sent_before + (row.handed ? 1 : 0) + (row.on_way ? 1 : 0));
    if (row.on_way) {
      EXPECT_EQ(node.sent().back(), node.sent()[sent_before]) << "another transaction was sent";
      EXPECT_EQ(paid(), paid_before + 1);
    }
    EXPECT_EQ(wallet_holds(), holds_before + (row.counted ? 1 : 0));
    EXPECT_EQ(on_its_way().size(), row.on_way ? 1u : 0u);
    EXPECT_EQ(sol().unrecorded_count(), 0u);

    // Settled before the next row: a block took it.
    if (row.on_way) {
      chain.set_status(waiting[0].txid, "finalized");
      lc.clock.advance(std::chrono::seconds(31));
      sol().tick();
      EXPECT_TRUE(on_its_way().empty());
      EXPECT_EQ(wallet_holds(), holds_before + 1);
    }
  }
}

// A payment on its way, each tick 30 s apart: a block that takes it ends
// its wait (its hold stays counted, its recipient paid); one refused in its
// block, or never taken before its blockhash expired, is marked failed
// with a notice and its hold given back; one the servers still wait on, or
// whose blockhash still carries it, stays on its way.
TEST_F(SolPayments, APaymentOnItsWaySettlesOnlyWhenTheChainSaysSo) {
  struct Row {
    const char* name;
    const char* status;  // nullptr: not found
    bool blockhash_valid;
    bool stays;
    bool given_back;
    bool offered_again;
  };
  const Row rows[] = {
      {"in a finalized block", "finalized", false, false, false, false},
      {"refused in its block", "failed", true, false, true, false},
      {"not final yet", "processed", false, true, false, false},
      // The servers forgot it while a block still can take it.
      {"not found, its blockhash still good", nullptr, true, true, false, true},
      {"not found, its blockhash expired", nullptr, false, false, true, false},
  };
  std::uint8_t fill = 0x60;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    check_balance();
    ASSERT_TRUE(sol().prepare_send(stranger(fill++), "0.05"));
    const std::size_t holds_before = wallet_holds();
    const std::size_t notices_before = lc.core->settings().notices().size();
    ScriptedApprover approver({ScriptedAnswer::approve()});
    auto id = sol().confirm_send(approver);
    ASSERT_TRUE(id) << id.error();
    if (row.status) chain.set_status(*id, row.status);
    chain.blockhash_valid = row.blockhash_valid;
    const std::size_t sent = node.sent().size();
    lc.clock.advance(std::chrono::seconds(31));
    sol().tick();
    // A payment sent in this opening is offered again only when no server
    // holds it any more, within the minute, not at the next opening.
    EXPECT_EQ(node.sent().size(), sent + (row.offered_again ? 1 : 0));
    const auto items = sol().history(50).items;
    const bool listed = std::any_of(items.begin(), items.end(), [&](const SolHistoryItem& i) {
      return i.txid == *id && i.confirming;
    });
    EXPECT_EQ(listed, row.stays);
    EXPECT_EQ(wallet_holds(), holds_before - (row.given_back ? 1 : 0));
    const auto notices = lc.core->settings().notices();
    ASSERT_EQ(notices.size(), notices_before + (row.given_back ? 1 : 0));
    if (row.given_back) {
      EXPECT_EQ(notices.front().title, "SOL payment failed");
      EXPECT_TRUE(notices.front().body.ends_with("Its id: " + *id)) << notices.front().body;
      // As phrases: refused in its block or expired, with the amount, the
      // payee and the id as values.
      EXPECT_EQ(notices.front().title_phrase, notice_said("solFailed"));
      ASSERT_TRUE(notices.front().body_phrase);
      const Phrase& body = *notices.front().body_phrase;
      EXPECT_EQ(body.key, notice_said(row.status ? "solRefusedBody" : "solExpiredBody").key);
      ASSERT_EQ(body.values.size(), 3u);
      EXPECT_EQ(body.values[0], PhraseValue::of_amount("0.05", "SOL"));
      EXPECT_EQ(body.values[1].kind, PhraseValue::Kind::address);
      EXPECT_NE(notices.front().body.find(" to " + body.values[1].text + " "), std::string::npos);
      EXPECT_EQ(body.values[2], PhraseValue::of_text(*id));
    }
    // Kept across a start as it was left.
    lc.restart([] {});
    ASSERT_TRUE(lc.core->session().unlock(kPassword));
    const auto again = sol().history(50).items;
    EXPECT_EQ(std::any_of(again.begin(), again.end(),
                          [&](const SolHistoryItem& i) { return i.txid == *id; }),
              row.stays);
    chain.set_status(*id, "finalized");
    chain.blockhash_valid = true;
    sol().tick();
  }
}

// A payment that can't be kept before it is sent is not sent: with the
// history's file replaced by a folder the confirm says so, no server sees
// it and its hold goes back.
TEST_F(SolPayments, APaymentThatCantBeKeptFirstIsNeverSent) {
  check_balance();
  ASSERT_TRUE(sol().prepare_send(stranger(), "0.25"));
  ASSERT_EQ(wallet_holds(), 1u);
  const std::filesystem::path file = lc.folder.wallet() / std::string(sol_history::kFileName);
  std::filesystem::remove_all(file);
  std::filesystem::create_directories(file / "in the way");
  ScriptedApprover approver({ScriptedAnswer::approve()});
  auto id = sol().confirm_send(approver);
  ASSERT_FALSE(id);
  EXPECT_TRUE(id.error().english().starts_with(
      "A SOL payment wasn't sent, because this wallet couldn't save it first ("))
      << id.error();
  ASSERT_TRUE(id.error().phrase());
  EXPECT_EQ(id.error().phrase()->key, "refusals.solNotSavedFirst");
  EXPECT_TRUE(node.sent().empty());
  EXPECT_EQ(wallet_holds(), 0u);
  EXPECT_FALSE(holds());
  EXPECT_TRUE(logged(id.error().english()));
  for (const SolHistoryItem& i : sol().history(50).items) EXPECT_FALSE(i.confirming) << i.txid;
}

// A prepared payment that was never confirmed gives its hold back when the
// wallet locks, whether it was prepared anew or from the schedule: after
// the unlock nothing of it counts and nothing is held.
TEST_F(SolPayments, ALockGivesAPreparedPaymentsHoldBack) {
  check_balance();
  ASSERT_TRUE(sol().prepare_send(stranger(), "0.5"));
  ASSERT_EQ(wallet_holds(), 1u);
  lc.core->session().lock_wallet();
  ASSERT_TRUE(lc.core->session().unlock(kPassword));
  EXPECT_FALSE(holds());
  EXPECT_EQ(wallet_holds(), 0u);
  // The coin switched off and on again while the wallet stays open does
  // the same.
  check_balance();
  ASSERT_TRUE(sol().prepare_send(stranger(), "0.5"));
  ASSERT_EQ(wallet_holds(), 1u);
  sol().close();
  EXPECT_EQ(wallet_holds(), 0u);
}

TEST_F(SolPayments, ARecordThatCouldNotBeSavedIsTriedAgainByTheTick) {
  check_balance();
  ASSERT_TRUE(sol().prepare_send(stranger(), "0.25"));
  std::filesystem::path file;
  for (const auto& e : std::filesystem::recursive_directory_iterator(lc.folder.wallet()))
    if (e.path().filename() == "safety.json") file = e.path();
  ASSERT_FALSE(file.empty());
  const std::filesystem::path kept = file.parent_path() / "kept.json";
  // While the servers take it, the safety file can't be read or written: a
  // folder stands in its place.
  node.on_send([&] {
    std::filesystem::rename(file, kept);
    std::filesystem::create_directories(file / "blocker");
  });
  ScriptedApprover approver({ScriptedAnswer::approve()});
  auto id = sol().confirm_send(approver);
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(sol().unrecorded_count(), 1u);
  const auto notices = lc.core->settings().notices();
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.front().title, "SOL payment sent, record not saved");
  EXPECT_TRUE(notices.front().body.ends_with(" Its id: " + *id)) << notices.front().body;
  // Still failing: kept for the next tick.
  sol().tick();
  EXPECT_EQ(sol().unrecorded_count(), 1u);
  std::filesystem::remove_all(file);
  std::filesystem::rename(kept, file);
  sol().tick();
  EXPECT_EQ(sol().unrecorded_count(), 0u);
  auto paid = lc.core->session().with_open([](Wallet& w) -> std::size_t {
    auto st = wallet::safety_snapshot(w);
    return st ? st->usd.paid.size() : 999;
  });
  ASSERT_TRUE(paid);
  EXPECT_EQ(*paid, 1u);
  EXPECT_EQ(wallet_holds(), 1u);
}

TEST_F(SolPayments, ALargePaymentToANewAddressWaitsAndIsScheduled) {
  check_balance();
  auto v = sol().prepare_send(stranger(), "2.5");
  ASSERT_TRUE(v) << v.error();
  EXPECT_TRUE(v->needs_wait);
  EXPECT_TRUE(v->new_recipient);
  EXPECT_FALSE(v->high_fee);
  EXPECT_EQ(v->amount, "2.5");
  EXPECT_EQ(v->fee, "");
  EXPECT_EQ(v->total, "");
  EXPECT_EQ(v->price_note, "This payment counts as $500.01, which brings today's payments to new addresses to $500.01. "
                           "Your daily limit counts " + kSolRate);
  EXPECT_FALSE(holds());
  EXPECT_EQ(wallet_holds(), 0u);

  auto row = sol().schedule_send(stranger(), "2.5");
  ASSERT_TRUE(row) << row.error();
  EXPECT_EQ(row->amount, "2.5");
  EXPECT_EQ(row->address, stranger());
  EXPECT_FALSE(row->ready);
  EXPECT_EQ(row->ready_at, kNow + 86'400);
  EXPECT_EQ(row->price_note, "Your daily limit counts " + kSolRate);
  EXPECT_FALSE(holds());
  EXPECT_FALSE(sol().prepare_scheduled_send(row->id));

  // Ready once both the wall clock and the chain time have come.
  lc.clock.set_unix_seconds(row->ready_at);
  auto listed = sol().scheduled();
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_FALSE((*listed)[0].ready);
  EXPECT_EQ((*listed)[0].price_note, std::nullopt);
  ASSERT_TRUE(lc.core->session().with_open([&](Wallet& w) -> Result<void, std::string> {
    auto s = w.safety().state();
    if (!s) return fail(s.error().message());
    s->chain_time = row->ready_at;
    if (!w.safety().save(*s)) return fail(std::string("save"));
    return {};
  }));
  listed = sol().scheduled();
  ASSERT_TRUE(listed);
  EXPECT_TRUE((*listed)[0].ready);
  check_balance();
  auto p = sol().prepare_scheduled_send(row->id);
  ASSERT_TRUE(p) << p.error();
  EXPECT_FALSE(p->needs_wait);
  EXPECT_EQ(p->address, stranger());
  EXPECT_EQ(p->total, "2.500005");
  EXPECT_TRUE(holds());
  ScriptedApprover approver({ScriptedAnswer::approve()});
  auto id = sol().confirm_send(approver);
  ASSERT_TRUE(id) << id.error();
  listed = sol().scheduled();
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->empty());
}

// A scheduled payment takes its part of the daily limit when it is
// scheduled, a start in between included, and nothing more when it goes
// a day later: that day's allowance is whole before and after.
TEST_F(SolPayments, AScheduledPaymentCountsWhenScheduledNotAgainAsItGoes) {
  const auto usd_left = [&] {
    auto i = lc.core->sends().safety_info();
    return i ? i->usd.left_today : std::optional<std::string>("unread: " + i.error().english());
  };
  check_balance();
  ASSERT_EQ(usd_left(), "1000");
  auto row = sol().schedule_send(stranger(), "2.5");  // $500.01 at the doubled rate
  ASSERT_TRUE(row) << row.error();
  const auto held = usd_left();
  EXPECT_EQ(held, "499.99");
  lc.restart([] {});
  ASSERT_TRUE(lc.core->session().unlock(kPassword));
  EXPECT_EQ(usd_left(), held);

  lc.clock.set_unix_seconds(row->ready_at);
  ASSERT_TRUE(lc.core->session().with_open([&](Wallet& w) -> Result<void, std::string> {
    auto s = w.safety().state();
    if (!s) return fail(s.error().message());
    s->chain_time = row->ready_at;
    if (!w.safety().save(*s)) return fail(std::string("save"));
    return {};
  }));
  EXPECT_EQ(usd_left(), "1000");
  check_balance();
  ASSERT_TRUE(sol().prepare_scheduled_send(row->id));
  EXPECT_EQ(usd_left(), "1000");
  ScriptedApprover approver({ScriptedAnswer::approve()});
  auto id = sol().confirm_send(approver);
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(usd_left(), "1000");
}

// A scheduled payment a lock overtook. Locked with the approval open, it
// was never signed: the lock puts it back on its schedule, ready again,
// nothing of it counted. Locked the moment it is signed, the lock waits
// until it is kept as on its way: the unlock finds it so, and the servers
// get it, never a payment signed then kept nowhere, off its schedule and
// still counted with nothing sent.
TEST_F(SolPayments, AScheduledPaymentALockOvertookIsBackOnItsScheduleOrOnItsWay) {
  enum class Lock { in_the_approval, as_it_is_signed };
  check_balance();
  std::uint8_t fill = 0x70;
  for (const Lock lock : {Lock::as_it_is_signed, Lock::in_the_approval}) {
    SCOPED_TRACE(lock == Lock::in_the_approval ? "locked in the approval" : "locked as it is signed");
    auto row = sol().schedule_send(stranger(fill++), "1.2");
    ASSERT_TRUE(row) << row.error();
    lc.clock.set_unix_seconds(row->ready_at);
    ASSERT_TRUE(lc.core->session().with_open([&](Wallet& w) -> Result<void, std::string> {
      auto s = w.safety().state();
      if (!s) return fail(s.error().message());
      s->chain_time = row->ready_at;
      if (!w.safety().save(*s)) return fail(std::string("save"));
      return {};
    }));
    check_balance();
    const std::size_t holds_before = wallet_holds();
    ASSERT_TRUE(sol().prepare_scheduled_send(row->id));
    const std::size_t sent_before = node.sent().size();
    std::vector<std::string> ways_before;
    for (const SolHistoryItem& i : sol().history(50).items)
      if (i.confirming) ways_before.push_back(i.txid);
    const std::size_t sending_before = ways_before.size();
    // The lock starts the moment the signing holds the payment as sending.
    std::atomic<bool> done{false};
    std::thread locker([&] {
      if (lock != Lock::as_it_is_signed) return;
      while (!done &&
             !sol().with_state([&](SolState* s) { return s && s->history.sending.size() > sending_before; }))
        std::this_thread::yield();
      lc.core->session().lock_wallet();
    });
    AnswerAfter approver(true, [&] {
      if (lock == Lock::in_the_approval) lc.core->session().lock_wallet();
    });
    auto id = sol().confirm_send(approver);
    done = true;
    locker.join();
    ASSERT_TRUE(lc.core->session().unlock(kPassword));
    ASSERT_TRUE(sol().is_open());
    // Those of this round: the round before left its payment on its way.
    std::vector<std::string> on_its_way;
    for (const SolHistoryItem& i : sol().history(50).items)
      if (i.confirming && std::find(ways_before.begin(), ways_before.end(), i.txid) == ways_before.end())
        on_its_way.push_back(i.txid);
    auto listed = sol().scheduled();
    ASSERT_TRUE(listed) << listed.error();
    const auto back = std::find_if(listed->begin(), listed->end(),
                                   [&](const CoinScheduledSendView& v) { return v.id == row->id; });
    if (lock == Lock::in_the_approval) {
      EXPECT_FALSE(id);
      EXPECT_TRUE(on_its_way.empty());
      ASSERT_NE(back, listed->end()) << "the payment fell off its schedule";
      EXPECT_TRUE(back->ready);
      EXPECT_EQ(wallet_holds(), holds_before);
      EXPECT_EQ(node.sent().size(), sent_before);
      continue;
    }
    ASSERT_EQ(on_its_way.size(), 1u) << (id ? *id : id.error().english())
                                     << (back == listed->end() ? "; it is off its schedule" : "");
    EXPECT_EQ(back, listed->end());
    EXPECT_EQ(wallet_holds(), holds_before + 1);
    if (id) {
      EXPECT_EQ(on_its_way[0], *id);
    }
    // Handed to the servers by the confirm or by the first tick after it.
    sol().tick();
    EXPECT_GT(node.sent().size(), sent_before);
  }
}

TEST_F(SolPayments, TheHistoryExportTakesSolanaRows) {
  const std::string tx = base58::encode(Bytes(64, 0x21));
  sol().with_state([&](SolState* s) {
    sol_history::Seen seen;
    seen.id = tx;
    seen.slot = 50;
    seen.time = 1'790'000'000;
    // As the chain shows it: the balance went down by the payment and its fee.
    seen.sent = kSol / 4 + 5'000;
    seen.fee = 5'000;
    seen.paid_fee = true;
    seen.plain = true;
    s->history.seen.push_back(seen);
    s->history_checked_at = kNow;
  });
  const auto path = std::filesystem::path(::testing::TempDir()) / "sol_history_export.csv";
  auto made = lc.core->activity().export_history_csv(path);
  ASSERT_TRUE(made) << made.error();
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("2026-09-21 14:13:20,SOL,sent,0.25,0.000005," + tx + ",finalized,no\r\n"), std::string::npos)
      << text;
  // Still listing older payments: said, not hidden.
  EXPECT_NE(std::find(made->left_out.begin(), made->left_out.end(),
                      "Solana: older payments are still being checked; save again later for them."),
            made->left_out.end());

  // Off: left out without a word.
  sol_on.set(std::nullopt);
  made = lc.core->activity().export_history_csv(path);
  ASSERT_TRUE(made) << made.error();
  for (const std::string& l : made->left_out) EXPECT_FALSE(l.starts_with("Solana")) << l;
}

TEST_F(SolPayments, TheEmptyAccountRuleNeedsAQuorum) {
  check_balance();
  const struct {
    const char* name;
    std::vector<Acts> acts;
    std::string error;
  } cases[] = {
      {"two agree past a liar", {Acts::honest, Acts::honest, Acts::lying}, kEmptyText},
      {"one against a liar", {Acts::honest, Acts::lying},
       "Solana servers disagree about this balance, so it isn't shown"},
      {"one among the unusable",
       {Acts::honest, Acts::refusing, Acts::stalling, Acts::oversized, Acts::other_genesis},
       "not enough Solana servers answered (1 of 2 needed)"},
  };
  for (const auto& c : cases) {
    auto ops = use_operators(c.acts);
    auto r = sol().prepare_send(stranger(), "0.00001");
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().english(), c.error) << c.name;
    EXPECT_FALSE(holds()) << c.name;
  }
}

TEST_F(SolPayments, SendsThroughOperatorsOfEveryKind) {
  const struct {
    const char* name;
    std::vector<Acts> acts;
    bool sent;
    std::string error_start;
  } cases[] = {
      {"the first on another network", {Acts::other_genesis, Acts::honest}, true, ""},
      {"a refusal beside a taker", {Acts::refusing, Acts::honest}, true, ""},
      {"a stalled and an overlong one beside a taker", {Acts::stalling, Acts::oversized, Acts::honest}, true, ""},
      {"a liar beside a taker", {Acts::lying, Acts::honest}, true, ""},
      {"only a liar answers", {Acts::lying}, false,
       "Solana's servers didn't confirm taking the payment (the server's answer could not be read)."},
      {"nobody reachable", {Acts::stalling}, false,
       "Couldn't reach Solana's servers to send it (the server could not be reached)."},
      {"every one unusable", {Acts::other_genesis, Acts::oversized}, false,
       "Couldn't reach Solana's servers to send it (the server's answer was too long)."},
  };
  for (const auto& c : cases) {
    use_own_node();
    check_balance();
    auto preview = sol().prepare_send(stranger(), "0.05");
    ASSERT_TRUE(preview && !preview->needs_wait) << c.name;
    auto ops = use_operators(c.acts);
    ScriptedApprover approver({ScriptedAnswer::approve()});
    auto r = sol().confirm_send(approver);
    EXPECT_EQ(r.has_value(), c.sent) << c.name << ": " << (r ? *r : r.error().english());
    if (!r) {
      EXPECT_TRUE(r.error().english().starts_with(c.error_start)) << c.name << ": " << r.error();
    }
    // Handed to every operator that could be reached on the right network.
    if (c.sent) {
      for (std::size_t i = 0; i < ops.size(); ++i) {
        if (c.acts[i] == Acts::honest || c.acts[i] == Acts::lying || c.acts[i] == Acts::refusing) {
          EXPECT_EQ(ops[i]->asked("sendTransaction"), 1u) << c.name << " " << i;
        } else {
          EXPECT_EQ(ops[i]->asked("sendTransaction"), 0u) << c.name << " " << i;
        }
      }
    }
    sol().cancel_send();
  }
}

}  // namespace
}  // namespace solvenby::app
