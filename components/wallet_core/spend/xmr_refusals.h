// A Monero payment's refusal in the page's words: the phrase of each case of
// the send's own sentence (XmrSendError::message()), its amounts in XMR and
// a node's or the builder's reason passed on as it came.
#pragma once

#include <string>

#include "contract/phrase.h"
#include "wallet_core/db/wallet_error.h"
#include "xmr/send/send_error.h"

namespace solvenby::wallet {

Phrase xmr_send_phrase(const xmr::send::XmrSendError& error);

// The wallet's Monero refusal of error.message(), with its phrase.
WalletError xmr_send_refusal(const xmr::send::XmrSendError& error);

}  // namespace solvenby::wallet
