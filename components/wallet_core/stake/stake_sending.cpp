#include "wallet_core/stake/stake_sending.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace solvenby::wallet {

Result<void, WalletError> record_stake_sending(Wallet& w, const PreparedStaking& p) {
  SendingPayment entry;
  entry.tx = p.transaction;
  entry.amount = p.amount;
  entry.fee = p.fee;
  entry.change = p.change;
  entry.kind = p.action == StakeAction::Stake ? SendingKind::Stake : SendingKind::Unstake;
  entry.new_stake_key = p.new_stake_key;
  return record_sending_entry(w, std::move(entry));
}

Result<void, WalletError> record_delegation_sending(Wallet& w, const PreparedDelegation& p) {
  SendingPayment entry;
  entry.tx = p.transaction;
  entry.fee = p.fee;
  entry.kind = SendingKind::Delegation;
  entry.helper_key = p.helper_key;
  return record_sending_entry(w, std::move(entry));
}

Result<void, WalletError> record_helper_sending(Wallet& w, const PreparedHelperRecord& p) {
  SendingPayment entry;
  entry.tx = p.transaction;
  entry.fee = p.fee;
  entry.kind = SendingKind::HelperRecord;
  return record_sending_entry(w, std::move(entry));
}

Result<SentPayment, WalletError> finish_sending_step(Wallet& w, const Hash256& txid,
                                                     Result<void, std::string> submitted) {
  const std::vector<SendingPayment> list = SOLVENBY_TRY(sending_payments(w));
  auto it = std::find_if(list.begin(), list.end(), [&](const SendingPayment& p) {
    return p.tx.txid() == txid && p.kind != SendingKind::Payment;
  });
  // A block that brought the step settles it, whatever the submit said.
  auto known = sending_in_history(w, txid);
  const bool in_history = known && *known;
  const bool taken = submitted.has_value() || in_history;
  if (it == list.end()) {
    if (taken) return SentPayment{txid, std::nullopt};
    return fail(WalletError::network(std::move(submitted).error()));
  }
  if (!taken) {
    (void)drop_sending(w, txid);
    return fail(WalletError::network(std::move(submitted).error()));
  }
  const SendingPayment& p = *it;
  SentPayment sent{txid, std::nullopt};
  if (p.kind == SendingKind::Stake || p.kind == SendingKind::Unstake) {
    PreparedStaking staking;
    staking.action = p.kind == SendingKind::Stake ? StakeAction::Stake : StakeAction::Unstake;
    staking.amount = p.amount;
    staking.transaction = p.tx;
    staking.new_stake_key = p.new_stake_key;
    staking.fee = p.fee;
    staking.change = p.change;
    if (in_history) {
      // Its row is there already; the stake index still moves past its key.
      if (p.new_stake_key) (void)raise_vote_index(w, *p.new_stake_key);
    } else {
      sent = record_stake_taken(w, staking);
    }
  } else if (!in_history) {
    sent = record_record_taken(w, p.tx, p.fee);
  }
  // Written before the record is dropped: a record left behind sends the
  // same bytes again at the next open, which finds the row already there.
  // A step whose record could not be written keeps its sending record, so
  // the next unlock sends it again and records it then.
  if (!sent.warning) (void)drop_sending(w, txid);
  return sent;
}

}  // namespace solvenby::wallet
