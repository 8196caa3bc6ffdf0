/*
 * Tests the path of a backup between its JSON text and the chunks posted to relays: sealing into a
 * container, splitting, opening single chunks, joining a fetched mix and choosing the best backup.
 * The helpers build predictable containers and ids under one fixed key set, so a test can mix
 * chunks of several backups and still know which bytes must come out. Malformed chunks are made by
 * hand with a matching MAC, which separates the range checks from the MAC check.
 */
#include "messaging/store/backup_chunks.h"

#include <gtest/gtest.h>

#include <string>

#include "common/hex.h"

namespace solvenby::messaging {
namespace {

using backup::BackupId;

// Derived once from a fixed secret and shared by the tests; the secret of 0x41 bytes used further
// down stands for somebody else's keys.
const BackupKeys& keys() {
  static const BackupKeys k = seal::backup_keys(Bytes(64, 0x40));
  return k;
}
ByteView chunk_key() { return keys().chunk.view(); }
BackupId id_of(std::uint8_t b) {
  BackupId id{};
  id.fill(b);
  return id;
}
Bytes container(std::size_t n) {
  Bytes out(n);
  // The pattern depends on the position alone, so a shorter container is a prefix of a longer one;
  // the rival chunk test below relies on this.
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return out;
}
// The content sealed as a backup container.
Bytes sealed(const std::string& json) {
  return *seal::seal(keys().container.view(), backup::kContainerLabel, as_bytes(json));
}
std::vector<Bytes> chunks_of(const std::string& json, std::uint8_t id) {
  return *backup::split_chunks(sealed(json), id_of(id), chunk_key());
}

TEST(BackupChunks, SplitSizesAndLimits) {
  struct Case {
    std::size_t length;
    std::vector<std::size_t> data;
  };
  // The chunk count is the length over 16384, rounded up, and the data is then spread evenly
  // instead of filling chunks to the limit. 40000 bytes need 3 chunks of 40000 / 3 rounded up,
  // which is 13334, and the last one takes the remaining 13332.
  const Case cases[] = {
      {1, {1}},
      {16384, {16384}},
      {16385, {8193, 8192}},
      {262144, std::vector<std::size_t>(16, 16384)},
      {40000, {13334, 13334, 13332}},
  };
  for (const Case& c : cases) {
    const Bytes data = container(c.length);
    auto chunks = backup::split_chunks(data, id_of(1), chunk_key());
    ASSERT_TRUE(chunks) << c.length;
    ASSERT_EQ(chunks->size(), c.data.size()) << c.length;
    for (std::size_t i = 0; i < chunks->size(); ++i) {
      // The fixed 60 bytes are a 28-byte header and a 32-byte MAC, with the data after them.
      EXPECT_EQ((*chunks)[i].size(), 60 + c.data[i]) << c.length << " " << i;
      auto opened = backup::open_chunk((*chunks)[i], chunk_key());
      ASSERT_TRUE(opened);
      EXPECT_EQ(opened->index, i);
      EXPECT_EQ(opened->count, c.data.size());
    }
    auto joined = backup::join_chunks(*chunks, chunk_key());
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0].container, data);
  }
  // One byte more than 16 chunks of 16384 can hold.
  EXPECT_EQ(backup::split_chunks(container(262145), id_of(1), chunk_key()).error().kind, ChatError::Kind::TooLong);
  EXPECT_EQ(backup::split_chunks({}, id_of(1), chunk_key()).error().message(), "chat data is damaged: empty backup");
  // The wire form of a one-byte container, header field by field.
  const Bytes one = (*backup::split_chunks(Bytes{0xee}, id_of(0x11), chunk_key()))[0];
  // The 28 bytes are the magic and version (8), the id (16, each 0x11), then index 0 and count 1
  // as two-byte little-endian numbers.
  EXPECT_EQ(hex::encode(ByteView(one).first(28)), "534c564242414b02" + std::string(32, '1') + "00000100");
  EXPECT_EQ(Hash256::from(ByteView(one).subspan(28, 32)),
            backup::chunk_mac(chunk_key(), id_of(0x11), 0, 1, Bytes{0xee}));
}

