/*
 * Looks for swap secrets in unmined coin claims, in three steps split by what they may hold.
 * hidden_claim_job reads the wallet, coin wallet and records and copies what the question needs
 * into a job. ask_mempools works on that job and the sources alone, so it touches no wallet state
 * while the network is slow. apply_mempool_answer then checks the generation carried through both
 * structs before the coin wallet takes anything.
 */
#include "app_core/swaps/hidden_claims.h"

#include <utility>

#include "app_core/swaps/swap_legs.h"
#include "wallet_core/swap/btc_swaps.h"

namespace solvenby::app {

namespace {

swaps::Asset asset_of(TwinCoin coin) {
  return coin == TwinCoin::bitcoin ? swaps::Asset::btc : swaps::Asset::ltc;
}

btc::BtcCoin btc_coin_of(TwinCoin coin) {
  return coin == TwinCoin::bitcoin ? btc::BtcCoin::Bitcoin : btc::BtcCoin::Litecoin;
}

}  // namespace

// The deal's amount is what this wallet receives. The size of its own lock is not in the deal,
// which is why gather_hidden_claims matches funding against the record's give_amount.
std::optional<SwapDeal> swap_deal_of(const swaps::SwapRecord& record) {
  auto terms = swaps::lock_terms(record);
  if (!terms) return std::nullopt;
  SwapDeal deal;
  deal.hash = terms->hash;
  deal.amount = terms->get_amount;
  deal.our_timeout = terms->our_timeout;
  deal.their_timeout = terms->their_timeout;
  deal.their_key = terms->their_key;
  deal.taker = terms->taker;
  deal.litecoin_leg = record.coin == swaps::Asset::ltc ? 1 : 0;
  return deal;
}

void gather_hidden_claims(const Wallet& wallet, const SwapCoinAccess& cw, TwinCoin coin,
                          const std::vector<swaps::SwapRecord>& records, HiddenClaimJob& job) {
  const swaps::Asset asset = asset_of(coin);
  for (const swaps::SwapRecord& r : records) {
    if (!r.open() || r.maker || r.give != asset || !r.our_lock_txid) continue;
    const std::optional<SwapDeal> deal = swap_deal_of(r);
    if (!deal) continue;
    if (cw.mempool_secret(deal->hash) != nullptr) continue;
    auto contract = wallet::swap_htlc(wallet, btc_coin_of(coin), r.counter, *deal, true);
    if (!contract) continue;
    const btc::ContractWatch* watch = cw.contract_watches().find(*contract);
    if (watch == nullptr || !watch->contract_spends().empty()) continue;
    // Two checks: the lookup itself can fail, or succeed with no matching funding. Either way
    // there is no outpoint to watch yet.
    auto funding = watch->find_funding(r.give_amount);
    if (!funding || !*funding) continue;
    // Watches and hashes grow together, so entry i of one belongs to entry i of the other; skip or
    // reorder both or neither.
    job.watches.push_back(btc::MempoolWatch{std::move(*contract), (*funding)->funding.outpoint});
    job.hashes.push_back(deal->hash);
  }
}

std::optional<HiddenClaimJob> hidden_claim_job(const Wallet& wallet, const SwapCoinAccess& cw,
                                               TwinCoin coin,
                                               const std::vector<swaps::SwapRecord>& records,
                                               std::uint64_t now) {
  HiddenClaimJob job;
  job.coin = coin;
  job.generation = cw.generation();
  job.client = cw.client();
  const std::optional<MempoolRound>& last = cw.last_mempool_round();
  // A last round stamped later than now counts as due, so a clock set back can't hold rounds off.
  // With the last round at 1000, 1059 is too early and 1060 is due.
  const bool round_due = !last || last->time > now || now - last->time >= kMempoolRoundSeconds;
  if (round_due) gather_hidden_claims(wallet, cw, coin, records, job);
  // Empty watches mean either that no round is due or that nothing qualified; both go on to the
  // probe question.
  if (!job.watches.empty()) return job;
  // A lock about to be sent waits for enough answering sources.
  const swaps::Asset asset = asset_of(coin);
  bool gives_coin = false;
  for (const swaps::SwapRecord& r : records) gives_coin = gives_coin || (r.open() && r.give == asset);
  if (!gives_coin || cw.answering_sources(now)) return std::nullopt;
  job.probe_only = true;
  return job;
}

HiddenClaimAnswer ask_mempools(const std::vector<std::shared_ptr<btc::MempoolSource>>& sources,
                               HiddenClaimJob job) {
  HiddenClaimAnswer out;
  out.coin = job.coin;
  out.generation = job.generation;
  out.probe_only = job.probe_only;
  if (job.probe_only) {
    out.report.sources = sources.size();
    out.report.answered = btc::mempool::count_reachable(sources);
    return out;
  }
  out.report = btc::mempool::match_watches(sources, job.watches);
  out.hashes = std::move(job.hashes);
  return out;
}

bool apply_mempool_answer(SwapCoinAccess* cw, HiddenClaimAnswer& answer, std::uint64_t now) {
  // The generation differs when another coin wallet has taken the slot since the question was
  // asked.
  if (cw == nullptr || cw->generation() != answer.generation) {
    // Secret wipes itself as it goes.
    answer.report.found.clear();
    answer.hashes.clear();
    return false;
  }
  // A probe carries no hashes or matches, so just its count of answering sources is noted.
  if (answer.probe_only) {
    cw->note_answering(answer.report.answered, now);
    return true;
  }
  cw->note_mempool_secrets(answer.hashes, answer.report, now);
  return true;
}

}  // namespace solvenby::app
