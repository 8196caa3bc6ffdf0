/*
 * Drives the rollback record through its life over an in-memory store: keys are derived from a
 * seed and network, update merges facts into the stored record and signs it, and check reports it
 * as missing, found or damaged. Tests tamper with the store's map directly between calls, which is
 * how damage and lost entries are simulated. Derived values are recomputed in Python so that the
 * C++ code is not its own witness. The last tests repeat the round trip over pin files on disk.
 */
#include "wallet_core/vault/rollback_pin.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "common/files.h"
#include "common/hex.h"
#include "wallet_core/keys/key_derivation.h"
#include "wallet_core/testing/run_python.h"
#include "wallet_core/testing/temp_folder.h"

namespace solvenby {
namespace {

using rollback_pin::Check;
using rollback_pin::Facts;
using test::TempFolder;

// An in-memory store whose operations can be made to fail.
class MemoryStore final : public PinStore {
 public:
  // An absent entry is a success holding an empty optional, while a locked store is an error. The
  // tests depend on the two staying apart, since the first leads to a Missing record and the
  // second to a reported failure.
  Result<std::optional<std::string>, std::string> get(std::string_view entry) override {
    if (fail_get) return fail(std::string("store locked"));
    auto it = entries.find(std::string(entry));
    if (it == entries.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  // The failure is returned before the map is touched, so a refused write leaves the earlier text
  // in place for the test to compare.
  Result<void, std::string> set(std::string_view entry, std::string_view text) override {
    if (fail_set) return fail(std::string("store is read-only"));
    entries[std::string(entry)] = std::string(text);
    return {};
  }
  int kind() const override { return 0; }
  std::vector<std::string> other_install_ids() override { return others; }

  std::map<std::string, std::string> entries;
  std::vector<std::string> others;
  bool fail_get = false, fail_set = false;
};

// The Python script in the key test spells this seed out again as bytes([0x2b])*64; changing one
// without the other breaks the comparison.
const Bytes kSeed(64, 0x2B);

// Gives a well-formed identifier only when c is a lowercase hex digit: id_of('a') is accepted,
// id_of('A') has the right length but is refused.
std::string id_of(char c) {
  return std::string(32, c);
}

// Deriving keys also writes to the store: if it holds no valid installation identifier, one is
// created under "install". Calls on the same store therefore share that identifier.
rollback_pin::PinKeys keys_for(std::shared_ptr<PinStore> store,
                               std::string_view network = "regtest") {
  auto k = rollback_pin::keys(std::move(store), kSeed, network);
  EXPECT_TRUE(k) << (k ? "" : k.error());
  return std::move(*k);
}

// Only generations and install are filled in; tags, finality, swap_next and sealed keep their
// defaults unless the test sets them.
Facts facts_of(std::map<std::string, std::uint64_t> gens, const std::string& install = id_of('f')) {
  Facts f;
  f.generations = std::move(gens);
  f.install = install;
  return f;
}

TEST(RollbackPin, KeysDifferPerNetworkAndMatchAnIndependentHkdf) {
  auto store = std::make_shared<MemoryStore>();
  // Of these three only the first is a valid identifier. The free text and the uppercase one must
  // be dropped, which leaves a single entry in other_installs.
  store->others = {id_of('1'), "not an id", id_of('A')};
  const auto reg = keys_for(store);
  const auto test_net = keys_for(store, "testnet");
  EXPECT_TRUE(std::regex_match(reg.entry, std::regex("wallet-regtest-[0-9a-f]{32}")));
  // "wallet-regtest-" and "wallet-testnet-" are both 15 characters long, so this compares just the
  // derived parts. Comparing whole entries would pass on the network name alone.
  EXPECT_NE(reg.entry.substr(15), test_net.entry.substr(15));
  EXPECT_FALSE(reg.mac_key.equals(test_net.mac_key.view()));
  // This is HKDF-SHA256 by hand: extract with 32 zero bytes as salt, then one expand block, whose
  // counter is the trailing \x01. The first 16 bytes become the 32 hex digits of the wallet
  // identifier.
  const std::string want = test::run_python(
      "import hmac, hashlib\n"
      "prk = hmac.new(b'\\0'*32, bytes([0x2b])*64, hashlib.sha256).digest()\n"
      "print(hmac.new(prk, b'solvenby/rollback-pin/v1|id|regtest\\x01', "
      "hashlib.sha256).digest()[:16].hex())\n");
  EXPECT_EQ(reg.wallet_id + "\n", want);

  // The installation identifier is made once and kept.
  ASSERT_TRUE(hex::is_random_id(reg.install_id));
  EXPECT_EQ(store->entries["install"], reg.install_id);
  EXPECT_EQ(test_net.install_id, reg.install_id);
  EXPECT_EQ(reg.other_installs, std::vector<std::string>{id_of('1')});
  // An identifier is accepted if it is this installation's own or one of the listed others;
  // id_of('2') is neither.
  EXPECT_TRUE(rollback_pin::ensure_install(reg, reg.install_id));
  EXPECT_TRUE(rollback_pin::ensure_install(reg, id_of('1')));
  EXPECT_FALSE(rollback_pin::ensure_install(reg, id_of('2')));

  // A malformed one is replaced.
  store->entries["install"] = "garbage";
  EXPECT_NE(keys_for(store).install_id, "garbage");
  // A failed read has to stop key derivation. Taking it for an absent entry would replace the
  // installation identifier with a new one.
  store->fail_get = true;
  EXPECT_EQ(rollback_pin::keys(store, kSeed, "regtest").error(), "store locked");
}

TEST(RollbackPin, UpdateWritesACompactAuthenticatedRecord) {
  auto store = std::make_shared<MemoryStore>();
  const auto k = keys_for(store);
  // Deriving the keys stored only the installation identifier, so the wallet's own entry does not
  // exist yet.
  EXPECT_EQ(rollback_pin::check(k)->kind, Check::Kind::Missing);
  Facts f = facts_of({{id_of('a'), 7}});
  f.tags[id_of('a')] = "0123456789abcdef";
  f.finality = rollback_pin::Finality{5, 9};
  f.swap_next = 3;
  f.sealed = true;
  auto stored = rollback_pin::update(k, f);
  ASSERT_TRUE(stored) << stored.error();
  const std::string text = store->entries[k.entry];
  // Compared as exact text, so field order and the absence of blanks are part of what is pinned
  // down here, with the MAC as the last field.
  EXPECT_EQ(text, "{\"v\":3,\"generations\":{\"" + id_of('a') + "\":7},\"tags\":{\"" + id_of('a') +
                      "\":\"0123456789abcdef\"},\"finality\":[5,9],\"swap_next\":3,\"sealed\":true,"
                      "\"install\":\"" +
                      id_of('f') + "\",\"mac\":\"" + stored->mac + "\"}");
  // The MAC as an independent HMAC over the documented text.
  const std::string want = test::run_python(
      "import hmac, hashlib\n"
      "key = bytes.fromhex('" +
      hex::encode(k.mac_key.view()) +
      "')\n"
      "t = 'solvenby/rollback-pin/v3|regtest|" +
      k.entry + "|" + id_of('a') + "=7|" + id_of('a') + "=0123456789abcdef|1|5|9|3|true|" +
      id_of('f') +
      "'\n"
      "print(hmac.new(key, t.encode(), hashlib.sha256).hexdigest())\n");
  EXPECT_EQ(stored->mac + "\n", want);
  auto back = rollback_pin::check(k);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->kind, Check::Kind::Found);
  EXPECT_EQ(back->record, *stored);

  // Another network's keys never see this record.
  EXPECT_EQ(rollback_pin::check(keys_for(store, "testnet"))->kind, Check::Kind::Missing);
}

TEST(RollbackPin, AnyChangeOrMalformedRecordIsDamaged) {
  auto store = std::make_shared<MemoryStore>();
  const auto k = keys_for(store);
  // Only 'a' gets a tag. That leaves 'b' free for the badly written tags below, and 'c', which has
  // no generation, for a tag without a folder.
  Facts f = facts_of({{id_of('a'), 7}, {id_of('b'), 2}});
  f.tags[id_of('a')] = "0123456789abcdef";
  f.swap_next = 5;
  ASSERT_TRUE(rollback_pin::update(k, f));
  const std::string good = store->entries[k.entry];
  using J = nlohmann::ordered_json;
  // The edit leaves the old MAC in place, so a changed value no longer matches it. ordered_json
  // keeps the fields in their written order, which makes the edit the only difference from the
  // good text.
  auto edited = [&](const std::function<void(J&)>& edit) {
    J j = J::parse(good);
    edit(j);
    return j.dump();
  };
  // Nine well-formed folders, one more than a record may hold.
  std::map<std::string, std::uint64_t> nine;
  for (char c : std::string("012345678")) nine[id_of(c)] = 1;
  // The edits cover changed values, wrong shapes and bad MACs, both too short and of full length.
  // The later cases are put together as text because a parsed object cannot hold the same key
  // twice and always dumps as complete JSON.
  const std::string cases[] = {
      edited([](J& j) { j["swap_next"] = 4; }),
      edited([](J& j) { j["sealed"] = true; }),
      edited([](J& j) {
        j["finality"] = {1, 1};
      }),
      edited([&](J& j) { j["generations"][id_of('a')] = 8; }),
      edited([&](J& j) { j["tags"][id_of('a')] = "0123456789abcdee"; }),
      edited([](J& j) { j["v"] = 2; }),
      edited([](J& j) { j.erase("sealed"); }),
      edited([](J& j) { j["install"] = std::string(32, 'F'); }),
      edited([&](J& j) { j["generations"] = nine; }),
      edited([](J& j) { j["generations"]["short"] = 1; }),
      edited([&](J& j) { j["tags"][id_of('c')] = "0123456789abcdef"; }),
      edited([&](J& j) { j["tags"][id_of('b')] = "0123456789ABCDEF"; }),
      edited([&](J& j) { j["tags"][id_of('b')] = "0123456789abcde"; }),
      edited([](J& j) { j["mac"] = "00"; }),
      edited([](J& j) { j["mac"] = std::string(64, '0'); }),
      edited([](J& j) { j["swap_next"] = -1; }),
      "{\"v\":3," + good.substr(1),  // a field given twice
      std::regex_replace(good, std::regex("\"generations\":\\{"),
                         "\"generations\":{\"" + id_of('a') + "\":7,"),  // a folder given twice
      good.substr(0, good.size() - 1),
      "[]",
      good.substr(0, good.size() - 1) + ",\"pad\":\"" + std::string(2048, 'x') + "\"}",
  };
  for (const std::string& text : cases) {
    store->entries[k.entry] = text;
    auto r = rollback_pin::check(k);
    // Damage is a successful answer with its own kind; errors are left for a store that cannot be
    // read.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, Check::Kind::Damaged) << text;
  }
  // Blanks around the object are still the same JSON.
  store->entries[k.entry] = " " + good + "\n";
  EXPECT_EQ(rollback_pin::check(k)->kind, Check::Kind::Found);

  // A damaged record is replaced by the next update, starting afresh.
  store->entries[k.entry] = "{}";
  // Nothing of the earlier record survives: its swap_next was 5 and its folders were 'a' and 'b',
  // yet the result has one folder and a swap_next of 0.
  auto fresh = rollback_pin::update(k, facts_of({{id_of('c'), 1}}));
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->generations.size(), 1u);
  EXPECT_EQ(fresh->swap_next, 0u);
}

TEST(RollbackPin, MergeKeepsTheNewestOfEverything) {
  auto store = std::make_shared<MemoryStore>();
  const auto k = keys_for(store);
  Facts first = facts_of({{id_of('a'), 9}, {id_of('b'), 1}});
  first.tags = {{id_of('a'), "aaaaaaaaaaaaaaaa"}, {id_of('b'), "bbbbbbbbbbbbbbbb"}};
  first.finality = rollback_pin::Finality{10, 3};
  first.swap_next = 8;
  first.sealed = true;
  ASSERT_TRUE(rollback_pin::update(k, first));

  // Lower or equal values throughout, except the second finality number and the installation
  // identifier, so the result shows field by field which side wins.
  Facts second = facts_of({{id_of('a'), 4}}, id_of('e'));
  second.finality = rollback_pin::Finality{7, 5};
  second.swap_next = 2;
  second.sealed = false;
  auto r = rollback_pin::update(k, second);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->generations.at(id_of('a')), 9u);
  // The two numbers are merged separately: {10, 3} and {7, 5} give {10, 5}, a pair that neither
  // side supplied.
  EXPECT_EQ(r->finality, (rollback_pin::Finality{10, 5}));
  EXPECT_EQ(r->swap_next, 8u);
  // Once set, the mark survives facts that say false. The installation identifier below behaves
  // differently and follows the latest facts, even when nothing else in them is newer.
  EXPECT_TRUE(r->sealed);
  EXPECT_EQ(r->install, id_of('e'));

