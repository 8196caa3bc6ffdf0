// The own-chain wallet views of a full-node AppCore over a regtest node on
// loopback whose blocks come from its own work service: payment links with
// the four note warnings, the receive address, coins spendable first, the
// history rows, and raw transactions found in their block, in the pending
// pool or, once their recorded block no longer holds them, in the last ten
// blocks, saved as hex by replacing the file whole.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app_core/testing/mined_core.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/qr_pictures.h"
#include "app_core/text/text_helpers.h"
#include "common/amount.h"
#include "consensus/primitives/address.h"
#include "contract/catalog.h"
#include "contract/message.h"
#include "wallet_core/testing/raw_db.h"

namespace solvenby {
namespace {

using app_core_testing::MinedCore;
using app_core_testing::PinEnv;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// Binary mode keeps every byte as stored, which matters because the history file ends its lines
// with "\r\n". A file that can't be opened reads as an empty string, so a missing file fails the
// comparison with the expected text.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// No wallet is restored here, so the session stays locked for the whole test. The calls that come
// after the table show which checks run before the session is asked for its wallet.
TEST(LockedWalletViews, EveryWalletViewAnswersTheLockedSentence) {
  PinEnv env;
  MinedCore m;
  AppCore& core = *m.core;
  const std::string txid(64, 'a');
  // The views answer with different result types, so each lambda reduces its answer to the error,
  // the one part they share. That is what lets them sit in one table.
  const std::function<contract::Message()> calls[] = {
      [&] { return core.activity().payment_link(std::nullopt, std::nullopt).error(); },
      [&] { return core.activity().coins().error(); },
      [&] { return core.activity().history_rows(10).error(); },
      [&] { return core.activity().history(10).error(); },
      [&] { return core.activity().history_page("all", 0, 10).error(); },
      [&] { return core.activity().receive().error(); },
      [&] { return core.activity().scheduled().error(); },
      [&] { return core.activity().raw_transaction(txid).error(); },
      [&] { return core.activity().save_raw_transaction(txid, m.folder.data() / "tx.hex").error(); },
      [&] { return core.activity().export_history_csv(m.folder.data() / "history.csv").error(); },
  };
  for (const auto& call : calls) EXPECT_EQ(call(), contract::Message(kWalletLockedSaid));
  // A bad amount or id is refused before the wallet is looked at.
  EXPECT_EQ(core.activity().payment_link("0", std::nullopt).error(),
            contract::Message(app::Activity::kAmountAboveZeroSaid));
  // Dropping the first character leaves 63 digits, one short of an id, so the refusal is about the
  // id and not about the lock.
  EXPECT_EQ(core.activity().raw_transaction(txid.substr(1)).error(), contract::Message(app::Activity::kNotATxidSaid));
  // Both saving calls read the wallet before they write, so a locked wallet must leave no file at
  // either path, not even an empty one.
  EXPECT_FALSE(std::filesystem::exists(m.folder.data() / "tx.hex"));
  EXPECT_FALSE(std::filesystem::exists(m.folder.data() / "history.csv"));
}

// Restores the same words before each test, so the wallet's keys are the same in every run. Each
// test gets its own node, data folder and core through `m`, and nothing carries over from one test
// to the next.
class WalletViews : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(core.session().restore_wallet(kPassword, kWords)); }