TEST(BackupChunks, OpeningDropsMalformedAndChangedChunks) {
  const std::vector<Bytes> two = *backup::split_chunks(container(16385), id_of(2), chunk_key());
  const Bytes& good = two[1];
  ASSERT_TRUE(backup::open_chunk(good, chunk_key()));
  ASSERT_EQ(backup::open_chunk_ref(good, chunk_key()), id_of(2));

  // Every bit of every byte, magic and version included, matters.
  for (std::size_t at = 0; at < 61; ++at)
    for (int bit = 0; bit < 8; ++bit) {
      // Positions 0 to 59 cover header and MAC, and 60 is the first data byte; the last data byte
      // is tried separately below.
      Bytes c = good;
      c[at] ^= static_cast<std::uint8_t>(1 << bit);
      EXPECT_FALSE(backup::open_chunk(c, chunk_key())) << at << "/" << bit;
    }
  Bytes last = good;
  last.back() ^= 0x80;
  EXPECT_FALSE(backup::open_chunk(last, chunk_key()));
  EXPECT_FALSE(backup::open_chunk(good, seal::backup_keys(Bytes(64, 0x41)).chunk.view()));
  EXPECT_FALSE(backup::open_chunk_ref(last, chunk_key()));

  // Lengths, versions, counts and indexes out of range, each with a MAC
  // that matches what it claims, so only the check itself can drop it.
  auto forged = [](std::uint8_t version, std::uint16_t index, std::uint16_t count, std::size_t data_len) {
    Bytes data(data_len, 0x5a);
    Bytes c(60 + data_len);
    std::copy_n("SLVBBAK", 7, c.begin());
    c[7] = version;
    const BackupId id = id_of(3);
    std::copy(id.begin(), id.end(), c.begin() + 8);
    c[24] = static_cast<std::uint8_t>(index);
    c[25] = static_cast<std::uint8_t>(index >> 8);
    c[26] = static_cast<std::uint8_t>(count);
    c[27] = static_cast<std::uint8_t>(count >> 8);
    const Hash256 mac = backup::chunk_mac(chunk_key(), id, index, count, data);
    std::copy(mac.view().begin(), mac.view().end(), c.begin() + 28);
    std::copy(data.begin(), data.end(), c.begin() + 60);
    return c;
  };
  // The control case: the longest allowed data is accepted, which shows that the hand-made layout
  // is right and that the cases below fail for the one field they change.
  ASSERT_TRUE(backup::open_chunk(forged(2, 0, 1, 16384), chunk_key()));
  struct Case {
    const char* what;
    Bytes chunk;
  };
  // Most values sit one step outside what is accepted: 0 or 16385 data bytes around 1 to 16384,
  // count 0 or 17 around 1 to 16, and index 4 where a count of 4 ends at index 3.
  const Case cases[] = {
      {"header only", forged(2, 0, 1, 0)},
      {"one byte too long", forged(2, 0, 1, 16385)},
      {"version 1", forged(1, 0, 1, 8)},
      {"version 3", forged(3, 0, 1, 8)},
      {"count 0", forged(2, 0, 0, 8)},
      {"count 17", forged(2, 0, 17, 8)},
      {"index equal to count", forged(2, 4, 4, 8)},
  };
  for (const Case& c : cases) EXPECT_FALSE(backup::open_chunk(c.chunk, chunk_key())) << c.what;
}

TEST(BackupChunks, JoiningKeepsCompleteBackupsOnce) {
  const std::vector<Bytes> a = *backup::split_chunks(container(40000), id_of(9), chunk_key());
  const std::vector<Bytes> b = *backup::split_chunks(container(20000), id_of(4), chunk_key());
  const std::vector<Bytes> c = *backup::split_chunks(container(20000), id_of(6), chunk_key());
  // a whole and twice over (two relays), b missing a piece, c whole but a
  // stray chunk of its id claiming another count, and noise.
  std::vector<Bytes> fetched = a;
  // The second copy goes in backwards, so joining can depend neither on arrival order nor on
  // seeing an index once.
  fetched.insert(fetched.end(), a.rbegin(), a.rend());
  fetched.push_back(b[0]);
  fetched.push_back(c[1]);
  // Ten bytes make a single chunk, so this one claims count 1 for id 6. It is added after c[1],
  // when that id has already been seen with count 2.
  const Bytes other_count = (*backup::split_chunks(container(10), id_of(6), chunk_key()))[0];
  fetched.push_back(other_count);
  fetched.push_back(c[0]);
  fetched.push_back(Bytes(100, 0));
  fetched.push_back({});
  const auto joined = backup::join_chunks(fetched, chunk_key());
  // Only ids 6 and 9 are whole; id 4 has one of its two chunks and gives no result, not even a
  // partial one.
  ASSERT_EQ(joined.size(), 2u);
  EXPECT_EQ(joined[0].id, id_of(6));  // ascending id
  EXPECT_EQ(joined[0].container, container(20000));
  EXPECT_EQ(joined[1].id, id_of(9));
  EXPECT_EQ(joined[1].container, container(40000));

  // A duplicate index whose data differs is not taken over the first one.
  const std::vector<Bytes> rival = *backup::split_chunks(container(40001), id_of(9), chunk_key());
  const std::vector<Bytes> flat = {a[0], a[1], rival[2], a[2]};
  const auto first_wins = backup::join_chunks(flat, chunk_key());
  ASSERT_EQ(first_wins.size(), 1u);
  // With rival[2] ahead of a[2], the joined bytes are those of container(40001); equality with
  // container(40000) would mean that the later duplicate had replaced the first.
  EXPECT_NE(first_wins[0].container, container(40000));

  // 33 backups: the 33rd id seen is not tracked, even when it sorts first.
  std::vector<Bytes> many;
  for (int i = 1; i <= 33; ++i) {
    BackupId id = id_of(static_cast<std::uint8_t>(100 + i));
    // The first 32 ids are 101 to 132. Giving the last one id 0 tells a limit by arrival from one
    // applied after sorting, which would keep id 0 in front.
    if (i == 33) id = id_of(0);
    many.push_back((*backup::split_chunks(container(5), id, chunk_key()))[0]);
  }
  const auto kept = backup::join_chunks(many, chunk_key());
  ASSERT_EQ(kept.size(), 32u);
  EXPECT_EQ(kept.front().id, id_of(101));
}

