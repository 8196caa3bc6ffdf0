// The real legs of a swap: the SLVB lock through the open wallet's swap
// tables and the chain source, the coin lock through the Bitcoin or
// Litecoin wallet's contract watches.
//
// A pass holds the wallet lock, both coin slots and the swap book (in the
// order of swap_locks.h), and never waits on a network or the chain source
// under them. So a lock, claim or refund is built and signed in the pass
// and written into its record first (the lock's id, a coin lock's bytes
// too, or the spend with its id and, on a coin chain, its bytes and rate),
// and the transaction is left in the pass's outbox. A coin lock also goes into its
// coin wallet at once, so no other payment spends its inputs meanwhile; a
// stop before the network had it offers the same bytes on the next pass,
// and a refusal takes it out of the coin wallet again. Once every lock is let go the outbox is handed to the networks,
// and each answer lands in the wallet and in its record under the locks
// again (land_broadcast): a refusal undoes what the record said was sent, a
// kept broadcast, or one the wallet couldn't record, stays sent with its
// line as the problem.
// A reader of the record meanwhile sees the lock or spend as sent and
// builds nothing again.
//
// Not thread-safe: CoinLegs lives inside one pass, under its locks.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app_core/coins/btc_ltc/coin_chain.h"
#include "app_core/swaps/swap_book.h"
#include "app_core/swaps/swap_machine.h"
#include "btc/primitives/transaction.h"
#include "common/hash256.h"
#include "common/result.h"
#include "consensus/base/network_params.h"
#include "node_api/node_api.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/spend/btc_payments.h"
#include "wallet_core/swap/swap_numbers.h"
#include "wallet_core/swap/swap_payments.h"

namespace solvenby {
class AppContext;
}  // namespace solvenby

namespace solvenby::app {
class SwapCoinAccess;
class Coins;
class Status;
class Swaps;
class WalletSession;
}  // namespace solvenby::app

namespace solvenby::swaps {

// A coin transaction a step built, for the network once the locks are let
// go.
struct LegBroadcast {
  enum class Kind : std::uint8_t {
    lock,   // the own lock: `payment` is its prepared payment
    spend,  // a claim or refund, or one at a raised fee
    again,  // the own lock offered once more; nothing lands
  };
  Kind kind = Kind::again;
  std::uint32_t counter = 0;
  Asset coin = Asset::btc;  // the chain it goes to, SLVB too
  std::string txid;         // as the record names it
  btc::Transaction tx;
  std::optional<PreparedCoinPayment> payment;
  // On SLVB: the lock payment, recorded once the chain source took it, or
  // the claim or refund.
  std::optional<PreparedPayment> slvb_lock;
  std::optional<PreparedSwapSpend> slvb_spend;
  // A raise: the spend it replaces, back in the record if it is refused.
  std::optional<PendingSpend> replaces;
};

// What the network said of a broadcast.
enum class BroadcastAnswer : std::uint8_t { taken, kept, refused };

// Lands the answer in the record the broadcast came from: taken clears the
// problem; kept keeps it sent with `text` as the problem; refused takes the
// lock's id or the spend back out (a raise's earlier spend comes back) when
// the record still names this transaction, with `text` as the problem.
void land_broadcast(SwapRecord& record, const LegBroadcast& b, BroadcastAnswer answer,
                    const contract::Message& text);

// The coin wallet of a chain's swaps; index 0 Bitcoin, 1 Litecoin.
constexpr std::size_t coin_index(Asset coin) {
  return coin == Asset::ltc ? 1 : 0;
}

// What the legs keep between passes: the own locks already offered again
// since each coin wallet opened, and the records whose locks are watched
// by the wallet and by each coin wallet since it opened.
struct LegMemory {
  std::array<std::set<Hash256>, 2> offered_again;
  std::array<std::uint64_t, 2> generation{};
  std::set<std::uint32_t> slvb_watched;
  std::array<std::set<std::uint32_t>, 2> coin_watched;
  std::array<std::uint64_t, 2> watched_generation{};
};

// What one pass reaches: all held by the caller.
struct LegsReach {
  Wallet* wallet = nullptr;
  std::array<app::SwapCoinAccess*, 2> coins{};  // null while that coin wallet isn't open
  NodeApi* node = nullptr;                  // null without a chain source
  const NetworkParams* params = nullptr;
  std::uint64_t now = 0;
  SwapHeights heights;
  std::uint64_t final_height = 0;  // 0: nothing known final
};

class CoinLegs final : public LegActions {
 public:
  CoinLegs(LegsReach reach, LegMemory& memory) : reach_(reach), memory_(memory) {}

  MessageOr<SwapStatus> observe(SwapRecord& record) override;
  MessageOr<void> send_lock(SwapRecord& record) override;
  MessageOr<void> claim_or_refund(SwapRecord& record, const SwapStatus& status,
                                            const Secret* secret) override;
  void rebroadcast_own_lock(SwapRecord& record, const SwapStatus& status) override;
  MessageOr<void> follow_up_spend(SwapRecord& record, const SwapStatus& status) override;
  // Drops an ended record's locks from the wallet's swap watches and its
  // contract from the coin wallet's.
  void forget_watches(const SwapRecord& record) override;
  // A coin claim or refund the record waits on re-priced now, as the
  // follow-up does when it is due: true when a raise was built (left in
  // the outbox), false when there is none to raise or no higher rate.
  MessageOr<bool> speed_up_spend(SwapRecord& record, const SwapStatus& status);

