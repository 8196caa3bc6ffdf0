// The Monero files of the wallet folder: the sealed history read's four
// outcomes, "xmr.json" read strictly and written with null own-node keys,
// and the scan records' JSON forms, damage handling and the rule that
// records from an unreadable file are never saved over it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app_core/coins/history_file.h"
#include "app_core/coins/xmr/xmr_settings.h"
#include "app_core/coins/xmr/xmr_store.h"
#include "chain/testing/temp_dir.h"
#include "wallet_core/vault/at_rest_db.h"

namespace solvenby::app {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
std::size_t count_named(const fs::path& dir, const std::string& prefix) {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind(prefix, 0) == 0) ++n;
  return n;
}

class XmrFilesTest : public ::testing::Test {
 protected:
  HistorySealing sealing(bool sealed = false, std::string network = "regtest") {
    const Bytes seed(64, 7);
    return {dir.path(), std::make_shared<const AtRestKey>(at_rest::derive_key(seed, network)), sealed};
  }
  fs::path scan_file() { return dir.path() / kXmrScanFile; }
  chain_testing::TempDir dir;
};

TEST_F(XmrFilesTest, HistoryReadEndsInOneOfFourOutcomes) {
  using K = history_file::ReadOutcome::Kind;
  EXPECT_EQ(history_file::read(sealing(), "eth_history.json", 10).kind, K::NoFile);
  EXPECT_FALSE(fs::exists(dir.path() / "eth_history.json"));

  // A plain file while the mark is clear is sealed in place and read.
  write_text(dir.path() / "eth_history.json", "{\"a\":1}");
  auto r = history_file::read(sealing(), "eth_history.json", 100);
  ASSERT_EQ(r.kind, K::Plaintext);
  EXPECT_EQ(std::string(r.plaintext.begin(), r.plaintext.end()), "{\"a\":1}");
  EXPECT_NE(read_text(dir.path() / "eth_history.json")[0], '{');
  // Exactly the cap is read; one byte less of cap is no file, left in place.
  EXPECT_EQ(history_file::read(sealing(), "eth_history.json", 7).kind, K::Plaintext);
  EXPECT_EQ(history_file::read(sealing(), "eth_history.json", 6).kind, K::NoFile);
  EXPECT_TRUE(fs::exists(dir.path() / "eth_history.json"));
  // Sealed for another network: does not open, set aside as damaged.
  EXPECT_EQ(history_file::read(sealing(false, "testnet"), "eth_history.json", 100).kind, K::SetAside);
  EXPECT_FALSE(fs::exists(dir.path() / "eth_history.json"));
  EXPECT_EQ(count_named(dir.path(), "eth_history.json.damaged-"), 1u);

  // A plain file while the mark is set is moved aside unread.
  write_text(dir.path() / "sol_history.json", "{}");
  EXPECT_EQ(history_file::read(sealing(true), "sol_history.json", 100).kind, K::SetAside);
  EXPECT_EQ(count_named(dir.path(), "sol_history.json.plain-"), 1u);

  // An empty file is too short to be sealed: set aside.
  write_text(dir.path() / "x.json", "");
  EXPECT_EQ(history_file::read(sealing(), "x.json", 100).kind, K::SetAside);

  // No key: unreadable, and a write is refused.
  HistorySealing none{dir.path(), nullptr, false};
  EXPECT_EQ(history_file::read(none, "x.json", 100).kind, K::Unreadable);
  EXPECT_FALSE(history_file::write(none, "x.json", ByteView()));
}

TEST_F(XmrFilesTest, AWriteNeverGoesOverAPlainFile) {
  write_text(dir.path() / "sol_history.json", "{\"kept\":true}");
  const std::uint8_t data[] = {'{', '}'};
  EXPECT_FALSE(history_file::write(sealing(), "sol_history.json", data));
  EXPECT_EQ(read_text(dir.path() / "sol_history.json"), "{\"kept\":true}");
  EXPECT_EQ(count_named(dir.path(), "sol_history.json.sealed.tmp"), 0u);
}