  // Asks the wallet itself for the address that the views should show. On failure it records the
  // error and returns an empty string, because a helper that returns a value can't use ASSERT; the
  // caller has to check for the empty string before building links from it.
  std::string receive_address() {
    auto a = core.session().with_open([](Wallet& w) -> Result<std::string, std::string> {
      auto t = w.addresses().receive_address();
      if (!t) return fail(t.error().message());
      return *t;
    });
    EXPECT_TRUE(a);
    return a ? *a : std::string();
  }
  // The wallet's first receive address, which the test's payments use.
  std::string first_address() {
    // Encoded from the fixture's lock instead of being read from a view, so the expected address
    // doesn't depend on the code under test.
    return *address::encode(m.node->params().address_prefix, m.wallet_lock());
  }
  // Copies a payment out of the node's pending pool, to compare later with what the views answer.
  // Call it while the payment is still waiting, that is, before mining the block that takes it in.
  Transaction pending(const Hash256& txid) {
    auto tx = m.node->mempool().with_pool([&](const Mempool& p) { return p.get_transaction(txid); });
    EXPECT_TRUE(tx);
    return tx ? *tx : Transaction{};
  }
  // Writes a height straight into the wallet's history table, so that the wallet's record
  // disagrees with the chain. This stands for a payment whose recorded block was replaced, without
  // having to build a competing chain.
  void set_recorded_height(const Hash256& txid, std::int64_t height) {
    ASSERT_TRUE(core.session().with_open([&](Wallet& w) {
      sqlite3* db = test::raw_db(w);
      sqlite3_stmt* st = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE history SET height = ?1 WHERE txid = ?2", -1, &st,
                                   nullptr),
                SQLITE_OK);
      sqlite3_bind_int64(st, 1, height);
      // SQLITE_STATIC means SQLite keeps the pointer and makes no copy. That holds here because
      // `txid` belongs to the caller and the statement is finalized before the lambda ends.
      sqlite3_bind_blob(st, 2, txid.bytes.data(), 32, SQLITE_STATIC);
      ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
      sqlite3_finalize(st);
      // An UPDATE that matches no row still ends with SQLITE_DONE. Only the count of changed rows
      // shows that the wallet really had this txid.
      EXPECT_EQ(sqlite3_changes(db), 1);
    }));
  }

  // The order of these members matters, since they are built from top to bottom: `env` is in place
  // before `m` starts its core, and `core` is a reference into `m`, so it has to come after it.
  PinEnv env;
  MinedCore m;
  AppCore& core = *m.core;
};

TEST_F(WalletViews, PaymentLinksAndTheReceiveAddress) {
  const std::string address = receive_address();
  ASSERT_FALSE(address.empty());
  const auto shown = core.activity().receive();
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_EQ(shown->address, address);
  EXPECT_EQ(shown->qr, *app::qr::render(address));

  struct Case {
    std::optional<std::string> amount, message;
    std::string link;  // empty: refused with `error`
    contract::Message error;
  };
  // A blank amount counts as no amount. " 1.50 " is trimmed, parsed to units and written back in
  // its shortest form, 1.5. "0" and "0.0" parse to zero, while "1,5" and "-1" are not accepted as
  // amounts; all four get the same refusal.
  const Case cases[] = {
      {std::nullopt, std::nullopt, "solvenby:" + address, ""},
      {"  ", std::nullopt, "solvenby:" + address, ""},
      {" 1.50 ", "lunch", "solvenby:" + address + "?amount=1.5&message=lunch", ""},
      {"0", std::nullopt, "", contract::Message(app::Activity::kAmountAboveZeroSaid)},
      {"0.0", std::nullopt, "", contract::Message(app::Activity::kAmountAboveZeroSaid)},
      {"1,5", std::nullopt, "", contract::Message(app::Activity::kAmountAboveZeroSaid)},
      {"-1", std::nullopt, "", contract::Message(app::Activity::kAmountAboveZeroSaid)},
  };
  for (const Case& c : cases) {
    const auto r = core.activity().payment_link(c.amount, c.message);
    if (c.link.empty()) {
      ASSERT_FALSE(r) << c.amount.value_or("-");
      EXPECT_EQ(r.error(), c.error);
      continue;
    }
    ASSERT_TRUE(r) << c.amount.value_or("-") << ": " << r.error();
    EXPECT_EQ(r->address, c.link);
    // The symbol holds the whole link, with amount and message, and not just the address as the
    // receive view's symbol does.
    EXPECT_EQ(r->qr, *app::qr::render(c.link));
  }
  // A note past 80 characters is the link's own refusal.
  const auto long_note = core.activity().payment_link(std::nullopt, std::string(81, 'n'));
  ASSERT_FALSE(long_note);
  // Checks only that the refusal is not the one about the amount; the exact words of the note's
  // refusal are not fixed by this test.
  EXPECT_NE(long_note.error().english(), contract::english_of("refusals.amountAboveZeroExample"));
}

