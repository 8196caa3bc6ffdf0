// The bodies of the swap commands: the swap keys and the start from agreed
// terms, the swap list and one swap, what keeps the app running for the
// open swaps, and the swap board's offers and accepts.
//
// Each body reads its arguments in the command's order (the first failure
// is the reply and the app core is not called), then runs one app-core
// swap operation: the reading ones timed on the command's worker, the
// ones that start a swap or post an offer on the blocking pool with the
// lent approval dialog, where the app core asks the user with no lock
// held. The values reach the operation exactly as read: every check is the
// app core's, and its sentences are the replies unchanged. No argument is
// secret.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app_core/core/app_core.h"
#include "app_core/context/approval_gate.h"
#include "app_core/swaps/board_messages.h"
#include "app_core/swaps/swap_book.h"
#include "app_core/swaps/swap_start.h"
#include "app_core/swaps/swaps.h"
#include "commands/body_support.h"

namespace solvenby::commands::bodies {

using contract::Reply;

// ---- Starting from agreed terms ----

Reply reserve_swap_keys(CommandFrame& f) {
  TRY_PARAM(swaps, f.service<Service::Swaps>());
  return reply_written(f.timed([&] { return swaps->reserve_swap_keys(); }));
}

Reply start_swap(CommandFrame& f) {
  TRY_PARAM(swaps, f.service<Service::Swaps>());
  TRY_PARAM(terms, f.args().required<swaps::SwapTerms>("terms"));
  Approver* approver = f.approver();
  if (!approver) return Reply::failure(kNotBuilt);
  return reply_written(f.blocking([swaps = std::move(swaps), terms = std::move(terms), approver] {
    return swaps->start_swap(*approver, terms);
  }));
}

// ---- The swaps ----

Reply swaps(CommandFrame& f) {
  TRY_PARAM(swaps, f.service<Service::Swaps>());
  return reply_written(f.timed([&] { return swaps->swap_list(); }));
}

Reply swap_detail(CommandFrame& f) {
  TRY_PARAM(swaps, f.service<Service::Swaps>());
  TRY_PARAM(counter, f.args().required<std::uint32_t>("counter"));
  return reply_written(f.timed([&] { return swaps->swap_detail(counter); }));
}

Reply swap_hold(CommandFrame& f) {
  TRY_PARAM(swaps, f.service<Service::Swaps>());
  return reply_written(f.timed([&] { return swaps->swap_hold(); }));
}

Reply swaps_due(CommandFrame& f) {
  TRY_PARAM(swaps, f.service<Service::Swaps>());
  return reply_written(f.timed([&] { return swaps->swaps_due(); }));
}

// ---- The swap board ----

Reply swap_board(CommandFrame& f) {
  TRY_PARAM(swaps, f.service<Service::Swaps>());
  return reply_written(f.timed([&] { return swaps->swap_board(); }));
}

Reply post_swap_offer(CommandFrame& f) {
  TRY_PARAM(swaps, f.service<Service::Swaps>());
  TRY_PARAM(draft, f.args().required<offers::OfferDraft>("draft"));
  Approver* approver = f.approver();
  if (!approver) return Reply::failure(kNotBuilt);
  return reply_written(f.blocking([swaps = std::move(swaps), draft = std::move(draft), approver] {
    return swaps->post_swap_offer(*approver, draft);
  }));
}

Reply withdraw_swap_offer(CommandFrame& f) {
  TRY_PARAM(swaps, f.service<Service::Swaps>());
  return reply_written(f.timed([&] { return swaps->withdraw_swap_offer(); }));
}

Reply accept_swap_offer(CommandFrame& f) {
  TRY_PARAM(swaps, f.service<Service::Swaps>());
  TRY_PARAM(id, f.args().required<std::string_view>("id"));
  Approver* approver = f.approver();
  if (!approver) return Reply::failure(kNotBuilt);
  return reply_written(f.blocking([swaps = std::move(swaps), id = std::string(id), approver] {
    return swaps->accept_swap_offer(*approver, id);
  }));
}

Reply confirm_swap_accept(CommandFrame& f) {
  TRY_PARAM(swaps, f.service<Service::Swaps>());
  TRY_PARAM(accept, f.args().required<std::string_view>("accept"));
  Approver* approver = f.approver();
  if (!approver) return Reply::failure(kNotBuilt);
  return reply_written(f.blocking([swaps = std::move(swaps), accept = std::string(accept), approver] {
    return swaps->confirm_swap_accept(*approver, accept);
  }));
}

}  // namespace solvenby::commands::bodies