TEST_F(XmrFilesTest, SettingsReadStrictlyAndWriteNullOwnNodeKeys) {
  struct Case {
    const char* text;
    XmrSettings want;
  } cases[] = {
      {"{\"enabled\":true,\"own_node\":\"http://127.0.0.1:1\"}", {true, std::nullopt}},
      {"{\"enabled\":true,\"start\":{\"address\":\"a\",\"height\":5,\"chosen\":true}}",
       {true, XmrStart{"a", 5, true, false}}},
      // A start without `chosen`, a repeated key, null for a flag, text after
      // the object, a negative height: the defaults.
      {"{\"enabled\":true,\"start\":{\"address\":\"a\",\"height\":5}}", {}},
      {"{\"enabled\":true,\"enabled\":true}", {}},
      {"{\"enabled\":null}", {}},
      {"{\"enabled\":true} x", {}},
      {"{\"enabled\":true,\"start\":{\"address\":\"a\",\"height\":-1,\"chosen\":true}}", {}},
  };
  for (const auto& c : cases) {
    write_text(dir.path() / kXmrSettingsFile, c.text);
    EXPECT_EQ(XmrSettings::load(dir.path()), c.want) << c.text;
  }
  ASSERT_TRUE(XmrSettings::save({true, XmrStart{"a", 7, false, true}}, dir.path()));
  EXPECT_EQ(read_text(dir.path() / kXmrSettingsFile),
            "{\n  \"enabled\": true,\n  \"start\": {\n    \"address\": \"a\",\n    \"height\": 7,\n"
            "    \"chosen\": false,\n    \"reset\": true\n  },\n  \"own_node\": null,\n"
            "  \"own_node_waiting\": null,\n  \"own_node_from\": null\n}");
  // A failed write leaves the file as it was.
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  const bool can_write_anyway = ::access(dir.path().c_str(), W_OK) == 0;  // root
  auto saved = XmrSettings::save({false, std::nullopt}, dir.path());
  fs::permissions(dir.path(), fs::perms::owner_all);
  if (!can_write_anyway) {
    EXPECT_EQ(saved.error().english(), "Could not save the XMR setting.");
    EXPECT_EQ(saved.error().phrase(), Phrase("refusals.coinSettingSaveFailed", {PhraseValue::of_text("XMR")}));
    EXPECT_TRUE(XmrSettings::load(dir.path()).enabled);
  }
}

xmr::Owned an_output(std::uint8_t k) {
  xmr::Owned o;
  o.tx.fill(k);
  o.key.fill(static_cast<std::uint8_t>(k + 1));
  o.key_image.fill(static_cast<std::uint8_t>(k + 2));
  o.amount = 1'000'000'000'000ull + k;
  o.height = 10 + k;
  o.minor = k;
  return o;
}

