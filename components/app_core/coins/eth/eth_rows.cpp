/*
 * Builds the history view from the wallet's own payments and the kept record. The payments become
 * rows first, then the USDC transfers not already among them, then the ETH receipts; the merged
 * list is sorted and cut to the limit. Notes, the incomplete flag and the sync state come from the
 * record and the account, not from the rows, so a small limit doesn't change them. Statuses are
 * set as plain words first and turned into phrases from those words.
 */
#include "app_core/coins/eth/eth_rows.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "app_core/text/said.h"
#include "common/amount.h"
#include "eth/rpc_values.h"

namespace solvenby::app::eth_history {

namespace ethc = ::solvenby::eth;

// Matches the words that sent_rows assigns, so a new status there needs a line here. Any word not
// matched, "dropped" included, falls to the last two lines, the only place where taken_over
// counts.
Phrase sent_status_phrase(std::string_view status, bool taken_over) {
  if (status == "waiting") return Phrase("coins.line.ethWaiting");
  if (status == "confirming") return Phrase("coins.line.ethConfirming", {PhraseValue::of_count(13)});
  if (status == "final") return Phrase("coins.line.final");
  if (status == "failed") return Phrase("coins.line.ethFailed");
  if (status == "cancelled") return Phrase("coins.line.ethCancelled");
  if (taken_over) return Phrase("coins.line.ethTakenOver");
  return Phrase("coins.line.ethNoServerHadIt");
}

void add_note(EthHistory& h, Phrase note) {
  // The English is made before the phrase is moved away; both vectors grow together, which keeps
  // their indexes paired.
  h.notes.push_back(app::phrase_message(note).english());
  h.note_phrases.push_back(std::move(note));
}

namespace {

// A row's status, its English the catalog's words for it.
void set_status(EthHistoryItem& it, Phrase said) {
  it.status_words = app::phrase_message(said).english();
  it.status_phrase = std::move(said);
}

}  // namespace

std::vector<EthHistoryItem> sent_rows(std::span<const safety::EthSent> sent,
                                      const std::optional<ethc::EthAccountState>& account) {
  std::vector<EthHistoryItem> rows;
  rows.reserve(sent.size());
  for (const safety::EthSent& p : sent) {
    EthHistoryItem it;
    // Any asset text other than "ETH" is shown as USDC with 6 decimals, so an amount of 1500000
    // means 1.5.
    const bool is_eth = p.asset == "ETH";
    it.asset = is_eth ? "ETH" : "USDC";
    it.amount = amount::format_units(p.amount, is_eth ? 18 : 6);
    it.direction = "sent";
    ethc::EthAddress recipient;
    recipient.bytes = p.recipient;
    it.counterparty = recipient.to_string();
    it.time = p.signed_at;
    if (p.mined) {
      it.id = ethc::rpc::hex_0x(p.mined->hash);
      it.fee = amount::format_units(p.mined->fee, 18);
      it.block = p.mined->block;
      if (!p.mined->success) {
        it.status = "failed";
      } else {
        // A payment can have several signed versions, and the mined one decides. If no version is
        // found for the mined transaction, the row stays "final".
        const auto version = p.mined_version();
        it.status = version && version->cancel ? "cancelled" : "final";
      }
    } else {
      // Dropped and taken over are tested before the nonces, because a used nonce alone doesn't
      // tell which transaction used it.
      if (p.dropped || p.taken_over) {
        it.status = "dropped";
      } else if (account && p.nonce < account->finalized_nonce) {
        it.status = "final";
      } else if (account && account->latest_nonce && p.nonce < *account->latest_nonce) {
        it.status = "confirming";
      } else {
        it.status = "waiting";
      }
      // Without a mined version the newest one stands for the payment. Its fee is only a ceiling,
      // hence the flag, and a dropped payment shows no fee.
      if (!p.versions.empty()) {
        it.id = ethc::rpc::hex_0x(p.versions.back().hash);
        if (it.status != "dropped") {
          it.fee = amount::format_units(p.versions.back().max_fee, 18);
          it.fee_is_max = true;
        }
      }
    }
    // A cancelled USDC payment moved no USDC: the chain holds only its
    // cancel, nothing in ETH to the account itself, and that is all a copy
    // restored from the chain finds of it. Its row says the same in every
    // copy: ETH, nothing sent, to no one else.
    if (it.status == "cancelled" && !is_eth) {
      it.asset = "ETH";
      it.amount = amount::format_units(0, 18);
    }
    // This also covers an ETH payment of zero that was cancelled; a cancelled ETH payment of
    // another amount keeps its amount and recipient.
    if (it.status == "cancelled" && it.amount == amount::format_units(0, 18)) it.counterparty.reset();
    set_status(it, sent_status_phrase(it.status, p.taken_over));
    // The newest version is a cancel: until a block holds one of them the
    // payment may still go through, and the cancel is on its way.
    if (it.status == "waiting" && !p.versions.empty() && p.versions.back().cancel) {
      // Replaces only the wording; the status itself stays "waiting".
      set_status(it, Phrase("coins.line.ethBeingCancelled"));
    }
    rows.push_back(std::move(it));
  }
  return rows;
}

std::string utc_date(std::uint64_t time) {
  // Flooring to whole days drops the time of day: 86399 gives 1970-01-01 and 86400 gives
  // 1970-01-02.
  const std::chrono::sys_days day{std::chrono::floor<std::chrono::days>(
      std::chrono::sys_seconds{std::chrono::seconds{static_cast<std::int64_t>(time)}})};
  const std::chrono::year_month_day ymd{day};
  return fmt::format("{}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

// The history, account and both error pointers of the input are dereferenced unchecked and must be
// set; only the two reason pointers may be null.
EthHistory history_view(const ViewInput& in, std::span<const safety::EthSent> sent, std::uint32_t limit) {
  EthHistory out;
  const Kept& k = *in.history;
  const auto& account = *in.account;
  std::vector<EthHistoryItem> items = sent_rows(sent, account);
  for (const UsdcRow& r : k.usdc) {
    // The wallet's own USDC payments also appear in the token's logs. Comparing against every
    // version, not just the newest, keeps a replaced payment from being listed twice.
    const bool own = std::any_of(sent.begin(), sent.end(), [&](const safety::EthSent& p) { return p.has_version(r.tx); });
    if (own) continue;
    EthHistoryItem it;
    it.id = ethc::rpc::hex_0x(r.tx);
    it.asset = "USDC";
    it.direction = r.incoming ? "received" : "sent";
    it.amount = amount::format_units(r.amount, 6);
    ethc::EthAddress other;
    other.bytes = r.other;
    it.counterparty = other.to_string();
    it.status = "final";
    set_status(it, Phrase("coins.line.final"));
    it.block = r.block;
    if (r.time) {
      it.time = r.time;
    } else if (k.usdc_from) {
      const Since& f = *k.usdc_from;
      // Estimates the time from the scan's starting point at 12 seconds a block: 100 blocks before
      // it is 1200 seconds earlier. The two branches keep the unsigned subtraction from wrapping,
      // and a result before time zero becomes 0.
      if (r.block < f.block) {
        const std::uint64_t back = (f.block - r.block) * kBlockSeconds;
        it.time = f.time > back ? f.time - back : 0;
      } else {
        it.time = f.time + (r.block - f.block) * kBlockSeconds;
      }
      it.time_estimated = true;
    }
    items.push_back(std::move(it));
  }
  for (const EthInRow& r : k.received) {
    EthHistoryItem it;
    // A receipt worked out from the balance has no transaction hash, so its block number makes the
    // id.
    it.id = "balance-" + std::to_string(r.block);
    it.asset = "ETH";
    it.direction = "received";
    it.amount = amount::format_units(r.amount, 18);
    it.status = "final";
    set_status(it, Phrase("coins.line.final"));
    it.block = r.block;
    // This is when the receipt was noticed, not its block's time.
    it.time = r.seen_at;
    it.derived = true;
    items.push_back(std::move(it));
  }
  // Rows without a block come first, then higher blocks, then later times, with untimed rows last
  // among equals. The stable sort leaves full ties in the order added: own payments, USDC, ETH
  // receipts.
  std::stable_sort(items.begin(), items.end(), [](const EthHistoryItem& a, const EthHistoryItem& b) {
    if (a.block.has_value() != b.block.has_value()) return !a.block.has_value();
    if (a.block && *a.block != *b.block) return *a.block > *b.block;
    if (a.time.has_value() != b.time.has_value()) return a.time.has_value();
    if (a.time && *a.time != *b.time) return *a.time > *b.time;
    return false;
  });
  // Cutting after the sort drops the oldest rows.
  if (items.size() > limit) items.resize(limit);
  out.items = std::move(items);

  if (k.usdc_from && k.usdc_from->block != 0) {
    add_note(out, Phrase("coins.line.usdcBefore", {PhraseValue::of_count(k.usdc_from->block),
                                                   PhraseValue::of_time(static_cast<std::int64_t>(k.usdc_from->time))}));
  }
  // A scan that started at the chain's first block has every receipt.
  if (k.eth_from && k.eth_from->block != 0) {
    add_note(out, Phrase("coins.line.ethReceivedWorkedOut",
                         {PhraseValue::of_count(k.eth_from->block),
                          PhraseValue::of_time(static_cast<std::int64_t>(k.eth_from->time))}));
  }
  if (k.sent_elsewhere) {
    add_note(out, Phrase("coins.line.ethSentElsewhere"));
  }
  if (k.truncated) {
    add_note(out, Phrase("coins.line.ethNewestOnly", {PhraseValue::of_count(kMaxRows)}));
  }

  // The record's next block is the first one not yet scanned. With finalized block 100, a value of
  // 101 is complete and 100 is not.
  out.incomplete = !k.usdc_from;
  if (account) {
    if (k.next_block <= account->finalized_block.number) out.incomplete = true;
    for (const safety::EthSent& p : sent) {
      // The nonce is used up in a finalized block, yet the payment has no mined record, so its
      // outcome is still open.
      if (!p.mined && !p.taken_over && p.nonce < account->finalized_nonce) out.incomplete = true;
    }
  }

  // The reason as a phrase where the state has it, else its text.
  const auto problem_phrase = [](const std::optional<Phrase>* reason, const std::string& text) {
    return Phrase("coins.line.ethUsdcHistoryUnchecked",
                  {reason != nullptr && *reason ? PhraseValue::of_phrase(**reason) : PhraseValue::of_text(text)});
  };
  // The order sets what wins: a log error hides a balance error, and either hides the result of an
  // earlier check.
  if (*in.history_error) {
    out.sync = "problem";
    out.sync_phrase = problem_phrase(in.history_reason, **in.history_error);
  } else if (*in.balance_error) {
    out.sync = "problem";
    out.sync_phrase = problem_phrase(in.balance_reason, **in.balance_error);
  } else if (in.history_checked) {
    // Ranges still in dispute outrank a differing server in the last check.
    if (!k.disputed.empty()) {
      out.sync = "disagree";
      out.sync_phrase = Phrase("coins.line.usdcDisputed");
    } else if (in.history_disagree) {
      out.sync = "disagree";
      out.sync_phrase = Phrase("coins.line.historyAgreeButOne", {PhraseValue::of_text("Ethereum")});
    } else {
      out.sync = "ok";
      out.sync_phrase = Phrase(in.own_node ? "coins.line.ownNode" : "coins.line.checkedByServers",
                               {PhraseValue::of_text("Ethereum")});
    }
  } else {
    out.sync = "starting";
    out.sync_phrase = Phrase("coins.line.askingHistory", {PhraseValue::of_text("Ethereum")});
  }
  out.sync_words = app::phrase_message(out.sync_phrase).english();
  return out;
}

}  // namespace solvenby::app::eth_history
