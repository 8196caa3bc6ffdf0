/*
 * Checks the proof-of-work rules for block headers: which hash each lane uses, which way round its
 * bytes are read against the target, and which error wins when several rules are broken. Most
 * cases build a header with header_on and pass it through check(), which calls
 * pow::check_header_pow with a FakeHooks in place of the RandomX and KawPow engines. The hooks
 * record their calls, so a case can assert on what was never reached as well as on the result.
 * aux_for and monero_for build small merged-mining proofs that commit to a given header hash. The
 * last cases cover the header and work hashes and the regtest nonce grinder.
 */
#include "consensus/pow/pow_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "common/hashes.h"
#include "common/hex.h"

namespace solvenby {
namespace {

Hash256 filled(std::uint8_t b) {
  Hash256 h;
  h.bytes.fill(b);
  return h;
}

// The parse result is dereferenced without a check, so pass only well-formed hash literals.
Hash256 hash_hex(const char* h) {
  return *hashes::parse_hash_hex(h);
}

const NetworkParams& regtest() {
  return NetworkParams::of(Network::regtest);
}

// Version 5, time 1000, regtest bits, prev id 00 01 .. 1f, everything else zero.
BlockHeader header_on(std::uint8_t lane, std::uint64_t nonce) {
  BlockHeader h;
  h.version = 5;
  for (std::uint8_t i = 0; i < 32; ++i) h.prev_id.bytes[i] = i;
  h.time = 1000;
  h.bits = 0x207fffff;
  h.algo = lane;
  h.nonce = nonce;
  return h;
}

// RandomX stand-in: SHA-256d of seed || input. KawPoW stand-in: answers set
// by the test. Every call is recorded.
class FakeHooks : public PowHooks {
 public:
  // Mixing the seed into the hash makes a wrong seed give a different result, so the cases can
  // predict a verdict by running their own Machine with the expected seed.
  struct Machine : RandomxMachine {
    Hash256 seed;
    Hash256 hash(ByteView input) override {
      Bytes buf(seed.bytes.begin(), seed.bytes.end());
      append(buf, input);
      return hashes::sha256d(buf);
    }
  };
  // Ignores its arguments and returns the preset answer, so a case decides the mix and final hash
  // directly.
  struct Context : KawpowContext {
    Result<KawpowHashes, std::string> answer;
    Result<KawpowHashes, std::string> hash(std::uint64_t, const Hash256&,
                                           std::uint64_t) const override {
      return answer;
    }
  };

  Result<std::shared_ptr<RandomxMachine>, BlockError> randomx_machine(
      const Hash256& seed) override {
    // Recorded before the error is considered, so a failed request still shows up in
    // machine_seeds.
    machine_seeds.push_back(seed);
    if (machine_error) return fail(*machine_error);
    auto m = std::make_shared<Machine>();
    m->seed = seed;
    return m;
  }
  Result<PowResult, BlockError> randomx_check(const Hash256& seed, ByteView input,
                                              const U256& target) override {
    // The input is copied because the view need not outlive the call, while the cases read it
    // afterwards.
    checks.push_back({seed, Bytes(input.begin(), input.end()), target});
    // Returning here means no machine is requested, so machine_error has no effect while defer is
    // set.
    if (defer) return PowResult{};
    // The qualified name runs the base class's own check; an unqualified call would recurse into
    // this override.
    return PowHooks::randomx_check(seed, input, target);
  }
  Result<std::shared_ptr<const KawpowContext>, BlockError> kawpow_context(
      std::uint64_t epoch) override {
    epochs.push_back(epoch);
    if (context_error) return fail(*context_error);
    auto c = std::make_shared<Context>();
    // The answer is copied when the context is fetched, so a case must set full before it calls
    // check().
    c->answer = full;
    return c;
  }
  Result<Hash256, std::string> kawpow_hash_from_mix(std::uint64_t height, const Hash256&,
                                                    const Hash256& mix, std::uint64_t) override {
    // Only height and mix are kept. The answer comes from cheap, whatever the arguments.
    cheap_calls.push_back({height, mix});
    return cheap;
  }

