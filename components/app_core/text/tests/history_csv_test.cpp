// The history file: each coin's rows (SLVB, BTC, LTC, SOL, XMR, ETH and
// USDC) with their words and amounts, the
// exact file of a small history, cells a spreadsheet cannot mistake for
// formulas or line breaks, the amount and date texts, and what the export
// says about cut lists, coins left out and rows that do not read.
#include "app_core/text/history_csv.h"

#include <gtest/gtest.h>

#include "contract/message.h"

namespace solvenby::app::history_csv {
namespace {

// Turns wallet history entries into CSV rows and checks them at three levels: single cells and
// amounts, one row per entry, and the whole assembled file with its report. Each coin has its own
// row function, which returns nothing when an entry has no row to give. assemble runs them over
// every list, cuts long lists, sorts by time, and reports the row count, the date the file is
// complete from and the reasons for what is left out. Those reasons come twice, as English
// sentences and as phrases, in matching order. The builders below give an ordinary confirmed entry
// that each test then changes.
HistoryItem own(std::string txid, std::int64_t time) {
  HistoryItem i;
  i.txid = std::move(txid);
  i.time = time;
  i.amount = "1.5";
  i.confirmations = 3;
  return i;
}

// Sent and received stay text, as the coin lists carry them, so a case can pass amounts that don't
// parse. The fee is left unset; a test that needs one adds it afterwards.
CoinEntry coin(std::string txid, std::string sent, std::string received, std::optional<std::uint64_t> time) {
  CoinEntry e;
  e.txid = std::move(txid);
  e.sent = std::move(sent);
  e.received = std::move(received);
  e.time = time;
  e.confirmations = 1;
  return e;
}

TEST(HistoryCsvTest, OwnRowsTakeTheirWordsInOrder) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table can't capture anything; they just
    // change the item handed to them.
    void (*change)(HistoryItem&);
    const char* direction;
    const char* status;
  };
  // Each case starts from a received item with 3 confirmations and sets flags that compete. For
  // the direction, staking reward and helper commission win over mined, mined over staking,
  // staking over to self, and to self or an offer's fee over sent. For the status, zero
  // confirmations win over possibly cancelled, which wins over final.
  const Case cases[] = {
      {"received", [](HistoryItem&) {}, "received", "confirmed"},
      {"sent", [](HistoryItem& i) { i.outgoing = true; }, "sent", "confirmed"},
      {"to self wins over sent", [](HistoryItem& i) { i.outgoing = i.to_self = true; }, "to self", "confirmed"},
      {"a swap offer's posting fee wins over sent",
       [](HistoryItem& i) { i.outgoing = i.offer_fee = true; }, "swap offer posting fee", "confirmed"},
      {"staked wins over to self", [](HistoryItem& i) { i.to_self = true; i.staking = "staked"; }, "staked",
       "confirmed"},
      {"any other stake word", [](HistoryItem& i) { i.staking = "released"; }, "unstaked", "confirmed"},
      {"mined wins over staking", [](HistoryItem& i) { i.mined = true; i.staking = "staked"; }, "mining reward",
       "confirmed"},
      {"staking reward", [](HistoryItem& i) { i.mined = i.staking_reward = true; }, "staking reward", "confirmed"},
      {"helper commission", [](HistoryItem& i) { i.mined = i.helper_commission = true; }, "helper commission",
       "confirmed"},
      {"unconfirmed wins over cancelled", [](HistoryItem& i) { i.confirmations = 0; i.possibly_cancelled = true; },
       "received", "waiting for a block"},
      {"cancelled wins over final", [](HistoryItem& i) { i.possibly_cancelled = i.final = true; }, "received",
       "possibly cancelled"},
      {"final", [](HistoryItem& i) { i.final = true; }, "received", "final"},
  };
  for (const Case& c : cases) {
    HistoryItem item = own("t", 5);
    c.change(item);
    const std::optional<CsvRow> row = own_row(item);
    // Stops before the row is dereferenced, because own_row may return none.
    ASSERT_TRUE(row) << c.what;
    EXPECT_EQ(row->direction, c.direction) << c.what;
    EXPECT_EQ(row->status, c.status) << c.what;
    EXPECT_EQ(row->coin, "SLVB");
  }
  // An inheritance move gives no row at all, so a caller must not dereference the result
  // unchecked.
  HistoryItem moved = own("t", 5);
  moved.inheritance = true;
  EXPECT_EQ(own_row(moved), std::nullopt);
  // A negative time means no date is known, and a missing amount leaves its cell empty. Neither
  // one costs the row.
  HistoryItem bare = own("t", -1);
  bare.amount.reset();
  EXPECT_EQ(own_row(bare), (CsvRow{std::nullopt, "", "", "t", "SLVB", "received", "confirmed"}));
}

