// The Bitcoin and Litecoin address checks' refusals with their phrases. The
// checks word them in English alone, below the app core, and the set they
// can give is small and fixed (each kind, and each network a Bitcoin wallet
// can be on), so the core keeps every one with its phrase from its start and
// a failed send carries it wherever the sentence comes through unchanged.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "btc/address/address_errors.h"
#include "contract/phrase.h"

namespace solvenby::app {

// The words of a Bitcoin wallet's and a Litecoin wallet's address refusal.
Phrase address_refusal_phrase(const btc::BtcAddressError& e);
Phrase address_refusal_phrase(const btc::LtcAddressError& e);

// Every refusal the two checks can give: its English and its phrase.
std::vector<std::pair<std::string, Phrase>> address_refusals();

}  // namespace solvenby::app
