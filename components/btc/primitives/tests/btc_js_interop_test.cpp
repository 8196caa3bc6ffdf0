// Cross-checks keys, addresses and encodings against bitcoinjs-lib,
// @scure/bip32, bs58check and bech32 run by node (data/btc_oracle.js): the
// same child keys from the same extended keys, the same address of every
// script on each network of both coins, the same script of every address
// (and the same refusals), the same Base58Check and segwit texts.
//
// The packages are looked for under $SOLVENBY_BTC_NPM_DIR (default
// <source>/build/npm-btc, installed by scripts/setup from
// third_party/btc/package-lock.json); node is $SOLVENBY_NODE or the first
// on the PATH. Under CI=true a missing node or package fails the test.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "btc/address/address_checks.h"
#include "btc/chain_data/sighash.h"
#include "btc/contract/htlc.h"
#include "btc/primitives/script.h"
#include "btc/testing/test_signers.h"
#include "common/hashes.h"
#include "btc/primitives/bip32.h"
#include "common/base58.h"
#include "common/hex.h"
#include "common/testing/outside_program.h"
#include "consensus/primitives/segwit.h"

namespace solvenby::btc {
namespace {

// A variable set to the empty string counts as unset, so it can't yield an empty program name or
// directory.
std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

std::string npm_dir() {
  return env_or("SOLVENBY_BTC_NPM_DIR", std::string(SOLVENBY_SOURCE_DIR) + "/build/npm-btc");
}

bool oracle_available() {
  // Only the exit status matters here, so the version text and any shell error are discarded.
  const std::string cmd = env_or("SOLVENBY_NODE", "node") + " --version >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0 &&
         std::filesystem::exists(npm_dir() + "/node_modules/bitcoinjs-lib/package.json") &&
         std::filesystem::exists(npm_dir() + "/node_modules/@scure/bip32/package.json");
}

// One answer line per request line.
std::vector<std::string> ask(const std::vector<std::string>& requests) {
  const auto dir = std::filesystem::path(::testing::TempDir());
  const std::string in_path = (dir / "btc_oracle_requests.txt").string();
  {
    // The inner block closes the stream, which flushes the requests to disk before node opens the
    // file.
    std::ofstream in(in_path);
    for (const std::string& r : requests) in << r << "\n";
  }
  // popen() in "r" mode gives only the program's output, so the requests come in by redirection
  // from the file. NODE_PATH lets the script find packages that aren't installed beside it.
  const std::string cmd = "NODE_PATH='" + npm_dir() + "/node_modules' " +
                          env_or("SOLVENBY_NODE", "node") + " '" + SOLVENBY_TEST_DATA +
                          "/btc_oracle.js' < '" + in_path + "'";
  std::vector<std::string> out;
  FILE* pipe = ::popen(cmd.c_str(), "r");
  // An empty result can't pass for agreement, since the callers compare it with a list that holds
  // one entry per request.
  if (pipe == nullptr) return out;
  std::string line;
  // An int, because EOF must stay distinct from every byte value, 0xFF included.
  int ch;
  while ((ch = std::fgetc(pipe)) != EOF) {
    // An empty line is kept as an empty answer, so later answers stay in step with their requests.
    // Text without a final newline is not counted as an answer.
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

// One network under the name the oracle knows it by. The litecoin flag decides which of the two
// enum fields is used for addresses; the other is only a filler.
struct Net {
  const char* name;
  bool litecoin;
  BtcNetwork btc;
  LtcNetwork ltc;
};

// Signet stands in the "testnet" row because both networks use the same address prefixes.
const Net kNets[] = {
    {"bitcoin", false, BtcNetwork::Bitcoin, LtcNetwork::Main},
    {"testnet", false, BtcNetwork::Signet, LtcNetwork::Main},
    {"regtest", false, BtcNetwork::Regtest, LtcNetwork::Main},
    {"litecoin", true, BtcNetwork::Bitcoin, LtcNetwork::Main},
    {"litecoin-test", true, BtcNetwork::Bitcoin, LtcNetwork::Test},
    {"litecoin-regtest", true, BtcNetwork::Bitcoin, LtcNetwork::Regtest},
};

// A script without an address becomes "none", the word also expected from the oracle, so refusals
// are compared like any other answer.
std::string ours_address(const Net& n, const Bytes& script) {
  auto a = n.litecoin ? ltc_address::from_script(script, n.ltc)
                      : btc_address::from_script(script, n.btc);
  return a.value_or("none");
}

// The two parsers differ in their result: the Litecoin one gives the script's bytes, the Bitcoin
// one a struct that holds them.
std::string ours_script(const Net& n, const std::string& text) {
  if (n.litecoin) {
    auto s = ltc_address::parse(text, n.ltc);
    return s ? hex::encode(*s) : "none";
  }
  auto a = btc_address::parse(text, n.btc);
  return a ? hex::encode(a->script) : "none";
}

class JsOracle : public ::testing::Test {
 protected:
  // Runs before the body of each test, so no test sends requests before node and the packages have
  // been looked for.
  void SetUp() override {
    SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(oracle_available(),
                                     "node or the btc npm packages are missing (scripts/setup)");
  }
};

TEST_F(JsOracle, PublicChildKeysAgree) {
  const std::vector<std::string> parents = {
      "xpub661MyMwAqRbcFtXgS5sYJABqqG9YLmC4Q1Rdap9gSE8NqtwybGhePY2gZ29ESFjqJoCu1Rupje8YtGqsefD265TM"
      "g7usUDFdp6W1EGMcet8",
      "xpub6CatWdiZiodmUeTDp8LT5or8nmbKNcuyvz7WyksVFkKB4RHwCD3XyuvPEbvqAQY3rAPshWcMLoP2fMFMKHPJ4ZeZ"
      "XYVUhLv1VMrjPC7PW6V",
      "tpubDC8msFGeGuwnKG9Upg7DM2b4DaRqg3CUZa5g8v2SRQ6K4NSkxUgd7HsL2XVWbVm39yBA4LAxysQAm397zwQSQoQg"
      "ewGiYZqrA9DsP4zbQ1M",
  };
  // Both ends of the non-hardened range are here: 0 and kHardened - 1, which is 2147483647.
  const std::uint32_t indices[] = {0, 1, 2, 25, 1'000'000'000, kHardened - 1};
  // The two lists grow together, one expected answer per request, and all requests go to node in a
  // single run.
  std::vector<std::string> requests, expected;
  for (const std::string& p : parents) {
    const auto key = ExtendedPubKey::parse(p);
    ASSERT_TRUE(key) << p;
    for (std::uint32_t i : indices) {
      requests.push_back("xpub " + p + " " + std::to_string(i));
      const auto child = key->child(i);
      expected.push_back(child ? child->text() : "none");
      // And one step further, from our child's text.
      if (child) {
        // The oracle gets our own text as its input here, so this also shows that it can read what
        // text() writes.
        requests.push_back("xpub " + child->text() + " 7");
        expected.push_back(child->child(7)->text());
      }
    }
  }
  EXPECT_EQ(ask(requests), expected);
}

TEST_F(JsOracle, AddressesOfScriptsAndScriptsOfAddressesAgree) {
  // In order: P2WPKH, P2WSH, P2PKH, P2SH, version 16 with 2 bytes and version 1 with 16 bytes. The
  // last four match no standard shape: an OP_RETURN script, version 0 with 16 bytes, a P2PKH
  // script with another last opcode, and the empty script.
  const char* scripts[] = {
      "0014751e76e8199196d454941c45d1b3a323f1433bd6",
      "00201863143c14c5166804bd19203356da136c985678cd4d27a1b8c6329604903262",
      "76a91462e907b15cbf27d5425399ebf6f0fb50ebb88f1888ac",
      "a914b472a266d0bd89c13706a4132ccfb16f7c3b9fcb87",
      "6002751e",
      "5210751e76e8199196d454941c45d1b3a323",
      "6a0548656c6c6f",
      "0010751e76e8199196d454941c45d1b3",
      "76a91462e907b15cbf27d5425399ebf6f0fb50ebb88f1888ad",
      "",
  };
  std::vector<std::string> requests, expected, addresses;
  for (const Net& n : kNets) {
    for (const char* s : scripts) {
      const Bytes script = *hex::decode(s);
      // For the empty script the request ends in the space after the network name.
      requests.push_back(std::string("addr ") + n.name + " " + s);
      expected.push_back(ours_address(n, script));
      // Only addresses that were really rendered are kept for the way back. Some occur twice,
      // since testnet and regtest share their Base58 prefixes.
      if (expected.back() != "none") addresses.push_back(expected.back());
    }
  }
  // Every address rendered, read back on every network (refusals agree),
  // and published texts of other kinds.
  for (const char* extra :
       {"BC1QW508D6QEJXTDG4Y5R3ZARVARY0C5XW7KV8F3T4", "1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa",
        "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kemeawh", "3J98t1WpEZ73CNmQviecrnyiWrnqRhWNLy",
        "tb1qrp33g0q5c5txsp9arysrx4k6zdkfs4nce4xj0gdcccefvpysxf3q0sl5k7", "nonsense"})
    addresses.push_back(extra);
  // Each address is tried on all six networks, so most pairs test that an address of another
  // network is refused.
  for (const Net& n : kNets) {
    for (const std::string& a : addresses) {
      requests.push_back(std::string("script ") + n.name + " " + a);
      expected.push_back(ours_script(n, a));
    }
  }
  const std::vector<std::string> answers = ask(requests);
  // The sizes must match before the loop indexes both lists. Comparing one by one then names the
  // request that differs.
  ASSERT_EQ(answers.size(), expected.size());
  for (std::size_t i = 0; i < answers.size(); ++i)
    EXPECT_EQ(answers[i], expected[i]) << requests[i];
}

TEST_F(JsOracle, Base58CheckAndSegwitTextsAgree) {
  std::vector<std::string> requests, expected;
  // Base58 writes each leading zero byte as a "1" of its own, which a plain number conversion
  // would lose; "0000000102" has three of them.
  for (const char* payload : {"00", "0062e907b15cbf27d5425399ebf6f0fb50ebb88f18", "0000000102",
                              "0488b21e000000000000000000"}) {
    requests.push_back(std::string("b58 ") + payload);
    expected.push_back(base58::encode_check(*hex::decode(payload)));
  }
  struct Seg {
    const char* hrp;
    int version;
    const char* program;
  };
  // Version 0 is encoded with Bech32 and versions 1 and 16 with Bech32m, so both checksum variants
  // are compared.
  for (const Seg& s :
       {Seg{"bc", 0, "751e76e8199196d454941c45d1b3a323f1433bd6"}, Seg{"tltc", 1, "751e"},
        Seg{"rltc", 16, "751e76e8199196d454941c45d1b3a323f1433bd6751e76e8199196d4"},
        Seg{"ltc", 0, "1863143c14c5166804bd19203356da136c985678cd4d27a1b8c6329604903262"}}) {
    requests.push_back(std::string("seg ") + s.hrp + " " + std::to_string(s.version) + " " +
                       s.program);
    expected.push_back(
        segwit::encode(s.hrp, static_cast<std::uint8_t>(s.version), *hex::decode(s.program))
            .value_or("none"));
  }
  EXPECT_EQ(ask(requests), expected);
}

// The swap contract: script numbers, witness scripts, P2WSH output scripts
// and addresses; and BIP-143 signature hashes of contract spends and of
// payments with several inputs.
TEST_F(JsOracle, ContractScriptsAndSignatureHashesAgree) {
  std::vector<std::string> requests, expected;
  // The values sit where the encoding changes. Up to 16 a single opcode is enough; 17 is the first
  // that needs a data push. At 128, 32'768 and 8'388'608 the top bit would read as a minus sign,
  // so one more byte is needed: 127 is 7f, but 128 is 80 00.
  for (std::int64_t n : {1, 2, 16, 17, 127, 128, 255, 256, 32'767, 32'768, 65'535, 850'000,
                         8'388'607, 8'388'608, 499'999'999}) {
    requests.push_back("num " + std::to_string(n));
    expected.push_back(hex::encode(htlc::script_number_push(n)));
  }
  // Fixed key seeds make the scripts the same on every run.
  const test::TestKeySigner claim(0x41), refund(0x42);
  // The hash of 32 bytes of 0x43; the secret used for the claim further down must be the same
  // bytes, or it wouldn't match the contract.
  const Hash256 hash = hashes::sha256(Bytes(32, 0x43));
  const std::string claim_hex = hex::encode(ByteView(claim.public_key().data(), 33));
  const std::string refund_hex = hex::encode(ByteView(refund.public_key().data(), 33));
  // The largest values are the limits of their kinds: from 500'000'000 on a lock time is read as a
  // time and not a height, and a relative lock counts blocks in 16 bits.
  for (const HtlcTimelock lock : {HtlcTimelock::after(16), HtlcTimelock::after(850'000),
                                  HtlcTimelock::after(499'999'999), HtlcTimelock::older(144),
                                  HtlcTimelock::older(65'535)}) {
    for (const Net& n : kNets) {
      if (std::string_view(n.name) == "litecoin-test") continue;
      const Htlc c = *Htlc::make(HtlcTerms{lock, hash, claim.public_key(), refund.public_key()},
                                 n.btc);
      const bool after = lock.form == HtlcTimelock::Form::After;
      requests.push_back(std::string("htlc ") + n.name + " " + claim_hex + " " + refund_hex + " " +
                         hex::encode(hash.view()) + (after ? " after " : " older ") +
                         std::to_string(lock.value));
      // The contract is made with a Bitcoin network even in a litecoin row, so there the address
      // is rendered from the output script.
      const std::string address = n.litecoin
                                      ? ltc_address::from_script(c.script_pubkey(), n.ltc).value_or("")
                                      : c.address().value_or("");
      // One answer holds three fields separated by spaces: witness script, output script and
      // address.
      expected.push_back(hex::encode(c.witness_script()) + " " + hex::encode(c.script_pubkey()) +
                         " " + address);
    }
  }

  // A claim and a refund of one contract.
  const Htlc c = *Htlc::make(
      HtlcTerms{HtlcTimelock::after(850'000), hash, claim.public_key(), refund.public_key()},
      BtcNetwork::Regtest);
  HtlcFunding f{c.script_pubkey(), 123'456, {}};
  // The outpoint is made up. A signature hash only commits to its bytes, so no such transaction
  // has to exist.
  f.outpoint.txid.bytes.fill(0x44);
  f.outpoint.vout = 3;
  const Bytes dest = script::p2wpkh(Hash160{{9}});
  const Secret secret(Bytes(32, 0x43));
  for (const Transaction& tx : {*c.claim_tx(f, dest, 2'500, secret, claim),
                                *c.refund_tx(f, dest, 2'500, refund)}) {
    // The fields are the transaction, the input index, the script code and the value spent.
    // BIP-143 hashes that value, though the transaction itself doesn't carry it.
    requests.push_back("sighash " + hex::encode(tx.serialize()) + " 0 " +
                       hex::encode(c.witness_script()) + " " + std::to_string(f.value));
    // The oracle was given the signed transaction and our side hashes one without a witness. The
    // results must still agree, because BIP-143 leaves witnesses out of the hash.
    Transaction bare = tx;
    bare.inputs[0].witness.clear();
    expected.push_back(hex::encode(c.spend_sighash(bare, f.value)->view()));
  }
  // A payment of three inputs with other sequences and a lock time.
  Transaction pay;
  pay.lock_time = 2'000;
  for (std::uint32_t i = 0; i < 3; ++i) {
    TxIn in;
    // Every input gets its own txid, vout (0, 7, 14) and sequence, so mixing up two inputs would
    // change the hash.
    in.prevout.txid.bytes.fill(static_cast<std::uint8_t>(0x50 + i));
    in.prevout.vout = i * 7;
    in.sequence = 0xfffffffd - i;
    pay.inputs.push_back(in);
  }
  // 5'000'000'000 doesn't fit in 32 bits, so a value cut to that width would show up. The
  // zero-value output has a script of another length than its neighbours.
  pay.outputs = {{70'000, dest}, {0, {0x6a, 0x02, 0x01, 0x02}}, {5'000'000'000, dest}};
  for (std::uint32_t i = 0; i < 3; ++i) {
    // BIP-143 uses the P2PKH form as the script code of a P2WPKH input. The key hash and the value
    // differ for each input, so each of the three hashes depends on its own pair.
    const Bytes code = script::p2pkh(Hash160{{static_cast<std::uint8_t>(i + 1)}});
    const std::uint64_t value = 1'000'000ULL * (i + 1);
    requests.push_back("sighash " + hex::encode(pay.serialize()) + " " + std::to_string(i) + " " +
                       hex::encode(code) + " " + std::to_string(value));
    expected.push_back(hex::encode(bip143_sighash_all(pay, i, code, value)->view()));
  }
  const auto answers = ask(requests);
  ASSERT_EQ(answers.size(), expected.size());
  for (std::size_t i = 0; i < answers.size(); ++i)
    EXPECT_EQ(answers[i], expected[i]) << requests[i];
}

}  // namespace
}  // namespace solvenby::btc