  // Only one side with a finality mark: it is kept.
  auto kept = rollback_pin::update(k, facts_of({}, id_of('e')));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->finality, (rollback_pin::Finality{10, 5}));
}

TEST(RollbackPin, NinthFolderEvictsTheOldestNotNamed) {
  auto store = std::make_shared<MemoryStore>();
  const auto k = keys_for(store);
  // Eight folders: '1' and '2' share the smallest generation.
  std::map<std::string, std::uint64_t> eight;
  const std::string ids = "12345678";
  // Folders '1' and '2' get generation 1; '3' to '8' get 12 to 17, since i runs from 2 to 7 there.
  for (std::size_t i = 0; i < ids.size(); ++i) eight[id_of(ids[i])] = i < 2 ? 1 : 10 + i;
  Facts f = facts_of(eight);
  f.tags[id_of('1')] = "1111111111111111";
  ASSERT_TRUE(rollback_pin::update(k, f));

  // Naming '1' keeps it although its generation is among the smallest; '2'
  // goes instead.
  auto r = rollback_pin::update(k, facts_of({{id_of('1'), 0}, {id_of('9'), 1}}));
  ASSERT_TRUE(r);
  // Adding '9' to eight folders makes nine, so one has to go. '1' and '2' tie at generation 1, but
  // '1' is named in the facts, which leaves '2'. The 0 given for '1' does not lower its stored
  // generation.
  EXPECT_EQ(r->generations.size(), 8u);
  EXPECT_TRUE(r->generations.contains(id_of('1')));
  EXPECT_TRUE(r->generations.contains(id_of('9')));
  EXPECT_FALSE(r->generations.contains(id_of('2')));
  EXPECT_TRUE(r->tags.contains(id_of('1')));
  EXPECT_EQ(rollback_pin::check(k)->kind, Check::Kind::Found);

  // A tie among those not named goes to the first identifier.
  auto tie = rollback_pin::update(k, facts_of({{id_of('a'), 50}}));
  // The record now holds '1' and '9' at generation 1 and '3' to '8' at 12 to 17. This time only
  // 'a' is named, so the tie between '1' and '9' is settled by identifier order and '1' goes.
  ASSERT_TRUE(tie);
  EXPECT_FALSE(tie->generations.contains(id_of('1')));
  EXPECT_TRUE(tie->generations.contains(id_of('9')));
  EXPECT_FALSE(tie->tags.contains(id_of('1')));  // its tag went with it

  // Facts naming more than eight folders still leave a valid record.
  std::map<std::string, std::uint64_t> ten;
  // With ten folders named, dropping the unnamed ones is not enough to get down to eight. The
  // check afterwards matters because a record with nine folders reads as damaged.
  for (char c : std::string("abcdef0123")) ten[id_of(c)] = 100;
  ASSERT_TRUE(rollback_pin::update(k, facts_of(ten)));
  EXPECT_EQ(rollback_pin::check(k)->kind, Check::Kind::Found);
}

