// Litecoin wording: the shared wallet and light-client layers speak of
// Bitcoin; a text shown in a Litecoin context goes through here first.
// Pure functions.
//
// The light clients' headers stay out of the core's headers: only the
// chain clients' own sources include them.
#pragma once

#include <string>
#include <string_view>

#include "btc/wallet/btc_error.h"
#include "contract/message.h"
#include "contract/phrase.h"

namespace solvenby::app::ltc {

// Unchanged when it already says "Litecoin" or "litecoin"; otherwise, in
// this order, every "Bitcoin" → "Litecoin", "bitcoin" → "litecoin",
// " BTC" → " LTC" (the blank included) and "sat/vB" → "lit/vB".
std::string litecoin_wording(std::string_view text);
// A refusal's phrase in Litecoin wording: its texts as above, its amounts
// of BTC amounts of LTC, its nested phrases the same way.
Phrase litecoin_wording(const Phrase& phrase);
// A message in Litecoin wording: its English and its phrase as above.
contract::Message litecoin_message(const contract::Message& said);
// An error's own text in Litecoin wording (the light client's in
// sync_texts.h, whose headers stay out of the core's).
std::string wallet_error_text(const btc::BtcError& e);

}  // namespace solvenby::app::ltc
