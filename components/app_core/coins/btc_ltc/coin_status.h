// The pieces of a twin coin's status that are decisions of their own: the
// price text, the confirming words, the sync row and the peer note. Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "app_core/coins/btc_ltc/coin_profile.h"
#include "common/amount.h"
#include "contract/message.h"
#include "contract/phrase.h"

namespace solvenby::app {

// Dollars, a point and two digits of cents, truncated: 12,345,678,900
// millionths is "12345.67".
std::string price_text(amount::U128 micro_usd);
// "received; it can be sent on after …" for the most blocks N > 0 any
// confirming output still needs.
std::string confirming_words(const CoinProfile& p, std::uint64_t blocks);
// The same as a phrase of the page's tables.
Phrase confirming_phrase(const CoinProfile& p, std::uint64_t blocks);

// What the sync row is chosen from.
struct SyncFacts {
  std::uint8_t network = 2;  // the app's: 0 main, 1 test, 2 regtest
  std::uint8_t sync_state = 2;
  bool has_error = false;
  contract::Message error = {};
  bool disagreed_lately = false;  // peers disagreed less than a day ago
  bool clock_wrong = false;       // Litecoin's client says so
  bool reconnecting = false;      // the client lost its peers and connects again
  std::optional<std::pair<std::uint32_t, std::uint32_t>> restoring = {};
};
// The first row that matches: its state, its sentence for the logs and the
// same as a phrase.
struct SyncRow {
  std::string sync;
  std::string words;
  Phrase phrase;
};
SyncRow sync_row(const CoinProfile& p, const SyncFacts& f);
// " Using only the … node at …" with its phrase: none for a peer value of
// blanks only.
struct PeerNote {
  std::string words;
  Phrase phrase;
};
std::optional<PeerNote> peer_note(const CoinProfile& p, const std::optional<std::string>& peer);
// The phrase of two sentences one after the other.
Phrase sentences(Phrase first, Phrase second);

}  // namespace solvenby::app
