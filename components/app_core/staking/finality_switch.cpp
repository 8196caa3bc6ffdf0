// The staking service's switch of finality signing on this computer. Turning
// it on is approved by the user first: two computers signing with the same
// recovery words sign conflicting votes, and a stake with conflicting votes
// is burned.
#include <utility>

#include "app_core/session/wallet_session.h"
#include "app_core/staking/staking.h"
#include "app_core/wallet_parts/staking_part.h"
#include "app_core/text/error_text.h"
#include "wallet_core/stake/finality_signing.h"

namespace solvenby {

MessageOr<void> app::Staking::set_finality_signing(Approver& approver, bool on) {
  if (!context_.chain_source().offers_staking()) return fail(contract::Message(kNeedsFullNodeSaid));
  if (on) {
    ApprovalRequest request;
    request.title_phrase = Phrase("desktop.finality.title");
    request.paragraphs = {Phrase("desktop.finality.sign_here"), Phrase("desktop.finality.only_one_computer")};
    request.button_phrase = Phrase("desktop.finality.button");
    word_in_english(request);
    const bool approved = SOLVENBY_TRY(context_.approval().run(approver, request));
    if (!approved) return fail(contract::Message(kFinalityNotApprovedSaid));
  }
  SOLVENBY_TRY(session_.with_open<StakingPart>(
      [&](Wallet& w, StakingPart& steps) -> MessageOr<void> {
        auto r = wallet::set_finality_signing(w, on);
        if (!r) return fail(app::wallet_error_message(std::move(r).error()));
        // The next signing pass registers this computer again, so a signer
        // turned back on (its watch cleared) starts a new watch.
        steps.registered = false;
        return {};
      }));
  context_.app_log().push(on ? "Finality signing turned on here" : "Finality signing turned off here");
  return {};
}

}  // namespace solvenby
