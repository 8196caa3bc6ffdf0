// Development mining on the regression-test network: the built-in node
// mines blocks paying the wallet, and the wallet is brought up to them.
#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "app_core/mining/mining.h"
#include "app_core/text/error_text.h"

namespace solvenby::app {

MessageOr<std::uint64_t> Mining::dev_mine(std::uint32_t count) {
  if (context_.params().network != Network::regtest) return fail(contract::Message(kRegtestOnlySaid));
  auto address = session_.with_open([](Wallet& w) -> MessageOr<std::string> {
    auto a = w.addresses().receive_address();
    if (!a) return fail(wallet_error_message(std::move(a).error()));
    return *a;
  });
  if (!address) return fail(std::move(address).error());
  if (!chain_.offers_mining_work()) return fail(contract::Message(kNeedsFullNodeSaid));
  ports::MiningPort* mining = chain_.ports.mining;
  if (mining == nullptr || chain_.ports.reads == nullptr)
    return fail(contract::Message(kChainUnreadableSaid));
  auto payout = address::decode(context_.params().address_prefix, *address);
  if (!payout) return fail(address_error_message(std::move(payout).error()));

  // One address for the whole run, read once above.
  const std::uint32_t blocks = std::min(count, kMaxDevBlocks);
  for (std::uint32_t i = 0; i < blocks; ++i) {
    if (auto votes = peers_.cast_block_votes(); !votes) return fail(std::move(votes).error());
    SOLVENBY_TRY(mining->mine_dev_block(*payout));
  }
  if (auto synced = peers_.sync_to_completion(); !synced) return fail(std::move(synced).error());
  return SOLVENBY_TRY(chain_.ports.reads->view_tip()).height;
}

}  // namespace solvenby::app
