// The dialogs in the page's languages: every request the core builds is
// worded from the shell's table with the very amounts, coins, addresses,
// names and times it carries, a request with anything the table doesn't
// know stays English whole, and the approval and quit dialogs ask in the
// language chosen when they ask.
#include "shell/desktop/dialog_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app_core/coins/btc_ltc/fee_rate.h"
#include "app_core/coins/btc_ltc/twin_payments.h"
#include "app_core/coins/eth/eth_sends.h"
#include "app_core/coins/sol/solana.h"
#include "app_core/prices/pool_links.h"
#include "app_core/sends/send_records.h"
#include "app_core/settings/connection_settings.h"
#include "app_core/swaps/board_messages.h"
#include "app_core/swaps/swap_start.h"
#include "app_core/testing/scripted_approver.h"
#include "app_core/trade/market.h"
#include "shell/desktop/approval.h"
#include "shell/desktop/closing.h"
#include "shell/desktop/dialog_words.h"
#include "shell/desktop/tests/dialog_says.h"
#include "shell/desktop/tray.h"
#include "shell/testing/fake_desktop.h"
#include "wallet_core/message/signed_message.h"

namespace solvenby::shell {
namespace {

using namespace std::chrono_literals;

// The languages compared against English. English stays out because the tests expect titles,
// messages, buttons and fixed texts in these languages to differ from the English ones, which
// English itself would fail. A language added to the shell goes here too, and in the loop of five
// in AChangedCoreWordingCantTurnADialogEnglish, which counts languages by number instead of
// reading this list.
constexpr Language kOthers[] = {Language::es, Language::pt_br, Language::ru, Language::zh_cn};

// Counts matches that don't overlap: after a hit the search goes on behind the whole match, so
// three line breaks in a row hold one "\n\n" and four hold two. `value` must not be empty, because
// an empty match would move the search nowhere and the loop would not end.
std::size_t count_of(std::string_view text, std::string_view value) {
  std::size_t n = 0;
  for (std::size_t at = text.find(value); at != std::string_view::npos; at = text.find(value, at + value.size())) ++n;
  return n;
}

// `text` with its first `from` made `to`.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  // `from` has to be in `text`. Otherwise find gives npos and std::string::replace throws
  // std::out_of_range, which ends the test there instead of letting it go on with an unchanged
  // message.
  return text.replace(text.find(from), from.size(), to);
}

// Joins the three shown parts so that one comparison covers the whole dialog. The line breaks
// between them keep a value without a line break from being found half in one part and half in the
// next.
std::string all_of(const ApprovalRequest& r) { return r.title + "\n" + r.message + "\n" + r.button; }

// A request given as phrases, its English the shell's English words.
ApprovalRequest phrased(Phrase title, std::vector<Phrase> paragraphs, Phrase button) {
  // The phrases go in first because worded_request makes its English from them, and that English
  // is then stored as the request's own. A request built here therefore can't show a difference
  // between the core's wording and the shell's; the requests built by the core's functions can.
  ApprovalRequest r;
  r.title_phrase = std::move(title);
  r.paragraphs = std::move(paragraphs);
  r.button_phrase = std::move(button);
  const auto english = worded_request(r, Language::en);
  // The key is read from `r` since `title` has been moved from by now. A phrase the table can't
  // say is reported here without stopping the test, and the title, message and button then stay
  // empty.
  EXPECT_TRUE(english.has_value()) << r.title_phrase.key;
  if (english) {
    r.title = english->title;
    r.message = english->message;
    r.button = english->button;
  }
  return r;
}

// The coin may also be a percent sign: amount("5.00", "%") is expected in the English dialog as
// "5.00%" without a space, where amount("3", "SLVB") gives "3 SLVB".
PhraseValue amount(std::string text, std::string coin) { return PhraseValue::of_amount(std::move(text), std::move(coin)); }

// A test market order as the core asks it: `key`'s sentence with `values`.
ApprovalRequest market_order(std::string key, std::vector<PhraseValue> values) {
  // The values have to come in the order the sentence takes them, with the days an order stays
  // open as the count at the end. The limit buy and the stop-loss take three amounts before it,
  // the limit sell two.
  return phrased(Phrase("desktop.market.order.title"), {Phrase(std::move(key), std::move(values))},
                 Phrase("desktop.market.order.button"));
}

// Each amount, address and text of `p` (and of the phrases in it), as
// `language` says it.
void values_said(const Phrase& p, Language language, std::vector<std::string>& out) {
  // Collects by the kind of each value, since the kind decides whether a language may change how
  // it looks. Results are added to `out`, so the caller can gather several paragraphs in one list,
  // and it has to start from an empty list for each language.
  for (const PhraseValue& v : p.values) {
    switch (v.kind) {
      // Languages write numbers in their own form, so the amount is put through amount_words for
      // this language before it is looked for. Searching for the English "1,250.5" would fail
      // wherever the separators differ.
      case PhraseValue::Kind::amount:
        out.push_back(amount_words(v.text, v.coin, language));
        break;
      // Addresses and free texts have to appear character for character, whatever the language, so
      // they are taken as they are.
      case PhraseValue::Kind::address:
      case PhraseValue::Kind::text:
        out.push_back(v.text);
        break;
      case PhraseValue::Kind::count:
        // Exactly one may be said without its number ("this stake").
        if (v.count != 1) out.push_back(number_words(std::to_string(v.count), language));
        break;
      // A phrase can be a value of another phrase, as the inheritance claim is inside the sentence
      // that moves its 40 SLVB. Its own words change with the language, so just the values within
      // it are collected, by the same rules.
      case PhraseValue::Kind::phrase:
        for (const Phrase& inner : v.nested) values_said(inner, language, out);
        break;
      // A value of any other kind adds nothing to the list, so the sweep over all request kinds
      // doesn't look for it. Lengths of time and clock times are checked in their exact words by
      // the later tests instead.
      default:
        break;
    }
  }
}

// Both kinds of replacement get the same figures, so a speed-up and a cancel differ by `kind`
// alone. The new fee and the extra fee are different digits, neither contained in the other, so
// finding one in the message doesn't also count as finding the other.
app::EthReplacePreview replace_preview(std::string kind) {
  app::EthReplacePreview p;
  p.kind = std::move(kind);
  p.asset = "USDC";
  p.amount = "25.5";
  p.to = "0x52908400098527886E0F7030069857D2E4169EE7";
  p.new_fee = "0.000441";
  p.extra_fee = "0.000147";
  return p;
}

// The swap's question as the core builds it: 1.5 SLVB for 0.2 BTC, its
// own lock ending hours from now.
ApprovalRequest start_swap(bool maker, std::optional<std::int32_t> utc_offset,
                           std::optional<swaps::SwapFeeFigures> fees = std::nullopt) {
  // Amounts are in hundred-millionths of a coin, so 150'000'000 is 1.5 and 20'000'000 is 0.2. The
  // offset is in minutes from UTC (120 is two hours ahead); without one the request can't name a
  // clock time and says only how long the lock has left. Without `fees` the request carries no
  // reckoned network fees.
  swaps::SwapRecord swap;
  swap.maker = maker;
  swap.our_timeout = 240;
  swap.give_amount = 150'000'000;
  swap.get_amount = 20'000'000;
  return swaps::start_confirmation_text(swap, 1'700'000'000, utc_offset, fees);
}

// The connection change as the core asks it: from a full node with one
// saved node to `light` on two nodes (else the own node connecting to
// them, open to others, counted in the stats).
ApprovalRequest connection_change(bool light, bool open) {
  // The node saved before is in neither new list, so the request for the own node has a dropped
  // node to name. The count in the stats is off before and follows `open` after, which makes it a
  // change only when `open` is true.
  app::ConnectionSettings before;
  before.nodes = {"198.51.100.7:29333"};
  before.accept_connections = false;
  app::ConnectionSettings after;
  after.mode = light ? app::ConnectionMode::Light : app::ConnectionMode::Full;
  after.nodes = {"203.0.113.5:29333", "node.example.org:29333"};
  after.accept_connections = open;
  after.upnp_off = false;
  after.count_in_stats = open;
  before.count_in_stats = false;
  // The result is dereferenced at once, so the two settings must be a pair that gives a request.
  // They are for every choice of `light` and `open`, since the node lists differ in all of them.
  return *app::connection_change_request(before, after);
}

// A Bitcoin or Litecoin payment's request with the core's note on a fee
// guessed from an estimate `minutes` old.
ApprovalRequest guessed_fee_payment(app::TwinCoin coin, std::uint64_t minutes) {
  // Only the note on the estimate's age is taken from the rate; the fee and total in the dialog
  // are fixed figures that add up: 0.015 + 0.00000282 = 0.01500282 BTC and 2.5 + 0.0000141 =
  // 2.5000141 LTC. value() throws if the core gives no note, so `minutes` has to be an age that
  // gets one.
  const auto rate =
      app::send_fee_rate_of(coin, app::CachedFee{app::CachedFee::Kind::guess, 1'000, minutes, {}});
  const bool btc = coin == app::TwinCoin::bitcoin;
  const std::string ticker = btc ? "BTC" : "LTC";
  return phrased(Phrase("desktop.payment.title.coin", {PhraseValue::of_text(btc ? "Bitcoin" : "Litecoin")}),
                 {Phrase("desktop.payment.send", {amount(btc ? "0.015" : "2.5", ticker),
                                          PhraseValue::of_address(btc ? "bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq"
                                                                      : "ltc1qhw80dfq2kvtsl7nk7lt9d0z9h3v8gyq6x3uf5t")}),
                  Phrase("desktop.payment.fee.text", {amount(btc ? "0.00000282" : "0.0000141", ticker),
                                         amount(btc ? "0.01500282" : "2.5000141", ticker)}),
                  rate->note_phrase.value(), Phrase("desktop.payment.cant_undo")},
                 Phrase("desktop.payment.button.send"));
}

// A Bitcoin or Litecoin payment's request as the core asks it, with a
// lookalike of a known address.
ApprovalRequest twin_payment(app::TwinCoin coin, std::uint64_t amount_units, std::uint64_t fee, std::string to,
                             bool new_recipient, std::string lookalike) {
  // Unlike the requests from `phrased`, both the English and the phrases come from the core here,
  // so the amounts are given in the smallest units. 1'500'000 with a fee of 282 has to be shown as
  // 0.015 BTC, 0.00000282 BTC and, as their sum 1'500'282, 0.01500282 BTC.
  PreparedCoinPayment payment;
  payment.recipient = std::move(to);
  payment.amount = amount_units;
  payment.fee = fee;
  payment.new_recipient = new_recipient;
  return app::approval_text(coin, payment, app::PendingNotes{std::move(lookalike)});
}

// A Bitcoin or Litecoin payment's speed-up as the core asks it.
ApprovalRequest twin_speed_up(app::TwinCoin coin, std::uint64_t amount_units, std::uint64_t fee, std::string to) {
  // The fee is that of the replacement payment. No lookalike or new recipient is passed, so the
  // kinds built here expect just the coin's name, the amount, the address and the fee: 564 units
  // are looked for as 0.00000564 BTC.
  PreparedCoinPayment replacement;
  replacement.recipient = std::move(to);
  replacement.amount = amount_units;
  replacement.fee = fee;
  return app::speed_up_approval_text(coin, replacement);
}

// An ETH payment's request with the warnings the core gives a destination.
// An ETH or USDC payment's request as phrases, with `more` after the fee:
// USDC's freeze note, a destination's warnings.
ApprovalRequest eth_payment(bool usdc, std::string to, std::vector<Phrase> more) {
  // The fee sentence depends on the coin. ETH pays its fee in the coin sent, so the text also
  // gives the most that can leave the wallet: 0.75 + 0.000441 = 0.750441 ETH. USDC pays its fee in
  // ETH, and two different coins have no total.
  std::vector<Phrase> paragraphs = {
      Phrase("desktop.payment.send", {usdc ? amount("25.5", "USDC") : amount("0.75", "ETH"), PhraseValue::of_address(std::move(to))}),
      usdc ? Phrase("desktop.payment.fee.paid_in_eth", {amount("0.00138", "ETH")})
           : Phrase("desktop.payment.fee.at_most", {amount("0.000441", "ETH"), amount("0.750441", "ETH")})};
  // The extra paragraphs go between the fee and the closing line, so "can't be undone" stays last
  // however many are passed.
  for (Phrase& p : more) paragraphs.push_back(std::move(p));
  paragraphs.push_back(Phrase("desktop.payment.cant_undo"));
  return phrased(Phrase("desktop.payment.title.coin", {PhraseValue::of_text(usdc ? "USDC" : "ETH")}), std::move(paragraphs),
                 Phrase("desktop.payment.button.send"));
}

// An ETH payment's request with the warnings the core gives a destination.
ApprovalRequest eth_warned_payment(bool no_checksum, app::EthAccountKind::Kind kind) {
  // The delegate's bytes run 0x11, 0x22 and so on up to 0xff at index 14, then start again at
  // 0x11. The step keeps every byte within eight bits and above zero, and makes the address easy
  // to recognise in a failure message.
  app::EthAccountKind account;
  account.kind = kind;
  for (std::size_t i = 0; i < account.delegate.bytes.size(); ++i)
    account.delegate.bytes[i] = static_cast<std::uint8_t>(0x11 * (i % 15 + 1));
  // The recipient is in small letters, which carry no checksum, but the warning follows the
  // `no_checksum` argument and not this spelling. value() throws when there is nothing to warn
  // about, so a plain account has to come with a missing checksum, as it does in the one call
  // below that uses it.
  return eth_payment(false, "0x52908400098527886e0f7030069857d2e4169ee7",
                     {Phrase("desktop.payment.new_recipient"), app::eth_pay::account_warning_phrase(no_checksum, account).value()});
}

// A SOL payment's request with a warning on its destination.
ApprovalRequest sol_warned_payment(Phrase warning) {
  // The address in the payment is a well-formed one even when the warning is about a mistyped one,
  // so this tests how the warning is worded and placed, not how it is found. It stands after the
  // new recipient note and before the closing line. 1.5 + 0.000005 = 1.500005 SOL.
  return phrased(Phrase("desktop.payment.title.coin", {PhraseValue::of_text("SOL")}),
                 {Phrase("desktop.payment.send", {amount("1.5", "SOL"),
                                          PhraseValue::of_address("9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM")}),
                  Phrase("desktop.payment.fee.text", {amount("0.000005", "SOL"), amount("1.500005", "SOL")}),
                  Phrase("desktop.payment.new_recipient"), std::move(warning), Phrase("desktop.payment.cant_undo")},
                 Phrase("desktop.payment.button.send"));
}

// A stake or an unstake (`kind`) as the core asks it: `detail`, then a
// network fee of 0.0003 SLVB.
ApprovalRequest staking(const std::string& kind, Phrase detail) {
  // `kind` becomes part of the table's keys: "unstake" asks for "desktop.unstake.title" and
  // "desktop.unstake.button". A kind the table has no such texts for is reported by the check in
  // `phrased`.
  return phrased(Phrase("desktop." + kind + ".title"),
                 {std::move(detail), Phrase("desktop.step.fee", {amount("0.0003", "SLVB")})},
                 Phrase("desktop." + kind + ".button"));
}

// Signing `words` with `address` as the core asks it, with the note on
// hidden characters when `hidden`.
ApprovalRequest signing(const std::string& address, std::string words, bool hidden) {
  // `hidden` alone decides whether the note appears; `words` isn't searched for such characters.
  // The note comes after the words it is about and before the claim, and the words themselves go
  // in as a text value, which no language changes.
  std::vector<Phrase> paragraphs = {Phrase("desktop.sign.with_address", {PhraseValue::of_address(address)}),
                                    Phrase("desktop.sign.words", {PhraseValue::of_text(std::move(words))})};
  if (hidden) paragraphs.push_back(Phrase("desktop.sign.hidden_characters"));
  paragraphs.push_back(Phrase("desktop.sign.claim"));
  return phrased(Phrase("desktop.sign.title"), std::move(paragraphs), Phrase("desktop.sign.button"));
}

// Linking the pool as the core asks it, its statistics at `base_url`.
ApprovalRequest pool_link(const std::string& base_url) {
  // The message to sign is made by the wallet's own function, so its layout is the real one. The
  // missing address gives the line "Litecoin: none" and the last argument the line "Time:
  // 1700000000", both of which the expected values look for. The scheme of `base_url` is what sets
  // the plain HTTP request apart from the other.
  const std::string words = signed_message::pool_payout_text(
      "regtest", "slvb1qpool0000000000000000000000000000000000",
      "slvb1qz3m5x0n7l4c2vd9kq8wj6h5t0e3r7y2u4i6o8p", "bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq",
      std::nullopt, 1'700'000'000);
  return pool::link_request(words, base_url);
}

// Posting an offer of `slvb` SLVB for `coin_units` of `ticker` (or the other
// way round) for `hours` hours, for a 1 SLVB fee and 0.0001 SLVB of network fee.
ApprovalRequest swap_offer(bool sell_slvb, std::string_view ticker, std::uint64_t slvb,
                           std::uint64_t coin_units, std::uint32_t hours) {
  // Amounts are in hundred-millionths: 10'000'000'000 is 100 SLVB and 1'000'000 is 0.01 BTC. The
  // two fees are 100'000'000 and 10'000, together 1.0001 SLVB, which is the sum the request for a
  // day's offer is expected to show.
  offers::OfferDraft draft;
  draft.sell_slvb = sell_slvb;
  draft.hours = hours;
  return offers::post_request(draft, ticker, slvb, coin_units, 100'000'000, 10'000);
}

// What the test market asks before each kind of order and a trade, the
// orders for a day and for weeks.
std::vector<ApprovalRequest> test_market_requests() {
  // The requests are caught on their way to the user. Each preview is confirmed with an approver
  // that declines and keeps what it was shown, so no order or trade is carried out and the texts
  // are the market's own. The script holds four answers, one for each of the three orders and the
  // trade; another request needs another answer.
  ManualClock clock;
  app::Market market(true, clock);
  app_core_testing::ScriptedApprover approver(
      {app_core_testing::ScriptedAnswer::decline(), app_core_testing::ScriptedAnswer::decline(),
       app_core_testing::ScriptedAnswer::decline(), app_core_testing::ScriptedAnswer::decline()});
  auto order = [&](std::string_view pair, std::string_view side, std::string_view kind,
                   std::string_view amount, std::string_view price,
                   std::optional<std::string_view> trigger, std::uint64_t days) {
    auto preview = market.preview_order(pair, side, kind, amount, price, trigger, days);
    // The error is read only if the check fails, since googletest evaluates what is streamed after
    // it just in that case. A preview that worked has no error to read.
    EXPECT_TRUE(preview) << preview.error();
    if (preview) {
      // A declined confirmation has to fail. The approver has kept the request by then, and that
      // is what this function is after.
      EXPECT_FALSE(market.confirm_order(approver, preview->id));
    }
  };
  // The days cover both the singular and the plural: 30 for the limit buy and the stop order, 1
  // for the limit sell. Only the stop order passes a trigger price.
  order("SLVB/BTC", "buy", "limit", "1", "0.0000005", std::nullopt, 30);
  order("SLVB/USDC", "sell", "limit", "1", "0.5", std::nullopt, 1);
  order("SLVB/BTC", "sell", "stop", "2.5", "0.0000007", "0.0000007", 30);
  auto trade = market.preview_trade("SLVB", "BTC", "100", 50);
  EXPECT_TRUE(trade) << trade.error();
  if (trade) {
    EXPECT_FALSE(market.confirm_trade(approver, trade->id));
  }
  // Three orders and one trade make four. Fewer means a preview failed and its request is missing
  // from the tests that use this list.
  EXPECT_EQ(approver.shown().size(), 4u);
  return approver.shown();
}

// One request with the strings its English dialog must contain. The check in the other languages
// doesn't use `values`: it takes the amounts, addresses and texts from the request's phrases, in
// the language's own number form. An empty list therefore drops only the search in English. `name`
// points to a string literal, so it can be copied out and kept after the list is gone.
struct Kind {
  const char* name;
  ApprovalRequest request;
  // What the dialog must show as it came, in every language.
  std::vector<std::string> values;
};

// Every request kind the table says, in the core's English.
std::vector<Kind> request_kinds() {
  // The addresses are used both in the requests and in the expected values, so a dialog that
  // shortens or regroups one fails.
  const std::string slvb_to = "slvb1qz3m5x0n7l4c2vd9kq8wj6h5t0e3r7y2u4i6o8p";
  const std::string btc_to = "bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq";
  const std::string ltc_to = "ltc1qhw80dfq2kvtsl7nk7lt9d0z9h3v8gyq6x3uf5t";
  const std::string sol_to = "9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM";
  const std::string xmr_to =
      "44AFFq5kSiGBoZ4NMDwYtN18obc8AemS33DBLWs3H7otXft3XjrpDtQGv7SqSsaBYBb98uNbr2VBBEt7f2wfn3RVGQBEP3A";
  const std::string eth_to = "0x52908400098527886E0F7030069857D2E4169EE7";
  // Some entries come from the core's own functions, others are put together from phrases in the
  // order the core asks them. Several pairs differ in one value to reach another form of a
  // sentence: a count of 3 gives "these 3 stakes" and 1 gives "this stake", and a wait of 90 * 60
  // seconds is said as "90 minutes", not rounded to hours. A new sentence in the table needs an
  // entry here to be covered.
  std::vector<Kind> kinds = {
      {"a SLVB payment",
       phrased(Phrase("desktop.payment.title.text"),
               {Phrase("desktop.payment.send", {amount("1,250.5", "SLVB"), PhraseValue::of_address(slvb_to)}),
                Phrase("desktop.payment.fee.text", {amount("0.0012", "SLVB"), amount("1,250.5012", "SLVB")}),
                Phrase("desktop.payment.new_recipient"),
                Phrase("desktop.payment.cant_undo")},
               Phrase("desktop.payment.button.send")),
       {"1,250.5 SLVB", slvb_to, "0.0012 SLVB", "1,250.5012 SLVB"}},
      {"a SLVB payment to a lookalike",
       phrased(Phrase("desktop.payment.title.text"),
               {Phrase("desktop.payment.send", {amount("3", "SLVB"), PhraseValue::of_address(slvb_to)}),
                Phrase("desktop.payment.fee.text", {amount("0.0001", "SLVB"), amount("3.0001", "SLVB")}),
                Phrase("desktop.payment.lookalike.knows", {PhraseValue::of_address("slvb1qz3m5x0n7l4c2vd9kq8wj6h5t0e3r7y2u4i6o8q")}),
                Phrase("desktop.payment.cant_undo")},
               Phrase("desktop.payment.button.send")),
       {"3 SLVB", slvb_to, "slvb1qz3m5x0n7l4c2vd9kq8wj6h5t0e3r7y2u4i6o8q", "3.0001 SLVB"}},
      {"a move to an own address",
       phrased(Phrase("desktop.payment.title.text"),
               {Phrase("desktop.payment.move_own", {amount("7.25", "SLVB"), PhraseValue::of_address(slvb_to)}),
                Phrase("desktop.payment.money_stays", {amount("0.0001", "SLVB")}),
                Phrase("desktop.payment.cant_undo")},
               Phrase("desktop.payment.button.move")),
       {"7.25 SLVB", slvb_to, "0.0001 SLVB"}},
      {"an inheritance plan's claim",
       phrased(Phrase("desktop.payment.title.text"),
               {Phrase("desktop.inheritance.move", {PhraseValue::of_phrase(Phrase("desktop.inheritance.kind.claim")),
                                            amount("40", "SLVB"), PhraseValue::of_address(slvb_to)}),
                Phrase("desktop.payment.money_stays", {amount("0.0001", "SLVB")}),
                Phrase("desktop.payment.cant_undo")},
               Phrase("desktop.payment.button.move")),
       {"Claim an inheritance: move 40 SLVB", slvb_to, "0.0001 SLVB"}},
      {"a Bitcoin payment",
       twin_payment(app::TwinCoin::bitcoin, 1'500'000, 282, btc_to, false,
                    "bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdr"),
       {"Bitcoin", "0.015 BTC", btc_to, "0.00000282 BTC", "0.01500282 BTC",
        "bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdr"}},
      {"a Litecoin payment",
       twin_payment(app::TwinCoin::litecoin, 250'001'410 - 1'410, 1'410, ltc_to, true,
                    "ltc1qhw80dfq2kvtsl7nk7lt9d0z9h3v8gyq6x3uf5u"),
       {"Litecoin", "2.5 LTC", ltc_to, "0.0000141 LTC", "2.5000141 LTC",
        "ltc1qhw80dfq2kvtsl7nk7lt9d0z9h3v8gyq6x3uf5u"}},
      {"a Bitcoin speed-up",
       twin_speed_up(app::TwinCoin::bitcoin, 1'500'000, 564, btc_to),
       {"Bitcoin", "0.015 BTC", btc_to, "0.00000564 BTC"}},
      {"a Litecoin speed-up",
       twin_speed_up(app::TwinCoin::litecoin, 250'000'000, 3'000, ltc_to),
       {"Litecoin", "2.5 LTC", ltc_to, "0.00003 LTC"}},
      {"an ETH payment",
       eth_payment(false, eth_to, {Phrase("desktop.payment.new_recipient")}),
       {"0.75 ETH", eth_to, "0.000441 ETH", "0.750441 ETH"}},
      {"a USDC payment",
       eth_payment(true, eth_to, {Phrase("desktop.payment.usdc_freeze"), Phrase("desktop.payment.new_recipient")}),
       {"25.5 USDC", eth_to, "0.00138 ETH", "Circle"}},
      {"an ETH payment as the core asks it, from a delegated account without a checksum",
       [] {
         // Here the core reckons the figures itself. The amount is in wei, so
         // 750'000'000'000'000'000 is 0.75 ETH. The expected fee of 0.000441 ETH is 21'000 gas at
         // 21'000'000'000 wei each, and the total is 0.750441 ETH.
         PreparedEthPayment payment;
         payment.amount = 750'000'000'000'000'000;
         payment.max_fee_per_gas = 21'000'000'000;
         payment.recipient = eth::address::parse_address("0x52908400098527886E0F7030069857D2E4169EE7")->address;
         app::EthAccountKind account;
         account.kind = app::EthAccountKind::Kind::Delegated;
         // The missing checksum is stated by the `true`, since the payment holds the parsed
         // address and no longer its spelling. With a delegated account as well, the request has
         // to carry both warnings in one phrase.
         return app::eth_pay::approval_request(payment, app::eth_pay::account_warning_phrase(true, account));
       }(),
       {"0.75 ETH", "0.000441 ETH", "0.750441 ETH"}},
      {"an ETH speed-up",
       app::eth_pay::replace_approval_request(replace_preview("speed_up")),
       {"25.5 USDC", eth_to, "0.000441 ETH", "0.000147 ETH"}},
      {"an ETH cancel",
       app::eth_pay::replace_approval_request(replace_preview("cancel")),
       {"25.5 USDC", eth_to, "0.000441 ETH", "0.000147 ETH"}},
      {"a SOL payment",
       phrased(Phrase("desktop.payment.title.coin", {PhraseValue::of_text("SOL")}),
               {Phrase("desktop.payment.send", {amount("1.5", "SOL"), PhraseValue::of_address(sol_to)}),
                Phrase("desktop.payment.fee.text", {amount("0.000005", "SOL"), amount("1.500005", "SOL")}),
                Phrase("desktop.payment.new_recipient"),
                Phrase("desktop.payment.cant_undo")},
               Phrase("desktop.payment.button.send")),
       {"1.5 SOL", sol_to, "0.000005 SOL", "1.500005 SOL"}},
      {"an XMR payment, faster and capped",
       phrased(Phrase("desktop.payment.title.coin", {PhraseValue::of_text("XMR")}),
               {Phrase("desktop.payment.send", {amount("0.3", "XMR"), PhraseValue::of_address(xmr_to)}),
                Phrase("desktop.xmr.fee", {amount("0.0005", "XMR"), amount("0.3005", "XMR")}),
                Phrase("desktop.xmr.speed.faster"),
                Phrase("desktop.xmr.faster_capped"),
                Phrase("desktop.payment.new_recipient"),
                Phrase("desktop.payment.cant_undo")},
               Phrase("desktop.payment.button.send")),
       {"0.3 XMR", xmr_to, "0.0005 XMR", "0.3005 XMR"}},
      {"an XMR payment to an address with a payment ID, at a safer rate",
       phrased(Phrase("desktop.payment.title.coin", {PhraseValue::of_text("XMR")}),
               {Phrase("desktop.payment.send", {amount("0.3", "XMR"), PhraseValue::of_address(xmr_to)}),
                Phrase("desktop.xmr.fee", {amount("0.0005", "XMR"), amount("0.3005", "XMR")}),
                Phrase("desktop.payment.new_recipient"),
                Phrase("desktop.xmr.payment_id"),
                Phrase("desktop.payment.price.disputed"),
                Phrase("desktop.payment.cant_undo")},
               Phrase("desktop.payment.button.send")),
       {"0.3 XMR", xmr_to, "0.0005 XMR", "0.3005 XMR"}},
      {"a Bitcoin payment while prices are old",
       phrased(Phrase("desktop.payment.title.coin", {PhraseValue::of_text("Bitcoin")}),
               {Phrase("desktop.payment.send", {amount("0.015", "BTC"), PhraseValue::of_address(btc_to)}),
                Phrase("desktop.payment.fee.text", {amount("0.00000282", "BTC"), amount("0.01500282", "BTC")}),
                Phrase("desktop.payment.price.out_of_date"),
                Phrase("desktop.payment.cant_undo")},
               Phrase("desktop.payment.button.send")),
       {"0.015 BTC", btc_to}},
      {"a SOL payment while its price is new",
       phrased(Phrase("desktop.payment.title.coin", {PhraseValue::of_text("SOL")}),
               {Phrase("desktop.payment.send", {amount("1.5", "SOL"), PhraseValue::of_address(sol_to)}),
                Phrase("desktop.payment.fee.text", {amount("0.000005", "SOL"), amount("1.500005", "SOL")}),
                Phrase("desktop.payment.price.young"),
                Phrase("desktop.payment.cant_undo")},
               Phrase("desktop.payment.button.send")),
       {"1.5 SOL", sol_to}},
      {"an XMR payment, slower",
       phrased(Phrase("desktop.payment.title.coin", {PhraseValue::of_text("XMR")}),
               {Phrase("desktop.payment.send", {amount("12", "XMR"), PhraseValue::of_address(xmr_to)}),
                Phrase("desktop.xmr.fee", {amount("0.0005", "XMR"), amount("12.0005", "XMR")}),
                Phrase("desktop.xmr.speed.slower"),
                Phrase("desktop.payment.new_recipient"),
                Phrase("desktop.payment.cant_undo")},
               Phrase("desktop.payment.button.send")),
       {"12 XMR", xmr_to, "12.0005 XMR"}},
      {"a stake",
       staking("stake", Phrase("desktop.stake.detail", {amount("500", "SLVB"), PhraseValue::of_span(3 * 86'400)})),
       {"500 SLVB", "0.0003 SLVB"}},
      {"an unstake",
       staking("unstake", Phrase("desktop.unstake.detail", {amount("500", "SLVB"), PhraseValue::of_span(3 * 86'400)})),
       {"500 SLVB", "0.0003 SLVB"}},
      {"an unstake an hour and a half away",
       staking("unstake", Phrase("desktop.unstake.detail", {amount("500", "SLVB"), PhraseValue::of_span(90 * 60)})),
       {"500 SLVB", "90 minutes"}},
      {"an unstake that still earns for a while",
       staking("unstake", Phrase("desktop.unstake.detailEarning",
                                 {amount("500", "SLVB"), PhraseValue::of_count(69), PhraseValue::of_span(14 * 60),
                                  PhraseValue::of_span(31 * 60)})),
       {"500 SLVB", "69", "14", "31"}},
      {"an inheritance unstake",
       staking("unstake", Phrase("desktop.unstake.inheritance", {amount("40", "SLVB")})),
       {"40 SLVB", "0.0003 SLVB"}},
      {"taking votes back",
       phrased(Phrase("desktop.votes.take_back.title"),
               {Phrase("desktop.votes.take_back.text", {PhraseValue::of_count(3)}), Phrase("desktop.step.fee", {amount("0.0002", "SLVB")})},
               Phrase("desktop.votes.take_back.button")),
       {"these 3 stakes", "0.0002 SLVB"}},
      {"taking one stake's votes back",
       phrased(Phrase("desktop.votes.take_back.title"),
               {Phrase("desktop.votes.take_back.text", {PhraseValue::of_count(1)}), Phrase("desktop.step.fee", {amount("0.0002", "SLVB")})},
               Phrase("desktop.votes.take_back.button")),
       {"this stake", "0.0002 SLVB"}},
      {"handing votes to a helper",
       phrased(Phrase("desktop.votes.hand_over.title"),
               {Phrase("desktop.votes.hand_over.text", {PhraseValue::of_count(2), PhraseValue::of_text("North Relay \u00b7 3f9a1c0e7b2d\u2026")}),
                Phrase("desktop.step.fee", {amount("0.0002", "SLVB")})},
               Phrase("desktop.votes.hand_over.button")),
       {"these 2 stakes", "North Relay \u00b7 3f9a1c0e7b2d\u2026", "0.0002 SLVB"}},
      {"registering a helper node",
       phrased(Phrase("desktop.helper.register.title"),
               {Phrase("desktop.helper.register.detail",
                       {amount("5.00", "%"), PhraseValue::of_address(slvb_to), amount("0.001", "SLVB")})},
               Phrase("desktop.payment.button.send")),
       {"5.00%", slvb_to, "0.001 SLVB"}},
      {"a helper node's new terms",
       phrased(Phrase("desktop.helper.update.title"),
               {Phrase("desktop.helper.update.detail",
                       {amount("12.50", "%"), PhraseValue::of_address(slvb_to), amount("0.001", "SLVB")})},
               Phrase("desktop.payment.button.send")),
       {"12.50%", slvb_to, "0.001 SLVB"}},
      {"retiring a helper node",
       phrased(Phrase("desktop.helper.retire.title"), {Phrase("desktop.helper.retire.detail", {amount("0.001", "SLVB")})},
               Phrase("desktop.payment.button.send")),
       {"0.001 SLVB"}},
      {"a swap this wallet offered", start_swap(true, std::nullopt), {"SLVB", "BTC"}},
      {"a swap taken from an offer, its end on the clock", start_swap(false, 120), {"SLVB", "BTC"}},
      {"a swap with its network fees reckoned",
       start_swap(true, std::nullopt, swaps::SwapFeeFigures{2'350, 1'412, 664, 250}),
       {"SLVB", "BTC", "0.0000235", "0.00001412", "0.00000664"}},
      {"light mode on two nodes",
       connection_change(true, false),
       {"203.0.113.5:29333, node.example.org:29333"}},
      {"own node, open to others, a saved node dropped, counted in the stats",
       connection_change(false, true),
       {"203.0.113.5:29333, node.example.org:29333", "198.51.100.7:29333"}},
      {"finality signing",
       phrased(Phrase("desktop.finality.title"), {Phrase("desktop.finality.sign_here"), Phrase("desktop.finality.only_one_computer")},
               Phrase("desktop.finality.button")),
       {}},
      {"a node's new key",
       phrased(Phrase("desktop.node_key.title"),
               {Phrase("desktop.node_key.trust",
                       {PhraseValue::of_text("relay.example.org:29334"),
                        PhraseValue::of_address("3f9a1c0e7b2d4f6a8c0e1b3d5f7a9c1e3b5d7f9a1c3e5b7d9f1a3c5e7b9d1f3a")}),
                Phrase("desktop.node_key.only_if")},
               Phrase("desktop.node_key.button")),
       {"relay.example.org:29334", "3f9a1c0e7b2d4f6a8c0e1b3d5f7a9c1e3b5d7f9a1c3e5b7d9f1a3c5e7b9d1f3a"}},
      {"another branch",
       phrased(Phrase("desktop.branch.title"),
               {Phrase("desktop.branch.follow",
                       {PhraseValue::of_text("120,431"),
                        PhraseValue::of_address("00000000a1b2c3d4e5f60718293a4b5c6d7e8f9012a3b4c5d6e7f8091a2b3c4d")}),
                Phrase("desktop.branch.only_if")},
               Phrase("desktop.branch.button")),
       {"120,431", "00000000a1b2c3d4e5f60718293a4b5c6d7e8f9012a3b4c5d6e7f8091a2b3c4d"}},
      {"signing a message with blank lines and hidden characters",
       signing(slvb_to, "I agree to pay 5 SLVB.\n\nPayments can't be undone.", true),
       // The words to sign are shown as they are, even where they read
       // like one of the table's sentences.
       {slvb_to, "\u201CI agree to pay 5 SLVB.\n\nPayments can't be undone.\u201D"}},
      {"signing a message",
       signing(slvb_to, "\u00a1Hola! 2 + 2 = 4", false),
       {slvb_to, "\u201C\u00a1Hola! 2 + 2 = 4\u201D"}},
      {"a Bitcoin payment on a fee guessed from minutes ago",
       guessed_fee_payment(app::TwinCoin::bitcoin, 45),
       {"Bitcoin", "0.015 BTC", btc_to}},
      {"a Litecoin payment on a fee guessed from hours ago",
       guessed_fee_payment(app::TwinCoin::litecoin, 200),
       {"Litecoin", "2.5 LTC", ltc_to}},
      {"a Bitcoin payment on a fee guessed a minute ago",
       guessed_fee_payment(app::TwinCoin::bitcoin, 1),
       {"Bitcoin", "0.015 BTC", btc_to}},
      {"an ETH payment to an address without a checksum",
       eth_warned_payment(true, app::EthAccountKind::Kind::Plain),
       {"0.75 ETH"}},
      {"an ETH payment from a delegated account",
       eth_warned_payment(false, app::EthAccountKind::Kind::Delegated),
       {"0.75 ETH"}},
      {"an ETH payment from an account with code",
       eth_warned_payment(false, app::EthAccountKind::Kind::Contract),
       {"0.75 ETH"}},
      {"an ETH payment without a checksum from a delegated account",
       eth_warned_payment(true, app::EthAccountKind::Kind::Delegated),
       {"0.75 ETH"}},
      {"an ETH payment without a checksum from an account with code",
       eth_warned_payment(true, app::EthAccountKind::Kind::Contract),
       {"0.75 ETH"}},
      {"a SOL payment to a Bitcoin-like typo",
       sol_warned_payment(sol::destination_phrase("bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq").value()),
       {"1.5 SOL", sol_to}},
      {"a SOL payment to a program's address",
       sol_warned_payment(Phrase("desktop.sol.destination.program")),
       {"1.5 SOL", sol_to}},
      // The words to sign stay as they are, in English.
      {"linking the pool",
       pool_link("https://pool.example.org"),
       {"\u201CSolvenby pool payout addresses\nNetwork: regtest\n",
        "Litecoin: none\nTime: 1700000000\u201D"}},
      {"linking the pool over plain HTTP",
       pool_link("http://pool.example.org"),
       {"\u201CSolvenby pool payout addresses\nNetwork: regtest\n"}},
      {"a swap offer for a day",
       swap_offer(true, "BTC", 10'000'000'000, 1'000'000, 24),
       {"100 SLVB", "0.01 BTC", "1.0001 SLVB"}},
      {"a swap offer for an hour",
       swap_offer(false, "LTC", 125'000'000'000, 50'000'000, 1),
       {"0.5 LTC", "1,250 SLVB"}},
      {"a limit buy in the test market",
       market_order("desktop.market.order.limit_buy",
                    {amount("12.5", "USDC"), amount("0.25", "ETH"), amount("50", "USDC"), PhraseValue::of_count(30)}),
       {"12.5 USDC", "0.25 ETH", "50 USDC"}},
      {"a limit sell in the test market, for a day",
       market_order("desktop.market.order.limit_sell",
                    {amount("1,000", "DOGE"), amount("0.0000025", "BTC"), PhraseValue::of_count(1)}),
       {"1,000 DOGE", "0.0000025 BTC"}},
      {"a stop-loss in the test market",
       market_order("desktop.market.order.stop_loss", {amount("2", "XMR"), amount("0.9", "SLVB"), amount("0.85", "SLVB"),
                                               PhraseValue::of_count(90)}),
       {"2 XMR", "0.9 SLVB", "0.85 SLVB"}},
      {"a trade in the test market",
       phrased(Phrase("desktop.market.trade.title"),
               {Phrase("desktop.market.trade.detail", {amount("0.5", "LTC"), amount("41.25", "SLVB")})},
               Phrase("desktop.market.trade.button")),
       {"0.5 LTC", "41.25 SLVB"}},
  };
  // The test market's approvals as its previews make them.
  for (ApprovalRequest& request : test_market_requests())
    kinds.push_back({"a test market approval", std::move(request), {}});
  return kinds;
}

// Runs every kind through the shell's wording twice over. In English the hand-written values must
// appear; in the other languages all three parts must differ from the English, and the values are
// worked out from the phrases. A sentence that falls back to English in one language fails on the
// message check, with the kind and language in the trace.
TEST(DialogTextsTest, EveryRequestKindIsSaidWholeWithTheValuesOfItsEnglish) {
  for (const Kind& kind : request_kinds()) {
    // Every kind comes as phrases: no English of the core's is read back.
    ASSERT_FALSE(kind.request.title_phrase.key.empty()) << kind.name;
    // The English is the shell's table's; the core's stays for the logs.
    const ApprovalRequest shown = translated_request(kind.request, Language::en);
    // A value has to appear at least once, not exactly once, because some are part of others:
    // "SLVB" is found in every amount of that coin.
    for (const std::string& value : kind.values) EXPECT_GT(count_of(all_of(shown), value), 0u) << value;
    // A value cut short with an ellipsis isn't followed by a full stop.
    EXPECT_EQ(count_of(shown.message, "\u2026."), 0u) << shown.message;
    // Worded from the shell's table: each value in the language's own
    // form, the paragraphs as the core set them apart.
    for (const Language language : kOthers) {
      SCOPED_TRACE(std::string(kind.name) + " in " + std::string(language_code(language)));
      const ApprovalRequest shown = translated_request(kind.request, language);
      EXPECT_NE(shown.title, kind.request.title);
      EXPECT_NE(shown.message, kind.request.message);
      EXPECT_NE(shown.button, kind.request.button);
      std::vector<std::string> values;
      // The list is made anew for each language, as the same amount is written differently from
      // one to the next.
      for (const Phrase& paragraph : kind.request.paragraphs) values_said(paragraph, language, values);
      for (const std::string& value : values) EXPECT_GT(count_of(shown.message, value), 0u) << value;
      // The same number of blank lines shows that no paragraph was lost or run into another. A
      // message to sign that has blank lines of its own adds them on both sides, so the two counts
      // still agree.
      EXPECT_EQ(count_of(shown.message, "\n\n"), count_of(kind.request.message, "\n\n")) << shown.message;
      EXPECT_EQ(count_of(shown.message, "\u2026."), 0u) << shown.message;
    }
  }
}

// One unknown title, paragraph, button or value has to leave the whole request as the core wrote
// it; a dialog half in another language would be harder to understand than one in English. Each
// case breaks a single thing and keeps the rest sayable, so that thing alone must cause the
// fallback.
TEST(DialogTextsTest, ARequestWithAnythingUnknownStaysEnglishWhole) {
  const std::string to = "bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq";
  // A request as a core the table doesn't know builds it: its phrases and
  // its own English.
  auto core_wrote = [](Phrase title, std::vector<Phrase> paragraphs, Phrase button, std::string english_title,
                       std::string english_message, std::string english_button) {
    // The English is given by hand, in the order title, message, button. `phrased` can't be used
    // for these, since it takes the English from the table that lacks the words.
    ApprovalRequest r{std::move(english_title), std::move(english_message), std::move(english_button)};
    r.title_phrase = std::move(title);
    r.paragraphs = std::move(paragraphs);
    r.button_phrase = std::move(button);
    return r;
  };
  const ApprovalRequest cases[] = {
      // A paragraph the table doesn't have, between ones it has.
      core_wrote(Phrase("desktop.payment.title.coin", {PhraseValue::of_text("Bitcoin")}),
                 {Phrase("desktop.payment.send", {amount("0.015", "BTC"), PhraseValue::of_address(to)}),
                  Phrase("payment.fee_note.never_seen"), Phrase("desktop.payment.cant_undo")},
                 Phrase("desktop.payment.button.send"), "Approve this Bitcoin payment",
                 "Send 0.015 BTC to\n" + to + "\n\nA fee note the table has never seen.\n\nPayments can't be undone.",
                 "Send"),
      // A title it doesn't have.
      core_wrote(Phrase("payment.title.dogecoin"), {Phrase("desktop.payment.cant_undo")}, Phrase("desktop.payment.button.send"),
                 "Approve this Dogecoin payment", "Payments can't be undone.", "Send"),
      // A button it doesn't have.
      core_wrote(Phrase("desktop.payment.title.text"), {Phrase("desktop.payment.cant_undo")}, Phrase("payment.button.send_all"),
                 "Approve this payment", "Payments can't be undone.", "Send it all"),
      // A value its text takes left out: the address.
      core_wrote(Phrase("desktop.payment.title.text"), {Phrase("desktop.payment.send", {amount("5", "DOGE")})},
                 Phrase("desktop.payment.button.send"), "Approve this payment", "Send 5 DOGE to\n" + to, "Send"),
      // A request the table says, with one paragraph more, of a key the
      // table lacks.
      [] {
        // Starts from a request the table can say whole and adds the same paragraph to the English
        // and to the phrases. The expected result is then the core's message with its extra
        // paragraph, not the offer without it.
        ApprovalRequest r = swap_offer(true, "BTC", 10'000'000'000, 1'000'000, 24);
        r.message += "\n\nA paragraph the table has never seen.";
        r.paragraphs.push_back(Phrase("offer.post.never_seen"));
        return r;
      }(),
      // A text far longer than any the core writes where the swap's lock
      // end is a moment: a value of another kind than the text takes.
      [] {
        // Only the phrase's value is replaced; the message keeps the core's sentence, which is
        // what must be shown. The index picks the lock's end, the second value of the third
        // paragraph. at() throws if the request's layout changes, so the case can't quietly change
        // some other value.
        ApprovalRequest r = start_swap(true, 0);
        r.paragraphs.at(2).values.at(1) = PhraseValue::of_text(std::string(300'000, 'x'));
        return r;
      }(),
      // A length of another kind than the text takes: a text where the
      // hours are counted.
      [] {
        // The offer's values are what is sold, what is bought and the hours, so index 2 is the
        // count. Putting a text there is the fault being tested, and the message is changed
        // alongside so that the English still matches the request.
        ApprovalRequest r = swap_offer(true, "BTC", 10'000'000'000, 1'000'000, 24);
        r.message = replaced(r.message, "24 hours", "24 weeks");
        r.paragraphs[0].values[2] = PhraseValue::of_text("24 weeks");
        return r;
      }(),
  };
  // The request must come back unchanged in each of the other languages. Title, message and button
  // are compared together, so a translated button under an English message fails too.
  for (const ApprovalRequest& request : cases)
    for (const Language language : kOthers)
      EXPECT_EQ(all_of(translated_request(request, language)), all_of(request)) << request.title << " / " << request.message;
}

TEST(DialogTextsTest, ALongListOfNodesIsStillSaidInTheLanguage) {
  // The nodes as the user wrote them, however many: a value no pattern
  // reads, so no length leaves the line English.
  app::ConnectionSettings before;
  app::ConnectionSettings after;
  after.mode = app::ConnectionMode::Light;
  std::string nodes;
  // Adds nodes until the joined list reaches 20,000 characters. Each name contains the length of
  // the list so far, which grows with every node and so never repeats: the first is numbered 0,
  // the second 23, the third 49. `nodes` is joined with ", " as the message joins them, for the
  // comparison below.
  while (nodes.size() < 20'000) {
    after.nodes.push_back("node-" + std::to_string(nodes.size()) + ".example.org:9333");
    nodes += (nodes.empty() ? "" : ", ") + after.nodes.back();
  }
  const ApprovalRequest request = *app::connection_change_request(before, after);
  // Makes sure the English has the complete list right after the first ": ". The node names have a
  // colon but no space behind it, so that first match belongs to the sentence.
  ASSERT_EQ(request.message.find(nodes), request.message.find(": ") + 2);
  const ApprovalRequest spanish = translated_request(request, Language::es);
  EXPECT_EQ(spanish.title, "Cambiar cómo se conecta la cartera");
  // The sentence is compared from its start through the last node to the blank line, so a list cut
  // short anywhere fails. The failure message shows just the first 120 characters of the very long
  // text.
  EXPECT_TRUE(spanish.message.starts_with("Desde el próximo inicio, obtener la cadena de estos nodos en lugar del "
                                          "propio de esta computadora: " +
                                          nodes + ".\n\n"))
      << spanish.message.substr(0, 120);
}

// The approver is given a pointer to the language choice, not a language, so a change made between
// two requests counts for the next one. `language` has to outlive the approver. The fake prompt
// takes its answers from the queue in order, each with the time the user waited before giving it.
TEST(DialogTextsTest, TheApprovalAsksInTheLanguageChosenWhenItAsks) {
  ManualClock clock;
  shell_testing::FakeApprovalPrompt prompt(clock);
  LanguageChoice language;
  DialogApprover approver(prompt, &language);
  const ApprovalRequest request =
      staking("stake", Phrase("desktop.stake.detail", {amount("500", "SLVB"), PhraseValue::of_span(3 * 86'400)}));
  ASSERT_EQ(request.message,
            "Stake 500 SLVB: it stays in this wallet but is locked until you unstake it, and unlocking then takes "
            "about 3 days or more.\n\nNetwork fee: 0.0003 SLVB.");
  // A yes after 2 seconds is accepted at the first asking, so this request leaves exactly one
  // dialog, in English.
  prompt.answer(true, 2s);
  ASSERT_TRUE(approver.approve(request).value());
  language.set(Language::es);
  // Too quick, then a yes after the hold: asked twice in Spanish.
  prompt.answer(true, 300ms);
  // The yes after 300 ms is not taken and the dialog is shown again; the one after 4 seconds
  // counts. Both answers have to be queued before the call, because a single approve() uses them
  // both.
  prompt.answer(true, 4s);
  ASSERT_TRUE(approver.approve(request).value());
  const auto asked = prompt.asked();
  // One English dialog and two Spanish ones. The checks below rely on that order, so this one
  // stops the test if the number is wrong.
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].dialog, (ApprovalDialog{request.title, request.message, "Stake", "Cancel", ""}));
  const ApprovalRequest spanish = translated_request(request, Language::es);
  EXPECT_EQ(asked[1].dialog, (ApprovalDialog{spanish.title, spanish.message, spanish.button, "Cancelar", ""}));
  // The second asking keeps the request's message and puts the notice above it, set apart by a
  // blank line, so the user still sees what is being approved.
  EXPECT_EQ(asked[2].dialog.message, std::string(contract::text_of("desktop.dialog.too_quickly", Language::es)) + "\n\n" +
                                         spanish.message);
  EXPECT_EQ(asked[2].dialog.confirm, "Hacer staking");
  // With no time passed, the button's label counts the whole 3 seconds and names the action by the
  // button's own Spanish words, not by a general "confirm".
  EXPECT_EQ(confirm_label(asked[2].dialog, 0s), "Léelo primero: Hacer staking funciona en 3 s");
}

TEST(DialogTextsTest, TheQuitQuestionKeepsItsCountAndTime) {
  // Noon UTC, Monday 13 November 2023.
  constexpr std::uint64_t kNoon = 1'699'876'800;
  struct Case {
    SwapHold hold;
    const char* english;  // the time words in English
    std::vector<std::string> values;  // in every other language
  };
  // The fields of the hold are the number of swaps, the core's words, the deadline, the time now
  // and the offset in minutes. 40 seconds are said as 1 minute. 5 hours 28 minutes after noon is
  // 17:28, said as about 5:30 with 5 hours left. Two and a half days on is midnight at the start
  // of Thursday, said as 3 days. Without a deadline, or with one a minute past, the swap runs
  // "until it finishes".
  const Case cases[] = {
      {{1, "", kNoon + 3 * 3'600, kNoon, std::nullopt}, "for about 3 hours", {"3"}},
      {{1, "", kNoon + 40, kNoon, std::nullopt}, "for about 1 minute", {"1"}},
      {{2, "", kNoon + 5 * 3'600 + 28 * 60, kNoon, 0}, "until about 5:30 PM today (in 5 hours)", {"2", "17:30", "5"}},
      {{3, "", kNoon + 2 * 86'400 + 12 * 3'600, kNoon, 0}, "until about 12:00 AM on Thursday (in 3 days)",
       {"3", "0:00"}},
      {{1, "", std::nullopt, kNoon, 0}, "until it finishes", {}},
      {{4, "", kNoon - 60, kNoon, 0}, "until they finish", {"4"}},
  };
  for (const Case& c : cases) {
    const QuitQuestion english = Closing::quit_question(c.hold, Language::en);
    // quit_message has to give the same text as the question in English, so the two ways to get it
    // can't drift apart.
    EXPECT_EQ(english, (QuitQuestion{"Quit Solvenby?", Closing::quit_message(c.hold), "Quit anyway", "Keep running"}));
    EXPECT_EQ(count_of(english.message, c.english), 1u) << english.message;
    EXPECT_TRUE(english.message.ends_with("\n\nQuit anyway?")) << english.message;
    for (const Language language : kOthers) {
      SCOPED_TRACE(std::string(c.english) + " in " + std::string(language_code(language)));
      const QuitQuestion q = Closing::quit_question(c.hold, language);
      EXPECT_EQ(q.title, contract::text_of("desktop.dialog.quit_title", language));
      EXPECT_EQ(q.quit, contract::text_of("desktop.dialog.quit_anyway", language));
      EXPECT_EQ(q.keep, contract::text_of("desktop.dialog.keep_running", language));
      EXPECT_NE(q.message, english.message);
      // Digits are looked for rather than words, and a single swap's count is left out of the
      // lists because a language may say it without a number.
      for (const std::string& value : c.values) EXPECT_GT(count_of(q.message, value), 0u) << q.message;
      // The other languages use the 24-hour clock, 17:30 for 5:30 PM, so a trace of the English
      // form means that the time was not put into the language.
      EXPECT_EQ(q.message.find(" pm"), std::string::npos) << q.message;
      EXPECT_EQ(count_of(q.message, "\n\n"), 1u);
    }
  }
}

TEST(DialogTextsTest, TimesAreSaidWithTheLanguagesOwnWordsAndForms) {
  // 7:30 pm UTC, Friday 17 November 2023.
  constexpr std::uint64_t kNow = 1'700'249'400;
  constexpr std::uint64_t kHour = 3'600;
  constexpr std::uint64_t kDay = 86'400;
  struct Case {
    std::optional<std::uint64_t> act_by;  // the deadline
    std::optional<std::int32_t> utc_offset;  // none: the time left alone
    Language language;
    const char* said;
  };
  // The Russian cases need different plural forms: 21 час, 42 часа, 11 часов. An hour is still
  // said as 60 minutes and two hours as hours; a day and 18 hours is 42 hours. With a clock, 37
  // hours 40 minutes after Friday 19:30 is Sunday 9:10, and the time left is rounded to 38 hours.
  // One minute on, at an offset of -120, is 17:31, said as about 17:30.
  const Case cases[] = {
      {kNow + 21 * kHour, std::nullopt, Language::ru, "пройдёт примерно 21 час."},
      {kNow + 11 * kHour, std::nullopt, Language::ru, "пройдёт примерно 11 часов."},
      {kNow + 5 * 60, std::nullopt, Language::ru, "пройдёт примерно 5 минут."},
      {kNow + kDay + 18 * kHour, std::nullopt, Language::ru, "пройдёт примерно 42 часа."},
      {kNow + 22 * kHour, 0, Language::ru, "работать примерно до 17:30 завтра (через 22 часа)."},
      {kNow + kDay + 13 * kHour + 40 * 60, 0, Language::ru, "примерно до 9:10, воскресенье (через 38 часов)."},
      {kNow + 3 * kDay + 13 * kHour + 40 * 60, 0, Language::ru, "(через 4 дня)."},
      {kNow + 2 * kHour, std::nullopt, Language::es, "terminarlo, durante aproximadamente 2 horas."},
      {kNow + kHour, std::nullopt, Language::es, "terminarlo, durante aproximadamente 60 minutos."},
      {kNow + 60, -120, Language::es, "hasta cerca de las 17:30 de hoy (en 1 minuto)."},
      {kNow + 4 * kDay, 0, Language::pt_br, "até por volta das 19:30 de terça-feira (em 4 dias)."},
      {kNow + 3 * kHour, std::nullopt, Language::zh_cn, "完成它，大约 3小时。"},
      {kNow + 3 * kHour, -300, Language::zh_cn, "直到今天 17:30 左右（3小时后）。"},
      {std::nullopt, 0, Language::es, "Solvenby debe seguir en marcha hasta que termine, o puedes"},
      // A deadline passed is no deadline: the swap runs until it finishes.
      {kNow - 60, std::nullopt, Language::es, "Solvenby debe seguir en marcha hasta que termine, o puedes"},
      {kNow, 0, Language::ru, "Solvenby должен работать, пока он не завершится"},
      {kNow + 21 * kDay, std::nullopt, Language::pt_br, "por cerca de 21 dias."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    // The core's own words are left empty, since the question is built from the count and the
    // times.
    const SwapHold hold{1, "", c.act_by, kNow, c.utc_offset};
    const QuitQuestion q = Closing::quit_question(hold, c.language);
    // Looks for a piece of the sentence, not all of it. The pieces include the words or the full
    // stop next to the time, so a wrong case or ending around the number fails as well.
    EXPECT_NE(q.message.find(c.said), std::string::npos) << q.message;
  }
}

TEST(DialogTextsTest, TheSwapsStartIsTheCoresEnglishWordForWord) {
  // 7:30 pm UTC, Friday 17 November 2023.
  constexpr std::uint64_t kNow = 1'700'249'400;
  using swaps::Asset;
  // The coin decides which chain's starting height is set. For the side that locks the coin, the
  // lock is the timeout less that height: 140 - 100 = 40 Litecoin blocks, 124 - 100 = 24 Bitcoin
  // blocks. For an own SLVB lock the height is 0 and the timeout is in minutes.
  auto record = [](bool maker, Asset give, Asset coin, std::uint32_t ours, std::uint32_t coin_from) {
    swaps::SwapRecord r;
    r.maker = maker;
    r.give = give;
    r.coin = coin;
    r.our_timeout = ours;
    (coin == Asset::ltc ? r.ltc_from : r.btc_from) = coin_from;
    // Below a thousand: the dialogs group an amount's digits ("1,250
    // SLVB") where the core's log English doesn't.
    r.give_amount = 12'500'000'000;
    r.get_amount = 1'250'000;
    return r;
  };
  const swaps::SwapRecord records[] = {
      record(true, Asset::slvb, Asset::btc, 100, 0),        // 100 minutes
      record(true, Asset::slvb, Asset::btc, 22 * 60 + 4, 0),  // tomorrow
      record(true, Asset::slvb, Asset::ltc, 2 * 1'440, 0),  // 2 days
      record(true, Asset::slvb, Asset::btc, 6 * 1'440 + 7, 0),  // a weekday
      record(false, Asset::ltc, Asset::ltc, 140, 100),      // 40 Litecoin blocks
      record(false, Asset::btc, Asset::btc, 124, 100),      // 24 Bitcoin blocks
      record(true, Asset::slvb, Asset::btc, 0, 0),          // a lock that ends as it starts
  };
  // Minutes from UTC, from five hours behind to fourteen ahead, with a half-hour zone among them,
  // so that the same lock can end on different days. No offset gives the wording without a clock
  // time.
  const std::optional<std::int32_t> offsets[] = {std::nullopt, 0, -300, 330, 840};
  const std::optional<swaps::SwapFeeFigures> fees[] = {std::nullopt, swaps::SwapFeeFigures{2'350, 1'412, 664, 250}};
  // Tries every mix of the seven locks, five clocks and two fee choices, 70 requests in all,
  // because the lock's end and the fees are worded in the same message.
  for (const swaps::SwapRecord& r : records)
    for (const std::optional<std::int32_t>& offset : offsets)
      for (const std::optional<swaps::SwapFeeFigures>& fee : fees) {
        const ApprovalRequest request = swaps::start_confirmation_text(r, kNow, offset, fee);
        SCOPED_TRACE(request.message);
        // The request has to come with its phrases. Without them there would be nothing for the
        // table to word, and the checks below would hold the core's English against itself.
        ASSERT_EQ(request.title_phrase.key, "desktop.swap.start.title");
        const ApprovalRequest shown = translated_request(request, Language::en);
        EXPECT_EQ(shown.title, request.title);
        EXPECT_EQ(shown.message, request.message);
        EXPECT_EQ(shown.button, request.button);
      }
}

TEST(DialogTextsTest, TheSwapsLockEndIsSaidOnTheUsersClockInTheLanguage) {
  // 7:30 pm UTC, Friday 17 November 2023.
  constexpr std::uint64_t kNow = 1'700'249'400;
  // An own SLVB lock of `minutes`.
  auto lock_end = [](std::uint32_t minutes, std::optional<std::int32_t> offset, Language language) {
    // The maker's lock is on SLVB and its timeout is taken as minutes. No fee figures are passed,
    // so the text around the lock's end is the same in all cases but for language and clock.
    swaps::SwapRecord r;
    r.maker = true;
    r.our_timeout = minutes;
    r.give_amount = 150'000'000;
    r.get_amount = 20'000'000;
    return translated_request(swaps::start_confirmation_text(r, kNow, offset), language).message;
  };
  // 22 hours 4 minutes after Friday 19:30 is 17:34 on Saturday, said as 17:30 tomorrow, or 15:30
  // at an offset of -120. Two days on at an offset of 330 is 1:00 on Monday, though it is still
  // Sunday in UTC. Without an offset only the length is said, and a lock of no length is said as
  // "now".
  const struct {
    std::uint32_t minutes;
    std::optional<std::int32_t> offset;
    Language language;
    const char* said;
  } cases[] = {
      {22 * 60 + 4, 0, Language::en, "after the lock ends (about 5:30 PM tomorrow (in 22 hours)), less"},
      {22 * 60 + 4, 0, Language::ru, "когда закончится блокировка (около 17:30 завтра (через 22 часа)), за вычетом"},
      {22 * 60 + 4, -120, Language::pt_br, "quando o bloqueio terminar (por volta das 15:30 de amanhã (em 22 horas))"},
      {22 * 60 + 4, 0, Language::zh_cn, "锁定结束后（明天 17:30 左右（22小时后））你的 SLVB"},
      {2 * 1'440, 330, Language::es, "cuando termina el bloqueo (hacia las 1:00 del lunes (en 2 días))"},
      {4 * 60, std::nullopt, Language::es, "cuando termina el bloqueo (en aproximadamente 4 horas), menos"},
      {21 * 60, std::nullopt, Language::ru, "когда закончится блокировка (примерно через 21 час), за"},
      {100, std::nullopt, Language::zh_cn, "锁定结束后（大约 100分钟后）你的 SLVB"},
      {3 * 1'440, std::nullopt, Language::pt_br, "quando o bloqueio terminar (em cerca de 3 dias)"},
      {0, 0, Language::ru, "когда закончится блокировка (сейчас), за"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    const std::string shown = lock_end(c.minutes, c.offset, c.language);
    EXPECT_NE(shown.find(c.said), std::string::npos) << shown;
  }
}

TEST(DialogTextsTest, PlainLengthsAreSaidInTheLanguagesForms) {
  // The hours go in as a count, not as text, because the language needs the number to choose the
  // word's form: 1 час, 24 часа, 168 часов. The same holds for the days of an order below.
  auto offered = [](std::uint64_t hours) {
    return Phrase("desktop.offer.post.offer", {amount("1", "SLVB"), amount("0.1", "BTC"), PhraseValue::of_count(hours)});
  };
  auto order = [](std::uint64_t days) {
    return Phrase("desktop.market.order.limit_sell", {amount("1", "BTC"), amount("2", "ETH"), PhraseValue::of_count(days)});
  };
  const struct {
    Phrase phrase;
    Language language;
    const char* said;
  } phrased_cases[] = {
      {offered(1), Language::ru, "на 1 час."},
      {offered(24), Language::ru, "на 24 часа."},
      {offered(168), Language::ru, "на 168 часов."},
      {offered(1), Language::es, "durante 1 hora."},
      {offered(24), Language::zh_cn, "挂出 24 小时。"},
      {offered(1), Language::en, "for 1 hour."},
      {offered(2), Language::en, "for 2 hours."},
      {order(1), Language::es, "durante un máximo de 1 día."},
      {order(21), Language::ru, "максимум на 21 день."},
      {order(1), Language::en, "for up to 1 day."},
  };
  // The age of a guessed fee's estimate, as the core gives it.
  auto guessed_from = [](std::uint64_t minutes) {
    // The core chooses the unit, the shell the words: 45 stays in minutes, 180 becomes 3 hours and
    // 21 * 60 becomes 21 hours. A single minute is said without a number. The phrase is returned
    // by value, so it outlives the rate it is read from.
    return app::send_fee_rate_of(app::TwinCoin::bitcoin, app::CachedFee{app::CachedFee::Kind::guess, 1'000, minutes, {}})
        ->note_phrase.value();
  };
  const struct {
    Phrase phrase;
    Language language;
    const char* said;
  } guesses[] = {
      {guessed_from(1), Language::ru, "оценка, сделанная минуту назад."},
      {guessed_from(1), Language::es, "la estimación de hace un minuto."},
      {guessed_from(45), Language::pt_br, "a estimativa de 45 minutos atrás."},
      {guessed_from(180), Language::zh_cn, "使用了3 小时前的估算。"},
      {guessed_from(1), Language::en, "uses the estimate from a minute ago."},
      {guessed_from(21 * 60), Language::ru, "сделанная 21 час назад."},
  };
  for (const auto& c : guesses) {
    SCOPED_TRACE(c.said);
    const std::optional<std::string> shown = dialog_says(c.phrase, c.language);
    // dialog_says gives nothing when the table can't say the phrase. Stopping here tells that
    // apart from a sentence that is said but has the wrong form.
    ASSERT_TRUE(shown);
    EXPECT_NE(shown->find(c.said), std::string::npos) << *shown;
  }
  for (const auto& c : phrased_cases) {
    SCOPED_TRACE(c.said);
    const std::optional<std::string> shown = dialog_says(c.phrase, c.language);
    ASSERT_TRUE(shown);
    EXPECT_NE(shown->find(c.said), std::string::npos) << *shown;
  }
  // A length of another kind than the text counts leaves the line unsaid.
  Phrase weeks = offered(2);
  // Index 2 is the hours. With a text in its place, the whole sentence is refused, not said with
  // the odd value in it.
  weeks.values[2] = PhraseValue::of_text("2 weeks");
  EXPECT_FALSE(dialog_says(weeks, Language::es));
}

TEST(DialogTextsTest, AStakesWaitIsSaidAsTheCoresEnglishRoundsIt) {
  // The span the core gives is its own rounding of the wait, which the
  // shell's words then say with the same count (a rounding of their own
  // would make 7,199 seconds "2 hours").
  for (const std::uint64_t seconds : {0, 59, 119, 1'860, 5'399, 7'199, 7'200, 86'400, 172'799, 172'800, 302'399}) {
    SCOPED_TRACE(seconds);
    const std::optional<std::string> shown = dialog_says(
        Phrase("desktop.unstake.detail", {amount("1", "SLVB"), PhraseValue::of_span(app::about_wait_seconds(seconds))}),
        Language::en);
    ASSERT_TRUE(shown);
    // The expected wait is asked of the core rather than written out, so the test holds the two
    // roundings together without fixing what they are. A change to about_wait_text has to be
    // matched in about_wait_seconds.
    EXPECT_EQ(*shown, "Unstake 1 SLVB: it stops earning now and can be spent in " + app::about_wait_text(seconds) +
                          " at the earliest.");
  }
}

TEST(DialogTextsTest, TheFixedTextsAreThereInEveryLanguage) {
  // Every one of them, the restart question's last.
  constexpr std::string_view kFixed[] = {
      "cancel",       "too_quickly",  "read_first",     "quit_title",    "quit_anyway",    "keep_running",
      "not_mining",   "stop_mining",  "open_app",       "quit_app",      "mining_running", "mining_paused",
      "tip_running",  "tip_paused",   "lane_paused",    "cpu_lane",      "gpu_lane",       "helper_tip",
      "helper_label", "could_not_show", "could_not_show_text", "restart",
  };
  for (std::string_view name : kFixed) {
    const std::string key = "desktop.dialog." + std::string(name);
    SCOPED_TRACE(key);
    EXPECT_FALSE(contract::text_of(key, Language::en).empty());
    for (const Language language : kOthers) {
      EXPECT_FALSE(contract::text_of(key, language).empty());
      // A text left in English fails even though it isn't empty. A word that is spelt the same in
      // two languages would fail too, so a new fixed text has to differ in all four.
      EXPECT_NE(contract::text_of(key, language), contract::text_of(key, Language::en));
    }
  }
  // The English of these texts also exists as constants in the code. The table and the constants
  // have to be changed together, or the same notice would read differently depending on where it
  // is taken from.
  EXPECT_EQ(contract::text_of("desktop.dialog.too_quickly", Language::en), kTooQuickly);
  EXPECT_EQ(contract::text_of("desktop.dialog.helper_tip", Language::en), TrayRefresher::kHelperTooltip);
  EXPECT_EQ(contract::text_of("desktop.dialog.helper_label", Language::en), TrayRefresher::kHelperLabel);
  EXPECT_EQ(contract::text_of("desktop.dialog.could_not_show", Language::en), kCouldNotShow);
  EXPECT_EQ(contract::text_of("desktop.dialog.could_not_show_text", Language::en), kCouldNotShowText);
  EXPECT_EQ(contract::text_of("desktop.dialog.restart", Language::en), "Restart");
  // Each says the hold's 3 seconds.
  for (const Language language : kOthers) EXPECT_EQ(count_of(contract::text_of("desktop.dialog.too_quickly", language), "3"), 1u);
}

// Each export's file dialog: in English its own title and filter word for
// word, in every other language all of it, the buttons too, in words of
// its own.
TEST(DialogTextsTest, EveryFileDialogIsSaidInTheLanguage) {
  // One set of arguments serves all eight commands, so each must be able to make its dialog from
  // these. A command that gives none stops the test at the check on `dialog`.
  const ExportArguments server{.txid = "ab", .full = true, .runs_on = "server"};
  for (const char* command : {"export_history_csv", "save_raw_transaction", "export_signing_history",
                              "import_signing_history", "save_xmr_export", "prepare_helper_stake",
                              "make_family_pieces", "write_inheritance_letter"}) {
    SCOPED_TRACE(command);
    const std::optional<ExportDialog> dialog = export_dialog(command, server);
    ASSERT_TRUE(dialog);
    // English goes through the table like any other language. Its title and filter must come out
    // equal to those the command itself supplied, which catches an edit made in just one of the
    // two places.
    const FileDialogRequest english = file_dialog_in(dialog->request, Language::en);
    EXPECT_EQ(english.title, dialog->request.title);
    EXPECT_EQ(english.filter, dialog->request.filter);
    EXPECT_EQ(english.cancel, "_Cancel");
    for (const Language language : kOthers) {
      SCOPED_TRACE(std::string(language_code(language)));
      const FileDialogRequest said = file_dialog_in(dialog->request, language);
      EXPECT_NE(said.title, english.title);
      // Not every dialog has to have a filter. Where the English one does, the translated one must
      // keep it, and that is checked before its name is read.
      if (english.filter) {
        ASSERT_TRUE(said.filter);
        EXPECT_NE(said.filter->name, english.filter->name);
        // The filter's name is for the reader, but its extensions decide which files are listed,
        // so they stay the same in every language. So does the suggested file name below.
        EXPECT_EQ(said.filter->extensions, english.filter->extensions);
      }
      EXPECT_NE(said.accept, english.accept);
      EXPECT_FALSE(said.accept.empty());
      EXPECT_NE(said.cancel, english.cancel);
      EXPECT_EQ(said.default_name, english.default_name);
    }
  }
  // The family pieces are also reached through a folder dialog, whose title must be the shared
  // constant.
  EXPECT_EQ(commands::folder_dialog("make_family_pieces").title, commands::kFamilyFolderTitle);
}

// The dialog that chooses a picture for the page's scanner: an open
// dialog, in English the shell's own words, in every other language none
// of them left in English.
TEST(DialogTextsTest, ThePagesPictureDialogIsSaidInTheLanguage) {
  const FileDialogRequest english = page_file_dialog_in(Language::en);
  EXPECT_EQ(english.kind, FileDialogKind::open);
  EXPECT_EQ(english.title, "Choose a picture of a QR code");
  ASSERT_TRUE(english.filter);
  EXPECT_EQ(english.filter->name, "Pictures");
  EXPECT_EQ(english.accept, "_Open");
  EXPECT_EQ(english.cancel, "_Cancel");
  for (const Language language : kOthers) {
    SCOPED_TRACE(std::string(language_code(language)));
    const FileDialogRequest said = page_file_dialog_in(language);
    EXPECT_EQ(said.kind, FileDialogKind::open);
    EXPECT_NE(said.title, english.title);
    ASSERT_TRUE(said.filter);
    EXPECT_NE(said.filter->name, english.filter->name);
    // This filter has a translated name but no list of extensions, unlike an export's filter,
    // whose extensions are compared with the English ones.
    EXPECT_TRUE(said.filter->extensions.empty());
    EXPECT_NE(said.accept, english.accept);
    EXPECT_FALSE(said.accept.empty());
    EXPECT_NE(said.cancel, english.cancel);
  }
}

TEST(DialogTextsTest, AChangedCoreWordingCantTurnADialogEnglish) {
  // Each kind the core gives as phrases, its English then changed as a
  // later core might word it: the dialog says the same in every language,
  // English included, because the words are the shell's.
  struct Case {
    const char* name;
    ApprovalRequest request;
  };
  std::vector<Case> cases = {
      {"a swap offer", swap_offer(true, "BTC", 10'000'000'000, 1'000'000, 24)},
      {"linking the pool", pool_link("https://pool.example.org")},
      {"linking the pool over plain HTTP", pool_link("http://pool.example.org")},
  };
  // The loop takes the requests by reference to a non-const list so that they can be moved into
  // the cases instead of copied.
  for (ApprovalRequest& request : test_market_requests()) cases.push_back({"a test market approval", std::move(request)});
  // And every kind of the table test, the swap's start among them.
  for (Kind& kind : request_kinds()) cases.push_back({kind.name, std::move(kind.request)});
  for (const Case& c : cases) {
    ASSERT_FALSE(c.request.title_phrase.key.empty()) << c.name;
    // Only the English is changed, in all three parts: the title gets a mark, commas in the
    // message become semicolons, and the button is replaced. The phrases stay as they were, so a
    // dialog that still used the core's English in any part would differ from that of the
    // unchanged request.
    ApprovalRequest changed = c.request;
    changed.title += "!";
    for (char& ch : changed.message)
      if (ch == ',') ch = ';';
    changed.message += " (reworded)";
    changed.button = "OK";
    // Goes through the languages by number, English included, so it relies on the five being
    // numbered 0 to 4.
    for (std::size_t l = 0; l < 5; ++l) {
      const auto language = static_cast<Language>(l);
      SCOPED_TRACE(std::string(c.name) + " in " + std::string(language_code(language)));
      const ApprovalRequest shown = translated_request(changed, language);
      EXPECT_EQ(shown, translated_request(c.request, language));
      // The clock is the one stored in the request: when it was asked and the user's offset. The
      // end of a swap's lock is worded from these, so another clock here would give another time
      // of day and the two results would differ.
      EXPECT_EQ(shown, *worded_request(c.request, language,
                                       UserClock{c.request.asked_at, c.request.utc_offset_minutes}));
    }
  }
  // And the quit question is the shell's own, its English from the table.
  const SwapHold hold{2, "whatever the core says", 1'700'000'000 + 3 * 3'600, 1'700'000'000, std::nullopt};
  // The hold's own words, "whatever the core says", must not show up anywhere. The deadline is 3 *
  // 3'600 seconds away and there is no offset, so the text gives the length alone, and the count
  // of 2 turns the sentence to the plural.
  EXPECT_EQ(Closing::quit_message(hold),
            "2 swaps are open. Solvenby must be running to finish it, for about 3 hours. If it isn't running then, you "
            "can lose the coins you locked.\n\nQuit anyway?");
}

TEST(DialogTextsTest, AShellNoticeThatCantBeSaidWholeInTheLanguageIsShownInEnglishWhole) {
  const Phrase title("desktop.notice.still_running.title");
  EXPECT_EQ(worded_notice(title, Phrase("desktop.notice.still_running.text"), Language::es),
            (WordedNotice{"Solvenby sigue funcionando",
                          "Solvenby sigue funcionando en la bandeja. Puedes salir desde el icono de la bandeja."}));
  // A body without words: not a Spanish title over it, but the notice in
  // English, the body as much as there is of it.
  EXPECT_EQ(worded_notice(title, Phrase("desktop.notice.no_such_body"), Language::es),
            (WordedNotice{"Solvenby is still running", "desktop.notice.no_such_body"}));
  // Only the title is checked: it has a Russian text, so finding it in English shows that the body
  // decided for the whole notice.
  EXPECT_EQ(worded_notice(title, Phrase("desktop.notice.swap_time.until", {PhraseValue::of_span(60)}), Language::ru).title,
            "Solvenby is still running");
}

TEST(DialogTextsTest, AUsersTextIsAValueNoPatternReads) {
  // Words to sign far longer than a pattern was let read, with what looks
  // like the table's own markers in them: said in Spanish with the words
  // exactly as they came.
  const std::string words = "Solvenby pool payout addresses\n{1} {2|a|b} \u201D\n\n" + std::string(10'000, 'x');
  const ApprovalRequest request = pool::link_request(words, std::string("https://pool.example.org"));
  const ApprovalRequest shown = translated_request(request, Language::es);
  EXPECT_EQ(shown.title, "Vincular tus direcciones al pool");
  // The quoted words have to be there whole and once. Since this is what the user signs, a single
  // changed character would make the dialog show something other than the message.
  EXPECT_EQ(count_of(shown.message, "\u201C" + words + "\u201D"), 1u);
  EXPECT_TRUE(shown.message.starts_with("Firmar este mensaje")) << shown.message.substr(0, 80);
}

}  // namespace
}  // namespace solvenby::shell
