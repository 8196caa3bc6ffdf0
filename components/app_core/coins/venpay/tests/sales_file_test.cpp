// The point-of-sale book: the soundness bounds and the price relation, the
// loader's element-by-element reading and first-id rule, damaged files set
// aside, and the compact whole-file save.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app_core/coins/venpay/sales_file.h"
#include "contract/catalog.h"
#include "wallet_core/testing/temp_folder.h"

namespace solvenby::app::venpay {
namespace {

using test::slurp;
using test::TempFolder;

// Binary mode keeps the bytes exactly as given, with no newline translation, which the size-limit
// cases rely on. The stream closes on return, so a load that follows sees the whole text.
void write(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// Ten dollars at $50,000 a coin.
Sale sound(std::uint64_t id = 1) {
  Sale s;
  s.id = id;
  s.coin = PayCoin::Btc;
  s.index = 4;
  s.address = "tb1qsaleaddress";
  s.cents = 1'000;
  // 1,000 cents * 10^12 / 50,000,000,000 is exactly 20,000 with nothing to round, so changing
  // cents, price_micro or units alone generally breaks the relation.
  s.units = 20'000;
  s.price_micro = 50'000'000'000;
  s.created = 1'800'000'000;
  return s;
}

// Hand-written JSON, so the reading tests don't lean on save_sales. Coin, cancelled and
// tip_at_start are fixed text whatever `s` holds, and the address is not escaped: pass only sales
// that leave those three at their defaults and whose address needs no escaping.
std::string json_of(const Sale& s) {
  std::string r = "[";
  // `r` starts as "[", so a size above 1 means an element is already there and a comma is due:
  // {1000, 2000} gives [1000,2000].
  for (auto v : s.retired) r += (r.size() > 1 ? "," : "") + std::to_string(v);
  r += "]";
  return "{\"id\":" + std::to_string(s.id) + ",\"coin\":\"Btc\",\"index\":" +
         std::to_string(s.index) + ",\"address\":\"" + s.address +
         "\",\"cents\":" + std::to_string(s.cents) + ",\"units\":" + std::to_string(s.units) +
         ",\"price_micro\":" + std::to_string(s.price_micro) +
         ",\"created\":" + std::to_string(s.created) + ",\"cancelled\":false,\"tip_at_start\":0" +
         ",\"retired\":" + r + "}";
}

TEST(SaleTest, BoundsAndThePriceRelation) {
  // The lambdas capture nothing, so each converts to the plain function pointer held here. A
  // change that needs a local variable would not fit.
  struct Case {
    const char* what;
    void (*change)(Sale&);
    bool valid;
  } cases[] = {
      {"as made", [](Sale&) {}, true},
      {"id 0", [](Sale& s) { s.id = 0; }, false},
      {"id 2^40", [](Sale& s) { s.id = 1ull << 40; }, true},
      {"id above 2^40", [](Sale& s) { s.id = (1ull << 40) + 1; }, false},
      {"index 2^24", [](Sale& s) { s.index = 1u << 24; }, true},
      {"index above", [](Sale& s) { s.index = (1u << 24) + 1; }, false},
      {"cents 0", [](Sale& s) { s.cents = 0; }, false},
      {"cents 1,000,000",
       [](Sale& s) {
         // Units move with cents (1,000,000 * 20) so that the price relation still holds and the
         // cents bound alone decides.
         s.cents = 1'000'000;
         s.units = 20'000'000;
       },
       true},
      {"cents 1,000,001",
       [](Sale& s) {
         // Again in step, 1,000,001 * 20 = 20,000,020: the refusal comes from the cents bound, not
         // from the relation.
         s.cents = 1'000'001;
         s.units = 20'000'020;
       },
       false},
      {"units one short", [](Sale& s) { s.units = 19'999; }, false},
      {"units one over", [](Sale& s) { s.units = 20'001; }, false},
      {"rounded up",
       [](Sale& s) {
         // 1 * 10^12 / 3,000,000 = 333,333.33…, and the ceiling is 333,334.
         s.cents = 1;
         s.price_micro = 3'000'000;
         s.units = 333'334;
       },
       true},
      {"rounded down",
       [](Sale& s) {
         s.cents = 1;
         s.price_micro = 3'000'000;
         s.units = 333'333;
       },
       false},
      {"price 0", [](Sale& s) { s.price_micro = 0; }, false},
      {"units below 1,000",
       [](Sale& s) {
         // 10^12 / 10^12 = 1, so the relation is met and only the lower bound on units can refuse
         // the sale.
         s.cents = 1;
         s.price_micro = 1'000'000'000'000;
         s.units = 1;
       },
       false},
      {"created 1,499,999,999", [](Sale& s) { s.created = 1'499'999'999; }, false},
      {"created 1,500,000,000", [](Sale& s) { s.created = 1'500'000'000; }, true},
      {"created 2100", [](Sale& s) { s.created = 4'102'444'800; }, true},
      {"created after 2100", [](Sale& s) { s.created = 4'102'444'801; }, false},
      {"hyphen", [](Sale& s) { s.address = "tb1-q"; }, false},
      {"space", [](Sale& s) { s.address = "tb1 q"; }, false},
      {"non-ASCII", [](Sale& s) { s.address = "tb1\xc3\xa9"; }, false},
      {"empty address", [](Sale& s) { s.address = ""; }, false},
      {"100 characters", [](Sale& s) { s.address = std::string(100, 'a'); }, true},
      {"101 characters", [](Sale& s) { s.address = std::string(101, 'a'); }, false},
      {"three retired", [](Sale& s) { s.retired = {1'000, 5'000, 2'100'000'000'000'000}; }, true},
      {"four retired", [](Sale& s) { s.retired = {1'000, 1'000, 1'000, 1'000}; }, false},
      {"retired too small", [](Sale& s) { s.retired = {999}; }, false},
  };
  for (const auto& c : cases) {
    // A fresh sale for each row, so no change carries over into the next case.
    Sale s = sound();
    c.change(s);
    EXPECT_EQ(s.is_valid(), c.valid) << c.what;
  }
}

TEST(SalesFileTest, SavesCompactAndReadsBack) {
  TempFolder dir;
  Sale a = sound(1);
  Sale b = sound(2);
  // `b` differs from the defaults in coin, cancelled, tip_at_start and retired, so a field lost on
  // the way out or back would show in the comparison below.
  b.coin = PayCoin::Ltc;
  b.cancelled = true;
  b.tip_at_start = 77;
  b.retired = {1'000, 2'000};
  ASSERT_TRUE(save_sales({a, b}, dir.path()));
  const std::string text = slurp(dir / "venpay.json");
  EXPECT_TRUE(text.starts_with("{\"sales\":[{\"id\":1,\"coin\":\"Btc\",\"index\":4,\"address\":\"tb1q"))
      << text;
  // No string in these two sales holds a space, so one found here could only come from formatting.
  EXPECT_EQ(text.find(' '), std::string::npos);
  // `a` has a zero tip and no retired amounts: both keys are written all the same.
  EXPECT_NE(text.find("\"tip_at_start\":0,\"retired\":[]}"), std::string::npos);
  auto loaded = load_sales(dir.path());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, (std::vector<Sale>{a, b}));
  // A folder that does not exist reads as an empty book, not as an error.
  EXPECT_EQ(*load_sales(dir / "nothing-here"), std::vector<Sale>{});
}

TEST(SalesFileTest, EachRecordOnItsOwn) {
  Sale unsound = sound(3);
  // 19,999 units no longer match 1,000 cents at this price.
  unsound.units -= 1;
  Sale repeat = sound(1);
  // The other index tells the two sales with id 1 apart, so the comparison with sound(1) proves
  // which one stayed.
  repeat.index = 9;
  const std::string lean = "{\"id\":5,\"coin\":{\"Ltc\":null},\"index\":1,\"address\":\"a1\","
                           "\"cents\":1000,\"units\":20000,\"price_micro\":50000000000,"
                           "\"created\":1800000000,\"cancelled\":false}";
  // The elements follow the object's key order, from id to cancelled; the tip and the retired
  // amounts are left off the end.
  const std::string as_array = "[6,\"Btc\",1,\"a2\",1000,20000,50000000000,1800000000,true]";
  const std::string records[] = {
      json_of(sound(1)),
      json_of(repeat),                    // same id: the first stays
      json_of(unsound),                   // unsound: dropped
      json_of(sound(3)),                  // its id was met: dropped too
      "{\"id\":4,\"coin\":\"BTC\"}",      // capitals: dropped
      "{\"id\":7,\"retired\":null}",      // null retired: dropped
      "17",                               // neither object nor array
      lean,                               // optional keys left off
      as_array,                           // the array form
  };
  // The unknown key "other" must not make the root unreadable.
  std::string text = "{\"other\":1,\"sales\":[";
  for (std::size_t i = 0; i < std::size(records); ++i) text += (i ? "," : "") + records[i];
  text += "]}";
  TempFolder dir;
  write(dir / "venpay.json", text);
  auto loaded = load_sales(dir.path());
  ASSERT_TRUE(loaded);
  // Ids 1, 5 and 6 remain.
  ASSERT_EQ(loaded->size(), 3u);
  EXPECT_EQ((*loaded)[0], sound(1));
  EXPECT_EQ((*loaded)[1].id, 5u);
  EXPECT_EQ((*loaded)[1].coin, PayCoin::Ltc);
  EXPECT_EQ((*loaded)[1].tip_at_start, 0u);
  EXPECT_TRUE((*loaded)[1].retired.empty());
  EXPECT_EQ((*loaded)[2].id, 6u);
  EXPECT_TRUE((*loaded)[2].cancelled);
}

TEST(SalesFileTest, AnIdMetOnceIsNeverKeptAgain) {
  Sale unsound = sound(5);
  // Zero cents makes this sale unsound, yet it still uses up id 5, so the sound sale after it goes
  // too.
  unsound.cents = 0;
  std::vector<Sale> sales{unsound, sound(5), sound(6)};
  keep_valid(sales);
  ASSERT_EQ(sales.size(), 1u);
  EXPECT_EQ(sales[0].id, 6u);
  // Values that don't read are skipped, the others kept in order.
  const auto read = read_sales({json_of(sound(2)), "17", "{\"id\":3}", json_of(sound(1))});
  // Ids 2 and 1 come back in input order, not sorted.
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].id, 2u);
  EXPECT_EQ(read[1].id, 1u);
}

TEST(SalesFileTest, KeepsTheFirstFifty) {
  std::vector<Sale> many;
  // These sales share one address and index; only a repeated id counts as a duplicate, so all 60
  // are distinct here.
  for (std::uint64_t id = 1; id <= 60; ++id) many.push_back(sound(id));
  TempFolder dir;
  ASSERT_TRUE(save_sales(many, dir.path()));
  auto loaded = load_sales(dir.path());
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->size(), 50u);
  // The cut takes the end of the list: 51 to 60 go.
  EXPECT_EQ(loaded->back().id, 50u);
}

TEST(SalesFileTest, DamagedFilesAreSetAsideAndTheBookStartsEmpty) {
  // 12 bytes of JSON and 65,524 spaces make exactly kMaxFileSize, which is still read; one more
  // space is too many.
  const std::string padded_ok = [] {
    std::string t = "{\"sales\":[]}";
    return t + std::string(65'536 - t.size(), ' ');
  }();
  // The root may also be an array of its one field, so "[[]]" is an empty book while "[[],[]]" has
  // an element too many.
  struct Case {
    std::string text;
    bool set_aside;
  } cases[] = {
      {"{\"sales\":[]}", false},
      {"[[]]", false},
      {padded_ok, false},
      {padded_ok + " ", true},
      {"{\"nosales\":[]}", true},
      {"{\"sales\":[],\"sales\":[]}", true},
      {"{\"sales\":{}}", true},
      {"{\"sales\":[]} x", true},
      {"[[],[]]", true},
      {"{\"sales\":[", true},
  };
  for (const auto& c : cases) {
    // A new folder per case, so a file set aside earlier can't be mistaken for this one's.
    TempFolder dir;
    write(dir / "venpay.json", c.text);
    auto loaded = load_sales(dir.path());
    ASSERT_TRUE(loaded) << c.text.substr(0, 40);
    EXPECT_TRUE(loaded->empty());
    // Setting aside moves the file, so the old name must be gone.
    EXPECT_EQ(std::filesystem::exists(dir / "venpay.json"), !c.set_aside) << c.text.substr(0, 40);
    bool aside = false;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      aside |= e.path().filename().string().starts_with("venpay.json.damaged-");
    EXPECT_EQ(aside, c.set_aside) << c.text.substr(0, 40);
  }
}

TEST(SalesFileTest, AnUnreadableFileIsReportedAndLeftInPlace) {
  TempFolder dir;
  // A directory under the book's name exists but can't be read as a file, and this holds even for
  // root, whom permission bits would not stop.
  std::filesystem::create_directory(dir / "venpay.json");
  auto loaded = load_sales(dir.path());
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().english(), contract::english_of("refusals.venpayReadFailed"));
  EXPECT_EQ(loaded.error().phrase(), Phrase("refusals.venpayReadFailed"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "venpay.json"));
  // The folder is missing and saving does not create it.
  auto saved = save_sales({sound()}, dir / "no-folder");
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().english().starts_with("The sale could not be saved: ")) << saved.error().english();
  // Must stop the test here, since the phrase is dereferenced next.
  ASSERT_TRUE(saved.error().phrase());
  EXPECT_EQ(saved.error().phrase()->key, "refusals.venpaySaveFailed");
}

}  // namespace
}  // namespace solvenby::app::venpay
