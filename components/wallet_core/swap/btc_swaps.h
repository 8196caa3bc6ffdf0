// The coin side of a swap on the Bitcoin or Litecoin chain: the swap key
// of a number, the contract of the agreed terms for this wallet's role,
// funding it as a payment under the dollar limits with the swap's 80-byte
// recovery note beside it, finding the funding on the chain, the claim and
// refund spends (and a spend rebuilt at another rate), and finding the
// wallet's funded contracts again from its own transactions after a
// restore.
//
// Swap keys and secrets are held in Secrets (wiped when dropped) and signed
// with through hd::swap_key_signer; nothing secret reaches an error text.
// Contract errors become WalletErrors of kind Swap with their sentence, coin
// wallet errors kind Bitcoin. One thread at a time, like the Wallet; the
// caller holds the coin wallet's lock.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "btc/contract/htlc.h"
#include "btc/wallet/btc_wallet.h"
#include "btc/watch/contract_watch.h"
#include "common/result.h"
#include "common/secret.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/spend/btc_payments.h"
#include "wallet_core/swap/swap_numbers.h"

namespace solvenby {

// The funding output found for a contract.
struct SwapFunding {
  btc::OutPoint outpoint;
  std::uint64_t amount = 0;
  bool confirmed = false;
  std::uint32_t height = 0;  // confirmed
};

// One contract this wallet funded, found again from its note.
struct RestoredCoinSwap {
  btc::Htlc contract;
  std::uint32_t number = 0;
  SwapDeal deal;
  Hash256 txid;
  std::uint32_t vout = 0;
  std::uint64_t amount = 0;
};

namespace wallet {

// The swap key of number n: the secret key (wiped when dropped) and its
// compressed public key.
Result<std::pair<Secret, btc::PublicKey>, WalletError> swap_key_pair(const Wallet& w,
                                                                     std::uint32_t n);

// The contract of the deal. Funding: the other side claims with the secret
// and this wallet refunds from our_timeout; otherwise this wallet claims and
// the other side refunds from their_timeout. The lock is a block height.
Result<btc::Htlc, WalletError> swap_htlc(const Wallet& w, btc::BtcCoin coin, std::uint32_t n,
                                         const SwapDeal& deal, bool funding);

// The contract funded through the payment core (the number reserved, then
// locked in the safety state, the recipient never counted as known), with
// the recovery note as an 80-byte data output. The caller broadcasts the
// result and records it with record_btc_ltc_sent.
Result<PreparedCoinPayment, WalletError> fund_btc_swap(
    Wallet& w, btc::BtcWallet& coin, std::span<const btc::BtcWallet* const> wallets,
    std::uint32_t n, const SwapDeal& deal, std::uint64_t amount, std::uint64_t fee_rate);

// What funding the contract with `amount` would pay in fees now at
// `fee_rate`, from the coins the payment would spend (nothing reserved,
// locked or written); the payment's refusals.
Result<std::uint64_t, WalletError> btc_swap_lock_fee(const Wallet& w, const btc::BtcWallet& coin,
                                                     std::uint32_t n, const SwapDeal& deal,
                                                     std::uint64_t amount, std::uint64_t fee_rate);

// What this wallet's claim of the other side's contract pays at `fee_rate`.
Result<std::uint64_t, WalletError> btc_swap_claim_fee(const Wallet& w, btc::BtcCoin coin,
                                                      std::uint32_t n, const SwapDeal& deal,
                                                      std::uint64_t fee_rate);

// What this wallet's refund of its own contract pays at `fee_rate`.
Result<std::uint64_t, WalletError> btc_swap_refund_fee(const Wallet& w, btc::BtcCoin coin,
                                                       std::uint32_t n, const SwapDeal& deal,
                                                       std::uint64_t fee_rate);

// The funding of exactly `agreed` as the watch sees it, with at least
// `min_confirmations` (none when 0) at the coin wallet's tip.
Result<SwapFunding, WalletError> find_swap_funding(const btc::BtcWallet& coin,
                                                   const btc::ContractWatchSet& watch,
                                                   const btc::Htlc& contract, std::uint64_t agreed,
                                                   std::uint32_t min_confirmations);

// The claim with `secret` of a funding confirmed at least
// max(min_confirmations, 1) times, to a new change address.
Result<btc::Transaction, WalletError> claim_btc_swap(Wallet& w, btc::BtcWallet& coin,
                                                     const btc::ContractWatchSet& watch,
                                                     std::uint32_t n, const btc::Htlc& contract,
                                                     std::uint64_t agreed,
                                                     std::uint32_t min_confirmations,
                                                     ByteView secret, std::uint64_t fee_rate);

// The refund to a new change address; the chain takes it from the lock
// height on.
Result<btc::Transaction, WalletError> refund_btc_swap(Wallet& w, btc::BtcWallet& coin,
                                                      const btc::ContractWatchSet& watch,
                                                      std::uint32_t n, const btc::Htlc& contract,
                                                      std::uint64_t agreed, std::uint64_t fee_rate);

// The claim (secret given) or refund again at `fee_rate`, to the single own
// output of the earlier spend.
Result<btc::Transaction, WalletError> rebuild_btc_swap_spend(
    Wallet& w, btc::BtcWallet& coin, const btc::ContractWatchSet& watch, std::uint32_t n,
    const btc::Htlc& contract, std::uint64_t agreed, const std::vector<btc::TxOut>& earlier,
    std::optional<ByteView> secret, std::uint64_t fee_rate);

// Every contract funded by a transaction of the wallet (signed by it) with
// an 80-byte note that opens under a number below the search bound and
// rebuilds a contract the transaction pays; each number found is reserved
// and locked. Once per matching note, in transaction order.
Result<std::vector<RestoredCoinSwap>, WalletError> recover_btc_swaps(Wallet& w,
                                                                     btc::BtcWallet& coin);

}  // namespace wallet
}  // namespace solvenby