TEST(RollbackPin, BadFactsAndStoreFailuresWriteNothing) {
  auto store = std::make_shared<MemoryStore>();
  const auto k = keys_for(store);
  // Bad facts are refused before the store is written, as the missing entry below confirms.
  // Otherwise update could sign a record that check would then call damaged.
  EXPECT_EQ(rollback_pin::update(k, facts_of({{"short", 1}})).error(), "bad folder identifier");
  Facts bad_tag = facts_of({{id_of('a'), 1}});
  bad_tag.tags[id_of('a')] = "XYZ";
  EXPECT_EQ(rollback_pin::update(k, bad_tag).error(), "bad folder tag");
  EXPECT_EQ(rollback_pin::update(k, facts_of({}, "nope")).error(), "bad installation identifier");
  EXPECT_FALSE(store->entries.contains(k.entry));

  ASSERT_TRUE(rollback_pin::update(k, facts_of({{id_of('a'), 1}})));
  const std::string before = store->entries[k.entry];
  store->fail_set = true;
  EXPECT_EQ(rollback_pin::update(k, facts_of({{id_of('a'), 5}})).error(), "store is read-only");
  EXPECT_EQ(store->entries[k.entry], before);
  // fail_set is still on, yet update reports the read error: it reads the old record before
  // writing. An unreadable store must not pass for an empty one, or the merge would start afresh
  // and lose the higher generations.
  store->fail_get = true;
  EXPECT_EQ(rollback_pin::check(k).error(), "store locked");
  EXPECT_EQ(rollback_pin::update(k, facts_of({{id_of('a'), 5}})).error(), "store locked");
}