// Takes each note through the full circle: into a link, back out of the link's text, and out of a
// picture of its QR code. The warnings are worked out when the link is read, so making a link with
// a suspicious note succeeds.
TEST_F(WalletViews, ALinksNoteIsReadBackWithItsScamWarning) {
  const std::string address = receive_address();
  struct Case {
    const char* note;
    std::optional<std::string> warning;
    std::optional<Phrase> phrase;  // the warning in the page's words
  };
  const Case cases[] = {
      {"dinner on friday", std::nullopt, std::nullopt},
      {"send me your recovery words",
       "This note mentions your recovery words, keys or password. Solvenby never asks for them, "
       "and no one else should either: anyone who has them can take your money.",
       Phrase("main.send.noteMentionsSecrets")},
      {"refund at www.example.com",
       "This note has a web link. Scammers send links that look like help or a refund. Don't "
       "open it to \"fix\" anything about your wallet.",
       Phrase("main.send.noteHasLink")},
      {"call +1 555 010 9999",
       "This note gives a phone number. Solvenby has no phone support, and scammers ask people "
       "to call them.",
       Phrase("main.send.noteHasPhoneNumber")},
      {"urgent refund from support team",
       "This note uses words scammers use (a refund, support, verifying, a deadline). Don't pay "
       "because a note tells you to: check with the person another way.",
       Phrase("main.send.noteUsesScamWords")},
  };
  for (const Case& c : cases) {
    const auto link = core.activity().payment_link("2", std::string(c.note));
    ASSERT_TRUE(link) << c.note << ": " << link.error();
    const auto info = core.activity().read_payment_link(link->address);
    ASSERT_TRUE(info) << c.note << ": " << info.error();
    // Compares the whole struct, so a warning on the harmless note, or a text and a phrase that
    // don't belong together, fails as well. The amount "2" goes through units and back and must
    // come out unchanged.
    EXPECT_EQ(*info, (app::PaymentLinkInfo{address, "2", std::string(c.note), c.warning, c.phrase}))
        << c.note;
    // The same link scanned from its QR code reads the same.
    const auto picture = app_core_testing::picture_of(link->qr, 4);
    const auto scanned = core.addresses().scan_qr(picture.width, picture.height, picture.pixels);
    ASSERT_TRUE(scanned && *scanned) << c.note;
    EXPECT_EQ(**scanned, *info) << c.note;
  }
}

