// The narrow links the core hands its lower services to the services above
// them: each a few calls made through the core's handles, so that the
// lower service's folder needs none of the higher ones. Each link is made
// when its service is built and called only once the core is built.
#include <utility>

#include "app_core/coins/btc_ltc/coin_profile.h"
#include "app_core/core/app_core.h"

namespace solvenby {

namespace {

// Every other coin's history of at most `limit` rows, as the exported file
// takes them.
app::CoinHistories coin_histories(app::Coins& coins, std::uint32_t limit) {
  namespace csv = app::history_csv;
  // Bitcoin's and Litecoin's lists, or the message that says why not (a
  // coin off or not open yet as its availability says it).
  auto coin_rows = [&](app::TwinCoin coin) -> MessageOr<std::vector<csv::CoinEntry>> {
    SOLVENBY_TRY(coins.twins().available(coin));
    auto items = SOLVENBY_TRY(coins.twins().history(coin, limit));
    std::vector<csv::CoinEntry> rows;
    for (auto& i : items)
      rows.push_back({std::move(i.txid), std::move(i.sent), std::move(i.received), std::move(i.fee),
                      i.time, i.confirmations});
    return rows;
  };
  MessageOr<std::vector<csv::CoinEntry>> btc = coin_rows(app::TwinCoin::bitcoin);
  MessageOr<std::vector<csv::CoinEntry>> ltc = coin_rows(app::TwinCoin::litecoin);
  app::CoinHistories histories{std::move(btc), std::move(ltc), std::nullopt, std::nullopt,
                               std::nullopt};
  // Solana's history when Solana is on (open or not yet).
  if (coins.solana().availability()) {
    app::SolHistory h = coins.solana().history(limit);
    csv::SolHistory& out = histories.sol.emplace();
    out.sync = std::move(h.sync);
    out.sync_words = std::move(h.sync_words);
    out.sync_phrase = std::move(h.sync_phrase);
    out.incomplete = h.incomplete;
    out.notes = std::move(h.notes);
    out.note_phrases = std::move(h.note_phrases);
    for (app::SolHistoryItem& i : h.items)
      out.items.push_back({std::move(i.txid), std::move(i.sent), std::move(i.received),
                           std::move(i.fee), i.time, i.failed, i.other});
  }
  // Monero's list when Monero is on, or the sentence that says why not.
  if (coins.monero().availability()) {
    auto items = coins.monero().history(limit);
    if (!items) {
      histories.xmr.emplace(fail(std::move(items).error()));
    } else {
      std::vector<csv::XmrEntry> rows;
      for (app::XmrHistoryItem& i : *items)
        rows.push_back({std::move(i.txid), i.outgoing, i.miner, std::move(i.amount),
                        std::move(i.fee), i.about_time, std::move(i.state), i.sent_time});
      histories.xmr.emplace(std::move(rows));
    }
  }
  // Ethereum's history (ETH and USDC) when Ethereum is on.
  if (coins.ethereum().availability()) {
    app::eth_history::EthHistory h = coins.ethereum().history(limit);
    csv::EthHistory& out = histories.eth.emplace();
    out.sync = std::move(h.sync);
    out.sync_words = std::move(h.sync_words);
    out.sync_phrase = std::move(h.sync_phrase);
    out.incomplete = h.incomplete;
    out.notes = std::move(h.notes);
    out.note_phrases = std::move(h.note_phrases);
    for (app::eth_history::EthHistoryItem& i : h.items)
      out.items.push_back({std::move(i.id), std::move(i.asset), std::move(i.direction),
                           std::move(i.amount), std::move(i.fee), i.fee_is_max, std::move(i.status),
                           i.time, i.time_estimated, i.derived});
  }
  return histories;
}

// Whether an amount text reads zero ("0", "0.00").
bool zero_text(std::string_view t) {
  return !t.empty() && t.find_first_not_of("0.") == std::string_view::npos;
}

// The newest payments to this wallet of every coin that is open, at most
// `rows` history rows of each read with no lock of the caller held (each
// coin takes its own).
std::vector<app::CoinArrival> coin_arrivals(app::Coins& coins, std::uint32_t rows) {
  std::vector<app::CoinArrival> out;
  app::TwinWallets& twins = coins.twins();
  for (const app::TwinCoin coin : {app::TwinCoin::bitcoin, app::TwinCoin::litecoin}) {
    if (!twins.is_open(coin)) continue;
    auto items = twins.history(coin, rows);
    if (!items) continue;
    for (const app::CoinHistoryItem& i : *items) {
      if (!zero_text(i.sent) || zero_text(i.received)) continue;
      out.push_back({std::string(app::profile_of(coin).ticker), i.txid, i.received,
                     i.confirmations > 0, i.time});
    }
  }
  if (coins.ethereum().is_open()) {
    for (const app::eth_history::EthHistoryItem& i : coins.ethereum().history(rows).items) {
      if (i.direction != "received") continue;
      out.push_back(
          {i.asset, i.id, i.amount, i.status == "final" || i.status == "confirming", i.time});
    }
  }
  if (coins.solana().is_open()) {
    for (const app::SolHistoryItem& i : coins.solana().history(rows).items) {
      if (i.failed || !zero_text(i.sent) || zero_text(i.received)) continue;
      out.push_back({"SOL", i.txid, i.received, i.confirmations > 0, i.time});
    }
  }
  if (coins.monero().is_open()) {
    if (auto items = coins.monero().history(rows)) {
      for (const app::XmrHistoryItem& i : *items) {
        if (i.outgoing || i.miner) continue;
        out.push_back({"XMR", i.txid, i.amount, i.state != "pending", i.about_time});
      }
    }
  }
  return out;
}

}  // namespace

app::ActivityPeers AppCore::activity_peers() {
  AppCore& core = *this;
  return app::ActivityPeers{
      .tip_height = [&core]() -> MessageOr<std::uint64_t> {
        return SOLVENBY_TRY(core.status().chain_summary()).height;
      },
      .final_height = [&core] { return core.status().final_height(); },
      .uncertain_blocks = [&core] { return core.status().uncertain_blocks(); },
      .coin_histories =
          [&core](std::uint32_t limit) { return coin_histories(core.coins(), limit); },
  };
}

app::SettingsPeers AppCore::settings_peers() {
  AppCore& core = *this;
  return app::SettingsPeers{
      .coin_arrivals = [&core](std::uint32_t rows) { return coin_arrivals(core.coins(), rows); }};
}

app::MiningPeers AppCore::mining_peers() {
  AppCore& core = *this;
  return app::MiningPeers{
      .pool_target = [&core](std::string_view text) { return core.prices().pool_target(text); },
      .cast_block_votes = [&core] { return core.staking().cast_block_votes(); },
      .sync_to_completion =
          [&core] { return core.chain_sync().sync_chain(app::ChainSync::kSyncToCompletion); },
  };
}

app::PricesPeers AppCore::prices_peers() {
  AppCore& core = *this;
  return app::PricesPeers{
      .coin_on = [&core](FeatureSlot coin) { return core.coins().on(coin); },
      .receive_address = [&core](FeatureSlot coin) { return core.coins().receive_address(coin); },
      .price = [&core](FeatureSlot coin) { return core.coins().price(coin); },
      .set_price = [&core](FeatureSlot coin,
                           CoinPrice price) { core.coins().set_price(coin, price); },
      .mining_address = [&core] { return core.mining().mining_address(); },
  };
}

app::UpdatesPeers AppCore::updates_peers() {
  AppCore& core = *this;
  return app::UpdatesPeers{
      .swap_running = [&core] { return core.swaps().swap_hold().has_value(); },
      .stop_mining = [&core] { core.mining().miner_stop(); },
  };
}

}  // namespace solvenby
