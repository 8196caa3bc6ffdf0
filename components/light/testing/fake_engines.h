// Proof-of-work engines for tests: RandomX "hashes" are SHA-256 of the seed
// and the input (or a fixed answer), every call is recorded, and no engine
// memory or thread is used. KawPoW and RandomX machines are refused.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "common/hashes.h"
#include "light/headers/pow_engines.h"

namespace solvenby::light_testing {

struct EngineLog {
  std::vector<std::pair<Hash256, std::size_t>> rounds;  // (seed, inputs) per call
  std::map<Bytes, Hash256> answers;                      // fixed hashes by input
  std::optional<std::string> fail_with;                  // a PowEngine text
  std::vector<Hash256> prepared;                         // seeds named ahead, in order
};

class NoHooks final : public PowHooks {
 public:
  Result<std::shared_ptr<RandomxMachine>, BlockError> randomx_machine(const Hash256&) override {
    return fail(BlockError::pow_engine("no RandomX machine in this test"));
  }
  Result<std::shared_ptr<const KawpowContext>, BlockError> kawpow_context(std::uint64_t) override {
    return fail(BlockError::pow_engine("no KawPoW context in this test"));
  }
  Result<Hash256, std::string> kawpow_hash_from_mix(std::uint64_t, const Hash256&, const Hash256&,
                                                    std::uint64_t) override {
    return fail(std::string("no KawPoW in this test"));
  }
};

class FakeEngines final : public LightPowEngines {
 public:
  explicit FakeEngines(std::shared_ptr<EngineLog> log = std::make_shared<EngineLog>(), std::size_t width = 4)
      : log_(std::move(log)), width_(width) {}
  PowHooks& hooks() override { return hooks_; }
  std::size_t batch_width() const override { return width_; }
  void prepare(const Hash256& seed) override { log_->prepared.push_back(seed); }
  Result<std::vector<Hash256>, BlockError> randomx_hashes(const Hash256& seed,
                                                          std::span<const ByteView> inputs) override {
    log_->rounds.emplace_back(seed, inputs.size());
    if (log_->fail_with) return fail(BlockError::pow_engine(*log_->fail_with));
    std::vector<Hash256> out;
    for (ByteView in : inputs) {
      auto it = log_->answers.find(Bytes(in.begin(), in.end()));
      if (it != log_->answers.end()) {
        out.push_back(it->second);
        continue;
      }
      Bytes msg(seed.bytes.begin(), seed.bytes.end());
      msg.insert(msg.end(), in.begin(), in.end());
      out.push_back(hashes::sha256(msg));
    }
    return out;
  }

 private:
  std::shared_ptr<EngineLog> log_;
  std::size_t width_;
  NoHooks hooks_;
};

}  // namespace solvenby::light_testing
