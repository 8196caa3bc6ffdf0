// Cross-checks the BLS wrapper against @noble/curves run by node: the same
// keys, messages and ciphersuites must give identical keys and signatures,
// and each side must accept what the other made and refuse a false proof.
//
// The package is looked for under $SOLVENBY_NOBLE_DIR (default
// <source>/build/npm-noble, as `npm install --prefix` lays it out); node is
// $SOLVENBY_NODE or the first on the PATH. Under CI=true a missing node or
// package fails the test instead of skipping it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "common/hex.h"
#include "common/testing/outside_program.h"
#include "consensus/crypto/bls.h"
#include "consensus/finality/attestation.h"

namespace solvenby {
namespace {

std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

std::string noble_dir() {
  return env_or("SOLVENBY_NOBLE_DIR", std::string(SOLVENBY_SOURCE_DIR) + "/build/npm-noble");
}
std::string node_program() {
  return env_or("SOLVENBY_NODE", "node");
}

bool peer_available() {
  std::string cmd = node_program() + " --version >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return false;
  return std::filesystem::exists(noble_dir() + "/node_modules/@noble/curves/bls12-381.js");
}

#define REQUIRE_PEER()                      \
  SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(peer_available(), \
                                   "node or @noble/curves is not installed under " << noble_dir())

// Runs the script with the arguments (none holds a quote) and reads its
// "name=value" lines.
std::map<std::string, std::string> run_noble(const std::vector<std::string>& args) {
  std::string cmd =
      node_program() + " '" SOLVENBY_TEST_DATA "/bls_noble.mjs' '" + noble_dir() + "'";
  for (const std::string& a : args) cmd += " '" + a + "'";
  std::map<std::string, std::string> out;
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (!pipe) return out;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    auto eq = s.find('=');
    if (eq != std::string::npos) out[s.substr(0, eq)] = s.substr(eq + 1);
  }
  int status = ::pclose(pipe);
  EXPECT_EQ(status, 0) << cmd;
  return out;
}

template <std::size_t N>
std::array<std::uint8_t, N> arr(const std::string& h) {
  std::array<std::uint8_t, N> out{};
  auto b = hex::decode(h);
  EXPECT_TRUE(b && b->size() == N) << h;
  if (b && b->size() == N) std::copy(b->begin(), b->end(), out.begin());
  return out;
}

TEST(BlsInterop, SignaturesAggregatesAndProofsAgreeWithNoble) {
  REQUIRE_PEER();

  std::vector<bls::SecretKey> sks;
  for (std::uint8_t i = 0; i < 3; ++i) {
    std::array<std::uint8_t, 32> b{};
    for (std::size_t j = 0; j < 32; ++j) b[j] = static_cast<std::uint8_t>(0x11 * (i + 1) + j);
    b[0] &= 0x3f;  // below the group order
    sks.push_back(*bls::SecretKey::from_bytes(b));
  }
  // A finality vote message as the chain signs it.
  AttestationData data{7, 1, Hash256{}, 2, Hash256{}};
  data.target_block.bytes.fill(0x42);
  Hash256 msg = ffg::vote_message(NetworkParams::of(Network::testnet), Hash256{}, data);

  std::vector<FinalityKey> pks;
  std::vector<BlsSignature> sigs;
  for (const auto& sk : sks) {
    pks.push_back(sk.public_key());
    sigs.push_back(sk.sign(msg.view()));
  }
  BlsSignature our_agg = *bls::aggregate(sigs);
  BlsSignature our_pop = sks[0].prove_possession();
  BlsSignature bad_pop = sks[1].prove_possession();  // a proof of another key

  auto r = run_noble({std::string(bls::kSignatureDst), std::string(bls::kPopDst),
                      hex::encode(msg.view()), hex::encode(sks[0].to_bytes()),
                      hex::encode(sks[1].to_bytes()), hex::encode(sks[2].to_bytes()),
                      hex::encode(sigs[0]), hex::encode(our_agg), hex::encode(our_pop),
                      hex::encode(bad_pop)});
  ASSERT_FALSE(r.empty());

  // Same keys and, signatures being deterministic, the same bytes.
  EXPECT_EQ(r["pk1"], hex::encode(pks[0]));
  EXPECT_EQ(r["pk2"], hex::encode(pks[1]));
  EXPECT_EQ(r["pk3"], hex::encode(pks[2]));
  EXPECT_EQ(r["sig1"], hex::encode(sigs[0]));
  EXPECT_EQ(r["agg"], hex::encode(our_agg));
  EXPECT_EQ(r["pop1"], hex::encode(our_pop));

  // Ours verify there.
  EXPECT_EQ(r["verify_our_sig1"], "true");
  EXPECT_EQ(r["verify_our_sig1_wrong_dst"], "false");
  EXPECT_EQ(r["verify_our_agg"], "true");
  EXPECT_EQ(r["verify_our_pop1"], "true");
  EXPECT_EQ(r["verify_bad_pop1"], "false");

  // Theirs verify here.
  EXPECT_TRUE(ffg::verify_single(pks[0], msg, arr<96>(r["sig1"])));
  EXPECT_TRUE(ffg::verify_aggregate(pks, msg, arr<96>(r["agg"])));
  EXPECT_TRUE(bls::verify_possession(pks[0], arr<96>(r["pop1"])));
  EXPECT_FALSE(bls::verify_possession(pks[0], bad_pop));
  EXPECT_FALSE(ffg::verify_aggregate(std::span(pks).first(2), msg, arr<96>(r["agg"])));
}

}  // namespace
}  // namespace solvenby