TEST(HistoryCsvTest, OtherCoinsRowsAreTheDifferenceOfSentAndReceived) {
  // Here all that was sent is the fee, so the amount is 0.000005 - 0.000005 = 0 and the cost shows
  // in the fee cell alone.
  SolEntry failed{"s", "0.000005", "0", "0.000005", 9, true, false};
  SolEntry other{"s", "0", "2", std::nullopt, 9, false, true};
  // What a failed payment cost is its fee alone.
  EXPECT_EQ(sol_row(failed), (CsvRow{9, "0", "0.000005", "s", "SOL", "failed payment (fee)", "finalized"}));
  EXPECT_EQ(sol_row(other), (CsvRow{9, "2", "", "s", "SOL", "received (other Solana activity)", "finalized"}));
  // Now 3 sent against 2 received: the larger side picks the word, also for activity that is no
  // plain payment.
  other.sent = "3";
  EXPECT_EQ(sol_row(other)->direction, "sent (other Solana activity)");

  // Both sides belong to one transaction: 0.5 out and 0.2 back is a single row of 0.3 sent.
  const CoinEntry more_sent = coin("b", "0.5", "0.2", 7);
  EXPECT_EQ(coin_row(more_sent, "BTC"), (CsvRow{7, "0.3", "", "b", "BTC", "sent", "confirmed"}));
  // Equal sides count as received, since "sent" needs more out than in.
  CoinEntry even = coin("l", "0.1", "0.1", std::nullopt);
  even.confirmations = 0;
  even.fee = "0.0001";
  // A receipt's fee was paid by the sender: no fee cell.
  EXPECT_EQ(coin_row(even, "LTC"), (CsvRow{std::nullopt, "0", "", "l", "LTC", "received", "waiting for a block"}));
  // Bitcoin reads 8 decimals, Solana 9.
  EXPECT_EQ(coin_row(coin("b", "0.000000001", "0", 1), "BTC"), std::nullopt);
  // The smallest Solana unit survives here, while the same text as Bitcoin has one decimal too
  // many and gives no row.
  EXPECT_EQ(sol_row(SolEntry{"s", "0.000000001", "0", std::nullopt, 1, false, false})->amount, "0.000000001");
  // One unreadable side is enough to refuse the row, even though the other reads well.
  EXPECT_EQ(coin_row(coin("b", "1", "lots", 1), "BTC"), std::nullopt);
}

TEST(HistoryCsvTest, ASendsAmountLeavesOutTheFeeItsOwnCellShows) {
  struct Case {
    const char* what;
    const char* sent;
    const char* received;
    std::optional<std::string> fee;
    const char* amount;
    const char* fee_cell;
  };
  // The amount is sent less received less fee: 1.5 - 0.4 - 0.0001 = 1.0999. The fee comes off only
  // when it parses and is no larger than the difference; 0.5 against 0.01 would go below zero, so
  // the amount stays 0.01. The fee cell keeps its text in both of those cases. A receipt shows no
  // fee because this wallet didn't pay it.
  const Case cases[] = {
      {"a payment with change", "1.5", "0.4", "0.0001", "1.0999", "0.0001"},
      {"all of a coin", "0.5", "0", "0.00000141", "0.49999859", "0.00000141"},
      {"to self: only the fee left", "1", "0.9999", "0.0001", "0", "0.0001"},
      {"fee not known", "1", "0.4", std::nullopt, "0.6", ""},
      {"a fee that doesn't read stays as it is", "1", "0.4", "lots", "0.6", "lots"},
      {"a fee larger than what left", "1", "0.99", "0.5", "0.01", "0.5"},
      {"a receipt with the sender's fee", "0", "2", "0.0003", "2", ""},
  };
  for (const Case& c : cases) {
    CoinEntry entry = coin("b", c.sent, c.received, 7);
    entry.fee = c.fee;
    const std::optional<CsvRow> row = coin_row(entry, "BTC");
    ASSERT_TRUE(row) << c.what;
    EXPECT_EQ(row->amount, c.amount) << c.what;
    EXPECT_EQ(row->fee, c.fee_cell) << c.what;
    // Solana must follow the same fee rule, so each case runs through sol_row as well with the two
    // special flags off.
    SolEntry sol{"s", c.sent, c.received, c.fee, 9, false, false};
    const std::optional<CsvRow> sol_cells = sol_row(sol);
    ASSERT_TRUE(sol_cells) << c.what;
    EXPECT_EQ(sol_cells->amount, c.amount) << c.what << " (SOL)";
    EXPECT_EQ(sol_cells->fee, c.fee_cell) << c.what << " (SOL)";
  }
}

