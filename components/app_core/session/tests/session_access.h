// The session's whole open-wallet record for its own tests, which check
// what it keeps (the recovery phrase, the quiz and the check-up), and the
// steps it was given.
#pragma once

#include <utility>

#include "app_core/session/wallet_session.h"

namespace solvenby::app_core_testing {

struct SessionAccess {
  template <class F>
  static auto with_wallet(app::WalletSession& session, F&& f) {
    return session.with_wallet(std::forward<F>(f));
  }
  // The steps the core gave the session, to be watched before its first
  // lifecycle step.
  static app::SessionSubscribers& subscribers(app::WalletSession& session) {
    return session.subscribers_;
  }
};

}  // namespace solvenby::app_core_testing