XmrStore full_store() {
  XmrStore s = XmrStore::fresh("addr", std::nullopt);
  xmr::ScanState scan = xmr::ScanState::fresh(5);
  scan.next = 40;
  scan.recent.push_back({20, 39, xmr::Hash32{9}});
  scan.next_ringct = 77;
  auto a = an_output(1);
  a.lock = {xmr::UnlockTime::Kind::Block, 60};
  a.spent = xmr::SpentBy{xmr::Hash32{3}, 30, 1'818'000'000};
  a.wallet_output = {1, 2, 3};
  a.ring = Bytes{4, 5};
  a.ring_tip = 33;
  a.ring_tries = 255;
  a.given_up = {xmr::Hash32{8}};
  auto b = an_output(2);
  b.lock = {xmr::UnlockTime::Kind::Time, 1'900'000'000};
  b.pending = xmr::PendingMark{xmr::Hash32{6}, 99};
  b.miner = true;
  scan.outputs = {a, b};
  scan.tip_time = 1234;
  scan.allow_heavy = 31;
  scan.issued = {{1, 100}, {2, 200}};
  scan.caught_up = true;
  scan.kept_marks = {{xmr::Hash32{5}, {xmr::Hash32{4}}}};
  s.scan = scan;
  s.sent = {{xmr::Hash32{6}, {0xde, 0xad}, 500, std::nullopt}};
  s.carried = {{xmr::Hash32{7}, {1}, 3, 1, {xmr::Hash32{2}}}};
  s.sends = {{xmr::Hash32{6}, 10, 2, 1'700'000'000}};
  s.source = "http://127.0.0.1:18081";
  s.orphans = {{xmr::Hash32{11}, 39}};
  return s;
}

TEST_F(XmrFilesTest, ScanRecordsComeBackAsWritten) {
  const XmrStore s = full_store();
  auto text = xmr_scan_json::write(s);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find(' '), std::string::npos);
  EXPECT_NE(text->find("\"lock\":{\"Block\":60}"), std::string::npos);
  EXPECT_NE(text->find("\"hash\":\"0600"), std::string::npos);
  auto back = xmr_scan_json::read(*text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_TRUE(back->same_records(s));

  // A file from before spending fees were kept: the spend without its fee.
  std::string older = *text;
  const std::string fee_key = ",\"spent_fee\":1818000000";
  ASSERT_NE(older.find(fee_key), std::string::npos);
  older.erase(older.find(fee_key), fee_key.size());
  auto old_back = xmr_scan_json::read(older);
  ASSERT_TRUE(old_back) << old_back.error();
  ASSERT_TRUE(old_back->scan->outputs.at(0).spent);
  EXPECT_EQ(old_back->scan->outputs.at(0).spent->fee, std::nullopt);
  EXPECT_EQ(old_back->scan->outputs.at(0).spent->height, 30u);

  // A file from before sends kept their time: the send without one.
  const std::string sent_key = ",\"sent_at\":1700000000";
  ASSERT_NE(older.find(sent_key), std::string::npos);
  older.erase(older.find(sent_key), sent_key.size());
  auto undated = xmr_scan_json::read(older);
  ASSERT_TRUE(undated) << undated.error();
  ASSERT_EQ(undated->sends.size(), 1u);
  EXPECT_EQ(undated->sends[0].sent_at, 0u);
  EXPECT_EQ(undated->sends[0].amount, 10u);
}

TEST_F(XmrFilesTest, ScanRecordFormsAreReadStrictly) {
  auto read = [](const std::string& t) { return xmr_scan_json::read(t); };
  // Only the address: everything else empty.
  auto only = read("{\"address\":\"a\",\"unknown\":[1,{}]}");
  ASSERT_TRUE(only);
  EXPECT_TRUE(only->same_records(XmrStore::fresh("a", std::nullopt)));
  const std::string hash62(62, 'a'), hash63(63, 'a');
  const std::string bad[] = {
      "{}",                                      // no address
      "{\"address\":\"a\",\"address\":\"a\"}",   // twice
      "{\"address\":\"a\",\"sends\":[{\"hash\":\"" + hash62 + "\",\"amount\":1,\"fee\":1}]}",
      "{\"address\":\"a\",\"sends\":[{\"hash\":\"" + hash63 + "\",\"amount\":1,\"fee\":1}]}",
      "{\"address\":\"a\",\"carried\":[{\"key\":\"" + std::string(64, '0') +
          "\",\"ring\":\"\",\"ring_tip\":0,\"ring_tries\":256}]}",
  };
  for (const auto& t : bad) EXPECT_FALSE(read(t)) << t;
  EXPECT_NE(read(bad[2]).error().find("not 32 bytes"), std::string::npos);

  // An output with its optional keys left out; "lock" forms.
  auto with_lock = [](const std::string& lock) {
    std::string zeros = "[";
    for (int i = 0; i < 32; ++i) zeros += i ? ",0" : "0";
    zeros += "]";
    return "{\"address\":\"a\",\"scan\":{\"next\":1,\"recent\":[],\"outputs\":[{\"tx\":" + zeros +
           ",\"index\":0,\"global_index\":0,\"amount\":1,\"major\":0,\"minor\":0,\"height\":0,"
           "\"miner\":false,\"lock\":" + lock + ",\"key\":" + zeros + ",\"key_image\":" + zeros +
           "}],\"start\":0,\"tip_time\":0}}";
  };
  auto none = read(with_lock("{\"None\":null}"));
  ASSERT_TRUE(none) << none.error();
  const auto& o = none->scan->outputs.at(0);
  EXPECT_FALSE(o.spent || o.ring || o.pending);
  EXPECT_TRUE(o.wallet_output.empty() && o.given_up.empty());
  EXPECT_EQ(o.lock.kind, xmr::UnlockTime::Kind::None);
  EXPECT_NE(xmr_scan_json::write(*none)->find("\"lock\":\"None\""), std::string::npos);
  EXPECT_FALSE(read(with_lock("\"Block\"")));
  EXPECT_FALSE(read(with_lock("{\"Day\":5}")));
  // A scan state without tip_time is refused.
  EXPECT_FALSE(read("{\"address\":\"a\",\"scan\":{\"next\":1,\"recent\":[],\"outputs\":[],\"start\":0}}"));
}

TEST_F(XmrFilesTest, LoadingTellsWhatWasLost) {
  auto fresh = XmrScan::load(sealing(), "addr");
  EXPECT_FALSE(fresh.damaged);
  EXPECT_FALSE(fs::exists(scan_file()));
  ASSERT_TRUE(fresh.store.sealing);

  XmrStore s = full_store();
  s.sealing = sealing();
  ASSERT_TRUE(XmrScan::save(s));
  auto back = XmrScan::load(sealing(), "addr");
  EXPECT_FALSE(back.damaged);
  EXPECT_TRUE(back.store.same_records(s));
  // Another wallet's records: fresh, no damage.
  auto other = XmrScan::load(sealing(), "other");
  EXPECT_FALSE(other.damaged);
  EXPECT_FALSE(other.store.scan);

  // Sealed JSON that is no XmrStore: set aside as damaged, fresh records.
  const std::uint8_t junk[] = {'{', '}'};
  ASSERT_TRUE(history_file::write(sealing(), kXmrScanFile, junk));
  auto damaged = XmrScan::load(sealing(), "addr");
  EXPECT_TRUE(damaged.damaged);
  EXPECT_TRUE(damaged.store.sealing);
  EXPECT_EQ(count_named(dir.path(), "xmr_scan.json.damaged-"), 1u);

  // A plain file once the history is sealed: set aside, damage told.
  write_text(scan_file(), "{\"address\":\"addr\"}");
  EXPECT_FALSE(XmrScan::save(fresh.store));  // never over a plain file
  EXPECT_EQ(read_text(scan_file()), "{\"address\":\"addr\"}");
  auto plain = XmrScan::load(sealing(true), "addr");
  EXPECT_TRUE(plain.damaged);
  EXPECT_EQ(count_named(dir.path(), "xmr_scan.json.plain-"), 1u);
}

TEST_F(XmrFilesTest, RecordsOfAnUnreadableFileAreNeverSaved) {
  XmrStore s = full_store();
  s.sealing = sealing();
  ASSERT_TRUE(XmrScan::save(s));
  // Something that can't be opened as a file stands under its name.
  fs::remove(scan_file());
  fs::create_directory(scan_file());
  auto got = XmrScan::load(sealing(), "addr");
  EXPECT_TRUE(got.damaged);
  EXPECT_FALSE(got.store.sealing);
  got.store.scan = xmr::ScanState::fresh(1);
  EXPECT_EQ(XmrScan::save(got.store).error(), contract::Message(kXmrScanSaveFailedSaid));
  EXPECT_TRUE(fs::is_directory(scan_file()));
}

TEST_F(XmrFilesTest, CarriedMarksGoBackOntoOutputsFoundAgain) {
  XmrStore s = XmrStore::fresh("a", std::nullopt);
  s.scan = xmr::ScanState::fresh(0);
  auto o = an_output(1);
  o.given_up = {xmr::Hash32{1}};
  s.scan->outputs = {o};
  s.carried = {{o.key, {9, 9}, 12, 1, {xmr::Hash32{1}, xmr::Hash32{2}}},
               {xmr::Hash32{42}, {}, 0, 0, {xmr::Hash32{3}}}};
  s.reattach_carried();
  const auto& got = s.scan->outputs[0];
  EXPECT_EQ(got.given_up, (std::vector<xmr::Hash32>{xmr::Hash32{1}, xmr::Hash32{2}}));
  EXPECT_EQ(got.ring, (Bytes{9, 9}));
  EXPECT_EQ(got.ring_tip, 12u);
  ASSERT_EQ(s.carried.size(), 1u);
  EXPECT_EQ(s.carried[0].key, xmr::Hash32{42});
}

}  // namespace
}  // namespace solvenby::app