TEST(HistoryCsvTest, ASmallHistoryIsExactlyThisFile) {
  // The leap day of a century year, which exists in 2000 because 2000 divides by 400; a calendar
  // that treats each century as common would print 1 March.
  HistoryItem sent = own("aa", 951782400);  // 2000-02-29 00:00:00
  sent.outgoing = true;
  sent.fee = "0.001";
  HistoryItem pending = own("bb", 951782400);  // the same time: keeps its order
  pending.confirmations = 0;
  // Time 0 is a real date, 1970-01-01, and must not be taken for a missing one.
  HistoryItem first = own("cc", 0);
  CsvRow timeless{std::nullopt, "2", "", "dd", "BTC", "received", "confirmed"};
  CsvRow newest{1709251199, "0.5", "", "ee", "LTC", "sent", "confirmed"};
  // Deliberately out of order. The two rows of equal time stand as sent, then pending, and the
  // file must keep them so; that takes a stable sort.
  const std::vector<CsvRow> rows = {*own_row(first), *own_row(sent), timeless, *own_row(pending), newest};
  // A row without a time goes first, with its date and time_estimated cells empty; the rest run
  // from newest to oldest. Every line ends in CRLF, the last one too.
  EXPECT_EQ(build(rows),
            "date_utc,coin,direction,amount,fee,txid,status,time_estimated\r\n"
            ",BTC,received,2,,dd,confirmed,\r\n"
            "2024-02-29 23:59:59,LTC,sent,0.5,,ee,confirmed,no\r\n"
            "2000-02-29 00:00:00,SLVB,sent,1.5,0.001,aa,confirmed,no\r\n"
            "2000-02-29 00:00:00,SLVB,received,1.5,,bb,waiting for a block,no\r\n"
            "1970-01-01 00:00:00,SLVB,received,1.5,,cc,confirmed,no\r\n");
  // With no rows the header line is still written.
  EXPECT_EQ(build({}), "date_utc,coin,direction,amount,fee,txid,status,time_estimated\r\n");
}

TEST(HistoryCsvTest, CellsCannotBreakLinesOrBecomeFormulas) {
  // The steps have an order: unwanted characters go first, then a leading =, +, - or @ gets an
  // apostrophe, and quoting comes last. Checking the sign first would let "\n=1" through as "=1".
  // The HYPERLINK case needs both, so its apostrophe sits inside the quotes and the inner quotes
  // are doubled. Some literals are split so that a following letter such as the "e" of "evil"
  // isn't read as part of the hex escape.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
      {"=1+1", "'=1+1"},
      {"-5", "'-5"},
      {"+5", "'+5"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"a=b", "a=b"},  // only a leading sign counts
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"line\r\nbreak\ttab", "linebreaktab"},
      {"\n=1", "'=1"},  // removed characters first, then the sign
      {"\x7f" "x\xc2\x85y", "xy"},  // DEL and NEL
      {"\xe2\x80\xae" "evil\xe2\x80\x8f" "\xe2\x81\xa6" "x", "evilx"},  // U+202E, U+200F, U+2066
      {"\xe2\x80\x8d" "kept", "\xe2\x80\x8d" "kept"},  // U+200D is not a direction mark
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"bad\xff", "bad\xef\xbf\xbd"},  // a byte that is no UTF-8 reads as U+FFFD
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(cell(text), want) << text;
}