TEST(RollbackPin, FolderTagsAndGroups) {
  TempFolder dir;
  auto store = std::make_shared<MemoryStore>();
  const auto k = keys_for(store);
  std::filesystem::create_directories(dir / "w1");
  std::filesystem::create_directories(dir / "w2");
  std::filesystem::create_directory_symlink(dir / "w1", dir / "alias");
  const std::string t1 = rollback_pin::folder_tag(k, dir / "w1");
  EXPECT_TRUE(std::regex_match(t1, std::regex("[0-9a-f]{16}")));
  // A link and a path with ".." both lead to w1 and must give its tag, so one folder reached by
  // two routes does not count as two. The tag also depends on the wallet's keys, hence the
  // different one for testnet.
  EXPECT_EQ(rollback_pin::folder_tag(k, dir / "alias"), t1);
  EXPECT_EQ(rollback_pin::folder_tag(k, dir / "w2" / ".." / "w1"), t1);
  EXPECT_NE(rollback_pin::folder_tag(k, dir / "w2"), t1);
  EXPECT_NE(rollback_pin::folder_tag(keys_for(store, "testnet"), dir / "w1"), t1);
  // A folder that does not exist is tagged as given.
  EXPECT_EQ(rollback_pin::folder_tag(k, "/no/such/\xff"),
            rollback_pin::folder_tag(k, "/no/such/\xfe"));

  EXPECT_FALSE(*rollback_pin::read_groups_entry(k));
  ASSERT_TRUE(rollback_pin::write_groups_entry(k));
  EXPECT_EQ(store->entries[k.entry + "-groups"].size(), 32u);
  EXPECT_TRUE(*rollback_pin::read_groups_entry(k));
  // Same length as the real entry but other text: the content is compared, so the mere presence of
  // an entry is not enough.
  store->entries[k.entry + "-groups"] = std::string(32, '0');
  EXPECT_FALSE(*rollback_pin::read_groups_entry(k));
}

