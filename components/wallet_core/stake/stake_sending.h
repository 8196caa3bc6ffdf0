// Stake, unstake, delegation and helper-record transactions recorded as
// sending (spend/sending.h): the signed transaction is written to the wallet
// before it is handed to the network and its outcome recorded afterwards, so
// the submit runs with no wallet lock held and one cut short is made again,
// with the same bytes, when the wallet next opens. A step taken is recorded
// as record_stake_history, record_sent_delegation and record_sent_helper
// record it; a refused one leaves nothing (it held no spend). One thread at
// a time, like the Wallet.
#pragma once

#include <string>

#include "common/hash256.h"
#include "common/result.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/spend/payments.h"
#include "wallet_core/spend/sending.h"
#include "wallet_core/stake/stake_records.h"
#include "wallet_core/stake/stakes.h"

namespace solvenby::wallet {

// Records the step as sending (a txid already sending is replaced).
// Database on a failed write; Network "too many payments are still being
// sent" at kMaxSending.
Result<void, WalletError> record_stake_sending(Wallet& w, const PreparedStaking& prepared);
Result<void, WalletError> record_delegation_sending(Wallet& w, const PreparedDelegation& prepared);
Result<void, WalletError> record_helper_sending(Wallet& w, const PreparedHelperRecord& prepared);

// The submit's outcome of the sending step `txid`: taken (`submitted` holds
// nothing, or the history already holds it) it is recorded, then its record
// dropped, so a record left behind finds the history row at the next open
// (a record that could not be written, its warning given, keeps it);
// refused, the record is dropped and the refusal is Network with the text
// unchanged. A txid no longer sending records nothing and answers the
// outcome as it is.
Result<SentPayment, WalletError> finish_sending_step(Wallet& w, const Hash256& txid,
                                                     Result<void, std::string> submitted);

}  // namespace solvenby::wallet
