/*
 * Checks how a short list of peer addresses is saved to disk and read back once. The fixture gives
 * each test its own temporary folder, and raw reads and writes beside the save and load calls show
 * what is left on disk after each step. Loading consumes the file, so the order of calls matters.
 * The last test needs no file and checks the entries built from addresses.
 */
#include "node/discovery/anchors.h"

#include <gtest/gtest.h>

#include "chain/testing/temp_dir.h"

namespace solvenby {
namespace {

SocketAddress v4(std::uint8_t d, std::uint16_t port = 29333) {
  return SocketAddress::v4(IpAddress::v4(1, 2, 3, d), port);
}

class AnchorsFile : public ::testing::Test {
 protected:
  chain_testing::TempDir dir;
  // Built from dir, so it must stay declared after it.
  std::filesystem::path path = dir.path() / "anchors.dat";

  void write(const Bytes& b) { ASSERT_TRUE(files::replace_file(path, b)); }
  // The 1 MiB cap lets even the file that load refuses as too big be read back whole.
  Bytes contents() { return files::read_file(path, 1 << 20).value(); }
  const Bytes empty{0, 0, 0, 0};
};

TEST_F(AnchorsFile, SaveKeepsTwoAndLoadEmptiesTheFile) {
  const std::vector<SocketAddress> five{v4(1), v4(2), v4(3), v4(4), v4(5)};
  ASSERT_TRUE(anchors::save(path, five));
  // A four-byte count, then 26 bytes for each of the two anchors kept: 56 bytes.
  EXPECT_EQ(contents().size(), 4u + 2 * 26);
  EXPECT_EQ(anchors::load(path), (std::vector<SocketAddress>{v4(1), v4(2)}));
  EXPECT_EQ(contents(), empty);
  EXPECT_TRUE(anchors::load(path).empty());

  ASSERT_TRUE(anchors::save(path, {}));
  EXPECT_EQ(contents(), empty);
}

TEST_F(AnchorsFile, DamagedFiles) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool emptied;
  };
  Bytes three = anchors::encode(std::vector<SocketAddress>{v4(1), v4(2)});
  // The count now says three while only two anchors follow.
  three[0] = 3;
  Bytes big = anchors::encode(std::vector<SocketAddress>{v4(1)});
  Bytes at_limit = big;
  at_limit.resize(anchors::kMaxFileSize, 0);
  // One byte past the limit, load returns nothing and leaves the file as it was.
  big.resize(anchors::kMaxFileSize + 1, 0);
  const Case cases[] = {
      {"count of three", three, true},
      {"three bytes", Bytes{1, 0, 0}, true},
      {"cut anchor", Bytes{1, 0, 0, 0, 1, 2}, true},
      {"over 4096 bytes", big, false},
  };
  for (const Case& c : cases) {
    write(c.bytes);
    EXPECT_TRUE(anchors::load(path).empty()) << c.name;
    EXPECT_EQ(contents(), c.emptied ? empty : c.bytes) << c.name;
  }
  // Exactly at the limit the file is still read, and the zeros after its one anchor are ignored.
  write(at_limit);
  EXPECT_EQ(anchors::load(path), (std::vector<SocketAddress>{v4(1)}));
  EXPECT_TRUE(anchors::load(dir.path() / "none.dat").empty());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "none.dat"));
}

TEST_F(AnchorsFile, MappedAnchorComesBackAsIpv4) {
  std::array<std::uint8_t, 16> m{};
  m[10] = m[11] = 0xff;
  m[12] = 1, m[13] = 2, m[14] = 3, m[15] = 9;
  const SocketAddress mapped{IpAddress::v6(m), 29333, 0, 0};
  ASSERT_TRUE(anchors::save(path, std::vector<SocketAddress>{mapped}));
  EXPECT_EQ(anchors::load(path), (std::vector<SocketAddress>{v4(9)}));
}

TEST_F(AnchorsFile, WriteIntoMissingFolderFailsAndLeavesNothing) {
  const auto p = dir.path() / "nope" / "anchors.dat";
  EXPECT_FALSE(anchors::save(p, std::vector<SocketAddress>{v4(1)}));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "nope"));
}

TEST(AnchorEntries, TakeTheFirstNWithTimeZero) {
  const std::vector<SocketAddress> three{v4(1), v4(2), v4(3)};
  EXPECT_EQ(anchors::entries_from_addresses(std::span(three).first(1), 2).size(), 1u);
  const auto two = anchors::entries_from_addresses(three, 2);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1].time, 0u);
  EXPECT_EQ(two[1].port, 29333);
}

}  // namespace
}  // namespace solvenby
