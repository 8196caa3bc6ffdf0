// The sends' payments and staking steps left sending by an earlier session:
// handed to the chain source again at the unlock, with the same bytes, and
// their outcomes recorded.
#include <string>
#include <utility>
#include <vector>

#include "app_core/core/app_core.h"
#include "app_core/sends/sends.h"
#include "app_core/text/error_text.h"
#include "wallet_core/spend/safety_operations.h"
#include "wallet_core/spend/sending.h"
#include "wallet_core/stake/stake_sending.h"

namespace solvenby::app {

bool Sends::source_holds(const Transaction& tx) const {
  if (!chain_api_) return false;
  const Hash256 txid = tx.txid();
  if (auto pending = chain_api_->pending_summaries(); pending) {
    for (const Transaction& t : *pending)
      if (t.txid() == txid) return true;
  }
  // In the chain: one of its outputs is a coin there. Data outputs are
  // never coins, and the light client cannot tell (Unknown).
  for (std::uint32_t i = 0; i < tx.outputs.size(); ++i) {
    auto coin = chain_api_->coin(OutPoint{txid, i});
    if (!coin) return false;
    if (coin->kind != CoinStatus::Kind::NotUnspent && coin->kind != CoinStatus::Kind::Unknown)
      return true;
  }
  return false;
}

void Sends::finish_step(Wallet& wallet, const SendingPayment& p,
                        Result<void, std::string> submitted) {
  auto sent = wallet::finish_sending_step(wallet, p.tx.txid(), std::move(submitted));
  if (!sent) {
    core_.app_log().push("A staking step interrupted while it was being sent was refused by the "
                         "network: " +
                         app::wallet_error_text(std::move(sent).error()));
    return;
  }
  core_.app_log().push("A staking step interrupted while it was being sent reached the network");
  if (sent->warning) core_.app_log().push(*sent->warning);
  if (p.kind == SendingKind::Delegation) core_.staking().record_delegation_change(p.tx, p.helper_key);
}

Sends::Resubmitted Sends::resubmit_sending(Wallet& wallet) {
  Resubmitted out;
  std::vector<UnrecordedPayment>& unrecorded = out.unrecorded;
  auto sending = wallet::sending_payments(wallet);
  if (!sending) {
    // Records that no longer decode cannot be sent; kept, they would stop
    // every later payment.
    const bool damaged = sending.error().kind == WalletError::Kind::Damaged;
    core_.app_log().push("Payments still being sent couldn't be read" +
                         std::string(damaged ? " and were forgotten: " : ": ") +
                         app::wallet_error_text(std::move(sending).error()));
    if (damaged) (void)wallet::forget_sending(wallet);
    return out;
  }
  for (const SendingPayment& p : *sending) {
    Result<void, std::string> submitted = submit_to_chain(p.tx);
    if (!submitted && source_holds(p.tx)) submitted = Result<void, std::string>();
    if (p.kind != SendingKind::Payment) {
      finish_step(wallet, p, std::move(submitted));
      continue;
    }
    SafetyLimits limits;
    auto sent = wallet::finish_sending(wallet, p.tx.txid(), std::move(submitted), limits,
                                       unrecorded);
    if (sent) {
      core_.app_log().push("A payment interrupted while it was being sent reached the network");
      if (sent->warning) core_.app_log().push(*sent->warning);
    } else {
      std::string why = app::wallet_error_text(std::move(sent).error());
      core_.app_log().push(
          "A payment interrupted while it was being sent was refused by the "
          "network: " +
          why);
      out.refused.emplace_back(p.tx.txid(), std::move(why));
    }
  }
  return out;
}

}  // namespace solvenby::app
