// Secret texts the command bodies hold themselves: the words the app core
// hands back, and the reply that carries them to the page.
//
// wipe_texts zeroes every byte of each text's buffer (its spare capacity
// and a short text's in-place room included) and empties it; the list's
// own storage then holds nothing secret when it is freed.
// secret_words_reply writes a list of words as the JSON array of its reply
// into one buffer sized beforehand, so no grown-and-freed copy of a word is
// left behind, and wipes the words. The reply's text is then the only copy;
// the bridge that hands it to the page wipes it after use.
// Pure functions; safe on any thread.
#pragma once

#include <string>
#include <vector>

#include "contract/reply.h"

namespace solvenby::commands {

void wipe_text(std::string& text);
void wipe_texts(std::vector<std::string>& texts);

contract::Reply secret_words_reply(std::vector<std::string>& words);

}  // namespace solvenby::commands
