// The warning shown beside a payment note that looks like a scam: one of
// the four fixed sentences (mentions recovery words, keys or a password;
// has a web link; gives a phone number; uses scammers' words), or none.
// Kept in a file of its own: the wallet's text checks and the consensus
// error sentences cannot share a translation unit. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "contract/phrase.h"

namespace solvenby::app {

// `note` as a payment link's reader hands it out (already cleaned).
std::optional<std::string> note_warning_text(std::string_view note);
// The same warning as a phrase of the page's tables.
std::optional<Phrase> note_warning_phrase(std::string_view note);

}  // namespace solvenby::app