TEST(RollbackPin, PinFilesAreOwnerOnlyAndBounded) {
  TempFolder dir;
  const auto pins = dir / "state" / "pins";
  // The name becomes part of a path, so uppercase, separators and the empty name are refused
  // before a path is formed; "../x" would otherwise point outside the folder.
  EXPECT_EQ(rollback_pin::pin_file_path(pins, "Wallet-1").error(), "bad account name");
  EXPECT_EQ(rollback_pin::pin_file_path(pins, "../x").error(), "bad account name");
  EXPECT_EQ(rollback_pin::pin_file_path(pins, "").error(), "bad account name");
  EXPECT_EQ(rollback_pin::pin_file_path(pins, "wallet-a-1")->filename(), "wallet-a-1.pin");
  EXPECT_FALSE(*rollback_pin::read_pin_file(pins, "missing"));

  // Neither "state" nor "pins" exists yet; the write creates them, and the modes below cover both
  // the folder and the file.
  ASSERT_TRUE(rollback_pin::write_pin_file(pins, "entry", "hello"));
  EXPECT_EQ(**rollback_pin::read_pin_file(pins, "entry"), "hello");
  EXPECT_EQ(test::mode_of(pins) & 0777, 0700u);
  EXPECT_EQ(test::mode_of(pins / "entry.pin") & 0777, 0600u);

  // The limit is 2048 bytes inclusive. A file of 2049 bytes, or one that is not UTF-8, reads as no
  // entry and not as an error, which is why the outer result is dereferenced and the inner
  // optional tested.
  test::spill(pins / "long.pin", std::string(2049, 'x'));
  EXPECT_FALSE(*rollback_pin::read_pin_file(pins, "long"));
  test::spill(pins / "edge.pin", std::string(2048, 'x'));
  EXPECT_TRUE(*rollback_pin::read_pin_file(pins, "edge"));
  test::spill(pins / "bytes.pin", "ab\xff");
  EXPECT_FALSE(*rollback_pin::read_pin_file(pins, "bytes"));

  // A pins folder others can enter is not written into.
  const auto open = dir / "open";
  std::filesystem::create_directories(open);
  std::filesystem::permissions(open, std::filesystem::perms::all);
  EXPECT_FALSE(rollback_pin::write_pin_file(open, "entry", "x"));
}

TEST(RollbackPin, WorksOverTheFileStore) {
  TempFolder dir;
  auto store = std::make_shared<PinFileStore>(dir / "pins");
  const auto k = keys_for(store);
  EXPECT_EQ(store->kind(), 1);
  EXPECT_TRUE(std::filesystem::exists(dir / "pins" / "install.pin"));
  ASSERT_TRUE(rollback_pin::update(k, facts_of({{id_of('a'), 3}})));
  // A second store object over the same folder shares no memory with the first. The record is
  // found only if the same keys are derived again and the files hold everything needed.
  auto back = rollback_pin::check(keys_for(std::make_shared<PinFileStore>(dir / "pins")));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->kind, Check::Kind::Found);
  EXPECT_EQ(back->record.generations.at(id_of('a')), 3u);
}

}  // namespace
}  // namespace solvenby
