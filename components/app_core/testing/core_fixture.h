// What the app core's test fixtures share: outside services that point at
// loopback only, a cheap KDF and a temporary data folder. The AppCores
// themselves are in full_node_core.h (over a regtest full node) and
// light_core.h (over a light client); the two cannot share a translation
// unit, as the node's and the light client's headers each define a
// MempoolEntry of their own.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "app_core/core/app_core.h"
#include "chain/testing/temp_dir.h"
#include "common/clock.h"

namespace solvenby::app_core_testing {

// Services on 127.0.0.1 port 9 (discard): nothing answers there, so a test
// that reaches one by mistake fails fast instead of going outside.
inline OutsideServices loopback_services() {
  OutsideServices s;
  s.update_host = "http://127.0.0.1:9";
  s.release_key = "";
  s.testnet_announcement_key = std::string(64, '0');
  s.regtest_announcement_key = std::string(64, '0');
  s.prices.spot = {"spot", "http://127.0.0.1:9"};
  s.prices.ticker = {"ticker", "http://127.0.0.1:9"};
  s.prices.last_price = {"last price", "http://127.0.0.1:9"};
  s.prices.array_ticker = {"array ticker", "http://127.0.0.1:9"};
  s.prices.order_book = {"order book", "http://127.0.0.1:9"};
  s.stats_base = "http://127.0.0.1:9";
  s.official_pool = {"http://127.0.0.1:9", "127.0.0.1", "", std::nullopt};
  s.download_host = "http://127.0.0.1:9";
  return s;
}

// The least work Argon2id takes, so that wallet tests do not wait on it.
inline KdfParams fast_kdf() {
  return KdfParams{8, 1, 1};
}

// A temporary per-network data folder; the wallet folder "wallet" inside
// it is not made.
class DataFolder {
 public:
  const std::filesystem::path& data() const { return dir_.path(); }
  std::filesystem::path wallet() const { return dir_.path() / "wallet"; }

 private:
  chain_testing::TempDir dir_;
};

}  // namespace solvenby::app_core_testing