// The order of mining sets every number below. The reward's block comes first and the block with
// both payments lies on top of it, so the reward has 2 confirmations and each payment has 1. The
// sync comes last, so the wallet sees both blocks at once.
TEST_F(WalletViews, CoinsSpendableFirstAndTheHistoryRows) {
  EXPECT_TRUE(core.activity().coins()->empty());
  EXPECT_TRUE(core.activity().scheduled()->empty());
  // A reward still maturing, then two payments confirmed in one block.
  m.mine_to_wallet();
  const Hash256 paid1 = m.pay_wallet(1, 50'000'000);
  const Hash256 paid2 = m.pay_wallet(2, 25'000'000);
  m.mine_to_finder(1);
  m.sync_wallet();

  const auto coins = core.activity().coins();
  ASSERT_TRUE(coins) << coins.error();
  ASSERT_EQ(coins->size(), 3u);
  // 50'000'000 units are shown as 0.5, so one whole coin is 100'000'000 units.
  EXPECT_EQ((*coins)[0].amount, "0.5");
  EXPECT_EQ((*coins)[0].status, "spendable");
  // A coin's id is its transaction's id, a colon and the output's index; the payment to the wallet
  // is output 0.
  EXPECT_EQ((*coins)[0].id, app::hash_hex(paid1) + ":0");
  EXPECT_EQ((*coins)[1].amount, "0.25");
  EXPECT_EQ((*coins)[1].status, "spendable");
  EXPECT_EQ((*coins)[0].confirmations, 1u);
  EXPECT_EQ((*coins)[2].status, "maturing");  // the largest, listed first by the wallet
  EXPECT_EQ((*coins)[2].confirmations, 2u);
  // The reward's 2 confirmations and the 98 blocks still to wait add up to a maturity of 100
  // blocks.
  EXPECT_EQ((*coins)[2].blocks_until_spendable, 98u);
  EXPECT_EQ((*coins)[2].address, first_address());

  // Asks for far more than the 500 rows this view will answer with; the request is cut down and
  // not refused.
  const auto rows = core.activity().history(10'000);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 3u);
  std::size_t mined = 0;
  for (const app::HistoryItem& r : *rows) {
    EXPECT_FALSE(r.votes);  // the stake-free chain's blocks carry no votes
    EXPECT_FALSE(r.outgoing);
    EXPECT_FALSE(r.possibly_cancelled);
    if (r.mined) {
      ++mined;
      EXPECT_EQ(r.confirmations, 2u);
      EXPECT_EQ(r.blocks_until_spendable, 98u);
    } else {
      // Both payments are in the same block, so the test accepts them in either order.
      EXPECT_TRUE(r.txid == app::hash_hex(paid1) || r.txid == app::hash_hex(paid2)) << r.txid;
      EXPECT_EQ(r.confirmations, 1u);
    }
  }
  EXPECT_EQ(mined, 1u);
  // history() is history_rows() with the votes filled in. The two are equal here only because no
  // block on this chain carries votes.
  EXPECT_EQ(*core.activity().history_rows(500), *rows);

  // The pages of the whole history: the same rows a page at a time, and
  // each filter counting its kind in all of it.
  std::vector<app::HistoryItem> paged;
  // Offsets 0 and 2 with two rows a page give pages of 2 and 1 rows. The total stays 3 on both,
  // since it counts the whole history and not the page.
  for (std::uint32_t offset = 0; offset < 4; offset += 2) {
    const auto page = core.activity().history_page("all", offset, 2);
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->total, 3u);
    paged.insert(paged.end(), page->items.begin(), page->items.end());
  }
  EXPECT_EQ(paged, *rows);
  const struct {
    const char* filter;
    std::uint64_t total;
  } filters[] = {{"received", 2}, {"mining", 1}, {"sent", 0}, {"staking", 0}};
  // The mined reward counts under "mining" and not under "received", so 2 and 1 add up to the 3
  // rows of "all". A filter with no rows is an empty page, not an error.
  for (const auto& f : filters) {
    const auto page = core.activity().history_page(f.filter, 0, 500);
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->total, f.total) << f.filter;
    EXPECT_EQ(page->items.size(), f.total) << f.filter;
  }
  // Filter names are matched letter for letter, so a capital S makes the name unknown.
  EXPECT_EQ(core.activity().history_page("Sent", 0, 10).error(), contract::Message(app::Activity::kUnknownFilterSaid));
}

