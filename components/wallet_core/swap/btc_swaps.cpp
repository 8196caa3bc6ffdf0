/*
 * Runs the coin-chain half of a swap: it builds the hash and time locked contract from a deal,
 * pays into it, finds that payment through a watch set, and signs the claim or refund. The swap
 * number ties the steps together, since the swap key, the recovery note and the reservation all
 * hang on it. swap_htlc turns number, deal and role into a contract; the spends take a contract,
 * look up its funding first and then sign with the key of the number they are given. Recovery goes
 * the other way, from the notes in the wallet's own transactions back to contracts and numbers.
 */
#include "wallet_core/swap/btc_swaps.h"

#include <algorithm>
#include <memory>
#include <string>

#include "btc/address/address_errors.h"
#include "btc/primitives/script.h"
#include "common/checked_math.h"
#include "common/hashes.h"
#include "consensus/crypto/signatures.h"
#include "wallet_core/keys/btc_account_keys.h"
#include "wallet_core/keys/key_derivation.h"
#include "wallet_core/swap/swap_notes.h"

namespace solvenby::wallet {
namespace {

// How many numbers past the higher of the two swap counters recover_btc_swaps tries for a note.
// find_swap_note adds the same 601 for the notes it searches.
constexpr std::uint32_t kRecoverySearch = 601;

WalletError swap_error(std::string text) {
  return WalletError::with_text(WalletError::Kind::Swap, std::move(text));
}
WalletError contract_error(const btc::HtlcError& e) {
  return swap_error(e.text());
}
WalletError coin_error(const btc::BtcError& e) { return wallet::btc_wallet_error(e); }

bool ltc_on_main(btc::BtcCoin coin, Network network) {
  return coin == btc::BtcCoin::Litecoin && network == Network::mainnet;
}

// Refuses just one pairing, Litecoin on mainnet; swap_htlc and the spends call it before they
// touch a key.
Result<void, WalletError> coin_available(btc::BtcCoin coin, Network network) {
  if (ltc_on_main(coin, network)) return fail(swap_error(std::string(btc::LtcUnavailable{}.fmt())));
  return {};
}

// One sentence for every refusal in find_swap_funding, so the text does not tell a wrong network
// from a missing, wrongly sized or too shallow funding.
WalletError not_on_chain(btc::BtcCoin coin) {
  return swap_error(std::string("the ") + (coin == btc::BtcCoin::Bitcoin ? "Bitcoin" : "Litecoin") +
                    " lock isn't on the chain as agreed; not spending it");
}

// The script is computed from the contract, while amount and outpoint come from the funding that
// was found; signing needs all three.
btc::HtlcFunding funding_of(const btc::Htlc& contract, const SwapFunding& f) {
  return btc::HtlcFunding{contract.script_pubkey(), f.amount, f.outpoint};
}

// The signer of swap key n; the key's copy goes when the pair is dropped.
Result<std::unique_ptr<btc::HtlcSigner>, WalletError> swap_signer(const Wallet& w,
                                                                  std::uint32_t n) {
  auto [secret_key, pub] = SOLVENBY_TRY(swap_key_pair(w, n));
  (void)pub;
  // The signer is made from a view of the key, so this has to come before the erase below.
  Result<std::unique_ptr<btc::HtlcSigner>, btc::HtlcError> signer =
      hd::swap_key_signer(secret_key.view());
  // Erased before the result is looked at, so the key copy is wiped on the failing path too.
  keys::erase_secret(secret_key);
  if (!signer) return fail(contract_error(signer.error()));
  return std::move(*signer);
}

// A first claim (secret given) or refund of the found funding to a new
// change address.
Result<btc::Transaction, WalletError> first_spend(Wallet& w, btc::BtcWallet& coin,
                                                  const btc::Htlc& contract,
                                                  const SwapFunding& funding, std::uint32_t n,
                                                  const Secret* secret, std::uint64_t fee_rate) {
  // The signer comes first: if the key can't be derived, the function returns before a change
  // address is revealed.
  const std::unique_ptr<btc::HtlcSigner> signer = SOLVENBY_TRY(swap_signer(w, n));
  Result<Bytes, btc::BtcError> change = coin.reveal_change_address();
  // A change address failure is a BtcError and a signing failure an HtlcError, so each has its own
  // conversion to a WalletError.
  if (!change) return fail(coin_error(change.error()));
  Result<btc::Transaction, btc::HtlcError> tx =
      contract.sign_spend(funding_of(contract, funding), *change, fee_rate, *signer, secret);
  if (!tx) return fail(contract_error(tx.error()));
  return std::move(*tx);
}

// What the own lock pays: the contract's address and the recovery note.
struct LockPayee {
  std::string address;
  SwapNoteBytes note;
};

Result<LockPayee, WalletError> lock_payee(const Wallet& w, const btc::BtcWallet& coin,
                                          std::uint32_t n, const SwapDeal& deal) {
  // The role is fixed to funding here, so the contract pays the other side's key against the
  // secret and gives this wallet the refund.
  const btc::Htlc contract = SOLVENBY_TRY(swap_htlc(w, coin.keys().coin, n, deal, true));
  // make_note returns nothing only when the deal's amount reaches kSwapAmountLimit, which is why
  // an empty result becomes the amount error.
  std::optional<SwapNoteBytes> note = swap_note::make_note(deal, w.keys(), n);
  if (!note) return fail(swap_error("that swap amount is too large"));
  std::string address;
  // For Litecoin the coin wallet turns the script into an address; for Bitcoin the contract does
  // it itself. The two calls fail in different ways, an empty optional and an HtlcError.
  if (coin.keys().coin == btc::BtcCoin::Litecoin) {
    std::optional<std::string> shown = coin.script_to_address(contract.script_pubkey());
    if (!shown) return fail(swap_error("the swap contract has no address"));
    address = std::move(*shown);
  } else {
    Result<std::string, btc::HtlcError> shown = contract.address();
    if (!shown) return fail(contract_error(shown.error()));
    address = std::move(*shown);
  }
  return LockPayee{std::move(address), std::move(*note)};
}

}  // namespace

Result<std::pair<Secret, btc::PublicKey>, WalletError> swap_key_pair(const Wallet& w,
                                                                     std::uint32_t n) {
  Result<Secret, KeyError> key = hd::derive_key(w.keys(), KeyKind::Swap, n);
  if (!key) return fail(WalletError::key(key.error()));
  // The derived bytes pass through the contract module's own key check, and the checked Secret is
  // what the caller gets. The first copy is erased before the check's result is read, so it goes
  // in both cases.
  Result<Secret, btc::HtlcError> checked = btc::htlc::parse_secret_key(key->view());
  keys::erase_secret(*key);
  if (!checked) return fail(contract_error(checked.error()));
  const btc::PublicKey pub = keys::public_key_33(*checked);
  return std::pair<Secret, btc::PublicKey>{std::move(*checked), pub};
}

Result<btc::Htlc, WalletError> swap_htlc(const Wallet& w, btc::BtcCoin coin, std::uint32_t n,
                                         const SwapDeal& deal, bool funding) {
  SOLVENBY_TRY(coin_available(coin, w.network()));
  btc::PublicKey own{};
  {
    // Only the public half is needed to build the contract, so the secret half is erased within
    // this block and does not live on through the checks below.
    auto pair = SOLVENBY_TRY(swap_key_pair(w, n));
    own = pair.second;
    keys::erase_secret(pair.first);
  }
  // The other side's key comes from the deal, so it is checked here, before it can become the
  // claim or refund key of a contract that holds money.
  if (!signatures::is_valid_compressed_key(deal.their_key))
    return fail(swap_error("malformed public key"));
  btc::HtlcTerms terms;
  terms.hash = deal.hash;
  // Keys and timeout switch together. With our_timeout 900 and their_timeout 800, funding gives
  // claim key theirs, refund key own and lock 900; otherwise the claim key is own, the refund key
  // theirs and the lock 800. Switching one without the others would give a script that the two
  // sides do not share.
  terms.claim_key = funding ? deal.their_key : own;
  terms.refund_key = funding ? own : deal.their_key;
  terms.timelock = btc::HtlcTimelock::after(funding ? deal.our_timeout : deal.their_timeout);
  Result<btc::Htlc, btc::HtlcError> c = btc::Htlc::make(terms, btc::btc_network_of(w.network()));
  if (!c) return fail(contract_error(c.error()));
  return std::move(*c);
}

// The order matters: the refusals that change nothing come first, then the payment is built, then
// the number is reserved, and only then is the payment prepared for sending.
Result<PreparedCoinPayment, WalletError> fund_btc_swap(
    Wallet& w, btc::BtcWallet& coin, std::span<const btc::BtcWallet* const> wallets,
    std::uint32_t n, const SwapDeal& deal, std::uint64_t amount, std::uint64_t fee_rate) {
  // Two amounts are checked: the one paid into this contract, and the deal's own, which goes into
  // the note.
  if (amount >= kSwapAmountLimit || deal.amount >= kSwapAmountLimit)
    return fail(swap_error("that swap amount is too large"));
  // A side that is not the taker must be able to produce the secret itself, so the deal's hash has
  // to match the secret of this same number. The taker does not hold the secret yet and skips
  // this.
  if (!deal.taker && swap_secret_hash(w, n) != deal.hash)
    return fail(swap_error("that swap's hash is not this wallet's secret for it"));
  // recover_btc_swaps skips notes with a nonzero leg, so a lock funded with one would not be found
  // again after a restore.
  if (deal.litecoin_leg != 0) return fail(swap_error("a coin lock's other side is the SLVB lock"));
  SOLVENBY_TRY(check_swap_number_unused(w, n));
  const LockPayee payee = SOLVENBY_TRY(lock_payee(w, coin, n, deal));
  Result<btc::BtcPayment, btc::BtcError> built =
      coin.build_payment(payee.address, amount, fee_rate, false, ByteView(payee.note));
  if (!built) return fail(coin_error(built.error()));
  // Reserving after the build means a payment that can't be built uses up no number. If the
  // reservation fails, the built payment is cancelled before the error is returned.
  if (Result<void, WalletError> reserved = reserve_swap_number(w, n); !reserved) {
    coin.cancel_tx(*built);
    return fail(std::move(reserved).error());
  }
  return prepare_btc_ltc_payment(w, coin, wallets, std::move(*built),
                                 BtcPaymentPurpose::swap_funding(n));
}

Result<SwapFunding, WalletError> find_swap_funding(const btc::BtcWallet& coin,
                                                   const btc::ContractWatchSet& watch,
                                                   const btc::Htlc& contract, std::uint64_t agreed,
                                                   std::uint32_t min_confirmations) {
  const btc::BtcCoin kind = coin.keys().coin;
  const btc::BtcNetwork network = btc::btc_network_of(coin.keys().network);
  // Contract, watch and coin wallet must all be on one network, and the watch must start from the
  // same block 0 as the wallet's headers. Otherwise an outpoint from one chain could be taken for
  // funding on another.
  if (contract.network() != network || watch.network() != network ||
      watch.genesis() != coin.checkpoint_at(0).second)
    return fail(not_on_chain(kind));
  const btc::ContractWatch* entry = watch.find(contract);
  // A contract that was not added to the watch set is refused just like one without funding.
  if (entry == nullptr) return fail(not_on_chain(kind));
  Result<std::optional<btc::FoundFunding>, btc::HtlcError> found = entry->find_funding(agreed);
  // Two ways to have nothing: the lookup failed, or it worked and found no output of the agreed
  // amount. Both end in the same refusal.
  if (!found || !*found) return fail(not_on_chain(kind));
  const btc::FoundFunding& f = **found;
  if (min_confirmations > 0) {
    const std::uint64_t tip = coin.tip_height();
    // The funding's own block counts as one: tip 105 and height 100 give a depth of 6. A tip below
    // the funding height gives 0, where the unsigned subtraction would wrap to a huge depth.
    const std::uint64_t depth = tip >= f.height ? tip - f.height + 1 : 0;
    // The confirmed flag is tested as well as the depth, because the height has a meaning only for
    // a confirmed funding.
    if (!f.confirmed || depth < min_confirmations) return fail(not_on_chain(kind));
  }
  return SwapFunding{f.funding.outpoint, f.funding.value, f.confirmed, f.height};
}

Result<std::uint64_t, WalletError> btc_swap_lock_fee(const Wallet& w, const btc::BtcWallet& coin,
                                                     std::uint32_t n, const SwapDeal& deal,
                                                     std::uint64_t amount, std::uint64_t fee_rate) {
  if (amount >= kSwapAmountLimit || deal.amount >= kSwapAmountLimit)
    return fail(swap_error("that swap amount is too large"));
  // The same payee and note as in fund_btc_swap, so the fee is worked out for the same outputs.
  // The number is neither reserved nor checked for use here.
  const LockPayee payee = SOLVENBY_TRY(lock_payee(w, coin, n, deal));
  Result<std::uint64_t, btc::BtcError> fee =
      coin.payment_fee(payee.address, amount, fee_rate, ByteView(payee.note));
  if (!fee) return fail(coin_error(fee.error()));
  return *fee;
}

namespace {

// What a spend of the contract (the own one, funding, for a refund; the
// other side's for a claim) pays at `fee_rate`. It pays a new change
// address, always P2WPKH.
Result<std::uint64_t, WalletError> contract_spend_fee(const Wallet& w, btc::BtcCoin coin,
                                                      std::uint32_t n, const SwapDeal& deal,
                                                      bool own, std::uint64_t fee_rate) {
  const btc::Htlc contract = SOLVENBY_TRY(swap_htlc(w, coin, n, deal, own));
  // A P2WPKH script is 22 bytes long whatever hash it carries, so the fee can be asked for without
  // revealing a change address.
  const std::optional<std::uint64_t> fee =
      contract.spend_fee(btc::script::p2wpkh(btc::Hash160{}), fee_rate);
  if (!fee) return fail(swap_error("that swap's fee rate is too high"));
  return *fee;
}

}  // namespace

Result<std::uint64_t, WalletError> btc_swap_claim_fee(const Wallet& w, btc::BtcCoin coin,
                                                      std::uint32_t n, const SwapDeal& deal,
                                                      std::uint64_t fee_rate) {
  return contract_spend_fee(w, coin, n, deal, false, fee_rate);
}

Result<std::uint64_t, WalletError> btc_swap_refund_fee(const Wallet& w, btc::BtcCoin coin,
                                                       std::uint32_t n, const SwapDeal& deal,
                                                       std::uint64_t fee_rate) {
  return contract_spend_fee(w, coin, n, deal, true, fee_rate);
}

Result<btc::Transaction, WalletError> claim_btc_swap(Wallet& w, btc::BtcWallet& coin,
                                                     const btc::ContractWatchSet& watch,
                                                     std::uint32_t n, const btc::Htlc& contract,
                                                     std::uint64_t agreed,
                                                     std::uint32_t min_confirmations,
                                                     ByteView secret, std::uint64_t fee_rate) {
  SOLVENBY_TRY(coin_available(coin.keys().coin, coin.keys().network));
  // A caller's 0 is raised to 1. Claiming publishes the secret, and an unconfirmed funding could
  // still be replaced after the other side has read it.
  const SwapFunding funding = SOLVENBY_TRY(find_swap_funding(
      coin, watch, contract, agreed, std::max<std::uint32_t>(min_confirmations, 1)));
  Result<Secret, btc::HtlcError> s = btc::htlc::parse_secret(secret);
  if (!s) return fail(contract_error(s.error()));
  // The non-null secret pointer is what makes this spend a claim; refund_btc_swap passes null
  // through the same function.
  return first_spend(w, coin, contract, funding, n, &*s, fee_rate);
}

Result<btc::Transaction, WalletError> refund_btc_swap(Wallet& w, btc::BtcWallet& coin,
                                                      const btc::ContractWatchSet& watch,
                                                      std::uint32_t n, const btc::Htlc& contract,
                                                      std::uint64_t agreed,
                                                      std::uint64_t fee_rate) {
  SOLVENBY_TRY(coin_available(coin.keys().coin, coin.keys().network));
  // Zero accepts an unconfirmed funding too. A refund reveals no secret, so waiting for depth
  // would protect nothing.
  const SwapFunding funding = SOLVENBY_TRY(find_swap_funding(coin, watch, contract, agreed, 0));
  return first_spend(w, coin, contract, funding, n, nullptr, fee_rate);
}

Result<btc::Transaction, WalletError> rebuild_btc_swap_spend(
    Wallet& w, btc::BtcWallet& coin, const btc::ContractWatchSet& watch, std::uint32_t n,
    const btc::Htlc& contract, std::uint64_t agreed, const std::vector<btc::TxOut>& earlier,
    std::optional<ByteView> secret, std::uint64_t fee_rate) {
  SOLVENBY_TRY(coin_available(coin.keys().coin, coin.keys().network));
  // The spends made by first_spend pay a single change address. Requiring one output that belongs
  // to this wallet keeps a rebuilt spend from sending the money elsewhere, and its script is used
  // again below, so no new address is revealed.
  if (earlier.size() != 1 || !coin.is_mine(earlier[0].script))
    return fail(swap_error("that spend doesn't pay this wallet; not replacing it"));
  const SwapFunding funding = SOLVENBY_TRY(find_swap_funding(coin, watch, contract, agreed, 0));
  // Stays empty for a refund. It is declared at this level because sign_spend gets a pointer into
  // it, which must outlive the if block.
  std::optional<Secret> s;
  if (secret) {
    Result<Secret, btc::HtlcError> parsed = btc::htlc::parse_secret(*secret);
    if (!parsed) return fail(contract_error(parsed.error()));
    s = std::move(*parsed);
  }
  const std::unique_ptr<btc::HtlcSigner> signer = SOLVENBY_TRY(swap_signer(w, n));
  Result<btc::Transaction, btc::HtlcError> tx = contract.sign_spend(
      funding_of(contract, funding), earlier[0].script, fee_rate, *signer, s ? &*s : nullptr);
  if (!tx) return fail(contract_error(tx.error()));
  return std::move(*tx);
}

Result<std::vector<RestoredCoinSwap>, WalletError> recover_btc_swaps(Wallet& w,
                                                                     btc::BtcWallet& coin) {
  SOLVENBY_TRY(coin_available(coin.keys().coin, coin.keys().network));
  std::vector<RestoredCoinSwap> out;
  for (const btc::BtcTxSummary& entry : coin.transactions()) {
    // A transaction that spent none of the wallet's coins can't be one of its own fundings.
    if (entry.sent == 0) continue;
    const std::shared_ptr<const btc::Transaction> tx = coin.get_tx(entry.txid);
    if (!tx) continue;
    std::vector<Bytes> notes = btc::op_return_payloads(tx->outputs);
    // Only payloads of exactly the note size are kept, which spares other transactions the
    // signature check and the search.
    std::erase_if(notes, [](const Bytes& b) { return b.size() != swap_note::kNoteSize; });
    if (notes.empty() || !coin.verify_own_signatures(*tx)) continue;
    for (const Bytes& note : notes) {
      // Read again for each note, because a number reserved for an earlier note can move the
      // counters and with them the bound.
      const std::uint32_t next_free = SOLVENBY_TRY(next_free_swap_number(w));
      const safety::SafetyState state = SOLVENBY_TRY(w.safety().state());
      const std::uint64_t from = std::max<std::uint64_t>(next_free, state.swap_next);
      // Worked out in 64 bits so that the sum can't wrap. With counters 5 and 12, from is 12 and
      // the bound 613, so numbers 0 to 612 are tried. The cap at 0xffffffff also lets the 32-bit
      // loop counter reach its end.
      const std::uint64_t bound = std::min<std::uint64_t>(
          std::min<std::uint64_t>(from + kRecoverySearch, 0xffff'ffffull), kSwapNumberLimit);
      for (std::uint32_t i = 0; i < bound; ++i) {
        // A wrong number deciphers to noise that can now and then still look like a deal. The
        // proof is further down: the contract rebuilt from the deal must be paid by this very
        // transaction.
        const std::optional<SwapDeal> deal = swap_note::open_note(w.keys(), i, note);
        if (!deal || deal->litecoin_leg != 0) continue;
        Result<btc::Htlc, WalletError> contract = swap_htlc(w, coin.keys().coin, i, *deal, true);
        if (!contract) continue;
        const Bytes script = contract->script_pubkey();
        // The first output with the contract's script is taken, and its position becomes the vout.
        const auto paid = std::ranges::find_if(
            tx->outputs, [&](const btc::TxOut& o) { return o.script == script; });
        if (paid == tx->outputs.end()) continue;
        // Reserved and locked as soon as the match is sure, so a recovered number is not handed
        // out for a new swap. A failure here ends the whole recovery, unlike a note that doesn't
        // match.
        SOLVENBY_TRY(reserve_swap_number(w, i));
        // Loaded afresh after the reservation, so the save below does not write back the older
        // copy read before the search.
        safety::SafetyState s = SOLVENBY_TRY(w.safety().state());
        if (!s.is_swap_locked(i)) {
          s.lock_swap_number(i);
          SOLVENBY_TRY(w.safety().save(s));
        }
        const std::uint64_t index = static_cast<std::uint64_t>(paid - tx->outputs.begin());
        out.push_back(RestoredCoinSwap{
            std::move(*contract), i, *deal, entry.txid,
            static_cast<std::uint32_t>(std::min<std::uint64_t>(index, 0xffff'ffffull)),
            paid->value});
        // One number per note: the search stops at the first match and goes on to the next note.
        break;
      }
    }
  }
  return out;
}

}  // namespace solvenby::wallet
