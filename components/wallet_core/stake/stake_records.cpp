// Delegation and helper-node record transactions.
#include "wallet_core/stake/stake_records.h"

#include <algorithm>
#include <limits>
#include <set>

#include "common/checked_math.h"
#include "consensus/primitives/spend_condition.h"
#include "wallet_core/db/wallet_internal.h"
#include "wallet_core/keys/helper_signing.h"
#include "wallet_core/keys/input_signing.h"
#include "wallet_core/spend/coin_selection.h"
#include "wallet_core/spend/spend_building.h"
#include "wallet_core/text/unicode_text.h"

namespace solvenby::wallet {
namespace {

using checked::sat_add;

// Builds, signs and records two kinds of transaction that carry an extension entry: delegation
// lists and node records. Both builders take the same path: check the chain height and the
// request, select coins for an amount of zero, sign the record over the first selected coin's
// outpoint, then wrap it in a spend whose single output is the change. The caller passes the
// result, with a submit step, to the matching record function, which submits before it writes
// history. The helper key is read from the wallet's meta table each time it is asked for, and
// nothing is held here between calls.
constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

WalletError staking(std::string text) {
  return WalletError::with_text(WalletError::Kind::Staking, std::move(text));
}
WalletError helper(std::string text) {
  return WalletError::with_text(WalletError::Kind::Helper, std::move(text));
}

// Compares the next height, not the current one, so records open one block early. With
// delegation_height 1000, height 999 passes and 998 doesn't. sat_add keeps a height at the top of
// the range from wrapping to 0.
bool helpers_open(const Wallet& w, std::uint64_t height) {
  return sat_add(height, 1) >= w.params().delegation_height;
}

// A refused submit returns before anything is written, so it leaves no history row. After a good
// submit no error path is left: record_record_taken reports trouble only through the warning.
Result<SentPayment, WalletError> submit_and_record(Wallet& w, const Transaction& tx,
                                                   std::uint64_t fee, const SubmitStep& submit) {
  if (auto r = submit(tx); !r) return fail(WalletError::network(r.error()));
  return record_record_taken(w, tx, fee);
}

}  // namespace

// The summed outputs, then the record with sent = outputs + fee.
SentPayment record_record_taken(Wallet& w, const Transaction& tx, std::uint64_t fee) {
  SentPayment sent{tx.txid(), std::nullopt};
  std::uint64_t outputs = 0;
  bool overflow = false;
  for (const auto& o : tx.outputs) {
    // Tested before adding, since unsigned addition would wrap silently. Once one amount doesn't
    // fit, the flag stays set even if later, smaller amounts still add.
    if (outputs > std::numeric_limits<std::uint64_t>::max() - o.amount)
      overflow = true;
    else
      outputs += o.amount;
  }
  if (overflow) {
    // Still answers with the txid, because the network already has the transaction. record_sent is
    // skipped, as there is no true total to write.
    sent.warning =
        std::string(kNotRecordedWarning) + " (wallet data is damaged: output amounts overflow)";
    return sent;
  }
  // Uses the outputs alone if adding the fee would pass 64 bits. Normally outputs of 970 and a fee
  // of 30 are recorded as a total of 1000.
  const std::uint64_t total =
      outputs > std::numeric_limits<std::uint64_t>::max() - fee ? outputs : outputs + fee;
  if (!record_sent(w, sent.txid, tx, total, outputs, fee, std::nullopt, std::nullopt, std::nullopt))
    sent.warning = std::string(kNotRecordedWarning);
  return sent;
}

namespace {

// Where change goes: the plan that is on, else the first unused change
// address.
Result<Hash256, WalletError> change_lock(Wallet& w) {
  return receive_or_plan_address(w);
}

// Decodes one UTF-8 character at `i`; nothing for a malformed sequence.
std::optional<char32_t> next_char(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The leading bits of the first byte give the length: 110 means two bytes, 1110 three, 11110
  // four. A stray continuation byte such as 0x80 matches none of them and gets 0, which is refused
  // below.
  int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return std::nullopt;
  // Drops the length marker and keeps the payload bits. For 0xC3 0xA9, 0xC3 & 0x1F is 3, and the
  // loop then makes (3 << 6) | 0x29 = 0xE9.
  char32_t c = len == 1 ? b : b & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    const auto x = static_cast<unsigned char>(s[i + k]);
    if ((x >> 6) != 2) return std::nullopt;
    c = (c << 6) | (x & 0x3F);
  }
  // `i` moves only on success, so a caller that loops must stop when it gets nothing, or it would
  // read the same bytes for ever.
  i += len;
  return c;
}

// Control characters (C0, DEL and C1) and the Unicode marks that steer text direction, which could
// make a name display in another order than it is stored.
bool refused_char(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x61C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string_view trim_white(std::string_view text) {
  const auto pieces = unicode::split_white_space(text);
  if (pieces.empty()) return {};
  // Cuts from the start of the first piece to the end of the last, so white space between words
  // stays. This relies on the pieces being views into `text` itself; with copies the pointer
  // differences would mean nothing.
  const char* from = pieces.front().data();
  const char* to = pieces.back().data() + pieces.back().size();
  return text.substr(static_cast<std::size_t>(from - text.data()),
                     static_cast<std::size_t>(to - from));
}

}  // namespace

// --- Delegation -------------------------------------------------------------

Result<PreparedDelegation, WalletError> build_delegation(Wallet& w,
                                                         std::span<const DelegationStake> stakes,
                                                         const std::optional<PublicKey>& helper_key,
                                                         std::uint64_t chain_height) {
  if (!helpers_open(w, chain_height))
    return fail(staking("Helper nodes aren't open on this network yet."));
  if (stakes.empty()) return fail(staking("Choose at least one stake."));
  if (stakes.size() > kMaxDelegatedStakes)
    return fail(staking("Choose at most 7 stakes at a time."));
  // Compared by outpoint alone, so one stake listed with two different sequences is refused too.
  std::set<OutPoint> seen;
  for (const auto& s : stakes)
    if (!seen.insert(s.stake).second) return fail(staking("The same stake was chosen twice."));
  // The height goes into a 32-bit field of each item, so it is checked before the casts below.
  // Chain height 5000 with a snapshot interval of 100 gives 5100.
  const std::uint64_t effective = sat_add(chain_height, w.params().snapshot_interval);
  if (effective > kU32Max) return fail(staking("The chain is too long for a record."));

  const std::uint64_t tip = SOLVENBY_TRY(w.meta().tip_height());
  const auto coins = SOLVENBY_TRY(w.coins().unspent());
  // Filled in step with `stakes`, so key_indexes[i] is the key that signs stakes[i] below. The
  // loop checks each stake before any coin is selected or signature made.
  std::vector<std::uint32_t> key_indexes;
  for (const auto& s : stakes) {
    auto it = std::find_if(coins.begin(), coins.end(), [&](const WalletCoin& c) {
      return c.txid == s.stake.txid && c.vout == s.stake.index &&
             c.output.kind.is<OutputKind::Stake>();
    });
    if (it == coins.end()) return fail(WalletError::of(WalletError::Kind::StakeNotFound));
    // A stake under an inheritance claim's lock is answered as not found, even though it is among
    // the wallet's unspent coins.
    for (const auto& claim : w.addresses().claims())
      if (claim.lock == it->output.lock)
        return fail(WalletError::of(WalletError::Kind::StakeNotFound));
    if (SOLVENBY_TRY(w.coins().state_of(*it, tip)) == CoinState::BurnedStake)
      return fail(WalletError::of(WalletError::Kind::StakeNotFound));
    const PublicKey& voting = it->output.kind.get<OutputKind::Stake>()->voting_key;
    if (helper_key && *helper_key == voting)
      return fail(staking("A stake can't be handed to its own voting key."));
    // The item is signed with the key written in the stake, so a stake made by
    // prepare_helper_stake stops here unless this wallet can derive that key itself.
    const StakeKeyMatch m = SOLVENBY_TRY(find_stake_key(w, voting));
    if (!m.found)
      return fail(staking("This stake's votes are signed by another key, not this wallet's."));
    key_indexes.push_back(m.index);
  }

  // Nothing is paid out, so the amount is 0 and the coins only have to cover the fee, with the
  // size of the encoded list counted in.
  const CoinSelection sel =
      SOLVENBY_TRY(select_coins(w, 0, stakes.size() * DelegationItem::kSize + 32, SendOptions{}));
  // The change is the only output, so a selection that leaves none can't make a transaction.
  if (sel.change == 0) return fail(WalletError::not_enough_money(0, sel.fee));
  // Each signature covers this outpoint, so sel.coins must reach sign_spend unchanged; with
  // another first coin the signatures would name the wrong input.
  const OutPoint anchor{sel.coins.at(0).txid, sel.coins.at(0).vout};

  DelegationList list;
  for (std::size_t i = 0; i < stakes.size(); ++i) {
    DelegationItem item;
    item.stake = stakes[i].stake;
    item.node_key = helper_key.value_or(PublicKey{});
    item.sequence = stakes[i].sequence;
    item.expiry = static_cast<std::uint32_t>(effective);
    auto sk = hd::derive_key(w.keys(), KeyKind::Stake, key_indexes[i]);
    if (!sk) return fail(WalletError::key(sk.error()));
    // The item is complete except for its signature when it is hashed, so a new field has to be
    // set above this line.
    auto sig = keys::sign_digest(*sk, delegation::record_hash(item, w.params().magic, anchor));
    // Erased before the result is looked at, so the failing path drops the secret as well.
    keys::erase_secret(*sk);
    if (!sig) return fail(WalletError::key(sig.error()));
    item.signature = *sig;
    list.items.push_back(item);
  }
  const Hash256 to = SOLVENBY_TRY(change_lock(w));
  PreparedDelegation out;
  out.transaction =
      SOLVENBY_TRY(sign_spend(w, sel.coins, {TxOutput{sel.change, to, OutputKind::Payment{}}},
                              {ExtensionEntry{delegation::kDelegationListType, list.encode()}}));
  for (const auto& s : stakes) out.stakes.push_back(s.stake);
  out.fee = sel.fee;
  out.effective_height = static_cast<std::uint32_t>(effective);
  out.helper_key = helper_key;
  return out;
}

Result<SentPayment, WalletError> record_sent_delegation(Wallet& w,
                                                        const PreparedDelegation& prepared,
                                                        const SubmitStep& submit) {
  return submit_and_record(w, prepared.transaction, prepared.fee, submit);
}

// --- Helper node --------------------------------------------------------------

Result<std::optional<HelperKeyPair>, WalletError> helper_node_key(const Wallet& w) {
  auto value = SOLVENBY_TRY(w.meta().get(helper_key::kMetaKey));
  if (!value) return std::optional<HelperKeyPair>{};
  Secret secret(*value);
  // Wipes the buffer read from the database ahead of both returns below. It has to come after
  // `secret` is built from it.
  std::fill(value->begin(), value->end(), std::uint8_t{0});
  if (secret.size() != 32 || !keys::is_valid_secret(secret.view()))
    return fail(WalletError::damaged("the helper's key is damaged"));
  return std::optional<HelperKeyPair>{helper_key::key_pair(secret, w.network())};
}

Result<HelperKeyPair, WalletError> helper_node_key_or_new(Wallet& w) {
  // A damaged key leaves through SOLVENBY_TRY as an error before a new one is made, which is how
  // the stored value escapes being overwritten.
  if (auto existing = SOLVENBY_TRY(helper_node_key(w))) return std::move(*existing);
  auto secret = keys::new_node_key();
  if (!secret) return fail(helper("No randomness for a new key."));
  // Stored before the pair is handed out, so no record can be signed with a key the wallet failed
  // to keep.
  if (auto r = wallet_detail::store_helper_key(w, *secret); !r)
    return fail(WalletError::database(SqliteError{SQLITE_ERROR, r.error()}));
  HelperKeyPair pair = helper_key::key_pair(*secret, w.network());
  keys::erase_secret(*secret);
  return pair;
}

Result<std::optional<PublicKey>, WalletError> helper_node_public_key(const Wallet& w) {
  auto key = SOLVENBY_TRY(helper_node_key(w));
  if (!key) return std::optional<PublicKey>{};
  return std::optional<PublicKey>{key->public_key};
}

Result<PreparedHelperRecord, WalletError> build_helper_record(
    Wallet& w, const HelperKeyPair& key, NodeAction action,
    const std::optional<HelperRecordTerms>& terms, std::uint32_t number,
    std::uint64_t chain_height) {
  if (!helpers_open(w, chain_height))
    return fail(helper("Helper nodes aren't open on this network yet."));
  if (number == 0) return fail(helper("A record's number starts at 1."));
  const std::uint64_t effective = sat_add(chain_height, w.params().snapshot_interval);
  if (effective > kU32Max) return fail(helper("The chain is too long for a record."));

  NodeRecord record;
  record.action = action;
  record.node_key = key.public_key;
  record.sequence = number;
  record.expiry = static_cast<std::uint32_t>(effective);
  record.extra_term = 0;
  // A retire record keeps the default name, reward lock and commission; terms passed along with it
  // are ignored without an error.
  if (action != NodeAction::Retire) {
    if (!terms) return fail(helper("A register or update needs its terms."));
    // Both checks see the trimmed name, which is also what gets stored. The limit counts bytes,
    // not characters: 30 three-byte characters make 90 bytes and are refused.
    const std::string_view name = trim_white(terms->name);
    if (name.size() > NodeRecord::kMaxName) return fail(helper("The name is at most 64 bytes."));
    for (std::size_t i = 0; i < name.size();) {
      const auto c = next_char(name, i);
      if (!c || refused_char(*c))
        return fail(helper("The name can't hold control or text-direction characters."));
    }
    // Counted in hundredths of a percent, so the 10% in the message is 1000.
    if (terms->commission > NodeRecord::kMaxCommission)
      return fail(helper("The commission is at most 10%."));
    record.name.assign(name.begin(), name.end());
    record.reward_lock = terms->payout_lock;
    record.commission = terms->commission;
  }

  // The record has to be filled in by now, since its encoded size, name included, goes into the
  // fee.
  const CoinSelection sel =
      SOLVENBY_TRY(select_coins(w, 0, record.encode().size() + 28, SendOptions{}));
  if (sel.change == 0) return fail(WalletError::not_enough_money(0, sel.fee));
  const OutPoint first{sel.coins.at(0).txid, sel.coins.at(0).vout};
  // The record is encoded for the transaction only after this call, so that the signature is in
  // it. A payout to the node key gets its own sentence because choosing another address cures it;
  // other refusals keep the signer's text.
  if (auto r = helper_key::sign_record(key, record, first); !r) {
    if (r.error().kind == ServiceKeyError::Kind::RewardToNodeKey)
      return fail(
          helper("Commission can't be paid to the helper's own key: choose one of your wallet's "
                 "addresses."));
    return fail(helper(r.error().message()));
  }
  const Hash256 to = SOLVENBY_TRY(change_lock(w));
  PreparedHelperRecord out;
  out.transaction =
      SOLVENBY_TRY(sign_spend(w, sel.coins, {TxOutput{sel.change, to, OutputKind::Payment{}}},
                              {ExtensionEntry{delegation::kNodeRecordType, record.encode()}}));
  out.fee = sel.fee;
  out.record = std::move(record);
  out.action = action;
  out.node_key = key.public_key;
  out.effective_height = static_cast<std::uint32_t>(effective);
  return out;
}

Result<SentPayment, WalletError> record_sent_helper(Wallet& w, const PreparedHelperRecord& prepared,
                                                    const SubmitStep& submit) {
  return submit_and_record(w, prepared.transaction, prepared.fee, submit);
}

// `lock` only decides between nothing and a sum; the sum isn't narrowed to it. A known lock with
// no commissions yet gives 0, not nothing.
Result<std::optional<std::uint64_t>, WalletError> helper_node_balance(const Wallet& w,
                                                                      const Hash256& lock) {
  wallet_detail::WalletParts& p = wallet_detail::parts(w);
  if (!SOLVENBY_TRY(p.address_table.exists(lock))) return std::optional<std::uint64_t>{};
  const auto sum = SOLVENBY_TRY(p.coin_table.commission_sum());
  return std::optional<std::uint64_t>{wallet_detail::clamp0(sum.value_or(0))};
}

Result<PreparedStaking, WalletError> prepare_helper_stake(Wallet& w, std::uint64_t amount,
                                                          const PublicKey& node_key) {
  return build_stake(w, amount, node_key);
}

}  // namespace solvenby::wallet
