/*
 * Turns chosen coins and outputs into a signed own-chain transaction, and reads a swap secret back
 * out of a claim input. build_spend lays out the outputs and passes them to sign_spend, which
 * looks up a KeyRow for each coin and has sign_one pick the key and spending condition by the
 * row's chain. Back in build_spend the finished transaction is measured and compared with dropped
 * payments, and the recipient is compared with known addresses. Coins, rows and inputs share one
 * index throughout, so their order must not change between the steps.
 */
#include "wallet_core/spend/spend_building.h"

#include <algorithm>

#include "common/hashes.h"
#include "consensus/primitives/address.h"
#include "consensus/primitives/spend_condition.h"
#include "sqlite/sqlite_db.h"
#include "wallet_core/db/wallet_internal.h"
#include "wallet_core/keys/input_signing.h"
#include "wallet_core/spend/coin_selection.h"

namespace solvenby::wallet {
namespace {

// Where a coin's key comes from. The meaning of idx depends on chain: a derivation index for the
// one-key chains, the plan's claim-key index on chain 3, and a position in the claims list on
// chain 5.
struct KeyRow {
  std::int64_t chain = 0;
  std::int64_t idx = 0;
};

Result<KeyRow, WalletError> key_row(const Wallet& w, const Hash256& lock) {
  const auto row = SOLVENBY_TRY(wallet_detail::parts(w).address_table.position_of(lock));
  if (!row)
    return fail(
        WalletError::database(SqliteError{SQLITE_NOTFOUND, "no address row for a spent coin"}));
  return KeyRow{row->first, row->second};
}

// Chains 3 and 5 are left out because their coins need a two-branch condition, which sign_one
// builds itself. An unknown chain such as 7 also gives nullopt and ends in sign_one's last error.
std::optional<KeyKind> one_key_kind(std::int64_t chain) {
  switch (chain) {
    case 0:
      return KeyKind::Receive;
    case 1:
      return KeyKind::Change;
    case 2:
      return KeyKind::Stake;
    case 4:
      return KeyKind::Heir;
    case 6:
      return KeyKind::Swap;
    default:
      return std::nullopt;
  }
}

Result<std::uint32_t, WalletError> index_of(std::int64_t idx) {
  // Both ends are tested before the narrowing cast: -1 and 2,147,483,648 are refused, while
  // 2,147,483,647 is the last index that passes.
  if (idx < 0 || idx > std::int64_t{0x7fffffff})
    return fail(WalletError::damaged("unknown key chain"));
  return static_cast<std::uint32_t>(idx);
}

// Signs input j with a derived one-key or plan key; the secret is wiped
// whatever happens.
Result<void, WalletError> sign_one(Wallet& w, Transaction& tx, std::size_t j,
                                   const WalletCoin& coin, const KeyRow& row) {
  const NetworkParams& params = w.params();
  if (auto kind = one_key_kind(row.chain)) {
    const std::uint32_t idx = SOLVENBY_TRY(index_of(row.idx));
    auto secret = hd::derive_key(w.keys(), *kind, idx);
    if (!secret) return fail(WalletError::key(secret.error()));
    // The signer takes a list, so the secret moves into a list of one, and the wipe further down
    // works on that element.
    std::vector<Secret> secrets;
    secrets.push_back(std::move(*secret));
    const SpendCondition cond = SpendCondition::single(keys::public_key_33(secrets[0]));
    auto r = sign::sign_input_v0(tx, j, coin.output, cond, secrets, params);
    // The wipe stands before the error check, so a failed signing doesn't skip it.
    keys::erase_secret(secrets[0]);
    if (!r) return fail(WalletError::key(r.error()));
    return {};
  }
  if (row.chain == 3) {
    // The plan address row is stored under the plan's claim-key index.
    const auto plans = SOLVENBY_TRY(w.addresses().inheritance_plans());
    auto it = std::find_if(plans.begin(), plans.end(), [&](const InheritancePlan& p) {
      return std::int64_t{p.key_index} == row.idx;
    });
    if (it == plans.end()) return fail(WalletError::damaged("unknown inheritance plan"));
    auto secret = hd::derive_key(w.keys(), KeyKind::Claim, it->key_index);
    if (!secret) return fail(WalletError::key(secret.error()));
    std::vector<Secret> secrets;
    secrets.push_back(std::move(*secret));
    // This wallet's claim key comes first and the heir's key second, with the plan's wait. The 0
    // given to the signer picks the first branch, the owner's own.
    auto policy = keys::multisig_condition(SpendCondition::single(keys::public_key_33(secrets[0])),
                                           SpendCondition::single(it->heir_key), it->wait);
    // A policy that could not be built is folded into r instead of returned at once, so the wipe
    // still runs.
    Result<void, KeyError> r =
        policy ? sign::sign_input_v1(tx, j, coin.output, *policy, 0, secrets, params)
               : Result<void, KeyError>(fail(policy.error()));
    keys::erase_secret(secrets[0]);
    if (!r) return fail(WalletError::key(r.error()));
    return {};
  }
  if (row.chain == 5) {
    // A negative index is turned away before the cast, which would make -1 a huge number. With two
    // claims, 0 and 1 pass and 2 is refused.
    if (row.idx < 0 || static_cast<std::uint64_t>(row.idx) >= w.addresses().claims().size())
      return fail(WalletError::damaged("unknown inheritance"));
    // The heir's branch: the claim code's owner key beside this wallet's
    // heir key, open once the coin has waited.
    const InheritanceClaim& claim = w.addresses().claims()[static_cast<std::size_t>(row.idx)];
    auto secret = hd::derive_key(w.keys(), KeyKind::Heir, claim.key_index);
    if (!secret) return fail(WalletError::key(secret.error()));
    std::vector<Secret> secrets;
    secrets.push_back(std::move(*secret));
    // The mirror image of the chain 3 condition: the owner's key still stands first and the heir's
    // second, but here the heir's key is this wallet's, hence branch 1 below.
    auto policy = keys::multisig_condition(SpendCondition::single(claim.owner_key),
                                           SpendCondition::single(keys::public_key_33(secrets[0])),
                                           claim.wait);
    Result<void, KeyError> r =
        policy ? sign::sign_input_v1(tx, j, coin.output, *policy, 1, secrets, params)
               : Result<void, KeyError>(fail(policy.error()));
    keys::erase_secret(secrets[0]);
    if (!r) return fail(WalletError::key(r.error()));
    return {};
  }
  return fail(WalletError::damaged("unknown key chain"));
}

}  // namespace

Result<Transaction, WalletError> sign_spend(Wallet& w, const std::vector<WalletCoin>& coins,
                                            std::vector<TxOutput> outputs,
                                            std::vector<ExtensionEntry> extensions) {
  std::vector<KeyRow> rows;
  rows.reserve(coins.size());
  // All rows are found before the transaction is started, because the version depends on them.
  for (const auto& c : coins) rows.push_back(SOLVENBY_TRY(key_row(w, c.output.lock)));
  // One coin on chain 3 or 5 is enough to make the whole transaction version 3: rows on chains 0,
  // 1 and 5 give 3, rows on 0 and 1 without extensions give 2.
  const bool v3 = !extensions.empty() || std::any_of(rows.begin(), rows.end(), [](const KeyRow& r) {
    return r.chain == 3 || r.chain == 5;
  });
  Transaction tx;
  tx.version = v3 ? 3 : 2;
  for (const auto& c : coins) tx.inputs.push_back(TxInput{OutPoint{c.txid, c.vout}, Witness{}});
  tx.outputs = std::move(outputs);
  tx.extensions = std::move(extensions);
  tx.lock_time = 0;
  // Signing comes last because the signer is handed the whole transaction; inputs, outputs,
  // extensions and lock time must be final by then.
  for (std::size_t j = 0; j < coins.size(); ++j)
    SOLVENBY_TRY(sign_one(w, tx, j, coins[j], rows[j]));
  return tx;
}

Result<PreparedPayment, WalletError> build_spend(
    Wallet& w, const Hash256& recipient, std::uint64_t amount, std::vector<WalletCoin> coins,
    std::uint64_t fee, std::uint64_t change, std::vector<TxOutput> extra_outputs,
    std::uint64_t spend_id, std::optional<safety::ScheduledSend> scheduled) {
  std::vector<TxOutput> outputs;
  TxOutput pay;
  pay.amount = amount;
  pay.lock = recipient;
  pay.kind = OutputKind::Payment{};
  outputs.push_back(std::move(pay));
  // The payment is output 0. Change, when there is any, is output 1 and the extra outputs follow
  // it; with change 0 the extras start at 1.
  if (change > 0) {
    TxOutput ch;
    ch.amount = change;
    ch.lock = SOLVENBY_TRY(receive_or_plan_address(w));
    ch.kind = OutputKind::Payment{};
    outputs.push_back(std::move(ch));
  }
  for (auto& o : extra_outputs) outputs.push_back(std::move(o));

  PreparedPayment p;
  p.tx = SOLVENBY_TRY(sign_spend(w, coins, std::move(outputs), {}));
  // Measured after signing, so the witnesses count too. Exactly 100,000 bytes still passes.
  if (p.tx.encoded_size() > kMaxSpendBytes)
    return fail(WalletError::of(WalletError::Kind::TooManyCoins));

  {
    p.first_payment =
        SOLVENBY_TRY(wallet_detail::parts(w).history_table.payments_to(recipient)) == 0;
  }

  const auto groups = SOLVENBY_TRY(dropped_coins(w));
  for (const auto& g : groups) {
    const bool hit = std::any_of(g.begin(), g.end(), [&](const OutPoint& op) {
      return std::any_of(p.tx.inputs.begin(), p.tx.inputs.end(),
                         [&](const TxInput& in) { return in.prevout == op; });
    });
    // A group counts once however many of its coins are spent here: two inputs from one dropped
    // payment and one from another give 2.
    if (hit) ++p.dropped_replaced;
  }

  const std::string_view prefix = w.params().address_prefix;
  auto recipient_text = address::encode(prefix, recipient);
  if (!recipient_text) return fail(WalletError::address(recipient_text.error()));
  // True (stop) once a known lock looks like the recipient.
  auto compare = [&](const Bytes& b) -> Result<bool, WalletError> {
    if (b.size() != 32) return false;
    const Hash256 lock = Hash256::from(b);
    // The recipient itself is not a lookalike; returning false lets the walk go on to the next
    // lock.
    if (lock == recipient) return false;
    auto text = address::encode(prefix, lock);
    if (!text) return fail(WalletError::address(text.error()));
    if (!looks_alike(*recipient_text, *text)) return false;
    p.looks_like = std::move(*text);
    return true;
  };
  const wallet_detail::WalletParts& parts = wallet_detail::parts(w);
  // Three sources in turn: the wallet's addresses, past recipients, then contacts. The first match
  // is kept and the later sources are skipped.
  SOLVENBY_TRY(parts.address_table.each_lock(compare));
  if (!p.looks_like) SOLVENBY_TRY(parts.history_table.each_recipient(compare));
  if (!p.looks_like) SOLVENBY_TRY(parts.labels.each_contact_lock(compare));

  p.scheduled = std::move(scheduled);
  p.recipient = recipient;
  p.amount = amount;
  p.fee = fee;
  p.change = change;
  p.spend_id = spend_id;
  p.chosen_coins = 0;
  return p;
}

}  // namespace solvenby::wallet

namespace solvenby::swaps {

std::optional<std::array<std::uint8_t, 32>> secret_from_witness(const TxInput& input,
                                                                const Hash256& expected_lock) {
  const Witness::Program* prog = input.witness.program();
  if (!prog || prog->version != 2) return std::nullopt;
  auto condition = HashLockCondition::parse(prog->program);
  // Ties the witness to the expected swap: a valid hash lock with another lock id gives nothing.
  if (!condition || condition->lock_id() != expected_lock) return std::nullopt;
  auto spend = HashLockCondition::decode_witness(prog->items);
  // A refund ends here, before the secret is used.
  if (!spend || spend->refund) return std::nullopt;
  if (hashes::sha256(spend->secret) != condition->hash) return std::nullopt;
  return spend->secret;
}

}  // namespace solvenby::swaps
