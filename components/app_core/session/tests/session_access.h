// The session's whole open-wallet record for its own tests, which check
// what it keeps (the recovery phrase, the quiz and the check-up).
#pragma once

#include <utility>

#include "app_core/session/wallet_session.h"

namespace solvenby::app_core_testing {

struct SessionAccess {
  template <class F>
  static auto with_wallet(app::WalletSession& session, F&& f) {
    return session.with_wallet(std::forward<F>(f));
  }
};

}  // namespace solvenby::app_core_testing
