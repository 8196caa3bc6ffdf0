// A family backup's recovery pieces that can't be read, combined or made,
// in the page's words.
#pragma once

#include "contract/message.h"
#include "wallet_core/db/wallet_error.h"
#include "wallet_core/keys/slip39.h"

namespace solvenby::app {

// Each kind of piece problem with its own phrase, its English the piece
// check's own text.
contract::Message piece_error_message(const Slip39Error& e);
// A wallet error that wraps a piece problem as piece_error_message says
// it; any other as the wallet's words (wallet_error_message).
contract::Message family_error_message(const WalletError& e);

}  // namespace solvenby::app