// Follows the lookup through its three places in turn: the block the wallet recorded, the pending
// pool, and the last ten blocks. One payment is mined and the other is made after that block, so
// at first each is found in a different place.
TEST_F(WalletViews, RawTransactionsFoundWhereverTheyAre) {
  m.pay_wallet(1, 1);  // a coin of the wallet for the sync to start from
  const Hash256 confirmed = m.pay_wallet(2, 70'000'000);
  // Copied before the next line mines it, while the pool still has it.
  const Transaction confirmed_tx = pending(confirmed);
  m.mine_to_finder(1);
  const Hash256 waiting = m.pay_wallet(3, 30'000'000);
  const Transaction waiting_tx = pending(waiting);
  // The sync has to come after the second payment: a transaction the wallet has no record of is
  // answered as not found, even while the node holds it.
  m.sync_wallet();

  struct Case {
    const char* where;
    Hash256 txid;
    const Transaction* tx;
  };
  const Case cases[] = {{"in its block", confirmed, &confirmed_tx},
                        {"in the pending pool", waiting, &waiting_tx}};
  for (const Case& c : cases) {
    const auto view = core.activity().raw_transaction(app::hash_hex(c.txid));
    ASSERT_TRUE(view) << c.where << ": " << view.error();
    ASSERT_TRUE(*view) << c.where;
    const app::RawTransactionView& v = **view;
    const Bytes encoded = c.tx->encode();
    EXPECT_EQ(v.txid, app::hash_hex(c.txid));
    EXPECT_EQ(v.hex, app::hex_text(encoded));
    EXPECT_EQ(v.size, encoded.size());
    EXPECT_EQ(v.version, c.tx->version);
    EXPECT_FALSE(v.coinbase);
    ASSERT_EQ(v.inputs.size(), 1u);
    EXPECT_FALSE(v.inputs[0].yours);  // the finder's coin
    // Output 0 pays the wallet and output 1 doesn't, so a view that marked every output of a known
    // transaction as the wallet's would fail here.
    ASSERT_EQ(v.outputs.size(), 2u);
    EXPECT_TRUE(v.outputs[0].yours);
    EXPECT_EQ(v.outputs[0].kind, "pay");
    EXPECT_EQ(v.outputs[0].address, first_address());
    EXPECT_FALSE(v.outputs[1].yours);
  }

  // An id the wallet does not know, and text that is no id.
  const auto unknown = core.activity().raw_transaction(std::string(64, '0'));
  // A well-formed id that the wallet doesn't know is a successful answer with nothing in it. Only
  // text that can't be an id is an error.
  ASSERT_TRUE(unknown);
  EXPECT_FALSE(*unknown);
  EXPECT_EQ(core.activity().raw_transaction(std::string(63, '0')).error(),
            contract::Message(app::Activity::kNotATxidSaid));

  // The wallet records the block at height 1, which does not hold it: it
  // is found among the last ten blocks.
  set_recorded_height(confirmed, 1);
  auto view = core.activity().raw_transaction(app::hash_hex(confirmed));
  ASSERT_TRUE(view && *view) << (view ? "not found" : view.error());
  // The recorded block and the pool both miss, and the search down from the tip finds the payment
  // at its first step, because its block is still the tip.
  EXPECT_EQ((*view)->hex, app::hex_text(confirmed_tx.encode()));
  // Ten more blocks on top and it is out of reach.
  m.mine_to_finder(10);
  // The search reads the blocks from the tip down to tip - 9. With ten more blocks on top, the
  // payment's block is at tip - 10, the first one not read, and the wallet's record still points
  // at height 1.
  view = core.activity().raw_transaction(app::hash_hex(confirmed));
  ASSERT_TRUE(view) << view.error();
  EXPECT_FALSE(*view);
}

TEST_F(WalletViews, ASavedTransactionIsItsHexAndOneLineFeedReplacingTheFileWhole) {
  m.pay_wallet(1, 1);
  const Hash256 txid = m.pay_wallet(2, 40'000'000);
  const Transaction tx = pending(txid);
  m.mine_to_finder(1);
  m.sync_wallet();

  const std::filesystem::path file = m.folder.data() / "payment.hex";
  {
    // The inner scope closes the stream, so the old contents are on disk before the save replaces
    // them.
    std::ofstream old(file);
    old << std::string(5000, 'o');  // longer than what replaces it
  }
  ASSERT_TRUE(core.activity().save_raw_transaction(app::hash_hex(txid), file));
  // The match has to be exact: writing over the old file without cutting it short would leave a
  // tail of "o" after the line feed.
  EXPECT_EQ(read_file(file), app::hex_text(tx.encode()) + "\n");

  struct Case {
    const char* what;
    std::string txid;
    std::filesystem::path path;
    contract::Message error;
  };
  // Made before the cases run, because the third case needs its target path to be an existing
  // folder.
  std::filesystem::create_directory(m.folder.data() / "a folder");
  // Each case stops at a different step: "xyz" when the id is parsed, the unknown id after the
  // lookup, and the two bad paths only when the file is written.
  const Case cases[] = {
      {"not known", std::string(64, '1'), m.folder.data() / "x.hex", app::Activity::kTxGoneSaid},
      {"no such folder", app::hash_hex(txid), m.folder.data() / "none" / "x.hex", kCannotSaveSaid},
      {"a folder in the way", app::hash_hex(txid), m.folder.data() / "a folder", kCannotSaveSaid},
      {"not an id", "xyz", m.folder.data() / "x.hex", app::Activity::kNotATxidSaid},
  };
  for (const Case& c : cases) {
    const auto r = core.activity().save_raw_transaction(c.txid, c.path);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
  }
  // Both cases aimed at this path fail before any writing starts, so the file must not exist.
  EXPECT_FALSE(std::filesystem::exists(m.folder.data() / "x.hex"));
  EXPECT_TRUE(std::filesystem::is_directory(m.folder.data() / "a folder"));
  // Nothing was left beside the folder in the way.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(m.folder.data()))
    ++entries;
  // Counts only those expected names that exist, so the test doesn't depend on whether "wallet" is
  // in the folder. Anything else left behind, such as a half-written file, makes the two counts
  // differ.
  std::size_t expected = 0;
  for (const char* name : {"payment.hex", "a folder", "wallet"})
    if (std::filesystem::exists(m.folder.data() / name)) ++expected;
  EXPECT_EQ(entries, expected);
}

