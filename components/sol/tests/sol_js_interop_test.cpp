// Cross-checks the Solana transfer and the curve test against
// @solana/web3.js and @noble/curves run by node (data/sol_oracle.js):
// web3.js decodes our signed 215-byte transfer (payer, recipient, lamports,
// blockhash, the system program's Transfer), verifies its Ed25519
// signature, writes it back byte for byte, and builds the same message
// bytes for the same transfer; noble's RFC 8032 decoding and web3.js's
// isOnCurve agree with sol::is_on_curve on a table that includes
// small-order and non-canonical points.
//
// The packages are looked for under $SOLVENBY_SOL_NPM_DIR (default
// <source>/build/npm-sol, installed by scripts/setup from
// third_party/sol/package-lock.json); node is $SOLVENBY_NODE or the first
// on the PATH. Under CI=true a missing node or package fails the test.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/base58.h"
#include "common/base64.h"
#include "common/hex.h"
#include "common/testing/outside_program.h"
#include "sol/address.h"
#include "sol/keys.h"
#include "sol/transfer.h"

namespace solvenby {
namespace {

std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

std::string npm_dir() {
  return env_or("SOLVENBY_SOL_NPM_DIR", std::string(SOLVENBY_SOURCE_DIR) + "/build/npm-sol");
}

bool oracle_available() {
  const std::string cmd = env_or("SOLVENBY_NODE", "node") + " --version >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0 &&
         std::filesystem::exists(npm_dir() + "/node_modules/@solana/web3.js/package.json") &&
         std::filesystem::exists(npm_dir() + "/node_modules/@noble/curves/package.json");
}

// One answer line per request line.
std::vector<std::string> ask(const std::vector<std::string>& requests) {
  const auto dir = std::filesystem::path(::testing::TempDir());
  const std::string in_path = (dir / "sol_oracle_requests.txt").string();
  {
    std::ofstream in(in_path);
    for (const std::string& r : requests) in << r << "\n";
  }
  const std::string cmd = "NODE_PATH='" + npm_dir() + "/node_modules' " +
                          env_or("SOLVENBY_NODE", "node") + " '" + SOLVENBY_TEST_DATA +
                          "/sol_oracle.js' < '" + in_path + "' 2>/dev/null";
  std::vector<std::string> out;
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (pipe == nullptr) return out;
  std::string line;
  int ch;
  while ((ch = std::fgetc(pipe)) != EOF) {
    if (ch == '\n') {
      out.push_back(line);
      line.clear();
    } else {
      line.push_back(static_cast<char>(ch));
    }
  }
  ::pclose(pipe);
  return out;
}

class SolJsOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(oracle_available(),
                                     "node or the sol npm packages are missing (scripts/setup)");
  }
};

SolKeypair pair_of(std::uint8_t fill) {
  return std::move(*sol::keypair_from_secret(Secret(Bytes(32, fill))));
}