  // Registers the record's locks with the wallet and its coin wallet (once
  // per record while that coin wallet stays open).
  MessageOr<void> register_watches(const SwapRecord& record);
  // The same for the tick's rewatch, a failure left for the next observe.
  void watch(const SwapRecord& record) override { (void)register_watches(record); }

  // What the pass left for the network, taken out.
  std::vector<LegBroadcast> take_outbox() { return std::move(outbox_); }

 private:
  app::SwapCoinAccess* coin_wallet(Asset coin) const { return reach_.coins[coin_index(coin)]; }
  bool regtest() const;
  MessageOr<bool> raise_spend(SwapRecord& record, const SwapStatus& status,
                                        app::SwapCoinAccess& coin_wallet);

  LegsReach reach_;
  LegMemory& memory_;
  std::vector<LegBroadcast> outbox_;
};

// The deal of a record as the wallet core takes it.
MessageOr<SwapDeal> deal_of(const SwapRecord& record);

// The network fees this wallet pays in the swap of `record`, reckoned
// before it starts: `lock` of sending its own lock (in the given coin's
// base units: the SLVB fee rule, or the coin wallet's swap rate, over the
// coins the lock would spend now) and `collect` of claiming the other
// side's (in the received coin's, at the rate its claim pays), and
// `refund` of taking the own lock back should the swap not finish (in the
// given coin's, as its refund pays). `rate` is the coin's rate the figures
// rest on, per 1,000 weight units: the swap keeps it once approved.
struct SwapFeeFigures {
  std::uint64_t lock = 0;
  std::uint64_t collect = 0;
  std::uint64_t refund = 0;
  std::uint64_t rate = 0;
  bool operator==(const SwapFeeFigures&) const = default;
};

// The figures, under the wallet lock with `coin` the swap coin's slot
// (null while it is closed); none when either can't be reckoned honestly:
// the coin wallet closed or knowing no fee estimate yet, or the lock not
// payable from the coins there are now.
std::optional<SwapFeeFigures> swap_fee_figures(Wallet& wallet, const app::SwapCoinAccess* coin,
                                               const SwapRecord& record, std::uint64_t now);

// The same for terms not agreed yet (an offer this wallet would take,
// giving `give`): reckoned over a stand-in record with the sizes of a real
// one (this wallet's keys, a coin deadline a day past the coin's tip).
std::optional<SwapFeeFigures> offer_fee_figures(Wallet& wallet, const app::SwapCoinAccess* coin,
                                                Asset give, Asset swap_coin,
                                                std::uint64_t give_amount, std::uint64_t get_amount,
                                                std::uint64_t now);

// The real legs for the core's swap pass: builds a CoinLegs for each pass
// over what the pass holds, and hands its outbox to the network after it.
class CoinLegsRunner {
 public:
  CoinLegsRunner(AppContext& context, app::WalletSession& session, app::Coins& coins, app::Status& status,
                 app::Swaps& swaps)
      : context_(context), session_(session), coins_(coins), status_(status), swaps_(swaps) {}

  // Under the pass's locks: the legs of this pass.
  CoinLegs& begin(Wallet& wallet, app::SwapCoinAccess* btc, app::SwapCoinAccess* ltc);
  // Still under them: the pass's outbox, the legs dropped.
  std::vector<LegBroadcast> end();
  // With no lock held: each broadcast handed to its coin's network, and
  // the answers landed in the book (saved when one changed). A lock the
  // network refused gives its payment's hold back; a taken or kept one is
  // recorded as the wallet's payment.
  void deliver(std::vector<LegBroadcast> outbox);
  // Under the pass's locks, for an outbox that is not delivered (its book
  // could not be saved): the own locks it offered again are forgotten, so
  // a later pass offers them once more.
  void hold_back(const std::vector<LegBroadcast>& outbox);

  // The speed-up of a coin payment that is an open swap's claim or refund
  // (`txid`, on `coin`): re-priced through the book under the locks and
  // handed to the network with none held. None when no open swap waits on
  // that transaction; else the raise's id, or why there is none. Takes
  // the wallet lock, both coin slots and the book itself.
  std::optional<MessageOr<std::string>> speed_up(Asset coin, const Hash256& txid);

 private:
  void deliver_slvb(LegBroadcast& b);
  // Lands an answer in the book `slot` (held by the caller with the wallet
  // lock; null while none is loaded), saved when it changed a record.
  void land(Wallet& wallet, SwapBookSlot* slot, const LegBroadcast& b, BroadcastAnswer answer,
            const contract::Message& text);

  AppContext& context_;
  app::WalletSession& session_;
  app::Coins& coins_;
  app::Status& status_;
  app::Swaps& swaps_;
  LegMemory memory_;
  std::optional<CoinLegs> legs_;
};

}  // namespace solvenby::swaps
