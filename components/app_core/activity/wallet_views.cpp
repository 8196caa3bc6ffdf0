// The own-chain wallet views: payment links, coins, history with
// its vote tallies, the receive address, scheduled sends and raw
// transactions.
#include <utility>

#include "app_core/activity/activity.h"

#include "app_core/explorer/history_tallies.h"
#include "app_core/text/error_text.h"
#include "app_core/text/note_warning.h"
#include "app_core/text/text_helpers.h"
#include "app_core/text/wallet_lookups.h"
#include "common/amount.h"
#include "common/files.h"
#include "common/unicode_props.h"
#include "common/utf8.h"
#include "wallet_core/records/payment_link.h"
#include "wallet_core/spend/safety_operations.h"

namespace solvenby {

using namespace app_core_detail;

namespace {

// The most history rows a view answers.
constexpr std::uint32_t kHistoryLimit = 500;
// How many blocks down from the tip a transaction whose block was
// replaced is looked for.
constexpr std::uint64_t kRecentBlocks = 10;

// Shared by payment_link() and receive(), which hand it to with_open() as it is, so it runs only
// with an open wallet. A locked session is refused by with_open() before this is reached.
MessageOr<std::string> current_receive_address(Wallet& wallet) {
  auto a = wallet.addresses().receive_address();
  if (!a) return fail(app::wallet_error_text(a.error()));
  return std::move(*a);
}

}  // namespace

app::Activity::Activity(AppContext& context, WalletSession& session, ActivityPeers peers)
    : context_(context),
      session_(session),
      peers_(std::move(peers)),
      chain_(context.chain_source()) {}

// The amount is checked before the wallet is opened, so a bad amount gets its own refusal even
// while the wallet is locked. The QR symbol is drawn from the finished link and therefore holds
// the amount and the note too.
MessageOr<app::ReceiveAddress> app::Activity::payment_link(
    std::optional<std::string_view> amount, std::optional<std::string_view> message) {
  std::optional<Amount> units;
  if (amount) {
    const std::string_view trimmed = unicode::trim_white_space(*amount);
    // A field with only spaces leaves `units` empty, and the link is built without an amount, just
    // as if none had been given.
    if (!trimmed.empty()) {
      units = amount::parse_amount(trimmed);
      // Covers text that isn't an amount, such as "1,5", and amounts that parse to zero, such as
      // "0.0".
      if (!units || *units == 0) return fail(contract::Message(kAmountAboveZeroSaid));
    }
  }
  const std::string address = SOLVENBY_TRY(session_.with_open(current_receive_address));
  auto link = link::build_payment_link(context_.params().address_prefix, address, units, message);
  // A note that is too long is refused here: the link builder checks the message, and this method
  // only passes its error on.
  if (!link) return fail(std::string(link::error_text(link.error())));
  auto symbol = app::qr::render(*link);
  if (!symbol) return fail(std::move(symbol).error());
  return app::ReceiveAddress{std::move(*link), std::move(*symbol)};
}

// Needs only the text and the network's address prefix, not the wallet, so a link can be read
// while the wallet is locked.
MessageOr<app::PaymentLinkInfo> app::Activity::read_payment_link(
    std::string_view text) const {
  auto link = link::parse_payment_link(context_.params().address_prefix, text);
  if (!link) return fail(std::string(link::error_text(link.error())));
  app::PaymentLinkInfo info;
  info.address = std::move(link->address);
  if (link->amount) info.amount = amount::format_amount(*link->amount);
  if (link->note) {
    info.warning = app::note_warning_text(*link->note);
    info.warning_phrase = app::note_warning_phrase(*link->note);
    // Has to stay last in this block: both warnings are worked out from the note, and this line
    // moves it away.
    info.message = std::move(link->note);
  }
  return info;
}

// The tip and the coins are read within one opening of the wallet, so the confirmations are
// counted from the tip that belongs to these coins.
MessageOr<std::vector<app::CoinView>> app::Activity::coins() {
  return session_.with_open([&](Wallet& w) -> MessageOr<std::vector<app::CoinView>> {
    auto tip = w.meta().tip_height();
    if (!tip) return fail(app::wallet_error_text(tip.error()));
    auto coins = w.coins().views();
    if (!coins) return fail(app::wallet_error_text(coins.error()));
    std::vector<app::CoinView> rows =
        SOLVENBY_TRY(app::rows::coin_rows(*coins, *tip, context_.params()));
    // The wallet's own list can begin with a large reward that is still maturing; this puts the
    // coins that can be spent now ahead of it.
    app::rows::spendable_first(rows);
    return rows;
  });
}

// The common path of history_rows() and history_page(): `read` picks the entries, and the facts
// needed to describe them are gathered here. What the peers know is fetched before the wallet is
// opened, so that work isn't done inside with_open().
template <class Read>
MessageOr<std::vector<app::HistoryItem>> app::Activity::rows_of(Read&& read) {
  std::set<std::uint64_t> doubtful = SOLVENBY_TRY(peers_.uncertain_blocks());
  const std::uint64_t final = peers_.final_height();
  return session_.with_open([&](Wallet& w) -> MessageOr<std::vector<app::HistoryItem>> {
    auto tip = w.meta().tip_height();
    if (!tip) return fail(app::wallet_error_text(tip.error()));
    auto entries = read(w);
    if (!entries) return fail(app::wallet_error_text(entries.error()));
    app::rows::HistoryFacts facts;
    facts.tip = *tip;
    facts.maturity = context_.params().coinbase_maturity;
    facts.final_height = final;
    // The set is moved out of the enclosing method, so this lambda can supply it only once.
    facts.doubtful_heights = std::move(doubtful);
    facts.unlock_waits = SOLVENBY_TRY(app::reward_waits(w, *tip));
    return app::rows::history_rows(*entries, facts, w);
  });
}

// Passes the limit on uncut and leaves the votes empty. history() adds the cap of 500 and the
// votes, while the CSV export calls this directly to get past that cap.
MessageOr<std::vector<app::HistoryItem>> app::Activity::history_rows(
    std::uint32_t limit) {
  return rows_of([&](Wallet& w) { return w.history().entries(limit); });
}

// Matches the whole name, capitals included. An unknown name gives an empty optional, which
// history_page() turns into a refusal.
std::optional<HistoryFilter> app::Activity::history_filter(std::string_view name) {
  static constexpr std::pair<std::string_view, HistoryFilter> kNames[] = {
      {"all", HistoryFilter::All},         {"received", HistoryFilter::Received},
      {"sent", HistoryFilter::Sent},       {"mining", HistoryFilter::Mining},
      {"staking", HistoryFilter::Staking},
  };
  for (const auto& [n, f] : kNames)
    if (n == name) return f;
  return std::nullopt;
}

// Adds the votes to rows that are already complete. Without an explorer port the rows stay as they
// are, with no votes and no error.
void app::Activity::fill_votes(std::vector<app::HistoryItem>& rows) {
  ports::ExplorerPort* explorer = chain_.explorer();
  if (explorer == nullptr) return;

  // No app-core lock is held while the node is read.
  ports::ExplorerPort& chain = *explorer;
  // The votes about a block are carried by the block after it, so a reward at height 100 needs the
  // votes in block 101, and a reward in the tip block has none yet. `history_tallies_` is kept
  // between calls, so tallies already read can be used again.
  explorer::fill_history_votes(
      rows, chain.next_block_ids(explorer::vote_target_heights(rows)), history_tallies_,
      [&](const Hash256& id) -> Result<std::optional<app::VoteTally>, std::string> {
        const std::optional<ports::VoteCount> count = SOLVENBY_TRY(chain.vote_tally(id));
        if (!count) return std::optional<app::VoteTally>();
        // The tally is out of all the seats and not out of the votes cast: 3 approvals and 1
        // rejection show as 3 of 5.
        return std::optional<app::VoteTally>(explorer::seats_tally(count->approve));
      });
}

MessageOr<std::vector<app::HistoryItem>> app::Activity::history(std::uint32_t limit) {
  std::vector<app::HistoryItem> rows = SOLVENBY_TRY(history_rows(std::min(limit, kHistoryLimit)));
  // Runs after history_rows() has returned, so the wallet is no longer in use while the node is
  // asked for votes.
  fill_votes(rows);
  return rows;
}

MessageOr<app::HistoryPage> app::Activity::history_page(std::string_view filter,
                                                                  std::uint32_t offset,
                                                                  std::uint32_t limit) {
  const std::optional<HistoryFilter> kind = history_filter(filter);
  if (!kind) return fail(contract::Message(kUnknownFilterSaid));
  std::uint64_t total = 0;
  app::HistoryPage page;
  page.items =
      SOLVENBY_TRY(rows_of([&](Wallet& w) -> Result<std::vector<HistoryEntry>, WalletError> {
        HistoryEntryPage read =
            SOLVENBY_TRY(w.history().page(*kind, offset, std::min(limit, kHistoryLimit)));
        // rows_of() hands back only rows, so the total leaves through this captured variable. It
        // counts every entry the filter matches, not just this page: offset 2 of 3 entries gives
        // one row and a total of 3.
        total = read.total;
        return std::move(read.entries);
      }));
  page.total = total;
  fill_votes(page.items);
  return page;
}

MessageOr<app::ReceiveAddress> app::Activity::receive() {
  std::string address = SOLVENBY_TRY(session_.with_open(current_receive_address));
  // The symbol is drawn before the address is moved into the reply below.
  auto symbol = app::qr::render(address);
  if (!symbol) return fail(std::move(symbol).error());
  return app::ReceiveAddress{std::move(address), std::move(*symbol)};
}

MessageOr<std::vector<app::ScheduledSendView>> app::Activity::scheduled() {
  // Read once, so every scheduled send is measured against the same moment.
  const std::uint64_t now = context_.wall_clock().unix_seconds();
  return session_.with_open(
      [&](Wallet& w) -> MessageOr<std::vector<app::ScheduledSendView>> {
        auto snapshot = wallet::safety_snapshot(w);
        if (!snapshot) return fail(app::wallet_error_text(snapshot.error()));
        return app::rows::scheduled_rows(snapshot->scheduled, now, snapshot->chain_time);
      });
}

// An id the wallet doesn't know gives an empty answer, while text that is no id is an error. The
// facts are gathered as in rows_of(), so a transaction reads the same here as in the history list.
MessageOr<std::optional<app::TransactionDetails>> app::Activity::transaction_details(
    std::string_view txid_text) {
  using View = std::optional<app::TransactionDetails>;
  const std::optional<Hash256> txid = hashes::parse_hash_hex(txid_text);
  if (!txid) return fail(contract::Message(kNotATxidSaid));
  std::set<std::uint64_t> doubtful = SOLVENBY_TRY(peers_.uncertain_blocks());
  const std::uint64_t final = peers_.final_height();
  return session_.with_open([&](Wallet& w) -> MessageOr<View> {
    auto details = w.history().details(*txid);
    if (!details) return fail(app::wallet_error_text(details.error()));
    if (!*details) return View();
    auto tip = w.meta().tip_height();
    if (!tip) return fail(app::wallet_error_text(tip.error()));
    app::rows::HistoryFacts facts;
    facts.tip = *tip;
    facts.maturity = context_.params().coinbase_maturity;
    facts.final_height = final;
    facts.doubtful_heights = std::move(doubtful);
    facts.unlock_waits = SOLVENBY_TRY(app::reward_waits(w, *tip));
    // The single entry goes through the same row builder as the list. at(0) throws if no row came
    // back, where [0] would read past the end.
    auto rows = SOLVENBY_TRY(app::rows::history_rows({(*details)->entry}, facts, w));
    return View(
        SOLVENBY_TRY(app::rows::details_view(**details, rows.at(0), facts, context_.params())));
  });
}

// Opens the wallet twice, first to learn whether and where it knows the transaction, then to mark
// which inputs and outputs are its own. The node is read between the two, with the wallet not in
// use.
MessageOr<std::optional<app::RawTransactionView>> app::Activity::raw_transaction(
    std::string_view txid_text) {
  using View = std::optional<app::RawTransactionView>;
  const std::optional<Hash256> txid = hashes::parse_hash_hex(txid_text);
  if (!txid) return fail(contract::Message(kNotATxidSaid));

  // Whether the wallet knows it, and at which height.
  const auto known = SOLVENBY_TRY(session_.with_open(
      [&](Wallet& w) -> MessageOr<std::optional<std::optional<std::uint64_t>>> {
        auto details = w.history().details(*txid);
        if (!details) return fail(app::wallet_error_text(details.error()));
        if (!*details) return std::optional<std::optional<std::uint64_t>>();
        // Two levels of optional keep two answers apart: the outer one is empty when the wallet
        // doesn't know the id, the inner one when it knows it but has no height for it.
        return std::optional<std::optional<std::uint64_t>>((*details)->entry.height);
      }));
  // Comes before the check of the door, so an unknown id is answered as not found even when the
  // chain can't be read.
  if (!known) return View();
  ports::ChainDoorPort* door = chain_.ports.door;
  if (door == nullptr) return fail(contract::Message(kChainUnreadableSaid));

  auto in_block = [&](std::uint64_t height) -> MessageOr<std::optional<Transaction>> {
    return door->block_transaction(height, *txid);
  };
  std::optional<Transaction> tx;
  // A payment with no recorded height skips this step and is looked for in the pending pool first.
  if (*known) tx = SOLVENBY_TRY(in_block(**known));
  if (!tx) tx = SOLVENBY_TRY(door->pending_transaction(*txid));
  if (!tx && chain_.keeps_chain()) {
    const std::uint64_t tip = SOLVENBY_TRY(peers_.tip_height());
    // Reads the tip and the nine blocks below it, newest first, and stops at the first hit. `i <=
    // tip` protects a short chain: with the tip at 3 it reads 3, 2, 1 and 0, and without it `tip -
    // i` would wrap round to a huge height.
    for (std::uint64_t i = 0; i < kRecentBlocks && i <= tip && !tx; ++i) {
      tx = SOLVENBY_TRY(in_block(tip - i));
    }
  }
  if (!tx) return View();

  return session_.with_open([&](Wallet& w) -> MessageOr<View> {
    app::RawTransactionView view;
    view.inputs = SOLVENBY_TRY(app::rows::input_rows(tx->inputs, w));
    view.outputs =
        SOLVENBY_TRY(app::rows::output_rows(tx->outputs, w, context_.params().address_prefix));
    // The size and the hex both come from this one encoding, so the hex always has two digits for
    // each byte counted.
    const Bytes encoded = tx->encode();
    view.txid = app::hash_hex(*txid);
    view.size = encoded.size();
    view.version = tx->version;
    view.lock_time = tx->lock_time;
    view.coinbase = tx->inputs.empty();
    view.hex = app::hex_text(encoded);
    return View(std::move(view));
  });
}

MessageOr<void> app::Activity::save_raw_transaction(std::string_view txid,
                                                              const std::filesystem::path& path) {
  const std::optional<app::RawTransactionView> view = SOLVENBY_TRY(raw_transaction(txid));
  if (!view) return fail(contract::Message(kTxGoneSaid));
  const std::string text = view->hex + "\n";
  // Only points into `text`, which must live until the file is written.
  const ByteView bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (!files::replace_file(path, bytes)) return fail(contract::Message(kCannotSaveSaid));
  return {};
}

// Trouble with the wallet's own history ends the export before the file is touched. A coin that is
// switched off doesn't: it is named in the reply as left out, and the file is written without it.
MessageOr<app::CsvExport> app::Activity::export_history_csv(
    const std::filesystem::path& path) {
  namespace csv = app::history_csv;
  std::vector<app::HistoryItem> own = SOLVENBY_TRY(history_rows(csv::kAskedRows));
  app::CoinHistories others = peers_.coin_histories(csv::kAskedRows);
  csv::Assembled made = csv::assemble(std::move(own), std::move(others.btc), std::move(others.ltc),
                                      others.sol, std::move(others.xmr), others.eth);

  const ByteView bytes(reinterpret_cast<const std::uint8_t*>(made.text.data()), made.text.size());
  // A folder that isn't there, one that can't be written, a folder chosen as
  // the file: the page says it in the words of every other file not saved.
  if (!files::replace_file(path, bytes))
    return fail(contract::FixedMessage{"refusals.cannotSave"});
  // A file name may hold bytes that aren't valid UTF-8. Decoding with replacement and encoding
  // again makes the name in the reply valid text; the file on disk keeps its own name.
  made.reply.file = utf8::encode(utf8::decode(path.filename().string(), utf8::Malformed::Replace));
  // A member of a local is not moved on return by itself, so without std::move the reply would be
  // copied.
  return std::move(made.reply);
}

}  // namespace solvenby
