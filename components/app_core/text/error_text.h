// The one sentence the front-end shows for each kind of error the app core
// meets: every helper takes the error and returns the error type's own text
// form unchanged, so each message table stays with its type.
//
// The miner's MineError, the transport's IoError, the chat store's ChatError
// and the light client's LightError are only declared here: a caller that
// holds one has its header already. Pure functions, safe from
// any thread.
#pragma once

#include <optional>
#include <string>

#include "app_core/text/said.h"
#include "chain/store/chain_error.h"
#include "common/files.h"
#include "common/json_reader.h"
#include "consensus/base/consensus_errors.h"
#include "consensus/primitives/address.h"
#include "contract/message.h"
#include "contract/phrase.h"
#include "wallet_core/db/wallet_error.h"
#include "wallet_core/keys/key_derivation.h"
#include "wallet_core/keys/recovery_phrase.h"
#include "wallet_core/vault/at_rest_error.h"

namespace solvenby {

struct IoError;
struct LightError;
struct MineError;

namespace messaging {
struct ChatError;
}  // namespace messaging

namespace app {

// The JSON reader's message with its line and column.
std::string json_error_text(json::JsonError e);
// A file error's sentence (it names the path and the system's reason); a
// socket error's text.
std::string io_error_text(FileError e);
std::string io_error_text(IoError e);
std::string key_error_text(KeyError e);
// The recovery phrase's, the wallet's and the address's sentence as a
// message, with its phrase when the page has words for it.
contract::Message phrase_error_text(PhraseError e);
std::string history_seal_error_text(AtRestError e);
contract::Message wallet_error_text(WalletError e);
// The wallet error's sentence with its phrase, when the page has words for
// it; else its sentence alone.
contract::Message wallet_error_message(const WalletError& e);
contract::Message address_error_text(AddressError e);
// The words of an address error for the page, beside its sentence.
std::optional<Phrase> address_error_phrase(const AddressError& e);
contract::Message address_error_message(const AddressError& e);
contract::Message phrase_error_message(const PhraseError& e);
std::string header_check_error_text(BlockError e);
std::string chain_error_text(ChainError e);
std::string miner_error_text(MineError e);
// The chat store's sentence, in its own words, for every chat operation
// that has none of its own for a store failure.
contract::Message chat_error_text(messaging::ChatError e);
// Defined beside the light client's opener, the one place of the app core
// that sees the light client's types.
std::string light_error_text(LightError e);

}  // namespace app
}  // namespace solvenby
