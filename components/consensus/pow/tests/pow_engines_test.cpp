// The header checks end to end with the real RandomX and KawPoW engines
// behind the hooks, the way the node's verifier wires them.
#include <gtest/gtest.h>

#include "consensus/pow/pow_check.h"
#include "pow_algos/kawpow.h"
#include "pow_algos/pow_caches.h"

namespace solvenby {
namespace {

class EngineHooks : public PowHooks {
 public:
  struct Machine : RandomxMachine {
    std::shared_ptr<pow_algos::RandomxLight> light;
    Hash256 hash(ByteView input) override { return light->hash_light(input); }
  };
  struct Context : KawpowContext {
    std::shared_ptr<const pow_algos::KawpowEpoch> epoch;
    Result<KawpowHashes, std::string> hash(std::uint64_t height, const Hash256& hh,
                                           std::uint64_t nonce) const override {
      auto r = epoch->hash(height, hh, nonce);
      if (!r) return fail(r.error().message());
      return KawpowHashes{r->mix, r->final_hash};
    }
  };

  Result<std::shared_ptr<RandomxMachine>, BlockError> randomx_machine(
      const Hash256& seed) override {
    auto vm = caches.randomx_vm(seed);
    if (!vm) return fail(BlockError::pow_engine(vm.error().text));
    auto m = std::make_shared<Machine>();
    m->light = *vm;
    return m;
  }
  Result<std::shared_ptr<const KawpowContext>, BlockError> kawpow_context(
      std::uint64_t epoch) override {
    ++contexts_asked;
    auto e = caches.kawpow_context(epoch);
    if (!e) return fail(BlockError::pow_engine(e.error().text));
    auto c = std::make_shared<Context>();
    c->epoch = *e;
    return c;
  }
  Result<Hash256, std::string> kawpow_hash_from_mix(std::uint64_t height, const Hash256& hh,
                                                    const Hash256& mix,
                                                    std::uint64_t nonce) override {
    auto r = pow_algos::kawpow_hash_from_mix(height, hh, mix, nonce);
    if (!r) return fail(r.error().message());
    return *r;
  }

  pow_algos::PowCaches caches = pow_algos::PowCaches::with_capacities(1, 1);
  int contexts_asked = 0;
};

const NetworkParams& regtest() {
  return NetworkParams::of(Network::regtest);
}

BlockHeader header_on(std::uint8_t lane) {
  BlockHeader h;
  h.version = 5;
  h.time = 1'700'000'000;
  h.bits = 0x207fffff;
  h.algo = lane;
  h.prev_id.bytes.fill(0x21);
  return h;
}

TEST(PowEngines, RandomxHeader) {
  EngineHooks hooks;
  Hash256 seed;
  seed.bytes.fill(0x5e);
  BlockHeader h = header_on(2);
  h.extra = seed.bytes;
  const U256 target = *pow::bits_to_target(h.bits);
  // The search shares the hooks' machine, so only one cache is built.
  auto light = hooks.randomx_machine(seed);
  ASSERT_TRUE(light.has_value());
  std::optional<std::uint64_t> good, bad;
  for (std::uint64_t n = 0; n < 32 && (!good || !bad); ++n) {
    h.nonce = n;
    const auto enc = h.encode();
    (pow::meets_target((*light)->hash(enc), true, target) ? good : bad) = n;
  }
  ASSERT_TRUE(good && bad);
  h.nonce = *good;
  const auto enc = h.encode();
  const auto r = pow::check_native_pow(h, 10, seed, hooks, regtest());
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, PowResult{(*light)->hash(enc)});
  h.nonce = *bad;
  EXPECT_EQ(pow::check_native_pow(h, 10, seed, hooks, regtest()).error(),
            BlockError::insufficient_work());
}

TEST(PowEngines, KawpowHeader) {
  EngineHooks hooks;
  const std::uint64_t height = 7'499;  // last block of epoch 0
  BlockHeader h = header_on(3);
  const U256 target = *pow::bits_to_target(h.bits);
  auto epoch = hooks.caches.kawpow_context(0);
  ASSERT_TRUE(epoch.has_value());
  const Hash256 hh = pow::kawpow_header_hash(h);
  std::optional<pow_algos::KawpowHash> found;
  for (std::uint64_t n = 0; n < 64; ++n) {
    auto r = (*epoch)->hash(height, hh, n);
    ASSERT_TRUE(r.has_value());
    if (pow::meets_target(r->final_hash, false, target)) {
      h.nonce = n;
      found = *r;
      break;
    }
  }
  ASSERT_TRUE(found.has_value());
  h.extra = found->mix.bytes;
  const auto ok = pow::check_native_pow(h, height, Hash256{}, hooks, regtest());
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ(*ok, PowResult{found->final_hash});
  EXPECT_EQ(hooks.contexts_asked, 1);

  // A wrong mix either fails the cheap check (no context asked) or, when its
  // cheap hash meets the target, the full one.
  BlockHeader wrong = h;
  wrong.extra[0] ^= 1;
  const auto e = pow::check_native_pow(wrong, height, Hash256{}, hooks, regtest()).error();
  EXPECT_TRUE(e == BlockError::insufficient_work() || e == BlockError::bad_mix()) << e;
  // The engine's height limit comes back as a PowEngine error.
  EXPECT_EQ(pow::check_native_pow(h, pow_algos::kKawpowHeightLimit, Hash256{}, hooks, regtest())
                .error()
                .kind,
            BlockError::Kind::PowEngine);
}

}  // namespace
}  // namespace solvenby
