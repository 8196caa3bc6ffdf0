/*
 * Lets swap and address code work on one open coin wallet by forwarding to it; the two access
 * classes hold just a reference and no state of their own. Facts are read straight from that
 * wallet, while the swap builders of wallet_core are handed its wallet and, for spends, its
 * contract watches. Nothing here locks, so the caller's slot lock has to cover each call and each
 * use of a returned reference or pointer into the wallet.
 */
#include "app_core/coins/btc_ltc/swap_coin_access.h"

#include <array>

#include "app_core/coins/btc_ltc/twin_wallets.h"

namespace solvenby::app {

std::uint64_t SwapCoinAccess::generation() const {
  return cw_.generation;
}
std::uint32_t SwapCoinAccess::tip_height() const {
  return cw_.wallet.tip_height();
}
std::uint64_t SwapCoinAccess::spendable() const {
  return cw_.wallet.balance_summary().spendable;
}
// The returned copy shares ownership, so the client stays alive for a caller that has let the slot
// go, even if the coin wallet drops its own pointer meanwhile.
std::shared_ptr<CoinChain> SwapCoinAccess::client() const {
  return cw_.client;
}

MessageOr<void> SwapCoinAccess::watch_contract(const btc::Htlc& contract, std::uint32_t start_height) {
  return cw_.watch_contract(contract, start_height);
}
const btc::ContractWatchSet& SwapCoinAccess::contract_watches() const {
  return cw_.contract_watches;
}
void SwapCoinAccess::add_unconfirmed(const btc::Transaction& tx, std::uint64_t now) {
  cw_.contract_watches.add_unconfirmed(tx, now);
}
void SwapCoinAccess::unwatch(const btc::Htlc& contract) {
  (void)cw_.contract_watches.unwatch(contract);
}

const Secret* SwapCoinAccess::mempool_secret(const Hash256& hash) const {
  return cw_.mempool_secret(hash);
}
std::optional<std::uint64_t> SwapCoinAccess::answering_sources(std::uint64_t now) const {
  return cw_.answering_sources(now);
}
const std::optional<MempoolRound>& SwapCoinAccess::last_mempool_round() const {
  return cw_.last_mempool_round;
}
void SwapCoinAccess::note_answering(std::uint64_t count, std::uint64_t now) {
  cw_.note_answering(count, now);
}
void SwapCoinAccess::note_mempool_secrets(const std::vector<Hash256>& hashes,
                                          btc::MempoolWatchReport& report, std::uint64_t now) {
  cw_.note_mempool_secrets(hashes, report, now);
}

std::uint64_t SwapCoinAccess::swap_fee_rate(std::uint64_t now) const {
  return cw_.swap_fee_rate(now);
}

std::shared_ptr<const btc::Transaction> SwapCoinAccess::transaction(const Hash256& txid) const {
  return cw_.wallet.get_tx(txid);
}
void SwapCoinAccess::keep_transaction(const btc::Transaction& tx, std::uint64_t now) {
  (void)cw_.wallet.apply_and_persist(tx, now);
}
void SwapCoinAccess::drop_transaction(const Hash256& txid, std::uint64_t now) {
  (void)cw_.wallet.evict_and_persist(txid, now);
}

// No choice and an empty choice differ: the empty optional set here means none was made, while an
// empty set would leave nothing out.
void SwapCoinAccess::forget_rebroadcast_choice() {
  cw_.rebroadcast_ids.reset();
}
void SwapCoinAccess::choose_rebroadcast(const SwapLockSets& sets, TwinCoin coin) {
  cw_.rebroadcast_ids = cw_.rebroadcast_set(sets, coin);
}

// The `app::` is needed: inside the class the bare name would find this member, which takes a
// time, instead of the free function over the fee facts.
std::optional<std::uint64_t> SwapCoinAccess::known_swap_fee_rate(std::uint64_t now) const {
  return app::known_swap_fee_rate(cw_.swap_fee_facts(cw_.fee_cache.known_at(now)));
}

Result<std::uint64_t, WalletError> SwapCoinAccess::lock_fee(const Wallet& w, std::uint32_t n,
                                                            const SwapDeal& deal,
                                                            std::uint64_t amount,
                                                            std::uint64_t fee_rate) const {
  return wallet::btc_swap_lock_fee(w, cw_.wallet, n, deal, amount, fee_rate);
}

Result<PreparedCoinPayment, WalletError> SwapCoinAccess::fund_lock(
    Wallet& w, const SwapCoinAccess* other, std::uint32_t n, const SwapDeal& deal,
    std::uint64_t amount, std::uint64_t fee_rate) {
  // The list has one entry even when there is no other coin wallet; that entry is then null, and
  // the builder receives it as such.
  const std::array<const btc::BtcWallet*, 1> others{other ? &other->cw_.wallet : nullptr};
  return wallet::fund_btc_swap(w, cw_.wallet, others, n, deal, amount, fee_rate);
}
// The watches go along with the wallet because a funding paid by the other side is known to the
// contract's watch, not to the wallet's own transactions.
Result<btc::Transaction, WalletError> SwapCoinAccess::claim(
    Wallet& w, std::uint32_t n, const btc::Htlc& contract, std::uint64_t agreed,
    std::uint32_t min_confirmations, ByteView secret, std::uint64_t fee_rate) {
  return wallet::claim_btc_swap(w, cw_.wallet, cw_.contract_watches, n, contract, agreed,
                                min_confirmations, secret, fee_rate);
}
Result<btc::Transaction, WalletError> SwapCoinAccess::refund(Wallet& w, std::uint32_t n,
                                                             const btc::Htlc& contract,
                                                             std::uint64_t agreed,
                                                             std::uint64_t fee_rate) {
  return wallet::refund_btc_swap(w, cw_.wallet, cw_.contract_watches, n, contract, agreed,
                                 fee_rate);
}
Result<btc::Transaction, WalletError> SwapCoinAccess::rebuild_spend(
    Wallet& w, std::uint32_t n, const btc::Htlc& contract, std::uint64_t agreed,
    const std::vector<btc::TxOut>& earlier, std::optional<ByteView> secret,
    std::uint64_t fee_rate) {
  return wallet::rebuild_btc_swap_spend(w, cw_.wallet, cw_.contract_watches, n, contract, agreed,
                                        earlier, secret, fee_rate);
}
Result<std::vector<RestoredCoinSwap>, WalletError> SwapCoinAccess::recover_swaps(Wallet& w) {
  return wallet::recover_btc_swaps(w, cw_.wallet);
}

// State 2 answers yes for either coin before anything else is looked at. After that Litecoin
// depends on its client alone, so without one it answers no; Bitcoin needs both a first sync and a
// missing birthday, so a first sync with a known birthday answers no.
bool CoinAddressAccess::catching_up(TwinCoin coin) const {
  if (cw_.sync_state == 2) return true;
  if (coin == TwinCoin::litecoin) return cw_.client && cw_.client->restore_progress().has_value();
  return cw_.first_sync && !cw_.birthday;
}
const btc::BtcWallet& CoinAddressAccess::wallet() const {
  return cw_.wallet;
}
Result<std::pair<std::uint32_t, std::string>, btc::BtcError>
CoinAddressAccess::next_unused_address() {
  return cw_.wallet.next_unused_address();
}

}  // namespace solvenby::app