  struct Check {
    Hash256 seed;
    Bytes input;
    U256 target;
  };
  std::vector<Check> checks;
  std::vector<Hash256> machine_seeds;
  std::vector<std::uint64_t> epochs;
  std::vector<std::pair<std::uint64_t, Hash256>> cheap_calls;
  bool defer = false;
  std::optional<BlockError> machine_error;
  std::optional<BlockError> context_error;
  // The default is an all-zero hash, which meets any target, so the cheap check passes unless a
  // case sets something else.
  Result<Hash256, std::string> cheap = Hash256{};
  Result<KawpowHashes, std::string> full = KawpowHashes{};
};

// Differs from the other seeds used below (0x77, 0x88 and 0x99), so a mix-up between native and
// merged seeds changes the outcome.
const Hash256 kNative = filled(0x5e);

// The defaults describe a native block: no proof attached, no merged seeds known, height 10 on
// regtest.
Result<PowResult, BlockError> check(const BlockHeader& h, FakeHooks& hooks,
                                    std::uint64_t height = 10, const PowProof& proof = {},
                                    const SeedState& seeds = {},
                                    const NetworkParams& p = regtest()) {
  return pow::check_header_pow(h, proof, height, kNative, seeds, hooks, p);
}

TEST(NativePow, Sha256dReadBigEndian) {
  // Hashes computed with Python's hashlib.
  FakeHooks hooks;
  // The hash starts 72, below the target's 7f when read big-endian, so nonce 1 passes. On lane 0
  // the proof-of-work hash is the header hash itself.
  const BlockHeader pass = header_on(0, 1);
  ASSERT_EQ(pass.hash(),
            hash_hex("72f4ba995c1f0e3dc7e44f784d35793f2a5edf29a58e9e0b4593b6eded3e6928"));
  EXPECT_EQ(check(pass, hooks).value(), pass.hash());
  // d0 ... 00: below the target if it were read little-endian.
  EXPECT_EQ(check(header_on(0, 0), hooks).error(), BlockError::insufficient_work());
}

TEST(NativePow, ScryptReadLittleEndian) {
  FakeHooks hooks;
  // scrypt(N=1024, r=1, p=1) of the encoding, from Python's hashlib.scrypt.
  const BlockHeader n0 = header_on(1, 0);
  const auto enc = n0.encode();
  EXPECT_EQ(pow::scrypt_pow_hash(enc).value(),
            hash_hex("2e3642c61c4ddda8eabc0af946ba9d32b1f51ca87f4625e64f425f4c3dca4550"));
  // 00 d7 ... c9: meets the target read big-endian, not little-endian.
  EXPECT_EQ(check(header_on(1, 1), hooks).error(), BlockError::insufficient_work());
  // The mirror case: 9c ... 12 has top byte 12 read little-endian and passes, but would fail read
  // big-endian. Together with nonce 1 it pins the byte order from both sides.
  EXPECT_EQ(check(header_on(1, 2), hooks).value(),
            hash_hex("9cc7f30f46a1ba74e16cee383a5e0021c83680c285f326b033690d6d157b8e12"));
}

TEST(NativePow, BitsAndLaneChecks) {
  FakeHooks hooks;
  BlockHeader h = header_on(4, 1);
  // Lanes run from 0 to 3, so 4 is the first unknown one.
  EXPECT_EQ(check(h, hooks).error(), BlockError::bad_algo(4));
  h.algo = 0;
  h.bits = 0x2100ffff;  // easier than the limit
  EXPECT_EQ(check(h, hooks).error(), BlockError::bad_bits());
  // 0x800000 is the sign bit of the compact format, so these bits don't encode a positive target.
  h.bits = 0x1d800000;
  EXPECT_EQ(check(h, hooks).error(), BlockError::bad_bits());
  for (std::uint8_t lane = 0; lane < 4; ++lane) {
    BlockHeader b = header_on(lane, 1);
    b.bits = 0;
    // Lane 2 reads its seed from the extra field. With the native seed there, the seed rule is met
    // and the error can only come from the bits.
    b.extra = kNative.bytes;
    EXPECT_EQ(check(b, hooks).error(), BlockError::bad_bits()) << int(lane);
  }
  // Bad bits are refused before any hashing is asked for, on lanes 2 and 3 too.
  EXPECT_TRUE(hooks.checks.empty());
  EXPECT_TRUE(hooks.cheap_calls.empty());
}

TEST(NativePow, RandomxUsesTheNativeSeedOnly) {
  FakeHooks hooks;
  BlockHeader h = header_on(2, 0);
  // Any other seed is refused before hashing, even one the merged state knows.
  h.extra = filled(0x77).bytes;
  // The seed is made known at height 5, so the refusal at height 10 shows that a native block
  // doesn't consult the merged seeds at all.
  SeedState known = *SeedState{}.apply(filled(0x77), 5);
  EXPECT_EQ(check(h, hooks, 10, {}, known).error(), BlockError::bad_seed());
  EXPECT_TRUE(hooks.checks.empty());

  h.extra = kNative.bytes;
  const auto target = *pow::bits_to_target(h.bits);
  // Find a nonce that passes and one that fails under the stand-in hash.
  std::optional<std::uint64_t> good, bad;
  // With about half of all hashes passing, both kinds turn up within a few nonces. The bound of 64
  // keeps the loop finite if the target or the hash ever changes, and the ASSERT after it then
  // reports the failure.
  for (std::uint64_t n = 0; n < 64 && (!good || !bad); ++n) {
    h.nonce = n;
    FakeHooks::Machine m;
    // The same seed the hook is expected to receive, so this verdict matches the one check()
    // reaches.
    m.seed = kNative;
    const auto enc = h.encode();
    (pow::meets_target(m.hash(enc), true, target) ? good : bad) = n;
  }
  ASSERT_TRUE(good && bad);
  h.nonce = *good;
  const auto r = check(h, hooks);
  ASSERT_TRUE(r.has_value()) << r.error();
  // Exactly one entry, because the call with the refused seed above never reached the hook.
  ASSERT_EQ(hooks.checks.size(), 1u);
  EXPECT_EQ(hooks.checks[0].seed, kNative);
  const auto enc = h.encode();
  EXPECT_EQ(hooks.checks[0].input, Bytes(enc.begin(), enc.end()));
  EXPECT_EQ(hooks.checks[0].target, target);
  h.nonce = *bad;
  EXPECT_EQ(check(h, hooks).error(), BlockError::insufficient_work());
  // A deferred check passes without a hash.
  hooks.defer = true;
  // The header still carries the failing nonce, so success here proves that no hash was compared.
  EXPECT_EQ(check(h, hooks).value(), PowResult{});
  hooks.defer = false;
  // Deferral has to be off again first, or the hook would return before it asked for a machine.
  hooks.machine_error = BlockError::pow_engine("RandomX: the cache couldn't be allocated");
  EXPECT_EQ(check(h, hooks).error(), *hooks.machine_error);
}

TEST(NativePow, KawpowCheapCheckFirst) {
  BlockHeader h = header_on(3, 99);
  // On lane 3 the extra field holds the claimed mix hash. The cheap check takes it on trust, and
  // the full hash must later reproduce it.
  h.extra = filled(0x3c).bytes;
  const std::uint64_t height = 15'001;  // epoch 2
  Hash256 low{};                        // final hash 0: meets any target
  Hash256 high = filled(0xff);

  {
    SCOPED_TRACE("weak cheap hash: no context is fetched");
    FakeHooks hooks;
    hooks.cheap = high;
    // The cheap hash is enough to refuse the header, which spares the costly epoch context.
    EXPECT_EQ(check(h, hooks, height).error(), BlockError::insufficient_work());
    ASSERT_EQ(hooks.cheap_calls.size(), 1u);
    EXPECT_EQ(hooks.cheap_calls[0], (std::pair<std::uint64_t, Hash256>{height, filled(0x3c)}));
    EXPECT_TRUE(hooks.epochs.empty());
  }
  {
    SCOPED_TRACE("engine error in the cheap check");
    FakeHooks hooks;
    // The hook reports a plain string, and the check is expected to wrap it as a pow_engine error
    // with the text unchanged.
    hooks.cheap = fail(
        std::string("KawPow: height 2147483648 is beyond the reference's block numbers (2^31)"));
    EXPECT_EQ(check(h, hooks, height).error(),
              BlockError::pow_engine(
                  "KawPow: height 2147483648 is beyond the reference's block numbers (2^31)"));
    EXPECT_TRUE(hooks.epochs.empty());
  }
  {
    SCOPED_TRACE("wrong mix whose cheap hash meets the target");
    FakeHooks hooks;
    hooks.cheap = low;
    // The final hash is low enough, so the only thing wrong is the mix: 0x3d computed against 0x3c
    // in the header.
    hooks.full = KawpowHashes{filled(0x3d), low};
    EXPECT_EQ(check(h, hooks, height).error(), BlockError::bad_mix());
    EXPECT_EQ(hooks.epochs, std::vector<std::uint64_t>{2});
  }
  {
    SCOPED_TRACE("context error passed on as it is");
    FakeHooks hooks;
    hooks.cheap = low;
    hooks.context_error =
        BlockError::pow_engine("KawPow: the epoch 2 context couldn't be allocated");
    // Unlike the string errors of the hash calls, this one is already a BlockError and must not be
    // wrapped again.
    EXPECT_EQ(check(h, hooks, height).error(), *hooks.context_error);
  }
  {
    SCOPED_TRACE("full hash engine error");
    FakeHooks hooks;
    hooks.cheap = low;
    hooks.full = fail(std::string("KawPow: height 15001 isn't in epoch 1"));
    EXPECT_EQ(check(h, hooks, height).error(),
              BlockError::pow_engine("KawPow: height 15001 isn't in epoch 1"));
  }
  {
    SCOPED_TRACE("valid, and the final hash read big-endian");
    FakeHooks hooks;
    hooks.cheap = low;
    Hash256 fin{};
    // Read big-endian this is just 255. Read little-endian, ff would be the top byte and miss the
    // target.
    fin.bytes[31] = 0xff;  // tiny read big-endian
    hooks.full = KawpowHashes{filled(0x3c), fin};
    EXPECT_EQ(check(h, hooks, height).value(), fin);
    Hash256 fin_be_high{};
    fin_be_high.bytes[0] = 0xff;
    // The cheap hash still passes here, so the failure shows that the final hash is compared with
    // the target in its own right.
    hooks.full = KawpowHashes{filled(0x3c), fin_be_high};
    EXPECT_EQ(check(h, hooks, height).error(), BlockError::insufficient_work());
  }
}

TEST(PowHashes, KawpowHeaderHashIgnoresNonceAndMix) {
  // Nonce and extra are both non-zero, so the pinned hash matches only if the two are cleared
  // before hashing.
  BlockHeader h = header_on(3, 12345);
  h.extra = filled(0x99).bytes;
  // From Python: SHA-256d of the header with nonce 0 and a zero extra field.
  EXPECT_EQ(pow::kawpow_header_hash(h),
            hash_hex("b8f3db988f8321979ad5eb5efcfabaf60492f8e416d5f287670f06d36d01f15b"));
}

TEST(PowHashes, WorkHash) {
  BlockHeader h = header_on(0, 7);
  // Pinned first, so a change in the header encoding shows up here and not as a puzzling mismatch
  // in the tagged hash.
  ASSERT_EQ(h.hash(), hash_hex("727274d1e381f9fbbb97dc9f464c70888064e1f82d4784d6b22333056c37927f"));
  // tagged_hash("SLVB/work/v1", hash || 00 || aa * 32), from Python.
  EXPECT_EQ(pow::work_hash(h, filled(0xaa)),
            hash_hex("abdd6f2643a757b44cd931100e70382900a64371baeed8c5d902937a0bf168fb"));
  EXPECT_NE(pow::work_hash(h, filled(0xab)), pow::work_hash(h, filled(0xaa)));
  // 260 is 0x104, so its low byte is 4 and it behaves like version 4: the work hash is the plain
  // header hash, whatever the proof-of-work hash is.
  for (std::uint32_t v : {4u, 3u, 260u}) {
    h.version = v;  // the low byte decides, as for block ids
    EXPECT_EQ(pow::work_hash(h, filled(0xaa)), h.hash()) << v;
    EXPECT_EQ(pow::work_hash(h, filled(0x01)), h.hash()) << v;
  }
  // 261 is 0x105, low byte 5, so the proof-of-work hash is mixed in again.
  h.version = 261;
  EXPECT_NE(pow::work_hash(h, filled(0xaa)), h.hash());
}

// Writes the low byte first: 1 becomes 01 00 00 00.
void put_u32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A one-chain merged-mining proof for `header_hash` whose parent header's
// SHA-256d meets `target` read little-endian.
AuxPow aux_for(const Hash256& header_hash, const U256& target) {
  AuxPow p;
  // The zeros go with the tree size of 1 and the nonce of 0 written into the script below; the
  // three must stay in step or the slot no longer matches.
  p.chain_index = auxpow::expected_slot(0, auxpow::kSlvbChainId, 0);
  Hash256 root = auxpow::chain_root(header_hash, {}, p.chain_index);
  // The coinbase carries the chain root in reversed byte order, directly after the marker.
  std::reverse(root.bytes.begin(), root.bytes.end());
  Bytes script{0x03, 0x01, 0x02, 0x03};
  append(script, auxpow::kMergedMiningMarker);
  append(script, root.view());
  put_u32(script, 1);
  put_u32(script, 0);
  codec::Writer w;
  // From here the bytes follow Bitcoin's transaction layout without witness data: version, one
  // input with a null previous output, its script and sequence, one output, then the lock time.
  codec::write_u32(w, 1);
  auxpow::write_compact_size(w, 1);
  w.put(Bytes(32, 0));
  codec::write_u32(w, 0xFFFFFFFF);
  auxpow::write_compact_size(w, script.size());
  w.put(script);
  codec::write_u32(w, 0xFFFFFFFF);
  auxpow::write_compact_size(w, 1);
  codec::write_u64(w, 5'000'000'000ULL);
  auxpow::write_compact_size(w, 1);
  w.put_byte(0x51);
  codec::write_u32(w, 0);
  p.coinbase = w.take();
  const Hash256 txid = hashes::sha256d(p.coinbase);
  // Offset 36 skips the 4-byte version and 32-byte previous hash, which leads to the merkle root.
  // With a single transaction in the block, the root is simply its txid.
  std::copy(txid.bytes.begin(), txid.bytes.end(), p.parent_header.begin() + 36);
  // Grinds the parent nonce at offset 76, after the merkle root is in place, since changing the
  // root would undo the work. There is no upper bound, so pass only easy targets; regtest's takes
  // about two tries on average.
  for (std::uint32_t n = 0;; ++n) {
    for (int i = 0; i < 4; ++i) p.parent_header[76 + i] = static_cast<std::uint8_t>(n >> (8 * i));
    if (pow::meets_target(hashes::sha256d(p.parent_header), true, target)) break;
  }
  return p;
}

TEST(MergedPow, AuxPowRulesInOrder) {
  FakeHooks hooks;
  const U256 target = *pow::bits_to_target(0x207fffff);
  BlockHeader h = header_on(0, 0);
  PowProof proof{aux_for(h.hash(), target)};
  const auto ok = check(h, hooks, 10, proof);
  ASSERT_TRUE(ok.has_value()) << ok.error();
  // The result is the parent header's hash, because that is where the work was done, and not the
  // hash of our own header.
  EXPECT_EQ(*ok, hashes::sha256d(proof.aux_pow()->parent_header));

  // Several rows break later rules as well, so the expected error pins the order: lane, nonce,
  // size, parent hash, bits. The "nonce" row, for example, also has an oversized coinbase, a
  // parent hash and zero bits, yet must report the nonce. The last row uses version 4, where a
  // parent hash is allowed, so it gets as far as the bits.
  struct Case {
    const char* name;
    std::uint8_t lane;
    std::uint64_t nonce;
    std::uint32_t bits;
    std::uint32_t version;
    bool parent_hash;
    std::size_t coinbase_pad;
    BlockError expected;
  } cases[] = {
      {"randomx lane", 2, 5, 0, 5, true, 200'000, BlockError::proof_not_allowed(2)},
      {"kawpow lane", 3, 0, 0x207fffff, 5, false, 0, BlockError::proof_not_allowed(3)},
      {"lane 9", 9, 0, 0x207fffff, 5, false, 0, BlockError::proof_not_allowed(9)},
      {"nonce", 0, 1, 0, 5, true, 200'000, BlockError::merged_nonce()},
      {"oversized", 0, 0, 0, 5, true, 101'000,
       BlockError::bad_aux_pow("the proof is over 101,000 bytes")},
      {"parent hash", 1, 0, 0, 5, true, 0, BlockError::bad_aux_pow("parent_hash must be zero")},
      {"parent hash v261", 1, 0, 0, 261, true, 0,
       BlockError::bad_aux_pow("parent_hash must be zero")},
      {"bad bits", 0, 0, 0x2100ffff, 4, true, 0, BlockError::bad_bits()},
  };
  for (const Case& c : cases) {
    BlockHeader b = header_on(c.lane, c.nonce);
    b.bits = c.bits;
    b.version = c.version;
    // The proof still commits to the header it was built for and not to this one. That doesn't
    // matter, since each row is refused before the commitment is looked at.
    AuxPow p = *proof.aux_pow();
    if (c.parent_hash) p.parent_hash = filled(1);
    p.coinbase.resize(p.coinbase.size() + c.coinbase_pad);
    EXPECT_EQ(check(b, hooks, 10, PowProof{p}).error(), c.expected) << c.name;
  }
  // Just under the size cap the size rule passes (and the padded coinbase fails later).
  AuxPow near = *proof.aux_pow();
  // Pads the coinbase until the whole proof is one byte under the cap. This counts on each padding
  // byte adding exactly one encoded byte, which the next ASSERT confirms.
  near.coinbase.resize(near.coinbase.size() + (auxpow::kMaxProofBytes - 1 - near.encoded_size()));
  ASSERT_EQ(near.encoded_size(), auxpow::kMaxProofBytes - 1);
  const auto e = check(h, hooks, 10, PowProof{near}).error();
  EXPECT_NE(e, BlockError::bad_aux_pow("the proof is over 101,000 bytes"));
  // Version 4 still allows the legacy parent hash.
  BlockHeader v4 = header_on(0, 0);
  v4.version = 4;
  // The version is part of the header hash, so the proof has to be built after it is set. The
  // parent hash isn't covered by that commitment and can be changed afterwards.
  AuxPow legacy = aux_for(v4.hash(), target);
  legacy.parent_hash = filled(1);
  EXPECT_TRUE(check(v4, hooks, 10, PowProof{legacy}).has_value());
  // The proof commits to this header: another header fails the proof's own check.
  BlockHeader other = header_on(0, 0);
  other.time = 1001;
  EXPECT_EQ(check(other, hooks, 10, proof).error().kind, BlockError::Kind::BadAuxPow);
  EXPECT_TRUE(hooks.checks.empty());
}

TEST(MergedPow, MoneroRulesInOrder) {
  FakeHooks hooks;
  const PowProof proof{MoneroProof{}};
  // The rows pin the order lane, nonce, seed admission, bits. "seed too soon" has zero bits too,
  // yet reports the seed. The last row uses the native seed with the same state and gets through
  // to the bits, though 0x99 is refused there.
  struct Case {
    const char* name;
    std::uint8_t lane;
    std::uint64_t nonce;
    Hash256 seed;
    std::uint32_t bits;
    BlockError expected;
  } cases[] = {
      {"sha256d", 0, 1, kNative, 0, BlockError::proof_not_allowed(0)},
      {"scrypt", 1, 0, kNative, 0x207fffff, BlockError::proof_not_allowed(1)},
      {"kawpow", 3, 0, kNative, 0x207fffff, BlockError::proof_not_allowed(3)},
      {"nonce", 2, 1, filled(0x99), 0, BlockError::merged_nonce()},
      {"seed too soon", 2, 0, filled(0x99), 0, BlockError::seed_not_allowed()},
      {"bad bits", 2, 0, filled(0x88), 0, BlockError::bad_bits()},
      {"native seed skips admission", 2, 0, kNative, 0, BlockError::bad_bits()},
  };
  // 0x88 was introduced at height 5, so 0x99 may not appear before 134.
  const SeedState seeds = *SeedState{}.apply(filled(0x88), 5);
  for (const Case& c : cases) {
    BlockHeader h = header_on(c.lane, c.nonce);
    h.bits = c.bits;
    h.extra = c.seed.bytes;
    EXPECT_EQ(check(h, hooks, 10, proof, seeds).error(), c.expected) << c.name;
  }
  // With good bits the proof's own check runs and refuses the empty proof;
  // nothing reaches the RandomX hook.
  BlockHeader h = header_on(2, 0);
  h.extra = filled(0x88).bytes;
  // 0x88 is already in the state, so admission passes, and the bits are header_on's good ones.
  EXPECT_EQ(check(h, hooks, 10, proof, seeds).error().kind, BlockError::Kind::BadMoneroProof);
  EXPECT_TRUE(hooks.checks.empty());
}

// A one-chain Monero proof for `header_hash` on regtest, with the miner
// transaction alone in its block.
MoneroProof monero_for(const Hash256& header_hash) {
  MoneroProof p;
  p.aux_count = 1;
  p.aux_slot = 0;
  // One chain in slot 0. The tree hash of a single leaf is the leaf itself, so the tag's root is
  // the header hash.
  const monero::MergeMiningTag tag{1, 0, monero::tree_hash({header_hash})};
  codec::Writer w;
  monero::write_varint(w, 2);    // version
  monero::write_varint(w, 160);  // unlock time
  monero::write_varint(w, 1);    // one input
  w.put_byte(0xFF);              // generating
  monero::write_varint(w, 100);  // height
  monero::write_varint(w, 1);    // one output
  monero::write_varint(w, 600'000'000'000ULL);
  w.put_byte(2);
  w.put(filled(0x33).view());
  Bytes extra{0x01};
  // Keeps the 0x01 field tag and adds 32 filler bytes, which makes a complete public key field.
  // The merge-mining tag can then follow as a field of its own.
  extra.resize(33, 0x44);
  append(extra, monero::encode_merge_mining_tag(tag));
  monero::write_varint(w, extra.size());
  w.put(extra);
  w.put_byte(0);  // RingCT type
  p.miner_tx = w.take();
  p.header_blob = Bytes(43, 0x10);
  p.tx_count = 1;
  return p;
}

TEST(MergedPow, MoneroBlobGoesToTheRandomxHook) {
  BlockHeader h = header_on(2, 0);
  h.extra = filled(0x88).bytes;  // a merged seed, admitted as new
  const PowProof proof{monero_for(h.hash())};
  // Runs the proof's own check separately to learn the blob it yields, which is the exact input
  // the RandomX hook must receive.
  const auto blob =
      MoneroProof::check(*proof.monero(), h.hash(), monero::chain_id(regtest().magic));
  ASSERT_TRUE(blob.has_value()) << blob.error();
  FakeHooks hooks;
  hooks.defer = true;
  // No seed state is passed, so 0x88 counts as the first merged seed and is admitted at height 10.
  EXPECT_EQ(check(h, hooks, 10, proof).value(), PowResult{});
  ASSERT_EQ(hooks.checks.size(), 1u);
  EXPECT_EQ(hooks.checks[0].seed, filled(0x88));
  EXPECT_EQ(hooks.checks[0].input, *blob);
  EXPECT_EQ(hooks.checks[0].target, *pow::bits_to_target(h.bits));
  // Run at once, the hook's verdict is the result.
  hooks.defer = false;
  FakeHooks::Machine m;
  m.seed = filled(0x88);
  const Hash256 parent = m.hash(*blob);
  const auto r = check(h, hooks, 10, proof);
  // Whether this blob's hash meets the target isn't arranged in advance, so the expectation
  // follows the same comparison: the parent hash on success, insufficient work otherwise.
  if (pow::meets_target(parent, true, *pow::bits_to_target(h.bits))) {
    EXPECT_EQ(r.value(), PowResult{parent});
  } else {
    EXPECT_EQ(r.error(), BlockError::insufficient_work());
  }
}

TEST(Grinder, RegtestOnlyAndBounded) {
  BlockHeader h = header_on(0, 0);
  ASSERT_EQ(pow::check_hash_bits(h.hash(), h.bits, regtest()).error(),
            BlockError::insufficient_work());
  // Grinding writes the nonce into the header it is given, so each case works on a copy and h
  // keeps nonce 0.
  BlockHeader g = h;
  ASSERT_TRUE(pow::grind_nonce(g, regtest(), 100).has_value());
  EXPECT_EQ(g.nonce, 1u);  // nonce 0 (d0 ...) fails, nonce 1 (72 ...) passes
  // Whatever the lane, the grinder hashes with SHA-256d.
  BlockHeader x = header_on(3, 0);
  ASSERT_TRUE(pow::grind_nonce(x, regtest(), 100).has_value());
  // Only the SHA-256d hash is covered here. A header ground on lane 3 still has to pass the KawPow
  // rules in check_header_pow.
  EXPECT_TRUE(pow::check_hash_bits(x.hash(), x.bits, regtest()).has_value());
  // The starting nonce is tried first.
  BlockHeader s = header_on(0, 1);
  ASSERT_TRUE(pow::grind_nonce(s, regtest(), 1).has_value());
  EXPECT_EQ(s.nonce, 1u);
  // Out of tries: the nonce is left as it was.
  BlockHeader t = h;
  EXPECT_EQ(pow::grind_nonce(t, regtest(), 1).error(), BlockError::insufficient_work());
  EXPECT_EQ(t.nonce, 0u);
  // With no tries allowed, nothing is hashed, and the error is the same as for running out.
  EXPECT_EQ(pow::grind_nonce(t, regtest(), 0).error(), BlockError::insufficient_work());
  // Nonces wrap around the top.
  BlockHeader w = h;
  w.nonce = UINT64_MAX;
  // After UINT64_MAX come 0, which fails, and 1, which passes, so three tries are enough.
  EXPECT_TRUE(pow::grind_nonce(w, regtest(), 1000).has_value());
  // Bad bits end it at once.
  BlockHeader b = h;
  b.bits = 0x2100ffff;
  EXPECT_EQ(pow::grind_nonce(b, regtest(), 1000).error(), BlockError::bad_bits());
  // Never on the public networks.
  BlockHeader m = h;
  m.bits = 0x1d00ffff;
  // The refusal uses the same bad_bits error as invalid bits, so a caller can't tell the two apart
  // from the error alone.
  EXPECT_EQ(pow::grind_nonce(m, NetworkParams::of(Network::mainnet), 1000).error(),
            BlockError::bad_bits());
  EXPECT_EQ(m.nonce, 0u);
}

}  // namespace
}  // namespace solvenby
