// The special bodies of Ethereum: the confirmations of a send and of a
// replacement, with the approval dialog lent by the shell. Each holds its
// blocking thread, and no app-core lock, while the user answers.
#include "commands/body_support.h"

namespace solvenby::commands::bodies {

using contract::Reply;

Reply confirm_eth_send(CommandFrame& f) {
  TRY_PARAM(ethereum, f.service<Service::Ethereum>());
  Approver* approver = f.approver();
  if (!approver) return Reply::failure(kNotBuilt);
  return reply_of(
      f.blocking([ethereum = std::move(ethereum), approver] { return ethereum->confirm_send(*approver); }));
}

Reply confirm_eth_replace(CommandFrame& f) {
  TRY_PARAM(ethereum, f.service<Service::Ethereum>());
  Approver* approver = f.approver();
  if (!approver) return Reply::failure(kNotBuilt);
  return reply_of(
      f.blocking([ethereum = std::move(ethereum), approver] { return ethereum->confirm_replace(*approver); }));
}

}  // namespace solvenby::commands::bodies
