/*
 * Checks SLIP-0010 derivation for Ed25519 against a file of published vectors, its refusal of
 * steps that are not hardened, and that the wallet's Solana account key is the key at one fixed
 * path. In the vector file a seed line applies to all rows after it until the next seed line, so
 * the order of lines matters.
 */
#include "wallet_core/keys/sol_keys.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/hex.h"
#include "wallet_core/keys/key_derivation.h"

namespace solvenby::hd {
namespace {

// Turns "m/0'/1'" into the steps 0 and 1 with the hardened bit set. "m" alone gives an empty path,
// which stands for the master key.
std::vector<std::uint32_t> parse_path(const std::string& text) {
  std::vector<std::uint32_t> path;
  std::istringstream in(text);
  std::string step;
  std::getline(in, step, '/');  // "m"
  while (std::getline(in, step, '/')) {
    EXPECT_EQ(step.back(), '\'');
    path.push_back(static_cast<std::uint32_t>(std::stoul(step.substr(0, step.size() - 1))) |
                   kHardened);
  }
  return path;
}

// The private key at every path of both published vectors, and the public
// key beside it (the chain codes are checked through the children made from
// them).
TEST(Slip10Ed25519, PublishedVectors) {
  std::ifstream in(SOLVENBY_TEST_DATA "/slip10_ed25519_vectors.txt");
  ASSERT_TRUE(in) << "missing slip10_ed25519_vectors.txt";
  Bytes seed;
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line.starts_with("seed ")) {
      seed = *hex::decode(line.substr(5));
      continue;
    }
    std::istringstream fields(line);
    std::string path, chain_code, secret, public_key;
    std::getline(fields, path, '|');
    std::getline(fields, chain_code, '|');
    std::getline(fields, secret, '|');
    std::getline(fields, public_key, '|');
    const std::vector<std::uint32_t> steps = parse_path(path);
    const Result<SolKeypair, Slip10Error> pair = slip10_derive(seed, steps);
    ASSERT_TRUE(pair.has_value()) << path;
    EXPECT_EQ(hex::encode(pair->secret.view()), secret) << path;
    // SLIP-0010 writes Ed25519 public keys as 33 bytes with a leading zero byte, while the pair
    // holds the bare 32.
    EXPECT_EQ("00" + hex::encode(pair->public_key.bytes), public_key) << path;
    ++rows;
  }
  // Without this count a file cut short, or one holding only comments, would pass.
  EXPECT_EQ(rows, 12);
}

TEST(Slip10Ed25519, NonHardenedStepIsRefusedAtItsPlace) {
  const Bytes seed(64, 0x5a);
  // An error holds the index of the first offending step, counted from 0, and its value. In the
  // last case 0x7fffffff, the largest value without the hardened bit, is reported and the 5 after
  // it is not.
  const struct {
    std::vector<std::uint32_t> path;
    Slip10Error error;
  } cases[] = {
      {{0}, {0, 0}},
      {{kHardened, 7}, {1, 7}},
      {{44 | kHardened, 501 | kHardened, 0x7fffffffu, 5}, {2, 0x7fffffffu}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(slip10_derive(seed, c.path).error(), c.error);
  }
  // The sentence counts from 1, so index 2 reads as step 3.
  EXPECT_EQ((Slip10Error{2, 5}.message()), "the Solana key step 3 (5) is not hardened");
}

TEST(SolAccountKey, IsTheSlip10KeyOfThe501Path) {
  Bytes seed;
  for (int i = 0; i < 64; ++i) seed.push_back(static_cast<std::uint8_t>(i * 3));
  // These are 44, 501, 0 and 0, each plus 2147483648, written out so that the test does not lean
  // on kHardened.
  const std::vector<std::uint32_t> path{2147483692u, 2147484149u, 2147483648u, 2147483648u};
  const SolKeypair account = *sol_keypair(seed);
  const SolKeypair direct = *slip10_derive(seed, path);
  EXPECT_EQ(account.public_key, direct.public_key);
  EXPECT_TRUE(account.secret.equals(direct.secret.view()));
  // Another seed, another account; a step left out, another key.
  seed[0] ^= 1;
  EXPECT_NE(sol_keypair(seed)->public_key, account.public_key);
  // Flipping the same bit again restores the seed, so the next check differs in the path alone.
  seed[0] ^= 1;
  EXPECT_NE(
      slip10_derive(seed, std::vector<std::uint32_t>(path.begin(), path.end() - 1))->public_key,
      account.public_key);
}

}  // namespace
}  // namespace solvenby::hd