TEST(HistoryCsvTest, AmountsReadAndWriteAtTheirDecimals) {
  struct Read {
    const char* text;
    unsigned decimals;
    std::optional<std::uint64_t> units;
  };
  // Blanks around the number and a trailing dot are accepted; a leading dot, a sign or an exponent
  // is not. Too many decimals refuse the text instead of rounding it, so 0.000000001 fails at 8
  // decimals and is 1 unit at 9. The limit is the largest 64-bit count: 184467440737.09551615
  // fits, and one unit more is refused, not wrapped.
  const Read reads[] = {
      {"1.5", 8, 150'000'000},
      {" 12. ", 8, 1'200'000'000},
      {"0.00000001", 8, 1},
      {"0.000000001", 9, 1},
      {"0.000000001", 8, std::nullopt},
      {".5", 8, std::nullopt},
      {"1e8", 8, std::nullopt},
      {"-1", 8, std::nullopt},
      {"1.2.3", 8, std::nullopt},
      {"", 8, std::nullopt},
      {"184467440737.09551615", 8, UINT64_MAX},
      {"184467440737.09551616", 8, std::nullopt},
      {"99999999999999999999", 8, std::nullopt},
  };
  for (const Read& r : reads) EXPECT_EQ(parse_amount(r.text, r.decimals), r.units) << r.text;

  // Trailing zeros go, and the dot with them when nothing follows: 2,000,000,000 units at 9
  // decimals is "2".
  const std::tuple<std::uint64_t, unsigned, const char*> writes[] = {
      {150'000'000, 8, "1.5"}, {0, 8, "0"}, {1, 9, "0.000000001"}, {2'000'000'000, 9, "2"},
      {UINT64_MAX, 8, "184467440737.09551615"},
  };
  for (const auto& [units, decimals, want] : writes) EXPECT_EQ(amount_text(units, decimals), want) << units;
}

PhraseValue text(std::string t) { return PhraseValue::of_text(std::move(t)); }
// The expected phrase for one coin left out: the coin's name, then the reason, which may be plain
// text or a phrase nested inside this one.
Phrase left_out_coin(std::string coin, PhraseValue why) {
  return Phrase("soon.reports.leftOut.coin", {text(std::move(coin)), std::move(why)});
}

TEST(HistoryCsvTest, ExportNotesCutListsLeftOutCoinsAndUnreadableRows) {
  // Own rows, newest first, as history_rows gives them.
  auto own_list = [](std::size_t n) {
    std::vector<HistoryItem> items;
    // One minute between rows, so a row's index gives its time: row i is i * 60 seconds older than
    // the first.
    for (std::size_t i = 0; i < n; ++i) items.push_back(own("o", static_cast<std::int64_t>(2'000'000'000 - i * 60)));
    return items;
  };
  const std::string bitcoin_off = "Bitcoin is off. Turn on Advanced mode in Settings, then switch Bitcoin on under Coins.";
  const std::string litecoin_off = "Litecoin is off. Turn on Advanced mode in Settings, then switch Litecoin on under Coins.";

  // Exactly 10,000 own rows: all written, nothing cut.
  Assembled all = assemble(own_list(10'000), fail(bitcoin_off), fail(litecoin_off), std::nullopt);
  // Exactly at the limit, complete_from stays empty; it is set once a row has been dropped.
  EXPECT_EQ(all.reply, (CsvExport{"", 10'000, std::nullopt, {"Bitcoin: " + bitcoin_off, "Litecoin: " + litecoin_off},
                                  {left_out_coin("Bitcoin", text(bitcoin_off)), left_out_coin("Litecoin", text(litecoin_off))}}));

  // 10,001: the last is dropped and the 10,000th row's day is complete.
  Assembled cut = assemble(own_list(10'001), std::vector<CoinEntry>{}, std::vector<CoinEntry>{}, std::nullopt);
  EXPECT_EQ(cut.reply.rows, 10'000u);
  // The last row kept has index 9,999, which is 599,940 seconds before the first. The export gives
  // just the date, the first 10 characters of the UTC text.
  EXPECT_EQ(cut.reply.complete_from, utc_text(2'000'000'000 - 9'999 * 60).substr(0, 10));
  EXPECT_EQ(cut.reply.complete_from, "2033-05-11");
  // A cut list is not a coin left out; the cut shows only in complete_from.
  EXPECT_TRUE(cut.reply.left_out.empty());

  // Two lists cut at different times: the later cut-off counts. An
  // inheritance move is neither written nor counted.
  std::vector<CoinEntry> btc;
  // One second apart and far later than the own rows, so this list's cut-off is the later of the
  // two.
  for (std::uint64_t i = 0; i < 10'001; ++i) btc.push_back(coin("b", "0", "1", 3'000'000'000 - i));
  std::vector<HistoryItem> own_rows = own_list(10'001);
  own_rows[0].inheritance = true;
  Assembled two = assemble(own_rows, btc, fail(litecoin_off), std::nullopt);
  // The cut comes before the filter: 10,001 own rows are cut to 10,000, then the inheritance move
  // drops out, leaving 9,999, and Bitcoin adds 10,000. Filtering first would give 20,000.
  EXPECT_EQ(two.reply.rows, 19'999u);
  // The later cut-off has to win, because before it the file already lacks some Bitcoin rows.
  EXPECT_EQ(two.reply.complete_from, utc_text(3'000'000'000 - 9'999).substr(0, 10));
  EXPECT_EQ(two.reply.left_out, std::vector<std::string>{"Litecoin: " + litecoin_off});

  // Solana's sentences in order, then the count of unreadable rows across
  // coins.
  SolHistory sol;
  // Older payments may still turn up, so the export says so while writing the rows it has.
  sol.incomplete = true;
  sol.notes = {"one payment is hidden"};
  // The first entry's sent amount can't be read and the second one's can, so one row is written
  // and one is counted.
  sol.items = {SolEntry{"s1", "x", "0", std::nullopt, 1, false, false}, SolEntry{"s2", "1", "0", std::nullopt, 2, false, false}};
  const std::vector<CoinEntry> one_bad = {coin("b", "1", "?", 1)};
  // Two of these three fail: an empty amount, and one with 9 decimals where Litecoin takes 8.
  const std::vector<CoinEntry> two_bad = {coin("l", "", "0", 1), coin("l", "1", "1.000000001", 1), coin("l", "1", "0", 1)};
  Assembled mixed = assemble({}, one_bad, two_bad, sol);
  // Unreadable rows add up to one number across coins: 1 Bitcoin + 2 Litecoin + 1 Solana = 4. The
  // two that read make the row count, and the unreadable sentence comes after every coin's own.
  EXPECT_EQ(mixed.reply, (CsvExport{"", 2, std::nullopt,
                                    {"Solana: older payments are still being checked; save again later for them.", "Solana: one payment is hidden",
                                     "4 payments couldn't be read"},
                                    {Phrase("soon.reports.leftOut.stillChecking", {text("Solana")}),
                                     left_out_coin("Solana", text("one payment is hidden")),
                                     Phrase("soon.reports.leftOut.unreadable", {PhraseValue::of_count(4)})}}));
  EXPECT_EQ(mixed.text,
            "date_utc,coin,direction,amount,fee,txid,status,time_estimated\r\n"
            "1970-01-01 00:00:02,SOL,sent,1,,s2,finalized,no\r\n"
            "1970-01-01 00:00:01,LTC,sent,1,,l,confirmed,no\r\n");

  // The incomplete flag is still set from above, yet the expected list has no "older payments"
  // sentence: the words of a stale sync take its place.
  sol.sync = "stale";
  sol.sync_words = "not checked since yesterday";
  sol.notes.clear();
  sol.items = {SolEntry{"s", "x", "0", std::nullopt, 1, false, false}};
  // A count of one needs its own wording, "1 payment" instead of "payments".
  EXPECT_EQ(assemble({}, std::vector<CoinEntry>{}, std::vector<CoinEntry>{}, sol).reply.left_out,
            (std::vector<std::string>{"Solana: not checked since yesterday", "1 payment couldn't be read"}));
}

TEST(HistoryCsvTest, MoneroEthereumAndUsdcRowsTakeTheirWordsAndFees) {
  struct Case {
    const char* what;
    // Computed while the table is built, so cases for different row functions can stand side by
    // side. An empty value means the entry gives no row.
    std::optional<CsvRow> row;
    std::optional<CsvRow> want;
  };
  // Used in two cases: eth_row writes its fee in the payment's own row, so usdc_fee_row must
  // return nothing or the fee would be in the file twice.
  const EthEntry eth_sent{"0xa1", "ETH", "sent", "0.01", "0.000021", false, "final", 50};
  // A USDC payment may need two rows, since its fee is paid in ETH: eth_row gives the USDC side
  // and usdc_fee_row the fee. Cancelled, it becomes a single ETH row holding the fee, and the
  // second function gives none. A fee flagged as a maximum is never written, even once the payment
  // is in a block. Monero takes 12 decimals, so a fee with 13 refuses the whole row. Monero rows
  // dated by a block are marked estimated unless the sending time is known; pending ones are not.
  const Case cases[] = {
      {"a Monero send: its fee in its own cell, dated by its block's estimate with no sending time known",
       xmr_row({"x1", true, false, "1.25", "0.00003", 40, "done"}),
       CsvRow{40, "1.25", "0.00003", "x1", "XMR", "sent", "final", true}},
      {"the wallet's own Monero send in a block: dated when it was sent, no estimate",
       xmr_row({"x7", true, false, "1.25", "0.00003", 40, "done", true}),
       CsvRow{40, "1.25", "0.00003", "x7", "XMR", "sent", "final", false}},
      {"a Monero receipt: the sender's fee left out",
       xmr_row({"x2", false, false, "2.000000000000", "0.1", std::nullopt, "confirming"}),
       CsvRow{std::nullopt, "2", "", "x2", "XMR", "received", "confirmed"}},
      {"a Monero send not in a block: dated when it was sent, no estimate",
       xmr_row({"x3", true, false, "0.5", std::nullopt, 900, "pending"}),
       CsvRow{900, "0.5", "", "x3", "XMR", "sent", "waiting for a block", false}},
      {"a locked mining reward", xmr_row({"x4", false, true, "0.6", std::nullopt, 41, "locked"}),
       CsvRow{41, "0.6", "", "x4", "XMR", "mining reward", "locked", true}},
      {"a Monero amount that doesn't read",
       xmr_row({"x5", false, false, "lots", std::nullopt, 1, "done"}), std::nullopt},
      {"a Monero fee that doesn't read",
       xmr_row({"x6", true, false, "1", "0.0000000000001", 1, "done"}), std::nullopt},
      {"an ETH send: the amount without the fee", eth_row(eth_sent),
       CsvRow{50, "0.01", "0.000021", "0xa1", "ETH", "sent", "final"}},
      {"ETH of more than 18.4 ETH still reads",
       eth_row(
           {"0xa2", "ETH", "received", "25.000000000000000001", std::nullopt, false, "final", 51}),
       CsvRow{51, "25.000000000000000001", "", "0xa2", "ETH", "received", "final"}},
      {"a USDC send's fee is paid in ETH: not in the USDC row",
       eth_row({"0xa3", "USDC", "sent", "7.5", "0.0001", false, "final", 52}),
       CsvRow{52, "7.5", "", "0xa3", "USDC", "sent", "final"}},
      {"... but in an ETH row of its own, a bare number",
       usdc_fee_row({"0xa3", "USDC", "sent", "7.5", "0.0001", false, "final", 52}),
       CsvRow{52, "0", "0.0001", "0xa3", "ETH", "fee (USDC payment)", "final"}},
      {"a USDC fee still at its most has no row yet",
       usdc_fee_row({"0xa3", "USDC", "sent", "7.5", "0.0001", true, "waiting", 52}), std::nullopt},
      {"an ETH send has no separate fee row", usdc_fee_row(eth_sent), std::nullopt},
      {"a derived ETH receipt has no transaction id",
       eth_row({"balance-4", "ETH", "received", "1", std::nullopt, false, "final", 60, false, true}),
       CsvRow{60, "1", "", "", "ETH", "received", "final"}},
      {"a USDC receipt's time counted from block numbers is marked",
       eth_row({"0xa4", "USDC", "received", "100", std::nullopt, false, "final", 53, true}),
       CsvRow{53, "100", "", "0xa4", "USDC", "received", "final", true}},
      {"a USDC receipt",
       eth_row({"0xa4", "USDC", "received", "100", std::nullopt, false, "final", 53}),
       CsvRow{53, "100", "", "0xa4", "USDC", "received", "final"}},
      {"a waiting send's fee is only its most: no fee yet",
       eth_row({"0xa5", "ETH", "sent", "0.02", "0.0004", true, "waiting", 54}),
       CsvRow{54, "0.02", "", "0xa5", "ETH", "sent", "waiting for a block"}},
      {"a send in a block, not yet final",
       eth_row({"0xa6", "ETH", "sent", "0.02", "0.0004", true, "confirming", 55}),
       CsvRow{55, "0.02", "", "0xa6", "ETH", "sent", "confirmed"}},
      {"a cancelled payment cost its fee alone",
       eth_row({"0xa7", "ETH", "sent", "0.02", "0.00003", false, "cancelled", 56}),
       CsvRow{56, "0", "0.00003", "0xa7", "ETH", "cancelled payment (fee)", "final"}},
      // Cancelled, a USDC payment is the ETH cancel that took its place, as
      // a copy restored from the chain finds it: one row, not two.
      {"a cancelled USDC payment is the ETH row of its cancel",
       eth_row({"0xad", "USDC", "sent", "3", "0.00004", false, "cancelled", 59}),
       CsvRow{59, "0", "0.00004", "0xad", "ETH", "cancelled payment (fee)", "final"}},
      {"... the same as the restored copy's row of that cancel",
       eth_row({"0xad", "ETH", "sent", "0", "0.00004", false, "cancelled", 59}),
       CsvRow{59, "0", "0.00004", "0xad", "ETH", "cancelled payment (fee)", "final"}},
      {"... and no fee row of its own",
       usdc_fee_row({"0xad", "USDC", "sent", "3", "0.00004", false, "cancelled", 59}), std::nullopt},
      {"a failed USDC payment cost its fee alone",
       eth_row({"0xa8", "USDC", "sent", "3", "0.0002", false, "failed", 57}),
       CsvRow{57, "0", "", "0xa8", "USDC", "failed payment (fee)", "final"}},
      {"... its fee in ETH",
       usdc_fee_row({"0xa8", "USDC", "sent", "3", "0.0002", false, "failed", 57}),
       CsvRow{57, "0", "0.0002", "0xa8", "ETH", "fee (USDC payment)", "final"}},
      {"a payment that didn't go through moved nothing",
       eth_row({"0xa9", "ETH", "sent", "0.02", std::nullopt, false, "dropped", 58}), std::nullopt},
      {"USDC reads 6 decimals",
       eth_row({"0xaa", "USDC", "received", "0.0000001", std::nullopt, false, "final", 1}),
       std::nullopt},
      {"an amount that isn't a number",
       eth_row({"0xab", "ETH", "received", "1e18", std::nullopt, false, "final", 1}), std::nullopt},
      {"a fee that isn't a number", eth_row({"0xac", "ETH", "sent", "1", "-1", false, "final", 1}),
       std::nullopt},
  };
  // Comparing the optionals checks every cell at once, and also that a row is absent where none is
  // wanted.
  for (const Case& c : cases) EXPECT_EQ(c.row, c.want) << c.what;
}

TEST(HistoryCsvTest, TheFileHoldsEveryCoinsPayments) {
  // Every entry in this test gets its own time, 100 to 900, so the wanted order of the file
  // follows from the numbers alone.
  HistoryItem own_sent = own("slvb", 100);
  own_sent.outgoing = true;
  own_sent.fee = "0.001";
  SolHistory sol;
  // Sent includes the fee: 1.000005 - 0.000005 leaves an amount of 1.
  sol.items = {SolEntry{"sol", "1.000005", "0", "0.000005", 200, false, false}};
  // No sending time is known here, so the date is the block's estimate and the last column must
  // read "yes", the only row that does.
  const std::vector<XmrEntry> xmr = {{"xmr", true, false, "0.5", "0.0001", 300, "done"}};
  EthHistory eth;
  // Four entries that give four rows, but not one each: the USDC payment gives two, the dropped
  // one none, and the derived receipt a row whose transaction id is left empty.
  eth.items = {{"0xeth", "ETH", "sent", "0.01", "0.000021", false, "final", 400},
               {"0xusdc", "USDC", "sent", "7.5", "0.0001", false, "final", 500},
               {"0xgone", "ETH", "sent", "1", std::nullopt, false, "dropped", 600},
               {"balance-9", "ETH", "received", "2", std::nullopt, false, "final", 700, false, true}};
  const std::vector<CoinEntry> btc = {coin("btc", "0.5", "0.2", 800)};
  const std::vector<CoinEntry> ltc = {coin("ltc", "0", "1", 900)};
  const Assembled made = assemble({own_sent}, btc, ltc, sol, xmr, eth);
  // One row each for SLVB, Solana, Monero, Bitcoin and Litecoin plus four from Ethereum make 9.
  // The dropped payment is not counted as unreadable, so nothing is reported as left out.
  EXPECT_EQ(made.reply, (CsvExport{"", 9, std::nullopt, {}, {}}));
  // The USDC payment and its fee share a time and a transaction id, and the payment comes first
  // because rows of equal time keep the order they were added in.
  EXPECT_EQ(made.text,
            "date_utc,coin,direction,amount,fee,txid,status,time_estimated\r\n"
            "1970-01-01 00:15:00,LTC,received,1,,ltc,confirmed,no\r\n"
            "1970-01-01 00:13:20,BTC,sent,0.3,,btc,confirmed,no\r\n"
            "1970-01-01 00:11:40,ETH,received,2,,,final,no\r\n"
            "1970-01-01 00:08:20,USDC,sent,7.5,,0xusdc,final,no\r\n"
            "1970-01-01 00:08:20,ETH,fee (USDC payment),0,0.0001,0xusdc,final,no\r\n"
            "1970-01-01 00:06:40,ETH,sent,0.01,0.000021,0xeth,final,no\r\n"
            "1970-01-01 00:05:00,XMR,sent,0.5,0.0001,xmr,final,yes\r\n"
            "1970-01-01 00:03:20,SOL,sent,1,0.000005,sol,finalized,no\r\n"
            "1970-01-01 00:01:40,SLVB,sent,1.5,0.001,slvb,confirmed,no\r\n");

  // What Monero and Ethereum couldn't give is said after Solana's, in order.
  EthHistory checking;
  checking.incomplete = true;
  checking.notes = {"ETH received before Ethereum block 7 (about 2026-12-31) isn't listed."};
  // This amount can't be read, so the closing count has something to report besides the notes.
  checking.items = {{"0xbad", "ETH", "sent", "?", std::nullopt, false, "final", 1}};
  // For one coin the incomplete sentence comes before its notes. Monero, refused as a whole, gives
  // its reason as its single sentence.
  EXPECT_EQ(
      assemble({}, std::vector<CoinEntry>{}, std::vector<CoinEntry>{}, std::nullopt,
               fail(std::string("XMR opens when this wallet is unlocked.")), checking)
          .reply.left_out,
      (std::vector<std::string>{
          "Monero: XMR opens when this wallet is unlocked.", "Ethereum: older payments are still being checked; save again later for them.",
          "Ethereum: ETH received before Ethereum block 7 (about 2026-12-31) isn't listed.",
          "1 payment couldn't be read"}));
  // A sync problem is reported in its own words after the coin's name, even with no entries to
  // write.
  EthHistory problem;
  problem.sync = "problem";
  problem.sync_words =
      "Your ETH and USDC history couldn't be checked: no answer. It will be tried again.";
  EXPECT_EQ(assemble({}, std::vector<CoinEntry>{}, std::vector<CoinEntry>{}, std::nullopt,
                     std::nullopt, problem)
                .reply.left_out,
            std::vector<std::string>{"Ethereum: " + problem.sync_words});
}

// Each coin left out is said beside its English in the page's texts: the
// coin's name and its reason, the reason by its own phrase where it has one
// (a refusal's, the coin's sync line or note), else as its text.
TEST(HistoryCsvTest, EachCoinLeftOutIsAPhraseBesideItsEnglish) {
  // This phrase carries an argument of its own, so the test sees whether the whole phrase is
  // nested, not just its key.
  const Phrase off("refusals.coinOff", {text("Bitcoin")});
  // Carries the phrase and its English together. The English is worded for this test alone, so a
  // match shows that it was taken from the message.
  const contract::Message bitcoin_off(off, "Bitcoin is off (export test).");
  const Phrase stale("coins.line.solStale");
  const Phrase hidden("coins.line.solHidden", {PhraseValue::of_count(1)});
  const Phrase eth_problem("coins.line.ethUsdcHistoryUnchecked", {text("no answer")});
  SolHistory sol;
  sol.sync = "stale";
  sol.sync_words = "not checked since yesterday";
  sol.sync_phrase = stale;
  // Two notes but one phrase: phrases pair with notes by position, and a note past the end of the
  // phrases falls back to its own text.
  sol.notes = {"one payment is hidden", "a note without its phrase"};
  sol.note_phrases = {hidden};
  EthHistory eth;
  eth.sync = "problem";
  eth.sync_words = "Your ETH and USDC history couldn't be checked: no answer. It will be tried again.";
  eth.sync_phrase = eth_problem;
  EthHistory eth_checking;
  eth_checking.incomplete = true;
  // The rows hold finished results, because assemble runs while the table is built. The histories
  // above must therefore be complete before this point.
  const struct {
    const char* name;
    Assembled got;
    std::vector<std::string> english;
    std::vector<Phrase> said;
  } cases[] = {
      {"a list refused with its phrase, another as its text",
       assemble({}, fail(bitcoin_off), fail(std::string("the Litecoin list is unreadable")), std::nullopt),
       {"Bitcoin: " + bitcoin_off.english(), "Litecoin: the Litecoin list is unreadable"},
       {left_out_coin("Bitcoin", PhraseValue::of_phrase(off)),
        left_out_coin("Litecoin", text("the Litecoin list is unreadable"))}},
      {"Solana's sync line and notes, Monero's reason, Ethereum's sync line",
       assemble({}, std::vector<CoinEntry>{}, std::vector<CoinEntry>{}, sol,
                fail(std::string("XMR opens when this wallet is unlocked.")), eth),
       {"Solana: not checked since yesterday", "Solana: one payment is hidden", "Solana: a note without its phrase",
        "Monero: XMR opens when this wallet is unlocked.", "Ethereum: " + eth.sync_words},
       {left_out_coin("Solana", PhraseValue::of_phrase(stale)), left_out_coin("Solana", PhraseValue::of_phrase(hidden)),
        left_out_coin("Solana", text("a note without its phrase")),
        left_out_coin("Monero", text("XMR opens when this wallet is unlocked.")),
        left_out_coin("Ethereum", PhraseValue::of_phrase(eth_problem))}},
      {"Ethereum still being checked, one payment unreadable",
       assemble({}, std::vector<CoinEntry>{coin("b", "1", "?", 1)}, std::vector<CoinEntry>{}, std::nullopt,
                std::nullopt, eth_checking),
       {"Ethereum: older payments are still being checked; save again later for them.", "1 payment couldn't be read"},
       {Phrase("soon.reports.leftOut.stillChecking", {text("Ethereum")}),
        Phrase("soon.reports.leftOut.unreadable", {PhraseValue::of_count(1)})}},
  };
  for (const auto& c : cases) {
    // The English list and the phrase list are compared separately, each in order, so an entry
    // missing from one of them shows even when the other is right.
    EXPECT_EQ(c.got.reply.left_out, c.english) << c.name;
    EXPECT_EQ(c.got.reply.left_out_phrases, c.said) << c.name;
  }
}

}  // namespace
}  // namespace solvenby::app::history_csv
