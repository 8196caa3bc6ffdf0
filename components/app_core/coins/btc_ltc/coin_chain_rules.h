// The Litecoin client's test chain handed to make_ltc_chain through
// CoinChainEnv::ltc_rules. For the tests and the chain clients' sources
// only (the light clients' headers stay out of the core's headers).
#pragma once

#include "btc_sync/litecoin/ltc_sync_source.h"

namespace solvenby::app {

struct LtcRulesHolder {
  LtcChainRules rules;
};

}  // namespace solvenby::app
