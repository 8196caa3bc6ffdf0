// app::Activity: the own chain's views of the open wallet: its coins, its
// history (with the finality votes of mined rows in full-node mode), one
// transaction in detail or in full, the scheduled sends, the receive
// address, payment links, and the history exported as a file.
//
// One per AppCore (core.activity()), made in its constructor; construction
// starts no thread, does no I/O and never fails. It reaches the open wallet
// through the session's with_open (which takes the wallet lock) and the
// chain through the status it is given (ActivityPeers) and the chain
// source.
//
// Thread-safety: any thread may call any operation at any time. Its one
// lock is the history tallies' leaf lock (explorer/history_tallies.h), never
// held while the chain source is read or with the wallet lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/context/app_context.h"
#include "app_core/explorer/history_tallies.h"
#include "app_core/session/wallet_session.h"
#include "app_core/text/history_csv.h"
#include "app_core/text/rows.h"
#include "common/result.h"

namespace solvenby {
namespace app {

// The other coins' histories as the exported file takes them: Bitcoin's
// and Litecoin's lists or the sentence that says why not, and Solana's,
// Monero's and Ethereum's each only while that coin is on.
struct CoinHistories {
  MessageOr<std::vector<history_csv::CoinEntry>> btc;
  MessageOr<std::vector<history_csv::CoinEntry>> ltc;
  std::optional<history_csv::SolHistory> sol;
  std::optional<MessageOr<std::vector<history_csv::XmrEntry>>> xmr;
  std::optional<history_csv::EthHistory> eth;
};

// What the views read of the services above them, each call as the status
// (status/status.h) or the coins (coins/coins.h) answer it.
struct ActivityPeers {
  // The chain's tip height (Status::chain_summary).
  std::function<MessageOr<std::uint64_t>()> tip_height;
  // Status::final_height and Status::uncertain_blocks.
  std::function<std::uint64_t()> final_height;
  std::function<MessageOr<std::set<std::uint64_t>>()> uncertain_blocks;
  // The other coins' histories of at most `rows` rows each, read in the
  // order Bitcoin, Litecoin, Solana, Monero, Ethereum.
  std::function<CoinHistories(std::uint32_t rows)> coin_histories;
};

class Activity {
 public:
  // `context` and `session` outlive this.
  Activity(AppContext& context, WalletSession& session, ActivityPeers peers);
  Activity(const Activity&) = delete;
  Activity& operator=(const Activity&) = delete;

  // ---- Own-chain wallet views (wallet_views.cpp) ----
  // Every one that needs the open wallet takes the wallet lock and answers
  // kWalletLockedSaid without one; wallet, link, address and chain-source
  // failures are their own sentences, unchanged. None holds the wallet
  // lock while it reads the chain source, renders a QR symbol or writes a
  // file.
  //
  // A payment link to the wallet's receive address, as text and QR symbol
  // (ReceiveAddress::address is the link). A blank amount makes a link
  // without one; an amount that is not a number, or zero, is refused with
  // kAmountAboveZeroSaid.
  MessageOr<ReceiveAddress> payment_link(std::optional<std::string_view> amount,
                                                   std::optional<std::string_view> message);
  // What a pasted or scanned link asks for, with the warning for a note
  // that looks like a scam. Needs no wallet.
  MessageOr<PaymentLinkInfo> read_payment_link(std::string_view link) const;
  // The wallet's unspent coins, spendable ones first (otherwise in the
  // wallet's order); active stakes are not listed.
  MessageOr<std::vector<CoinView>> coins();
  // The own-chain history rows, newest first, without vote tallies.
  MessageOr<std::vector<HistoryItem>> history_rows(std::uint32_t limit);
  // history_rows(min(limit, 500)) with, in full-node mode, each mined
  // row's votes: the finality votes approving its block that the next
  // block carries, out of the 5 seats (a row in the tip block has none).
  // The tallies are kept in a cache of at most 4,096 blocks, emptied whole
  // when it is past 4,095 entries.
  MessageOr<std::vector<HistoryItem>> history(std::uint32_t limit);
  // One page of the whole own-chain history, paged in the wallet's store:
  // the rows passing `filter` ("all", "received", "sent", "mining" or
  // "staking", as Home's chips sort the rows) from the `offset`th on, at
  // most min(limit, 500), with their votes as in history(), and how many
  // rows pass the filter in all. Another filter is kUnknownFilterSaid.
  MessageOr<HistoryPage> history_page(std::string_view filter, std::uint32_t offset,
                                                std::uint32_t limit);
  // The current receive address and its QR symbol (refused until the
  // recovery words are confirmed).
  MessageOr<ReceiveAddress> receive();
  // One transaction of the wallet with its kind, amounts, addresses and
  // finality (rows::details_view); none when the wallet does not know
  // it. A txid that is not 64 hexadecimal digits is kNotATxidSaid.
  MessageOr<std::optional<TransactionDetails>> transaction_details(std::string_view txid);
  // The scheduled own-chain sends of the safety state, in order.
  MessageOr<std::vector<ScheduledSendView>> scheduled();
  // One transaction of the wallet in full: found in its recorded block,
  // else in the pending pool, else (full node) in the last ten blocks;
  // none when the wallet does not know it or it was not found. A txid that
  // is not 64 hexadecimal digits is kNotATxidSaid.
  MessageOr<std::optional<RawTransactionView>> raw_transaction(std::string_view txid);
  // raw_transaction's hex and one line feed written to `path` by
  // replacing the file whole (a failed write keeps the earlier file);
  // kTxGoneSaid when not found, kCannotSaveSaid when it cannot be
  // written.
  MessageOr<void> save_raw_transaction(std::string_view txid,
                                                 const std::filesystem::path& path);
  // The history of every coin written to `path` as comma-separated values
  // (history_csv): the own coin's history_rows, then Bitcoin,
  // Litecoin and, each when it is on, Solana, Monero, and Ethereum with
  // USDC. The own coin's failure (a locked wallet among them) ends it with
  // its sentence and writes nothing; another coin's failure leaves that
  // coin out with its sentence in left_out. The file is replaced whole (a
  // failed write keeps the earlier file), else
  // history_csv::kCannotSaveCsvText. Solana's and Ethereum's rows and
  // sentences come from their history views while they are on; a coin
  // that is off is left out without a word.
  MessageOr<CsvExport> export_history_csv(const std::filesystem::path& path);

  static constexpr contract::FixedMessage kAmountAboveZeroSaid{"refusals.amountAboveZeroExample"};
  // The chat's sentence, word for word.
  static constexpr contract::FixedMessage kNotATxidSaid{"refusals.chatNotATxid"};
  static constexpr contract::FixedMessage kUnknownFilterSaid{"refusals.unknownHistoryFilter"};
  static constexpr contract::FixedMessage kTxGoneSaid{"refusals.txGone"};

 private:
  // The history rows of the entries `read` (Wallet& -> entries or
  // WalletError) gives under the wallet lock, with the chain facts.
  template <class Read>
  MessageOr<std::vector<HistoryItem>> rows_of(Read&& read);
  // Each mined row's votes (full-node mode), read without a lock held.
  void fill_votes(std::vector<HistoryItem>& rows);
  static std::optional<HistoryFilter> history_filter(std::string_view name);

  AppContext& context_;
  WalletSession& session_;
  const ActivityPeers peers_;
  const ChainSource& chain_;
  // The history's vote tallies by block id, behind their own leaf lock.
  explorer::TallyCache history_tallies_;
};

}  // namespace app
}  // namespace solvenby
