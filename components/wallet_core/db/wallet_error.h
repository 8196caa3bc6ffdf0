// WalletError: the one error of the SLVB wallet and its record keepers.
//
// Each kind is one case the user can understand; message() gives the one
// sentence the user sees. Errors of other areas (keystore, keys, addresses,
// SQLite, safety rules, recovery pieces, sealed files) are wrapped whole and
// show their own sentence unchanged. Callers never branch on the kind except
// to pass the error on. Plain value; safe to copy and move between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/codec.h"
#include "consensus/primitives/address.h"
#include "contract/phrase.h"
#include "sqlite/sqlite_db.h"
#include "wallet_core/keys/key_derivation.h"
#include "wallet_core/keys/slip39.h"
#include "wallet_core/safety/safety_error.h"
#include "wallet_core/vault/at_rest_error.h"
#include "wallet_core/vault/keystore.h"

namespace solvenby {

// An SQLite failure: the result code and the library's own text.
struct WalletError {
  enum class Kind : std::uint8_t {
    Keystore = 1,
    Key,
    Address,
    Database,
    Network,
    NoWallet,
    PhraseNotConfirmed,
    ZeroAmount,
    NotEnoughMoney,  // first: spendable, second: needed
    StakeTooSmall,   // first: smallest stake
    StakeNotFound,
    BadChainData,  // constant: a fixed text of the raising code
    Damaged,
    OlderCopy,
    Format,
    Safety,
    SignMessage,  // reason 0..3
    NotOurAddress,
    NameLength,
    AddressBookFull,
    WaitingAddresses,
    PlanAddressOnly,
    FeeRateOutOfRange,
    CoinNotSpendable,
    DuplicateCoin,
    TooManyCoins,
    TooManySmallCoins,  // first: amount usable now
    NothingToCombine,
    DroppedPaymentPending,
    Backup,
    FamilyNames,  // reason 0..2: bad name, same name, count mismatch
    Family,
    InheritanceCode,  // reason 0..2: malformed, other network, newer version
    Inheritance,
    Swap,
    File,
    Bitcoin,
    Solana,
    Ethereum,
    Monero,
    Staking,
    Helper,
  };

  using Wrapped = std::variant<std::monostate, KeystoreError, KeyError, AddressError, SqliteError,
                               SafetyError, Slip39Error, SealedFileError>;

  Kind kind = Kind::Damaged;
  Wrapped wrapped;
  std::string text;           // text-carrying kinds
  std::string_view constant;  // BadChainData
  std::uint64_t first = 0;    // amounts
  std::uint64_t second = 0;
  std::uint8_t reason = 0;  // SignMessage, FamilyNames, InheritanceCode
  // NotEnoughMoney: what no block holds yet and so can't be spent now,
  // though it will be once a block holds it: payments on their way to the
  // wallet, and the change of its own payments on their way.
  std::uint64_t arriving = 0;
  std::uint64_t coming_back = 0;

  // Bitcoin, Solana, Ethereum, Monero: a payment the coin can't make with
  // what can be spent now, its figures as decimal texts of the coin (as
  // the sentence writes them), so the app can word it; none for any other
  // refusal.
  struct Short {
    std::string coin;       // the ticker: "BTC", "SOL", "ETH", "USDC", "XMR"
    std::string needed;     // with the network fee; empty where not said
    std::string spendable;  // what can be spent now (XMR: in one payment)
    std::string change;     // change still on its way back; empty: none said
    std::uint32_t change_blocks = 0;  // BTC: the blocks it waits for (0: until a block holds its payment)
  };
  std::optional<Short> short_of;

  // A text-carrying refusal worded by the code that raised it: the phrase
  // of its text, made with it.
  std::optional<Phrase> phrase;

  static WalletError of(Kind k);
  static WalletError with_text(Kind k, std::string text);
  static WalletError worded(Kind k, std::string text, Phrase phrase);
  static WalletError keystore(KeystoreError e);
  static WalletError key(KeyError e);
  static WalletError address(AddressError e);
  static WalletError database(SqliteError e);
  static WalletError safety(SafetyError e);
  static WalletError backup(Slip39Error e);
  static WalletError file(SealedFileError e);
  static WalletError network(std::string text) { return with_text(Kind::Network, std::move(text)); }
  static WalletError damaged(std::string text) { return with_text(Kind::Damaged, std::move(text)); }
  // A decoding failure of stored data: Damaged with the decoder's sentence.
  static WalletError damaged(const DecodeError& e) { return damaged(e.message()); }
  // A stored address of a key chain the wallet does not derive.
  static WalletError unknown_key_chain() { return damaged("unknown key chain"); }
  static WalletError bad_chain_data(std::string_view constant_text);
  static WalletError not_enough_money(std::uint64_t spendable, std::uint64_t needed,
                                      std::uint64_t arriving = 0, std::uint64_t coming_back = 0);
  static WalletError stake_too_small(std::uint64_t smallest);
  static WalletError too_many_small_coins(std::uint64_t usable_now);
  static WalletError sign_message(std::uint8_t reason);
  static WalletError family_names(std::uint8_t reason);
  static WalletError inheritance_code(std::uint8_t reason);

  // The sentence the user sees.
  std::string message() const;
};

}  // namespace solvenby