TEST_F(SolJsOracle, Web3DecodesVerifiesAndRebuildsOurTransfer) {
  struct Case {
    std::uint8_t key;
    std::uint8_t to;
    std::uint64_t lamports;
  };
  const Case cases[] = {
      {1, 0x10, 1},
      {2, 0x20, 1'000'000'000},
      {3, 0x01, 0xffffffffffffffffull},
      {4, 0xfe, 0x0100000000000001ull},
  };
  std::vector<std::string> requests;
  std::vector<SolSignedTx> txs;
  std::vector<SolTransfer> transfers;
  std::vector<SolHash32> hashes;
  for (const Case& c : cases) {
    const SolKeypair pair = pair_of(c.key);
    SolTransfer t{pair.public_key, {}, c.lamports};
    t.to.bytes.fill(c.to);
    SolHash32 hash;
    for (std::size_t i = 0; i < hash.size(); ++i)
      hash[i] = static_cast<std::uint8_t>(c.key * 31 + i);
    SolSignedTx tx = *sol::sign_transaction(t, pair, hash);
    requests.push_back("tx " + base64::encode(tx.bytes));
    requests.push_back("build " + t.from.fmt() + " " + t.to.fmt() + " " +
                       std::to_string(c.lamports) + " " + base58::encode(hash));
    txs.push_back(std::move(tx));
    transfers.push_back(t);
    hashes.push_back(hash);
  }
  const std::vector<std::string> answers = ask(requests);
  ASSERT_EQ(answers.size(), requests.size());
  for (std::size_t i = 0; i < txs.size(); ++i) {
    const nlohmann::json got = nlohmann::json::parse(answers[2 * i], nullptr, false);
    ASSERT_TRUE(got.is_object()) << answers[2 * i];
    const std::string ours_message = hex::encode(ByteView(txs[i].bytes).subspan(65));
    EXPECT_EQ(got["signatures"], 1);
    EXPECT_EQ(got["verified"], true);
    EXPECT_EQ(got["signature"], sol::signature_text(txs[i]));
    EXPECT_EQ(got["feePayer"], transfers[i].from.fmt());
    EXPECT_EQ(got["from"], transfers[i].from.fmt());
    EXPECT_EQ(got["to"], transfers[i].to.fmt());
    EXPECT_EQ(got["lamports"], std::to_string(transfers[i].lamports));
    EXPECT_EQ(got["blockhash"], base58::encode(hashes[i]));
    EXPECT_EQ(got["program"], "11111111111111111111111111111111");
    EXPECT_EQ(got["type"], "Transfer");
    EXPECT_EQ(got["instructions"], 1);
    EXPECT_EQ(got["message"], ours_message);
    EXPECT_EQ(got["reserialized"], base64::encode(txs[i].bytes));
    // web3.js's own message for the same transfer is ours, byte for byte.
    EXPECT_EQ(answers[2 * i + 1], ours_message) << i;
  }
  // A signature over another message is refused by web3.js too.
  Bytes broken = txs[0].bytes;
  broken.back() ^= 1;
  const std::vector<std::string> refused = ask({"tx " + base64::encode(broken)});
  ASSERT_EQ(refused.size(), 1u);
  const nlohmann::json decoded = nlohmann::json::parse(refused[0], nullptr, false);
  ASSERT_TRUE(decoded.is_object()) << refused[0];
  EXPECT_EQ(decoded["verified"], false);
}

SolKey32 from_hex(const std::string& text) {
  SolKey32 k{};
  const Bytes b = *hex::decode(text);
  std::copy(b.begin(), b.end(), k.begin());
  return k;
}

TEST_F(SolJsOracle, CurveTestAgreesWithNobleAndWeb3) {
  std::vector<SolKey32> points = {
      // The eight small-order points' encodings (and their sign-flipped
      // forms where x is 0 or they are non-canonical).
      from_hex("0100000000000000000000000000000000000000000000000000000000000000"),
      from_hex("0100000000000000000000000000000000000000000000000000000000000080"),
      from_hex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"),
      from_hex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"),
      from_hex("0000000000000000000000000000000000000000000000000000000000000000"),
      from_hex("0000000000000000000000000000000000000000000000000000000000000080"),
      from_hex("c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a"),
      from_hex("c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa"),
      from_hex("26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05"),
      from_hex("26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85"),
      // Non-canonical y: p, p + 1 (stands for 1), 2^255 - 1, and the same
      // with the sign bit.
      from_hex("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"),
      from_hex("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"),
      from_hex("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"),
      from_hex("ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"),
      // The base point, a y with no x, the system program's address (y = 0).
      from_hex("5866666666666666666666666666666666666666666666666666666666666666"),
      from_hex("0200000000000000000000000000000000000000000000000000000000000000"),
  };
  // Public keys of real pairs, and their neighbours (about half are points).
  for (std::uint8_t i = 1; i <= 24; ++i) {
    SolKey32 k = pair_of(i).public_key.bytes;
    points.push_back(k);
    k[0] ^= 1;
    points.push_back(k);
  }
  std::vector<std::string> requests;
  for (const SolKey32& p : points) requests.push_back("curve " + hex::encode(p));
  const std::vector<std::string> answers = ask(requests);
  ASSERT_EQ(answers.size(), points.size());
  int on = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const bool ours = sol::is_on_curve(points[i]);
    on += ours;
    const std::string want = ours ? "true true" : "false false";
    EXPECT_EQ(answers[i], want) << hex::encode(points[i]);
  }
  // The table holds both kinds.
  EXPECT_GT(on, 10);
  EXPECT_LT(on, static_cast<int>(points.size()) - 10);
}

}  // namespace
}  // namespace solvenby
