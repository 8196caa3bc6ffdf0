// The narrow links the core hands its lower services to the services above
// them: each a few calls made through the AppCore's handles, so that the
// lower service's folder needs none of the higher ones. Each link is made
// when its service is built and called only once the AppCore is built.
#pragma once

#include "app_core/activity/activity.h"
#include "app_core/mining/mining.h"
#include "app_core/prices/prices_and_pools.h"
#include "app_core/settings/settings.h"
#include "app_core/updates/update_service.h"

namespace solvenby {

class AppCore;

namespace app_core_links {

// The status's chain facts and the other coins' histories, for the
// activity's views.
app::ActivityPeers activity_peers(AppCore& core);

// The coins' newest payments, for the notices.
app::SettingsPeers settings_peers(AppCore& core);

// The prices' pool target, the staking's block votes and the sync run to
// completion, for mining.
app::MiningPeers mining_peers(AppCore& core);

// The coins' slots and the mining address, for the pools and prices.
app::PricesPeers prices_peers(AppCore& core);

// The swaps' hold and the miner's stop, for an update's install.
app::UpdatesPeers updates_peers(AppCore& core);

}  // namespace app_core_links
}  // namespace solvenby
