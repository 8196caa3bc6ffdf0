// The Solana history record: newest pages on a fresh and a known history,
// gaps opened, filled and refused, older listing, the order of reads, the
// back-offs of disputed and missing transactions, the caps with their
// notes, the file's checks on load and its sealed round trip.
#include "app_core/coins/sol/sol_history.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "chain/testing/temp_dir.h"
#include "common/base58.h"
#include "wallet_core/vault/at_rest_db.h"

namespace solvenby::app::sol_history {
namespace {

// A distinct signature text per number.
std::string sig(std::uint32_t n) {
  Bytes b(64, 0);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(n >> (8 * i));
  b[63] = 1;
  return base58::encode(b);
}

// Entries for slots from `top` down, one per slot, numbered from `first`.
Page page(std::uint32_t first, std::size_t count, std::uint64_t top) {
  Page p;
  for (std::size_t i = 0; i < count; ++i)
    p.push_back(SolSignatureEntry{sig(first + static_cast<std::uint32_t>(i)), top - i, false, std::nullopt});
  return p;
}

Listed listed_at(std::string id, std::uint64_t slot) {
  Listed l;
  l.id = std::move(id);
  l.slot = slot;
  return l;
}

const std::string kAddress = "4vJ9JU1bJJE96FWSJKvHsmmFADCg4gpZQff4P3bkLKi";

// A history holding `count` read transactions at slots 1000 down.
Kept with_seen(std::size_t count) {
  Kept k = Kept::fresh(kAddress);
  for (std::size_t i = 0; i < count; ++i)
    k.add_seen(Seen{sig(90'000 + static_cast<std::uint32_t>(i)), 1'000 - i, std::nullopt, 0, 1, 5'000, false,
                    false, true});
  k.reached_end = true;
  return k;
}

TEST(SolHistoryNewest, FreshAndKnownHistories) {
  struct Case {
    const char* name;
    Kept start;
    Page newest;
    std::size_t listed;
    bool reached_end;
    bool older;
    std::size_t gaps;
  } cases[] = {
      {"fresh, 10 entries", Kept::fresh(kAddress), page(1, 10, 500), 10, true, false, 0},
      {"fresh, full page", Kept::fresh(kAddress), page(1, 25, 500), 25, false, true, 0},
      {"fresh, empty page", Kept::fresh(kAddress), {}, 0, true, false, 0},
      {"known, full page all newer", with_seen(30), page(1, 25, 5'000), 25, true, false, 1},
      {"known, full page reaching a known slot", with_seen(30), page(1, 25, 1'010), 11, true, false, 0},
      {"known, short page all newer", with_seen(30), page(1, 5, 5'000), 5, true, false, 0},
  };
  for (auto& c : cases) {
    Kept k = c.start;
    k.merge_newest(c.newest);
    EXPECT_EQ(k.listed.size(), c.listed) << c.name;
    EXPECT_EQ(k.reached_end, c.reached_end) << c.name;
    EXPECT_EQ(k.older.has_value(), c.older) << c.name;
    EXPECT_EQ(k.gaps.size(), c.gaps) << c.name;
    EXPECT_TRUE(k.acceptable(kAddress)) << c.name;
  }
  Kept fresh = Kept::fresh(kAddress);
  fresh.merge_newest(page(1, 25, 500));
  EXPECT_EQ(fresh.older, sig(25));
}

TEST(SolHistoryGaps, OpenFillAndClose) {
  Kept k = with_seen(30);
  k.merge_newest(page(1, 25, 5'000));
  ASSERT_EQ(k.gaps.size(), 1u);
  EXPECT_EQ(k.gaps[0], (Gap{sig(25), 1'000}));

  // A short page above the floor: the servers stopped partway.
  EXPECT_TRUE(k.fill_gap(page(100, 10, 4'975)));
  ASSERT_EQ(k.gaps.size(), 1u);
  EXPECT_EQ(k.gaps[0].before, sig(109));
  // A page reaching below the floor closes it.
  EXPECT_FALSE(k.fill_gap(page(200, 25, 1'005)));
  EXPECT_TRUE(k.gaps.empty());
  EXPECT_EQ(k.listed.size(), 25u + 10u + 6u);
  EXPECT_TRUE(k.acceptable(kAddress));

  // With four gaps open a further disconnected full page is ignored.
  Kept full = with_seen(3);
  for (std::uint32_t g = 0; g < 4; ++g) {
    full.listed.clear();
    full.merge_newest(page(1'000 + g * 100, 25, 10'000 * (g + 1)));
  }
  ASSERT_EQ(full.gaps.size(), 4u);
  const Kept before = full;
  full.merge_newest(page(9'000, 25, 900'000));
  EXPECT_EQ(full, before);

  // More than 275 waiting: the newest page is ignored.
  Kept busy = Kept::fresh(kAddress);
  for (std::uint32_t i = 0; i < 276; ++i) busy.listed.push_back(listed_at(sig(50'000 + i), 10'000 - i));
  const Kept waiting = busy;
  busy.merge_newest(page(1, 25, 900'000));
  EXPECT_EQ(busy, waiting);
}

TEST(SolHistoryOlder, ExtendSkipsKnownAndEnds) {
  Kept k = Kept::fresh(kAddress);
  k.merge_newest(page(1, 25, 500));
  Page next = page(20, 25, 480);  // its first six are known
  k.extend_older(next);
  EXPECT_EQ(k.listed.size(), 44u);
  EXPECT_EQ(k.older, sig(44));
  k.extend_older(page(100, 3, 400));
  EXPECT_TRUE(k.reached_end);
  EXPECT_FALSE(k.older);
  EXPECT_TRUE(k.acceptable(kAddress));
}

TEST(SolHistoryReads, OrderBackoffsAndUnavailable) {
  Kept k = Kept::fresh(kAddress);
  k.merge_newest(page(1, 5, 500));
  k.note_dispute(sig(1), 1'000);
  k.note_null(sig(2), 900);
  // Due: plain ones first in list order, then retried ones by retry time.
  auto due = k.due_listed(10'000, 10);
  ASSERT_EQ(due.size(), 5u);
  EXPECT_EQ(due[0].id, sig(3));
  EXPECT_EQ(due[3].id, sig(1));  // retry at 1,600
  EXPECT_EQ(due[4].id, sig(2));  // retry at 4,500
  EXPECT_EQ(k.due_listed(1'000, 10).size(), 3u);
  EXPECT_EQ(k.due_listed(10'000, 2).size(), 2u);

  // Back-off of a disputed transaction by its count of disagreements.
  struct Wait {
    std::uint32_t tries;
    std::uint64_t wait;
  } waits[] = {{1, 600}, {2, 1'200}, {8, 76'800}, {9, 86'400}, {17, 86'400}, {UINT32_MAX, 86'400}};
  for (const auto& w : waits) EXPECT_EQ(dispute_backoff(w.tries), w.wait) << w.tries;
  const auto first = std::find_if(k.listed.begin(), k.listed.end(), [](auto& l) { return l.id == sig(1); });
  EXPECT_TRUE(first->disputed);
  EXPECT_EQ(first->tries, 1u);
  EXPECT_EQ(first->retry_at, 1'600u);
  k.note_dispute(sig(1), UINT64_MAX - 5);
  EXPECT_EQ(first->retry_at, UINT64_MAX);

  // Three not-found answers an hour apart: unavailable, with its note.
  k.note_null(sig(2), 4'500);
  k.note_null(sig(2), 8'100);
  EXPECT_EQ(k.unavailable.size(), 1u);
  EXPECT_EQ(k.unavailable[0].retry_at, 0u);
  EXPECT_EQ(k.unavailable[0].nulls, 3u);
  EXPECT_EQ(k.notes(), std::vector<std::string>{
                           "1 older Solana payment can't be shown: Solana's servers no longer keep it."});

  // Reading one: it leaves "listed" and its block time comes from the read.
  SolTxSummary summary{1'700'000'000, 0, 42, 5'000, false, true, false};
  k.record_seen(due[0], summary);
  ASSERT_EQ(k.seen.size(), 1u);
  EXPECT_EQ(k.seen[0].time, 1'700'000'000u);
  EXPECT_EQ(k.seen[0].received, 42u);
  EXPECT_FALSE(k.knows(sig(999)));
  EXPECT_TRUE(k.acceptable(kAddress));
}

TEST(SolHistoryCaps, SeenAndUnavailableLimitsWithNotes) {
  Kept k = with_seen(1'000);
  k.reached_end = false;
  k.older = sig(77'777);
  k.add_seen(Seen{sig(1), 0, std::nullopt, 0, 1, 0, false, false, true});  // the oldest: dropped
  EXPECT_EQ(k.seen.size(), 1'000u);
  EXPECT_FALSE(k.knows(sig(1)));
  EXPECT_TRUE(k.truncated && k.reached_end);
  EXPECT_FALSE(k.older);

  for (std::uint32_t i = 0; i < 301; ++i) {
    k.listed.push_back(listed_at(sig(200'000 + i), 100'000 - i));
    for (int n = 0; n < 3; ++n) k.note_null(sig(200'000 + i), 0);
  }
  EXPECT_EQ(k.unavailable.size(), 300u);
  EXPECT_EQ(k.unavailable_more, 1u);
  EXPECT_EQ(k.notes(),
            (std::vector<std::string>{
                "301 older Solana payments can't be shown: Solana's servers no longer keep them.",
                "Only your newest 1000 Solana payments are kept here; older ones can't be shown."}));
}

TEST(SolHistoryFile, ChecksOnLoad) {
  const Kept good = [] {
    Kept k = with_seen(3);
    k.reached_end = false;
    k.older = sig(5);
    k.listed.push_back(listed_at(sig(7), 10));
    k.sending.push_back(
        Sending{sig(11), "01ab", sig(12).substr(0, 44), 4, kAddress, 50'000, false});
    return k;
  }();
  ASSERT_TRUE(Kept::from_json(good.to_json(), kAddress));
  EXPECT_EQ(*Kept::from_json(good.to_json(), kAddress), good);
  struct Case {
    const char* name;
    std::function<void(Kept&)> spoil;
  } cases[] = {
      {"another account", [](Kept& k) { k.address = "11111111111111111111111111111111"; }},
      {"an id seen and listed", [](Kept& k) { k.listed.push_back(listed_at(k.seen[0].id, 1)); }},
      {"older and the end both", [](Kept& k) { k.reached_end = true; }},
      {"sent and received", [](Kept& k) { k.seen[0].sent = 1; }},
      {"failed yet received", [](Kept& k) { k.seen[0].failed = true; }},
      {"an implausible time", [](Kept& k) { k.seen[0].time = 12; }},
      {"out of order", [](Kept& k) { std::swap(k.seen[0], k.seen[2]); }},
      {"a gap that is no signature",
       [](Kept& k) {
         k.gaps.push_back(Gap{"nope", 3});
       }},
      {"five gaps",
       [](Kept& k) {
         k.gaps.assign(5, Gap{sig(3), 1});
       }},
      {"a payment on its way that is no signature", [](Kept& k) { k.sending[0].id = "nope"; }},
      {"a payment on its way twice", [](Kept& k) { k.sending.push_back(k.sending[0]); }},
      {"a payment on its way without its transaction", [](Kept& k) { k.sending[0].tx.clear(); }},
  };
  for (const auto& c : cases) {
    Kept k = good;
    c.spoil(k);
    EXPECT_FALSE(Kept::from_json(k.to_json(), kAddress)) << c.name;
  }
  // Not the record's form: a repeated key, a missing one, other JSON.
  std::string twice = good.to_json();
  twice.insert(1, "\"truncated\":false,");
  EXPECT_FALSE(Kept::from_json(twice, kAddress));
  EXPECT_FALSE(Kept::from_json("{\"address\":\"" + kAddress + "\"}", kAddress));
  EXPECT_FALSE(Kept::from_json("[]", kAddress));
}

// A file written before payments on their way were kept in it reads with
// none on its way.
TEST(SolHistoryFile, AnOlderFileReadsWithNothingOnItsWay) {
  Kept k = with_seen(2);
  std::string text = k.to_json();
  const std::string none = ",\"sending\":[]";
  const auto at = text.find(none);
  ASSERT_NE(at, std::string::npos) << text;
  text.erase(at, none.size());
  const std::optional<Kept> back = Kept::from_json(text, kAddress);
  ASSERT_TRUE(back) << text;
  EXPECT_EQ(*back, k);
}

TEST(SolHistoryFile, SendTimesAreKeptCappedAndReadBack) {
  Kept k = with_seen(2);
  const auto sending = [](std::uint64_t n, std::uint64_t at) {
    return Sending{sig(static_cast<std::uint32_t>(n)), "tx", "hash", n, "to", 1, true, at};
  };
  k.keep_sent_time(sending(1, 0));  // from before send times were kept: nothing to date it by
  EXPECT_TRUE(k.sent_at.empty());
  for (std::uint64_t n = 1; n <= kMaxSentAt + 1; ++n) k.keep_sent_time(sending(n, 1'000 + n));
  k.keep_sent_time(sending(kMaxSentAt + 1, 5));  // kept once, the first time
  ASSERT_EQ(k.sent_at.size(), kMaxSentAt);
  EXPECT_EQ(k.sent_time(sig(1)), std::nullopt);  // the oldest went
  EXPECT_EQ(k.sent_time(sig(2)), 1'002u);
  EXPECT_EQ(k.sent_time(sig(static_cast<std::uint32_t>(kMaxSentAt + 1))), 1'000u + kMaxSentAt + 1);
  // One still on its way is dated from its own record.
  k.sending.push_back(sending(kMaxSentAt + 2, 7));
  EXPECT_EQ(k.sent_time(sig(static_cast<std::uint32_t>(kMaxSentAt + 2))), 7u);

  const std::optional<Kept> back = Kept::from_json(k.to_json(), kAddress);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, k);
  // A file from before the times were kept reads with none.
  std::string text = with_seen(2).to_json();
  const std::string none = ",\"sent_at\":[]";
  const auto at = text.find(none);
  ASSERT_NE(at, std::string::npos) << text;
  text.erase(at, none.size());
  EXPECT_EQ(Kept::from_json(text, kAddress), with_seen(2));
  // A time kept for something that is no signature spoils the file.
  Kept bad = with_seen(2);
  bad.sent_at.push_back(SentAt{"not a signature", 1});
  EXPECT_FALSE(Kept::from_json(bad.to_json(), kAddress));
}

// "older" and the entries' "time" may be left out: a missing one reads as
// null; the keys that have no null must still be there.
TEST(SolHistoryFile, MissingNullableKeysReadAsNull) {
  Kept k = with_seen(2);
  k.listed.push_back(listed_at(sig(7), 10));
  k.unavailable.push_back(listed_at(sig(8), 9));
  std::string text = k.to_json();
  auto erase_all = [&text](const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what)) {
      text.erase(at, what.size());
      ++n;
    }
    return n;
  };
  ASSERT_EQ(erase_all("\"time\":null,"), 4u);
  ASSERT_EQ(erase_all("\"older\":null,"), 1u);
  const std::optional<Kept> back = Kept::from_json(text, kAddress);
  ASSERT_TRUE(back) << text;
  EXPECT_EQ(*back, k);

  // A key without a null is refused when missing, in every record.
  const char* required[] = {"\"slot\":10,", ",\"retry_at\":0", "\"reached_end\":true,",
                            "\"paid_fee\":false,"};
  for (const char* key : required) {
    std::string spoilt = text;
    const auto at = spoilt.find(key);
    ASSERT_NE(at, std::string::npos) << key;
    spoilt.erase(at, std::string_view(key).size());
    EXPECT_FALSE(Kept::from_json(spoilt, kAddress)) << key;
  }
}

TEST(SolHistoryFile, SealedRoundTripAndOversized) {
  chain_testing::TempDir dir;
  Bytes seed(64, 9);
  HistorySealing seal{dir.path(), std::make_shared<const AtRestKey>(at_rest::derive_key(seed, "regtest")), true};
  auto none = Kept::load(seal, kAddress);
  EXPECT_EQ(none.kept, Kept::fresh(kAddress));
  EXPECT_TRUE(none.may_save);

  Kept k = with_seen(5);
  k.save(seal);
  auto back = Kept::load(seal, kAddress);
  EXPECT_EQ(back.kept, k);
  // The file is sealed: the address is not in its bytes.
  std::ifstream in(dir.path() / kFileName, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(bytes.find(kAddress), std::string::npos);
  // Another account's file reads as a fresh history.
  EXPECT_EQ(Kept::load(seal, "11111111111111111111111111111111").kept,
            Kept::fresh("11111111111111111111111111111111"));

  // A record larger than the cap reads as a fresh history.
  Kept big = Kept::fresh(kAddress);
  big.older = std::string(kFileCap, '1');
  big.save(seal);
  EXPECT_EQ(Kept::load(seal, kAddress).kept, Kept::fresh(kAddress));
}

}  // namespace
}  // namespace solvenby::app::sol_history
