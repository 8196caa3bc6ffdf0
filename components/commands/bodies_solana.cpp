// The special body of Solana: the confirmation, with the approval dialog
// lent by the shell; the user's answer is waited for on a blocking thread
// with no app-core lock held.
#include <utility>

#include "commands/body_support.h"

namespace solvenby::commands::bodies {

using contract::Reply;

Reply confirm_sol_send(CommandFrame& f) {
  TRY_PARAM(solana, f.service<Service::Solana>());
  Approver* approver = f.approver();
  if (!approver) return Reply::failure(kNotBuilt);
  return reply_of(f.blocking([solana = std::move(solana), approver] { return solana->confirm_send(*approver); }));
}

}  // namespace solvenby::commands::bodies
