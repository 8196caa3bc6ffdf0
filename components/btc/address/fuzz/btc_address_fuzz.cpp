// Arbitrary texts through both coins' address checks on every network: no
// crash, and an accepted address renders back to a text that parses to the
// same output script.
#include <cstddef>
#include <cstdint>
#include <string>

#include "btc/address/address_checks.h"
#include "common/fuzz_check.h"

using namespace solvenby;
using namespace solvenby::btc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (BtcNetwork n : {BtcNetwork::Bitcoin, BtcNetwork::Testnet, BtcNetwork::Testnet4,
                       BtcNetwork::Signet, BtcNetwork::Regtest}) {
    if (auto a = btc_address::parse(text, n)) {
      auto shown = btc_address::from_script(a->script, n);
      FUZZ_CHECK(shown && btc_address::parse(*shown, n) == a);
    }
  }
  for (LtcNetwork n : {LtcNetwork::Main, LtcNetwork::Test, LtcNetwork::Regtest}) {
    if (auto s = ltc_address::parse(text, n)) {
      auto shown = ltc_address::from_script(*s, n);
      FUZZ_CHECK(shown && ltc_address::parse(*shown, n) == s);
    }
  }
  return 0;
}
