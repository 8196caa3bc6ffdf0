// The check of the coin mempools for hidden claims: a taker whose coin
// lock the maker claims in a transaction that waits unmined must read the
// secret out of that claim before the maker's refund opens on the other
// chain. Each coin's watch entries (the taker's own coin locks, funded as
// agreed and not yet spent as far as the coin wallet knows) are gathered
// under the wallet's and the coin slot's locks, the sources are asked with
// no lock held, and the answer is handed back under the coin slot's lock
// only to the coin wallet that asked; one that closed meanwhile never sees
// it, and the secrets found are wiped with the answer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app_core/coins/btc_ltc/twin_wallets.h"
#include "app_core/swaps/swap_book.h"
#include "btc/mempool/mempool.h"
#include "common/hash256.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/swap/swap_numbers.h"

namespace solvenby::app {

// Each coin's mempools are asked at most once a minute.
inline constexpr std::uint64_t kMempoolRoundSeconds = 60;

// The deal of a record's terms, as the wallet rebuilds its contracts from
// it; none for a damaged record.
std::optional<SwapDeal> swap_deal_of(const swaps::SwapRecord& record);

// One coin's question this tick.
struct HiddenClaimJob {
  TwinCoin coin = TwinCoin::bitcoin;
  std::uint64_t generation = 0;  // of the coin wallet that asked
  std::shared_ptr<CoinChain> client;
  std::vector<btc::MempoolWatch> watches;
  std::vector<Hash256> hashes;  // the hash lock of each watch
  // No round is due, but the count of answering sources is stale and a
  // swap of the coin will need it: the sources are probed instead.
  bool probe_only = false;
};

// What the sources said; its secrets are wiped when it is dropped.
struct HiddenClaimAnswer {
  TwinCoin coin = TwinCoin::bitcoin;
  std::uint64_t generation = 0;
  std::vector<Hash256> hashes;
  btc::MempoolWatchReport report;
  bool probe_only = false;
};

// The watch entries of `coin` in book order: open records where this
// wallet is the taker giving that coin with its lock sent, whose secret
// no round found yet, whose contract the coin wallet watches with no spend
// of it known, and which is funded with exactly the amount given. A
// damaged record or a contract that can't be built is passed over.
void gather_hidden_claims(const Wallet& wallet, const SwapCoinAccess& cw, TwinCoin coin,
                          const std::vector<swaps::SwapRecord>& records, HiddenClaimJob& job);

// The job for `coin` at `now`, or none: a round is due when entries exist
// and the last round is a minute old or more (or there was none); else a
// probe when an open record gives the coin and the answering count is
// stale. Under the wallet's and the coin slot's locks.
std::optional<HiddenClaimJob> hidden_claim_job(const Wallet& wallet, const SwapCoinAccess& cw,
                                               TwinCoin coin,
                                               const std::vector<swaps::SwapRecord>& records,
                                               std::uint64_t now);

// Asks `sources` (the job's client's, read by the caller with no lock
// held). Blocks on the network; hold no lock.
HiddenClaimAnswer ask_mempools(const std::vector<std::shared_ptr<btc::MempoolSource>>& sources,
                               HiddenClaimJob job);

// Under the coin slot's lock: the answer is kept by `cw` when it is the
// coin wallet that asked (the secrets by hash, the round's figures), and
// otherwise wiped. Whether it was kept.
bool apply_mempool_answer(SwapCoinAccess* cw, HiddenClaimAnswer& answer, std::uint64_t now);

}  // namespace solvenby::app
