// The special bodies of the test market: the two confirmations, which take
// the approval dialog lent by the shell and run on the blocking pool, where
// the app core asks the user with the market's lock let go.
//
// Each body reads its parameters in the command's order (the first failure
// is the reply and the service is not called), runs its work and replies
// its result or sentence unchanged.
#include <cstdint>
#include <utility>

#include "commands/body_support.h"

namespace solvenby::commands::bodies {

using contract::Reply;

Reply confirm_order(CommandFrame& f) {
  TRY_PARAM(market, f.service<Service::Market>());
  TRY_PARAM(id, f.args().required<std::uint64_t>("id"));
  Approver* approver = f.approver();
  if (!approver) return Reply::failure(kNotBuilt);
  return reply_of(f.blocking([market = std::move(market), id, approver] {
    return market->confirm_order(*approver, id);
  }));
}

Reply confirm_trade(CommandFrame& f) {
  TRY_PARAM(market, f.service<Service::Market>());
  TRY_PARAM(id, f.args().required<std::uint64_t>("id"));
  Approver* approver = f.approver();
  if (!approver) return Reply::failure(kNotBuilt);
  return reply_written(f.blocking([market = std::move(market), id, approver] {
    return market->confirm_trade(*approver, id);
  }));
}

}  // namespace solvenby::commands::bodies