TEST(BackupSummaries, VersionsFieldsAndTheBestBackup) {
  const std::string ed(64, 'a');
  struct Case {
    std::string json;
    bool reads;
    std::uint64_t identity_number;
    std::uint64_t counter;
  };
  // Versions 1 to 4 are read. Version 1 needs no identity and counts as number 1; from version 2
  // on, the cases without an identity number or a full 64-digit ed25519 are refused. A missing or
  // negative counter reads as 0 and does not cost the backup.
  const Case cases[] = {
      {R"({"version":1,"counter":7})", true, 1, 7},
      {R"({"version":2,"identity_number":3,"ed25519":")" + ed + R"(","counter":5})", true, 3, 5},
      {R"({"version":4,"identity_number":3,"ed25519":")" + ed + R"("})", true, 3, 0},
      {R"({"version":4,"identity_number":3,"ed25519":")" + ed + R"(","counter":-1})", true, 3, 0},
      {R"({"version":5,"identity_number":3,"ed25519":")" + ed + R"("})", false, 0, 0},
      {R"({"version":0})", false, 0, 0},
      {R"({"version":-1})", false, 0, 0},
      {R"({"version":"1"})", false, 0, 0},
      {R"({"version":2,"identity_number":3})", false, 0, 0},
      {R"({"version":2,"identity_number":3,"ed25519":")" + std::string(62, 'a') + R"("})", false, 0, 0},
      {R"({"version":2,"ed25519":")" + ed + R"("})", false, 0, 0},
      {R"([1])", false, 0, 0},
      {R"({"version":1)", false, 0, 0},
  };
  for (const Case& c : cases) {
    const auto found = backup::read_backups(keys(), chunks_of(c.json, 1));
    ASSERT_EQ(found.size(), c.reads ? 1u : 0u) << c.json;
    if (!c.reads) continue;
    EXPECT_EQ(found[0].identity_number, c.identity_number) << c.json;
    EXPECT_EQ(found[0].counter, c.counter) << c.json;
    EXPECT_EQ(found[0].content.text(), c.json);
    // Among the readable cases only the version 1 text has no key, so the optional must be empty
    // there.
    EXPECT_EQ(found[0].ed25519.has_value(), c.json.find("ed25519") != std::string::npos);
  }
  // A backup under another secret looks like none.
  const BackupKeys other = seal::backup_keys(Bytes(64, 0x41));
  EXPECT_TRUE(backup::read_backups(other, chunks_of(R"({"version":1})", 1)).empty());

  auto content = [&](std::uint64_t number, std::uint64_t counter) {
    return R"({"version":4,"identity_number":)" + std::to_string(number) + R"(,"ed25519":")" + ed +
           R"(","counter":)" + std::to_string(counter) + "}";
  };
  // Chunks are concatenated in the order given, so a case can also show that the order of arrival
  // does not decide.
  auto best_of = [&](const std::vector<std::pair<std::string, std::uint8_t>>& backups) {
    std::vector<Bytes> fetched;
    for (const auto& [json, id] : backups) {
      const auto c = chunks_of(json, id);
      fetched.insert(fetched.end(), c.begin(), c.end());
    }
    return backup::best_backup_summary(keys(), fetched);
  };
  EXPECT_FALSE(best_of({}));
  // The identity number is compared first: number 3 with counter 1 beats number 2 with counter 99.
  EXPECT_EQ(best_of({{content(3, 1), 1}, {content(2, 99), 2}})->id, id_of(1));
  // With equal numbers the higher counter wins, here against the larger id.
  EXPECT_EQ(best_of({{content(2, 5), 7}, {content(2, 6), 1}})->id, id_of(1));
  // With number and counter equal the larger id wins, so the choice is the same whatever order the
  // chunks arrive in; the next case lists the two the other way round.
  EXPECT_EQ(best_of({{content(2, 5), 7}, {content(2, 5), 3}})->id, id_of(7));
  // The version 9 backup has the largest id but cannot be read, so it must not take part in the
  // tie.
  EXPECT_EQ(best_of({{content(2, 5), 3}, {content(2, 5), 7}, {R"({"version":9})", 9}})->id, id_of(7));
}

}  // namespace
}  // namespace solvenby::messaging
