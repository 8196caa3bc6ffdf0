// Development mining on the regression-test network: the built-in node
// mines blocks paying the wallet, and the wallet is brought up to them.
#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "app_core/core/app_core.h"
#include "app_core/mining/mining.h"
#include "app_core/text/error_text.h"
#include "consensus/pow/pow_check.h"
#include "node/net/node.h"

namespace solvenby::app {

Result<std::uint64_t, std::string> Mining::dev_mine(std::uint32_t count) {
  if (core_.params().network != Network::regtest) return fail(std::string(kRegtestOnlyText));
  auto address = core_.session().with_open([](Wallet& w) -> Result<std::string, std::string> {
    auto a = w.addresses().receive_address();
    if (!a) return fail(wallet_error_text(std::move(a).error()));
    return *a;
  });
  if (!address) return fail(std::move(address).error());
  if (core_.mode() == AppMode::light) return fail(std::string(kNeedsFullNode));
  if (!chain_.node) return fail(std::string(app::Status::kChainUnreadable));
  Node& node = *chain_.node;
  auto payout = address::decode(core_.params().address_prefix, *address);
  if (!payout) return fail(address_error_text(std::move(payout).error()));

  // One address for the whole run, read once above.
  const std::uint32_t blocks = std::min(count, kMaxDevBlocks);
  for (std::uint32_t i = 0; i < blocks; ++i) {
    if (auto votes = core_.staking().cast_block_votes(); !votes)
      return fail(std::move(votes).error());
    auto block = node.work().template_for_address(*payout);
    if (!block) return fail(miner_error_text(std::move(block).error()));
    // The regression-test target is easy: the search has no limit of its own.
    if (auto found = pow::grind_nonce(block->header, core_.params(),
                                      std::numeric_limits<std::uint64_t>::max());
        !found)
      return fail(header_check_error_text(std::move(found).error()));
    if (auto accepted = node.accept_block(*block); !accepted)
      return fail(chain_error_text(std::move(accepted).error()));
  }
  if (auto synced = core_.chain_sync().sync_chain(ChainSync::kSyncToCompletion); !synced)
    return fail(std::move(synced).error());
  return node.read_chain([](const ChainView& c) { return c.tip_height(); });
}

}  // namespace solvenby::app
