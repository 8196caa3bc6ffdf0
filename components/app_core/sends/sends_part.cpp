/*
 * Gives back a held payment at wallet close, ignoring a failed cancel.
 */
#include "app_core/sends/sends_part.h"

#include <utility>

#include "wallet_core/spend/safety_operations.h"

namespace solvenby::app {

void SendsPart::close(Wallet& wallet) {
  if (prepared_payment) (void)wallet::cancel_prepared(wallet, std::move(prepared_payment->payment));
  // Moving the payment out leaves the slot engaged, so it is emptied here.
  prepared_payment.reset();
}

}  // namespace solvenby::app
