// The one held own-chain payment given back: shared by the ordinary sends
// and the inheritance moves, which both replace what was held before.
#pragma once

#include <string>

#include "app_core/sends/sends_part.h"
#include "common/result.h"
#include "contract/message.h"

namespace solvenby::app_core_detail {

// Gives the held payment (if any) back to the limits; the slot is empty
// afterwards, whatever the wallet answered (its error as the sentence).
// First it writes the records of sent payments still missing
// (SendsPart::unrecorded), so the next step retries them.
MessageOr<void> release_held(Wallet& w, app::SendsPart& sends);

}  // namespace solvenby::app_core_detail