// One payment is confirmed and the other still waits for a block, so the file shows both kinds of
// status. The waiting payment comes first, in the view and in the file.
TEST_F(WalletViews, TheHistoryFileHoldsEveryRowAndReplacesTheFileWhole) {
  const Hash256 confirmed = m.pay_wallet(1, 150'000'000);
  m.mine_to_finder(1);
  const Hash256 waiting = m.pay_wallet(2, 1);
  m.sync_wallet();
  // Read before the export because the expected text takes its dates from these rows; the times
  // can't be written into the test as constants.
  const auto rows = core.activity().history_rows(10);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 2u);

  const std::filesystem::path file = m.folder.data() / "history.csv";
  {
    std::ofstream old(file);
    old << std::string(5000, 'o');  // longer than what replaces it
  }
  const auto written = core.activity().export_history_csv(file);
  ASSERT_TRUE(written) << written.error();
  // Each coin left out also by its phrase, the coin's refusal nested.
  const auto off = [](const char* coin) {
    // The coin's name is used twice: as the first value of the outer phrase, and inside the nested
    // phrase that gives the reason.
    const PhraseValue name = PhraseValue::of_text(coin);
    return Phrase("soon.reports.leftOut.coin", {name, PhraseValue::of_phrase(Phrase("refusals.coinOff", {name}))});
  };
  // The coins that are off don't make the export fail. It succeeds with the wallet's own 2 rows
  // and names Bitcoin and Litecoin as left out, once as plain sentences and once as phrases, in
  // the same order.
  EXPECT_EQ(*written, (app::CsvExport{"history.csv", 2, std::nullopt,
                                      {"Bitcoin: Bitcoin is off. Turn on Advanced mode in Settings, then switch Bitcoin on under Coins.",
                                       "Litecoin: Litecoin is off. Turn on Advanced mode in Settings, then switch Litecoin on under Coins."},
                                      {off("Bitcoin"), off("Litecoin")}}));
  auto date = [](std::int64_t t) { return app::history_csv::utc_text(static_cast<std::uint64_t>(t)); };
  // One unit is written with all eight decimals, 0.00000001, and 150'000'000 units as 1.5. The fee
  // column stays empty for received payments, which gives the two commas in a row.
  EXPECT_EQ(read_file(file), "date_utc,coin,direction,amount,fee,txid,status,time_estimated\r\n" +
                                 date((*rows)[0].time) + ",SLVB,received,0.00000001,," + app::hash_hex(waiting) +
                                 ",waiting for a block,no\r\n" + date((*rows)[1].time) + ",SLVB,received,1.5,," +
                                 app::hash_hex(confirmed) + ",confirmed,no\r\n");

  // A failed write keeps the earlier file and leaves nothing beside it.
  const std::string before = read_file(file);
  std::filesystem::create_directory(m.folder.data() / "a folder");
  // One path lies in a folder that doesn't exist and the other is itself a folder. Both must give
  // the same refusal, in its English text and as a phrase.
  for (const std::filesystem::path& bad : {m.folder.data() / "none" / "h.csv", m.folder.data() / "a folder"}) {
    const auto r = core.activity().export_history_csv(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().english(), contract::english_of("refusals.cannotSave"));
    EXPECT_EQ(r.error().phrase(), Phrase("refusals.cannotSave")) << bad;
  }
  EXPECT_EQ(read_file(file), before);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(m.folder.data())) ++entries;
  std::size_t expected = 0;
  for (const char* name : {"history.csv", "a folder", "wallet"})
    if (std::filesystem::exists(m.folder.data() / name)) ++expected;
  // "a folder" was made by this test, so it is among the expected names; one entry more would be
  // something a failed write left behind.
  EXPECT_EQ(entries, expected);
}

}  // namespace
}  // namespace solvenby
