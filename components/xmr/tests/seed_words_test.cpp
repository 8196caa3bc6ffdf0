#include "xmr/seed_words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/hex.h"
#include "xmr/monero_words.h"

namespace solvenby::xmr {
namespace {

Secret secret_hex(std::string_view text) {
  return Secret{*hex::decode(text)};
}

std::vector<std::string> split(std::string_view text) {
  std::vector<std::string> out;
  std::istringstream in{std::string(text)};
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

TEST(MoneroSeedWords, MatchTheWordsOfDebiansWalletRpc) {
  // The 25 words monero-wallet-rpc (Debian's monero 0.18.0.0) shows for a
  // wallet made from each spend key (generate_from_keys, then query_key
  // "mnemonic").
  struct Case {
    const char* spend;
    const char* words;
  };
  const Case cases[] = {
      // Zero: every group is word 0, and so is the checksum word.
      {"0000000000000000000000000000000000000000000000000000000000000000",
       "abbey abbey abbey abbey abbey abbey abbey abbey abbey abbey abbey abbey abbey abbey abbey "
       "abbey abbey abbey abbey abbey abbey abbey abbey abbey abbey"},
      // 1: x below n gives three copies of word x.
      {"0100000000000000000000000000000000000000000000000000000000000000",
       "abducts abducts abducts abbey abbey abbey abbey abbey abbey abbey abbey abbey abbey abbey "
       "abbey abbey abbey abbey abbey abbey abbey abbey abbey abbey abbey"},
      // l - 1, the largest canonical scalar.
      {"ecd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010",
       "laptop height rowboat beware woozy gather slackens vain nanny tumbling gained identity "
       "abbey abbey abbey abbey abbey abbey abbey abbey abbey justice yearbook annoyed annoyed"},
      // Groups far above n * n, so both carries of the rule are at work.
      {"ffffffeeffffffeeffffffeeffffffeeffffffeeffffffeeffffffeeffffff0e",
       "scamper hence foolish scamper hence foolish scamper hence foolish scamper hence foolish "
       "scamper hence foolish scamper hence foolish scamper hence foolish hashing mullet onboard "
       "mullet"},
      // The spend keys of the real-peer test.
      {"3b9c0d8e1f20a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f607182900",
       "liar upwards knapsack hefty unlikely obedient safety lazy jigsaw neutral pamphlet tonic "
       "emotion magically actress auburn onion foxes safety lazy jigsaw fewest foyer framed tonic"},
      {"f7e6d5c4b3a291807f6e5d4c3b2a1908f7e6d5c4b3a291807f6e5d4c3b2a1908",
       "dangerous eden abort loaded gulp tissue puffin exit neutral abort huddle irony dangerous "
       "eden abort loaded gulp tissue puffin exit neutral abort huddle irony abort"},
  };
  for (const Case& c : cases) {
    const std::optional<Secret> words = keys_to_backup_words(secret_hex(c.spend));
    ASSERT_TRUE(words.has_value()) << c.spend;
    EXPECT_EQ(words->text(), c.words) << c.spend;
  }
}

TEST(MoneroSeedWords, RefuseBytesThatAreNotACanonicalScalar) {
  const char* refused[] = {
      "edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010",    // l
      "eed3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010",    // l + 1
      "0000000000000000000000000000000000000000000000000000000000000080",    // 2^255
      "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",    // 2^256 - 1
      "01000000000000000000000000000000000000000000000000000000000000",      // 31 bytes
      "010000000000000000000000000000000000000000000000000000000000000000",  // 33 bytes
      "",
  };
  for (const char* spend : refused) EXPECT_FALSE(keys_to_backup_words(secret_hex(spend))) << spend;
}

// Reading the words back (w1 + n * (w2 - w1) + n^2 * (w3 - w2), each
// difference mod n) gives the key again: no group lost, moved or mixed
// into another, the checksum word one of the 24, single spaces only.
TEST(MoneroSeedWords, GiveTheKeyBackWhenReadBack) {
  std::map<std::string, std::uint64_t, std::less<>> index;
  for (std::size_t i = 0; i < words::kCount; ++i) index.emplace(words::kEnglish[i], i);
  constexpr std::uint64_t n = words::kCount;

  std::uint64_t state = 0x9E3779B97F4A7C15u;
  for (int round = 0; round < 300; ++round) {
    Bytes key(32);
    for (std::uint8_t& b : key) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      b = static_cast<std::uint8_t>(state >> 56);
    }
    key[31] &= 0x0F;  // below 2^252, so below l
    const std::optional<Secret> words = keys_to_backup_words(Secret{ByteView(key)});
    ASSERT_TRUE(words.has_value()) << hex::encode(key);
    const std::vector<std::string> list = split(words->text());
    ASSERT_EQ(list.size(), 25u);
    std::string joined;
    for (const std::string& w : list) joined += (joined.empty() ? "" : " ") + w;
    EXPECT_EQ(joined, words->text());

    Bytes back;
    for (std::size_t g = 0; g < 8; ++g) {
      const std::uint64_t w1 = index.at(list[3 * g]);
      const std::uint64_t w2 = index.at(list[3 * g + 1]);
      const std::uint64_t w3 = index.at(list[3 * g + 2]);
      const std::uint64_t x = w1 + n * ((w2 + n - w1) % n) + n * n * ((w3 + n - w2) % n);
      ASSERT_LT(x, std::uint64_t{1} << 32);
      for (int k = 0; k < 4; ++k) back.push_back(static_cast<std::uint8_t>(x >> (8 * k)));
    }
    EXPECT_EQ(hex::encode(back), hex::encode(key));
    EXPECT_NE(std::find(list.begin(), list.begin() + 24, list[24]), list.begin() + 24);
  }
}

// What telling the words apart by their first letters rests on: 1,626
// lower-case words, no two with the same 3-letter prefix.
TEST(MoneroSeedWords, TableWordsDifferInTheirFirstThreeLetters) {
  std::set<std::string_view> prefixes;
  for (const std::string_view w : words::kEnglish) {
    ASSERT_GE(w.size(), words::kPrefixLength) << w;
    for (const char c : w) EXPECT_TRUE(c >= 'a' && c <= 'z') << w;
    EXPECT_TRUE(prefixes.insert(w.substr(0, words::kPrefixLength)).second) << w;
  }
  EXPECT_EQ(prefixes.size(), words::kCount);
}

}  // namespace
}  // namespace solvenby::xmr
