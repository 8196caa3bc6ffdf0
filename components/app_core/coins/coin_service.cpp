#include "app_core/coins/coin_service.h"

#include "app_core/coins/btc_ltc/mempool_sources.h"
#include "app_core/session/wallet_session.h"

namespace solvenby::app {

Result<void, std::string> CoinService::availability() const {
  const Profile& p = profile();
  if (main_network_) return fail(std::string(p.main_network_text));
  const auto env = process_env(std::string(p.switch_variable).c_str());
  if (env && *env == "1") return {};
  if (switched_on()) return {};
  return fail(std::string(p.off_text));
}

Result<void, std::string> CoinService::receiving_allowed() const {
  auto confirmed = session_.with_open([](Wallet& w) -> Result<bool, std::string> {
    auto c = w.meta().backup_confirmed();
    if (!c) return fail(c.error().message());
    return *c;
  });
  if (!confirmed) return fail(std::move(confirmed).error());
  if (!*confirmed) return fail(std::string("Confirm your recovery phrase before receiving money."));
  return availability();
}

}  // namespace solvenby::app
