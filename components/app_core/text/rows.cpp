/*
 * Turns wallet and chain records into display rows, with amounts, addresses and outpoints already
 * formatted as text. The list builders walk their input once, and those that can fail return the
 * first error instead of a partial list. A transaction passes through two stages: history_rows
 * settles its direction, amount, wait and finality, then details_view reads that row together with
 * the same entry to add the kind, total, addresses and countdown. Both stages need the same
 * HistoryFacts, or the countdown would disagree with the row's final flag.
 */
#include "app_core/text/rows.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "app_core/text/error_text.h"
#include "app_core/text/text_helpers.h"
#include "common/amount.h"
#include "consensus/primitives/address.h"
#include "wallet_core/inheritance/claims.h"

namespace solvenby::app {

// These ids are also the keys lane_display_name compares against, so a spelling changed here alone
// would make lane_name answer "Unknown" for that lane.
std::string_view lane_id(std::uint8_t lane) {
  switch (lane) {
    case 0:
      return "sha256d";
    case 1:
      return "scrypt";
    case 2:
      return "randomx";
    case 3:
      return "kawpow";
    default:
      return "unknown";
  }
}

std::string_view lane_display_name(std::string_view id) {
  if (id == "sha256d") return "SHA-256";
  if (id == "scrypt") return "Scrypt";
  if (id == "randomx") return "RandomX";
  if (id == "kawpow") return "KawPow";
  return "Unknown";
}

std::string_view lane_name(std::uint8_t lane) { return lane_display_name(lane_id(lane)); }

// A kind that matches none of the four tests falls through to "pay", so a new output kind needs
// its own test here to be told apart.
std::string_view output_kind_word(const TxOutput& output) {
  if (output.kind.is<OutputKind::Stake>()) return "stake";
  if (output.kind.is<OutputKind::Unbonding>()) return "unbonding";
  if (output.kind.is<OutputKind::Data>()) return "data";
  if (output.kind.is<OutputKind::Extension>()) return "extension";
  return "pay";
}

std::string outpoint_text(const Hash256& txid, std::uint32_t index) {
  return fmt::format("{}:{}", hash_hex(txid), index);
}

namespace rows {

namespace {

// The block holding the transaction counts as the first confirmation: tip 105 and height 100 give
// 6. The test for a lower tip comes first because the unsigned subtraction would otherwise wrap to
// a huge count.
std::uint64_t confirmations_at(std::uint64_t tip, std::uint64_t height) {
  return tip < height ? 1 : tip - height + 1;
}

MessageOr<std::string> address_text(std::string_view prefix, const Hash256& lock) {
  auto a = address::encode(prefix, lock);
  if (!a) return fail(address_error_text(a.error()));
  return std::move(*a);
}

}  // namespace

MessageOr<std::vector<CoinView>> coin_rows(const std::vector<WalletCoinView>& coins,
                                           std::uint64_t tip,
                                           const NetworkParams& params) {
  std::vector<CoinView> out;
  out.reserve(coins.size());
  for (const WalletCoinView& c : coins) {
    if (c.state == CoinState::Staked || c.state == CoinState::BurnedStake) continue;
    // Coin heights are signed; a negative one is taken as 0 before the cast, which would otherwise
    // turn it into an enormous height.
    const std::uint64_t height = c.height < 0 ? 0 : static_cast<std::uint64_t>(c.height);
    std::string_view status = kStatusSpendable;
    std::uint64_t wait = 0;
    if (c.state == CoinState::Maturing) {
      status = kStatusMaturing;
      wait = params.coinbase_maturity;
    } else if (c.state == CoinState::Unlocking) {
      status = kStatusUnlocking;
      // The wait is counted from the coin's own height, not from the tip. An unlock height below
      // the coin's height would wrap the subtraction, so it falls back to the network's delay, as
      // a missing one does.
      wait = c.unlock_height && *c.unlock_height >= height ? *c.unlock_height - height
                                                           : params.unlock_delay;
    }
    const std::uint64_t confirmations = confirmations_at(tip, height);
    CoinView row;
    row.id = outpoint_text(c.txid, c.vout);
    row.amount = amount::format_amount(c.amount);
    row.address = SOLVENBY_TRY(address_text(params.address_prefix, c.lock));
    row.confirmations = confirmations;
    row.status = std::string(status);
    // Confirmations already gained are taken off the wait. A coin at height 100 unlocking at 150
    // has a wait of 50; at tip 120 it has 21 confirmations, leaving 29. Spendable coins have wait
    // 0 and so always show 0.
    row.blocks_until_spendable = wait > confirmations ? wait - confirmations : 0;
    out.push_back(std::move(row));
  }
  return out;
}

void spendable_first(std::vector<CoinView>& rows) {
  std::stable_partition(rows.begin(), rows.end(),
                        [](const CoinView& r) { return r.status == kStatusSpendable; });
}

// Direction and confirmations are set early in each pass because the amount, fee and wait steps
// below read them back from the row. An entry without a height has 0 confirmations.
MessageOr<std::vector<HistoryItem>> history_rows(const std::vector<HistoryEntry>& entries,
                                                 const HistoryFacts& facts,
                                                 const Wallet& wallet) {
  std::vector<HistoryItem> out;
  out.reserve(entries.size());
  for (const HistoryEntry& e : entries) {
    HistoryItem row;
    row.txid = hash_hex(e.txid);
    row.time = e.time;
    row.mined = e.coinbase;
    row.staking_reward = e.reward;
    row.helper_commission = e.commission;
    row.inheritance = e.inheritance;
    row.heir_claim = e.heir_claim;
    row.offer_fee = e.offer_fee;
    row.height = e.height;
    row.confirmations = e.height ? confirmations_at(facts.tip, *e.height) : 0;
    row.outgoing = e.sent != 0;

    const bool stake_action = e.kind.kind != HistoryKind::Kind::Other;
    // Stake actions are tested before direction, so a stake that also spent coins shows the amount
    // recorded with the action rather than the net sum sent.
    if (stake_action) {
      row.amount = amount::format_amount(e.kind.amount);
    } else if (!row.outgoing) {
      row.amount = amount::format_amount(e.received);
    } else {
      auto details = wallet.history().details(e.txid);
      if (!details) return fail(wallet_error_text(details.error()));
      if (*details) {
        row.to_self = (*details)->to_self;
        // Stored details may lack an amount; the row's amount then stays empty instead of falling
        // back to the net calculation.
        if ((*details)->has_amount) row.amount = amount::format_amount((*details)->amount);
      } else {
        // What left the wallet is sent less the change received, then less the fee, which has its
        // own field. Sent 100, received 30 and fee 5 give 65. Both subtractions stop at 0 instead
        // of wrapping.
        std::uint64_t net = e.sent > e.received ? e.sent - e.received : 0;
        if (e.fee) net = net > *e.fee ? net - *e.fee : 0;
        row.amount = amount::format_amount(net);
      }
    }
    if (row.outgoing && e.fee) row.fee = amount::format_amount(*e.fee);
    if (e.kind.kind == HistoryKind::Kind::Stake) row.staking = std::string(kStakedWord);
    if (e.kind.kind == HistoryKind::Kind::Unstake) row.staking = std::string(kUnstakedWord);

    // A mined entry takes its wait from the maturity alone, and unlock_waits is consulted only for
    // the others. With maturity 100 and 30 confirmations, 70 blocks remain.
    if (row.mined) {
      row.blocks_until_spendable =
          facts.maturity > row.confirmations ? facts.maturity - row.confirmations : 0;
    } else if (auto w = facts.unlock_waits.find(e.txid); w != facts.unlock_waits.end()) {
      row.blocks_until_spendable = w->second;
    }
    const bool doubtful = e.height && facts.doubtful_heights.contains(*e.height);
    row.possibly_cancelled = doubtful;
    // Finality is strict: a block at final_height itself is not yet final here. With final_height
    // 0 no height can be below it, so nothing is final. A tip still short of final_height also
    // holds the flag back.
    row.final = e.height && facts.tip >= facts.final_height && *e.height < facts.final_height &&
                !doubtful;
    out.push_back(std::move(row));
  }
  return out;
}

MessageOr<std::vector<RawInputView>> input_rows(const std::vector<TxInput>& inputs,
                                                const Wallet& wallet) {
  std::vector<RawInputView> out;
  out.reserve(inputs.size());
  for (const TxInput& in : inputs) {
    // Two layers of answer: an error means the lookup failed and ends the list, while an empty
    // value means the coin is not known to the wallet.
    auto amount = inheritance::coin_amount(wallet, in.prevout.txid, in.prevout.index);
    if (!amount) return fail(wallet_error_text(amount.error()));
    RawInputView row;
    row.spends = outpoint_text(in.prevout.txid, in.prevout.index);
    row.yours = amount->has_value();
    // The local variable does not hide the namespace of the same name here, because lookup before
    // :: ignores variables.
    if (*amount) row.amount = amount::format_amount(**amount);
    out.push_back(std::move(row));
  }
  return out;
}

MessageOr<std::vector<RawOutputView>> output_rows(const std::vector<TxOutput>& outputs,
                                                  const Wallet& wallet,
                                                  std::string_view prefix) {
  std::vector<RawOutputView> out;
  out.reserve(outputs.size());
  std::uint32_t index = 0;
  for (const TxOutput& o : outputs) {
    RawOutputView row;
    row.index = index;
    // The index stops at the largest 32-bit value instead of wrapping to 0.
    if (index != UINT32_MAX) ++index;
    row.amount = amount::format_amount(o.amount);
    row.address = SOLVENBY_TRY(address_text(prefix, o.lock));
    row.kind = std::string(output_kind_word(o));
    auto own = wallet.addresses().is_own_lock(o.lock);
    if (!own) return fail(wallet_error_text(own.error()));
    row.yours = *own;
    // The reward lock is checked apart from the output's own lock, since either can belong to the
    // wallet without the other.
    if (const auto* stake = o.kind.get<OutputKind::Stake>()) {
      row.reward_address = SOLVENBY_TRY(address_text(prefix, stake->reward_lock));
      auto reward_own = wallet.addresses().is_own_lock(stake->reward_lock);
      if (!reward_own) return fail(wallet_error_text(reward_own.error()));
      row.reward_yours = *reward_own;
    }
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<ScheduledSendView> scheduled_rows(const std::vector<safety::ScheduledSend>& sends,
                                              std::uint64_t now, std::uint64_t chain_time) {
  std::vector<ScheduledSendView> out;
  out.reserve(sends.size());
  for (const safety::ScheduledSend& s : sends) {
    out.push_back(ScheduledSendView{s.id, s.address, amount::format_amount(s.amount), s.ready_at,
                                    now >= s.ready_at && chain_time >= s.ready_at});
  }
  return out;
}

// The qualified parameter type is the wallet's record; the unqualified name inside this namespace
// is the display struct being returned.
MessageOr<TransactionDetails> details_view(const ::solvenby::TransactionDetails& details,
                                           const HistoryItem& row, const HistoryFacts& facts,
                                           const NetworkParams& params) {
  const HistoryEntry& e = details.entry;
  TransactionDetails out;
  out.txid = row.txid;
  // The order decides the kind where several flags hold: stake actions win over direction, and a
  // staking reward or helper commission is named before the plain "mined".
  if (e.kind.kind == HistoryKind::Kind::Stake) {
    out.kind = kStakedWord;
  } else if (e.kind.kind == HistoryKind::Kind::Unstake) {
    out.kind = kUnstakedWord;
  } else if (row.outgoing) {
    out.kind = row.to_self ? "sent_to_self" : "sent";
  } else if (row.staking_reward) {
    out.kind = "staking_reward";
  } else if (row.helper_commission) {
    out.kind = "helper_commission";
  } else if (row.mined) {
    out.kind = "mined";
  } else {
    out.kind = "received";
  }
  out.amount = row.amount;
  out.fee = row.fee;
  if (out.kind == "sent" && row.amount) {
    // The row keeps its amount only as text, so it is parsed back to add the fee. This relies on
    // parse_amount accepting what format_amount writes; if it does not parse, or the sum would
    // pass 64 bits, the total stays empty.
    const auto amount = amount::parse_amount(*row.amount);
    const std::uint64_t fee = e.fee.value_or(0);
    if (amount && *amount <= UINT64_MAX - fee) out.total = amount::format_amount(*amount + fee);
  }
  out.time = row.time;
  out.confirmations = row.confirmations;
  out.block = e.height;
  out.blocks_until_spendable = row.blocks_until_spendable;
  if (details.recipient) out.recipient = SOLVENBY_TRY(address_text(params.address_prefix, *details.recipient));
  for (const Hash256& lock : details.paid_to)
    out.paid_to.push_back(SOLVENBY_TRY(address_text(params.address_prefix, lock)));
  out.possibly_cancelled = row.possibly_cancelled;
  out.final = row.final;
  // A countdown only while the chain's finality is running: with nothing
  // known final (final height 0) no block's turn can be told.
  if (e.height && !row.final && params.epoch_length > 0 && facts.final_height != 0) {
    // With epochs of 100 blocks, height 250 gives a next epoch start of 300 and a target of 500;
    // at tip 420, 80 blocks remain. A block exactly on a boundary, such as 300, counts to the
    // following start, 400.
    const std::uint64_t next_epoch = (*e.height / params.epoch_length + 1) * params.epoch_length;
    const std::uint64_t at = next_epoch + 2 * params.epoch_length;
    out.blocks_until_final = at > facts.tip ? at - facts.tip : 0;
  }
  return out;
}

}  // namespace rows
}  // namespace solvenby::app
