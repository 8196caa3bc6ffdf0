// The light client's errors in Litecoin wording. Included only by the chain
// clients' own sources and tests, so the light clients' headers stay out of
// every header of the core.
#pragma once

#include <string>

#include "app_core/coins/btc_ltc/litecoin_wording.h"
#include "btc_sync/bitcoin/btc_sync_client.h"

namespace solvenby::app::ltc {

inline std::string sync_error_text(const BtcSyncError& e) { return litecoin_wording(e.message()); }

}  // namespace solvenby::app::ltc
