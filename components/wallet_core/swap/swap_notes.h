// Swap recovery notes and the sealed swap records.
//
// Every lock payment carries an 80-byte note of its swap's terms, XORed
// with the ChaCha20 keystream of the note key of its swap number: flags
// (0x10, +0x01 taker, +0x02 x litecoin_leg), the counterparty's key, the
// hash, our_timeout and their_timeout (u32 big-endian) and the amount
// (48-bit big-endian). The number itself is the key, so a restored wallet
// finds its notes by trying numbers; a wrong number nearly always fails
// the format checks, and recovery rebuilds the contract and requires its
// lock to be the one paid, which rejects the rest.
//
// Found notes are kept in swap_notes with an HMAC over the row, so an
// edited row is skipped. "swaps.sealed" holds the app core's swap book as
// opaque sealed bytes. Note functions never fail (nothing for bad input);
// keys are wiped before returning. One thread at a time, like the Wallet.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/hash256.h"
#include "common/result.h"
#include "consensus/primitives/spend_condition.h"
#include "consensus/primitives/transaction.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/db/wallet_error.h"
#include "wallet_core/keys/note_sealing.h"
#include "wallet_core/swap/swap_numbers.h"
#include "wallet_core/vault/sealed_file.h"

namespace solvenby {

using SwapNoteBytes = std::array<std::uint8_t, swap_note::kNoteSize>;

// One swap brought back from the notes on the chain.
struct RestoredSwap {
  SwapDeal deal;
  std::uint32_t number = 0;
  HashLockCondition contract;
  Hash256 txid{};
  std::uint32_t vout = 0;
  std::uint64_t height = 0;
};

namespace swap_note {

// The sealed note; nothing for an amount of 2^48 or more.
std::optional<SwapNoteBytes> make_note(const SwapDeal& deal, const WalletKeys& keys,
                                       std::uint32_t n);
// The deal of 80 plaintext bytes; nothing for another length, flags other
// than 0x10..0x13 or a key that is no compressed secp256k1 point.
std::optional<SwapDeal> parse_note(ByteView plain);
// The deal of a sealed note under number n, or nothing.
std::optional<SwapDeal> open_note(const WalletKeys& keys, std::uint32_t n, ByteView sealed);

}  // namespace swap_note

namespace wallet {

// HMAC-SHA-256 under hd::swap_note_rows_key over txid, counter (u32 LE),
// vout (u32 LE), lock, height (u64 LE) and the note.
Hash256 swap_note_rows_mac(const WalletKeys& keys, const Hash256& txid, std::uint32_t counter,
                           std::uint32_t vout, const Hash256& lock, std::uint64_t height,
                           ByteView note);

// Looks for an own swap note in a transaction of an applied block: for a
// data output of exactly 80 bytes, numbers 0 up to min(next free + 601,
// 2^20) - 1 are tried; the first that opens and whose rebuilt contract is
// paid (a non-zero payment) by the same transaction is stored with its
// MAC, its lock watched from `height` and the counter raised. Runs inside
// the caller's transaction.
Result<void, WalletError> find_swap_note(Wallet& w, const Transaction& tx, const Hash256& txid,
                                         std::uint64_t height);

// Every stored note that checks out (MAC, opens under its number, the
// rebuilt contract's lock is the row's), by height then number. Rows that
// do not check out are passed over.
Result<std::vector<RestoredSwap>, WalletError> recover_swap_notes(Wallet& w);

// "swaps.sealed" in the wallet's folder; Damaged "the wallet has no
// folder" without one.
Result<SealedFile, WalletError> swap_records_file(const Wallet& w);
// The stored bytes; nothing when there is no file; File when it does not
// open or cannot be read.
Result<std::optional<Bytes>, WalletError> read_swap_records(const Wallet& w);
// Seals and replaces the file atomically; File on failure (the old file
// stays).
Result<void, WalletError> write_swap_records(const Wallet& w, ByteView bytes);

}  // namespace wallet
}  // namespace solvenby
