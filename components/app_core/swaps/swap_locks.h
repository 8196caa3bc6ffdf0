// SwapLocks: the locks a swap step holds, taken for the scope of one call
// in their one order. This is the place the swaps' lock order is written:
//   1. the session's wallet lock (WalletSession::with_open),
//   2. the Bitcoin coin slot, then
//   3. the Litecoin coin slot (TwinWallets::with_swap_coin),
//   4. the swap book (Swaps::with_book),
// and under the book only the swap-check marker, a leaf. A step that needs
// fewer takes a prefix of the ladder or skips the coin slots, never a lock
// above one it holds. The session counters are taken under the wallet lock
// alone, never with a coin slot or the book; the board's lock is taken with
// none of these held.
//
//   SwapLocks locks(peers, swaps);
//   locks.all([&](Wallet& w, SwapCoinAccess* btc, SwapCoinAccess* ltc, SwapBookSlot* book) {...});
//   locks.open_coin(coin, [&](Wallet& w, SwapCoinAccess* cw) {...});
//   locks.open_book([&](Wallet& w, SwapBookSlot* book) {...});
//   locks.open_coin_book(coin, [&](Wallet& w, SwapCoinAccess* cw, SwapBookSlot* book) {...});
//   locks.open([&](Wallet& w, SwapLocks::WalletHeld& held) {
//     ...;  // the wallet alone
//     held.coins_and_book([&](SwapCoinAccess* btc, SwapCoinAccess* ltc, SwapBookSlot* book) {...});
//   });
//
// These are the only ways a step takes the wallet lock with a coin slot
// or the book: nothing else in swaps/ nests them by hand.
//
// A body reaches a coin wallet only through its SwapCoinAccess
// (coins/btc_ltc/swap_coin_access.h), null while that coin's wallet is
// closed, and sees a null book while none is loaded, and decides itself
// what that means. The
// wallet lock is with_open's: while no wallet is open the body is not run
// and the answer is the locked wallet's sentence, given as with_open gives
// it. The book's lock is out of the analysis' sight in a body: a Swaps
// member's body states it with Swaps::book_lock_held().
#pragma once

#include <utility>

#include "app_core/coins/btc_ltc/twin_wallets.h"
#include "app_core/session/wallet_session.h"
#include "app_core/swaps/swap_book.h"
#include "app_core/swaps/swap_book_access.h"
#include "app_core/swaps/swaps.h"
#include "app_core/swaps/swaps_peers.h"

namespace solvenby::app {

class SwapLocks {
 public:
  SwapLocks(WalletSession& session, TwinWallets& twins, Swaps& swaps)
      : session_(session), twins_(twins), swaps_(swaps) {}
  SwapLocks(const SwapsPeers& peers, Swaps& swaps) : SwapLocks(peers.session, peers.twins, swaps) {}
  SwapLocks(const SwapLocks&) = delete;
  SwapLocks& operator=(const SwapLocks&) = delete;

  // What a body holding the wallet lock takes the rest of the ladder with.
  class WalletHeld {
   public:
    WalletHeld(const WalletHeld&) = delete;
    WalletHeld& operator=(const WalletHeld&) = delete;

    // Runs f(SwapCoinAccess* btc, SwapCoinAccess* ltc, SwapBookSlot* book) with
    // both coin slots and then the book held.
    template <class F>
    auto coins_and_book(F&& f) {
      TwinWallets& twins = locks_.twins_;
      return twins.with_swap_coin(TwinCoin::bitcoin, [&](SwapCoinAccess* btc) -> decltype(auto) {
        return twins.with_swap_coin(TwinCoin::litecoin, [&](SwapCoinAccess* ltc) -> decltype(auto) {
          return SwapBookAccess::with_book(
              locks_.swaps_,
              [&](SwapBookSlot* book) -> decltype(auto) { return f(btc, ltc, book); });
        });
      });
    }
    // Runs f(SwapBookSlot* book) with the book held and no coin slot.
    template <class F>
    auto book(F&& f) {
      return SwapBookAccess::with_book(locks_.swaps_, std::forward<F>(f));
    }
    // Runs f(SwapCoinAccess* cw) with `coin`'s slot held and not the book.
    template <class F>
    auto coin(TwinCoin coin, F&& f) {
      return locks_.twins_.with_swap_coin(coin, std::forward<F>(f));
    }
    // Runs f(SwapCoinAccess* cw, SwapBookSlot* book) with `coin`'s slot and
    // then the book held; the other coin's slot is skipped.
    template <class F>
    auto coin_and_book(TwinCoin coin, F&& f) {
      return locks_.twins_.with_swap_coin(coin, [&](SwapCoinAccess* cw) -> decltype(auto) {
        return SwapBookAccess::with_book(
            locks_.swaps_, [&](SwapBookSlot* book) -> decltype(auto) { return f(cw, book); });
      });
    }

   private:
    friend class SwapLocks;
    explicit WalletHeld(SwapLocks& locks) : locks_(locks) {}
    SwapLocks& locks_;
  };

  // Runs f(Wallet&, Parts&..., WalletHeld&) under the wallet lock with the
  // open wallet's named parts, as WalletSession::with_open runs its body.
  template <class... Parts, class F>
  auto open(F&& f) {
    return session_.with_open<Parts...>([&](Wallet& wallet, Parts&... parts) -> decltype(auto) {
      WalletHeld held(*this);
      return f(wallet, parts..., held);
    });
  }

  // Runs f(Wallet&, Parts&..., SwapBookSlot* book) under the wallet lock
  // with the open wallet's named parts and the book, no coin slot.
  template <class... Parts, class F>
  auto open_book(F&& f) {
    return open<Parts...>([&](Wallet& wallet, Parts&... parts, WalletHeld& held) -> decltype(auto) {
      return held.book([&](SwapBookSlot* book) -> decltype(auto) { return f(wallet, parts..., book); });
    });
  }

  // Runs f(Wallet&, SwapCoinAccess* cw) with the wallet lock and `coin`'s
  // slot held, not the book.
  template <class F>
  auto open_coin(TwinCoin coin, F&& f) {
    return open([&](Wallet& wallet, WalletHeld& held) -> decltype(auto) {
      return held.coin(coin, [&](SwapCoinAccess* cw) -> decltype(auto) { return f(wallet, cw); });
    });
  }

  // Runs f(Wallet&, SwapCoinAccess* cw, SwapBookSlot* book) with the wallet
  // lock, `coin`'s slot and the book held.
  template <class F>
  auto open_coin_book(TwinCoin coin, F&& f) {
    return open([&](Wallet& wallet, WalletHeld& held) -> decltype(auto) {
      return held.coin_and_book(
          coin, [&](SwapCoinAccess* cw, SwapBookSlot* book) -> decltype(auto) { return f(wallet, cw, book); });
    });
  }

  // Runs f(Wallet&, SwapCoinAccess* btc, SwapCoinAccess* ltc, SwapBookSlot* book)
  // with all four held.
  template <class F>
  auto all(F&& f) {
    return open([&](Wallet& wallet, WalletHeld& held) -> decltype(auto) {
      return held.coins_and_book(
          [&](SwapCoinAccess* btc, SwapCoinAccess* ltc, SwapBookSlot* book) -> decltype(auto) {
            return f(wallet, btc, ltc, book);
          });
    });
  }

 private:
  WalletSession& session_;
  TwinWallets& twins_;
  Swaps& swaps_;
};

}  // namespace solvenby::app
