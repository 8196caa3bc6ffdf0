// Merged mining against a real Scrypt parent: Debian's litecoind on regtest.

// The test mines a Litecoin block whose coinbase commits to an SLVB header
// hash, checks the proof with AuxPow::check, and has litecoind judge the same
// parent header: refusing it ("high-hash") exactly when our scrypt hash is
// above the target, accepting it when ours meets it, and reporting our
// SHA-256d of the header as the block's hash.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "common/hashes.h"
#include "common/hex.h"
#include "common/testing/outside_program.h"
#include "consensus/pow/aux_pow.h"
#include "consensus/testing/daemon_harness.h"

using namespace solvenby;
using daemon_harness::Json;

namespace {

Bytes unhex(const std::string& s) {
  return *hex::decode(s);
}

// RPC hex shows hashes byte-reversed.
Hash256 from_rpc_hash(const std::string& s) {
  Bytes b = unhex(s);
  std::reverse(b.begin(), b.end());
  return Hash256::from(b);
}
std::string to_rpc_hash(Hash256 h) {
  std::reverse(h.bytes.begin(), h.bytes.end());
  return h.hex();
}

// The merged-mining parent: no wallet, non-standard scripts accepted.
class Litecoind : public daemon_harness::Litecoind {
 public:
  bool start(const std::string& program) {
    return daemon_harness::Litecoind::start(program, {"-acceptnonstdtxn=1", "-disablewallet"});
  }
};

void put_u32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The script push of a block height, as the height rule wants it.
Bytes height_push(std::uint64_t h) {
  if (h >= 1 && h <= 16) return {static_cast<std::uint8_t>(0x50 + h)};
  Bytes n;
  while (h) {
    n.push_back(static_cast<std::uint8_t>(h));
    h >>= 8;
  }
  if (n.back() & 0x80) n.push_back(0);
  Bytes out{static_cast<std::uint8_t>(n.size())};
  append(out, n);
  return out;
}

// A one-input, one-output legacy transaction.
Bytes legacy_tx(const Hash256& prev, std::uint32_t prev_index, const Bytes& script_sig,
                std::uint64_t value, const Bytes& script_pubkey) {
  codec::Writer w;
  codec::write_u32(w, 1);
  auxpow::write_compact_size(w, 1);
  w.put(prev.view());
  codec::write_u32(w, prev_index);
  auxpow::write_compact_size(w, script_sig.size());
  w.put(script_sig);
  codec::write_u32(w, 0xFFFFFFFF);
  auxpow::write_compact_size(w, 1);
  codec::write_u64(w, value);
  auxpow::write_compact_size(w, script_pubkey.size());
  w.put(script_pubkey);
  codec::write_u32(w, 0);
  return w.take();
}

TEST(LitecoinInterop, ScryptParentBlockCarriesTheProof) {
  auto program = daemon_harness::find_program("litecoind");
  SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(program.has_value(),
                                   "litecoind is not installed (Debian package litecoind)");
  Litecoind node;
  ASSERT_TRUE(node.start(*program)) << node.start_error;

  // Mature one coinbase paying to OP_TRUE so a real transaction can join the
  // block and give the coinbase a Merkle branch.
  auto mined = node.call("generatetodescriptor", Json::array({101, "raw(51)"}));
  ASSERT_TRUE(mined) << node.last_error;
  auto first = node.call("getblock", Json::array({(*mined)[0], 2}));
  ASSERT_TRUE(first) << node.last_error;
  Hash256 first_cb = from_rpc_hash((*first)["tx"][0]["txid"]);
  std::uint64_t first_value = static_cast<std::uint64_t>(
      std::llround((*first)["tx"][0]["vout"][0]["value"].get<double>() * 1e8));
  // The real coinbase litecoind wrote is in segwit serialization, which the
  // parent parse refuses by its first count.
  Bytes real_cb = unhex((*first)["tx"][0]["hex"]);
  EXPECT_EQ(
      auxpow::parse_parent_coinbase(real_cb).error(),
      BlockError::bad_aux_pow("the parent coinbase has no inputs (or is in segwit serialization)"));

  // PUSH30 <30 bytes> OP_DROP OP_TRUE keeps the spend above the smallest
  // relayed size.
  Bytes pad_script{30};
  pad_script.resize(31, 0x5A);
  pad_script.push_back(0x75);
  pad_script.push_back(0x51);
  Bytes spend = legacy_tx(first_cb, 0, {}, first_value - 100'000, pad_script);
  auto sent = node.call("sendrawtransaction", Json::array({hex::encode(spend)}));
  ASSERT_TRUE(sent) << node.last_error;
  EXPECT_EQ(from_rpc_hash(*sent), hashes::sha256d(spend));

  // What a block template would say, read from the node: litecoind answers
  // getblocktemplate only with a peer connected, so the tip, the bits and
  // the mempool are asked for directly.
  auto info = node.call("getblockchaininfo", Json::array());
  ASSERT_TRUE(info) << node.last_error;
  auto tip = node.call("getblockheader", Json::array({(*info)["bestblockhash"]}));
  ASSERT_TRUE(tip) << node.last_error;
  auto pool = node.call("getrawmempool", Json::array());
  ASSERT_TRUE(pool) << node.last_error;
  ASSERT_EQ(pool->size(), 1u);
  ASSERT_EQ((*pool)[0], *sent);
  Bytes tx_data = spend;
  std::uint64_t height = (*info)["blocks"].get<std::uint64_t>() + 1;
  std::uint64_t value = 10'000'000;  // well under the subsidy; the rest is left unclaimed
  std::string bits_hex = (*tip)["bits"];
  std::uint32_t bits = static_cast<std::uint32_t>(std::stoul(bits_hex, nullptr, 16));
  U256 target = *U256::from_hex(bits_hex.substr(2) + std::string(2 * ((bits >> 24) - 3), '0'));
  std::uint64_t time = std::max<std::uint64_t>((*tip)["mediantime"].get<std::uint64_t>() + 1,
                                               (*tip)["time"].get<std::uint64_t>() + 1);
  Json t{{"version", 0x20000000},
         {"previousblockhash", (*info)["bestblockhash"]},
         {"curtime", time},
         {"transactions", Json::array({Json{{"txid", *sent}}})}};

  // The SLVB side: a header hash in slot expected_slot(nonce) of a
  // four-chain tree.
  const Hash256 header_hash = hashes::sha256(as_bytes("an SLVB header"));
  const std::uint32_t nonce = 0x01020304;
  AuxPow proof;
  for (std::uint8_t i = 0; i < 2; ++i) proof.chain_branch.push_back(hashes::sha256(Bytes{i}));
  proof.chain_index = auxpow::expected_slot(nonce, auxpow::kSlvbChainId, 2);
  Hash256 root = auxpow::chain_root(header_hash, proof.chain_branch, proof.chain_index);
  std::reverse(root.bytes.begin(), root.bytes.end());
  Bytes script = height_push(height);
  append(script, auxpow::kMergedMiningMarker);
  append(script, root.view());
  put_u32(script, 4);
  put_u32(script, nonce);
  proof.coinbase = legacy_tx(Hash256{}, 0xFFFFFFFF, script, value, {0x51});
  proof.coinbase_branch = {from_rpc_hash(t["transactions"][0]["txid"])};

  Bytes header;
  put_u32(header, static_cast<std::uint32_t>(t["version"].get<std::int64_t>()));
  append(header, from_rpc_hash(t["previousblockhash"]).view());
  Hash256 merkle = hashes::sha256d(proof.coinbase);
  Bytes pair(merkle.bytes.begin(), merkle.bytes.end());
  append(pair, proof.coinbase_branch[0].view());
  merkle = hashes::sha256d(pair);
  append(header, merkle.view());
  put_u32(header, static_cast<std::uint32_t>(t["curtime"].get<std::uint64_t>()));
  put_u32(header, bits);
  put_u32(header, 0);
  ASSERT_EQ(header.size(), 80u);

  auto block_with = [&](std::uint32_t n) {
    for (int i = 0; i < 4; ++i) header[76 + i] = static_cast<std::uint8_t>(n >> (8 * i));
    std::copy(header.begin(), header.end(), proof.parent_header.begin());
    Bytes block = header;
    block.push_back(2);
    append(block, proof.coinbase);
    append(block, tx_data);
    return hex::encode(block);
  };

  // Our verdict on each nonce, checked by litecoind: a few nonces we find
  // too weak must be refused as high-hash, then the first that meets the
  // target must be accepted.
  int refused = 0;
  std::optional<std::uint32_t> good;
  for (std::uint32_t n = 0; n < 200 && !(good && refused >= 6); ++n) {
    std::string blk = block_with(n);
    auto verdict = AuxPow::check(proof, header_hash, auxpow::kSlvbChainId, 1, target);
    if (verdict) {
      if (!good) good = n;
      continue;
    }
    ASSERT_EQ(verdict.error(), BlockError::insufficient_work()) << verdict.error();
    if (refused >= 6) continue;
    auto r = node.call("submitblock", Json::array({blk}));
    ASSERT_TRUE(r) << node.last_error;
    EXPECT_EQ(*r, "high-hash") << "nonce " << n;
    ++refused;
  }
  ASSERT_TRUE(good);
  EXPECT_EQ(refused, 6);
  std::string blk = block_with(*good);
  auto scrypt_hash = AuxPow::check(proof, header_hash, auxpow::kSlvbChainId, 1, target);
  ASSERT_TRUE(scrypt_hash) << scrypt_hash.error();
  auto r = node.call("submitblock", Json::array({blk}));
  ASSERT_TRUE(r) << node.last_error;
  EXPECT_TRUE(r->is_null()) << r->dump() << "\n" << node.logs();

  // litecoind's block id is our SHA-256d of the parent header (the lane-0
  // result of the same proof), and its Merkle root and transactions are ours.
  auto best = node.call("getbestblockhash", Json::array());
  ASSERT_TRUE(best);
  auto sha = AuxPow::check(proof, header_hash, auxpow::kSlvbChainId, 0, U256::max());
  ASSERT_TRUE(sha) << sha.error();
  EXPECT_EQ(best->get<std::string>(), to_rpc_hash(*sha));
  auto got = node.call("getblock", Json::array({*best, 1}));
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)["merkleroot"], to_rpc_hash(merkle));
  EXPECT_EQ((*got)["tx"][0], to_rpc_hash(hashes::sha256d(proof.coinbase)));

  // The raw block litecoind stored holds our coinbase as the parse sees it.
  auto raw = node.call("getblock", Json::array({*best, 0}));
  ASSERT_TRUE(raw);
  Bytes stored = unhex(*raw);
  auto parsed = auxpow::parse_parent_coinbase(ByteView(stored).subspan(81));
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->length, proof.coinbase.size());

  // As a pool would submit it: the Bitcoin form decodes to the same proof.
  codec::Writer w;
  proof.encode_bitcoin(w);
  codec::Reader rd(w.view());
  auto decoded = AuxPow::decode(rd);
  ASSERT_TRUE(decoded) << decoded.error().message();
  EXPECT_EQ(*decoded, proof);
  // For another SLVB header the same parent proves nothing.
  EXPECT_EQ(
      AuxPow::check(proof, hashes::sha256(as_bytes("another")), auxpow::kSlvbChainId, 1, target)
          .error(),
      BlockError::bad_aux_pow("the chain root isn't in the parent coinbase"));
}

}  // namespace
