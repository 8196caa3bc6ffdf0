// The wallet's own finality votes at the node, through its vote port: the
// duty of the wallet's finality key at the node's tip, signed only through the wallet's signing
// protection (which refuses any vote that could be used as evidence
// against the key) and handed to the node, which pools and relays it.
//
// Before signing, the votes the node has seen from the wallet's key are
// shown to the wallet (record_ffg_vote), so a vote made elsewhere with the
// same key stops the signer during its watch. One thread at a time per
// wallet, like the Wallet; the port's calls take the node's own locks.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "app_ports/vote_port.h"
#include "common/result.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/db/wallet_error.h"

namespace solvenby::app {

struct OwnVoteError {
  // The wallet's error, or the chain's or the node's sentence (a duty it
  // could not compute, its refusal of a signed vote).
  std::variant<WalletError, std::string> cause;
  std::string message() const;
};

enum class OwnVoteOutcome : std::uint8_t {
  NoDuty,    // the wallet's key has no duty at the node's tip
  Refused,   // the wallet's protection (or its signing state) signed nothing
  Taken,     // signed, new to the node and relayed
  Held,      // signed, but the node already held or counted it
};

// Signs `data` for the duty's committee seat with the wallet's finality key
// through the wallet's protection and hands the vote to the node.
Result<OwnVoteOutcome, OwnVoteError> sign_own_finality_vote(ports::VotePort& node, Wallet& w,
                                                            const ports::FinalityDuty& duty,
                                                            const AttestationData& data);

// The vote the wallet's key owes at the node's tip, as the duty names it.
Result<OwnVoteOutcome, OwnVoteError> cast_own_finality_vote(ports::VotePort& node, Wallet& w);

}  // namespace solvenby::app
