// Secret texts the command bodies hold themselves: the words the app core
// hands back, and the reply that carries them to the page.
//
// secret_words_reply writes a list of words as the JSON array of its reply
// into one buffer sized beforehand, so no grown-and-freed copy of a word is
// left behind, and wipes the words. The reply's text is then the only copy;
// the bridge that hands it to the page wipes it after use.
// Pure functions; safe on any thread.
#pragma once

#include <string>
#include <vector>

#include "common/secret.h"
#include "app_core/coins/xmr/monero.h"
#include "contract/reply.h"

namespace solvenby::commands {

contract::Reply secret_words_reply(std::vector<std::string>& words);
// The Monero export as its reply's JSON object, written likewise; the
// export's key texts are wiped when it is dropped.
contract::Reply secret_export_reply(const app::XmrExportView& shown);

}  // namespace solvenby::commands
