// The finality signer's protection: the wallet's one BLS finality key never
// signs two votes that could be used as evidence against it.
//
// A vote (source epoch S, target epoch T) is signed only when no stored
// vote has target T with other data (double vote), no stored target is at
// or above T and no stored source is above S (no vote surrounds or is
// surrounded by an earlier one), and the finality mark kept outside the
// database (finality_mark.h) agrees. The check and the insert of the new
// row run in one BEGIN IMMEDIATE transaction, so a second process on the
// same database cannot slip in between; the mark is saved before the row,
// so a crash between them leaves the higher mark, which only refuses more.
// Asking again for a vote already stored byte for byte signs it again and
// writes nothing.
//
// A refused vote is no signature (nothing), never an error. Errors:
// Database (the transaction is rolled back), the mark store's errors, Key
// RandomFailed when the random source fails to start a watch. One thread at
// a time, like the Wallet; other processes are kept apart by SQLite's lock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "common/random.h"
#include "common/result.h"
#include "consensus/crypto/bls.h"
#include "consensus/finality/attestation.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/db/wallet_error.h"
#include "wallet_core/stake/finality_mark.h"

namespace solvenby::wallet {

// The data of a watch's floor row, and the prefix of imported rows.
inline constexpr std::string_view kFloorData = "floor";
inline constexpr std::string_view kImportedPrefix = "imported:";

// The 96-byte signature of `vote` when the signer is signing at
// `current_epoch` and the vote conflicts with nothing signed or seen.
Result<std::optional<BlsSignature>, WalletError> sign_finality_vote(Wallet& w,
                                                                    const AttestationData& vote,
                                                                    std::uint64_t current_epoch,
                                                                    FinalityMarkStore& marks);
Result<std::optional<BlsSignature>, WalletError> sign_finality_vote(Wallet& w,
                                                                    const AttestationData& vote,
                                                                    std::uint64_t current_epoch);

// Votes of the wallet's key seen on the chain. Before the watch began they
// are stored (so nothing conflicting is signed later); at or after it, a
// vote this wallet did not sign stops signing. True when this call stopped
// it. Nothing happens while no watch is running.
Result<bool, WalletError> record_ffg_vote(Wallet& w, std::span<const AttestationData> votes);

// Starts watching at target epoch `target`: draws the extra watch epochs,
// raises the mark to (target, source), clears the duty count, sets or
// clears the long flag, writes the floor row and the watch start.
Result<void, WalletError> start_ffg_watch(Wallet& w, std::uint64_t target, std::uint64_t source,
                                          bool long_watch, FinalityMarkStore& marks,
                                          const RandomSource& random = os_random_source());
Result<void, WalletError> start_ffg_watch_short(Wallet& w, std::uint64_t target,
                                                std::uint64_t source);
Result<void, WalletError> start_ffg_watch_long(Wallet& w, std::uint64_t target,
                                               std::uint64_t source);

// The user's switch: on clears the watch and any stop; off keeps both.
Result<void, WalletError> set_finality_signing(Wallet& w, bool on);
// Forgets the watch, the duty count and the long flag.
Result<void, WalletError> reset_ffg_watch(Wallet& w);
// Counts `epoch` as a duty epoch of the running watch, each epoch once.
Result<void, WalletError> set_ffg_duties(Wallet& w, std::uint64_t epoch);

// True when evidence in a block burned `key`; Database when the read fails
// (never taken for "not burned").
Result<bool, WalletError> is_key_burned(const Wallet& w, const FinalityKey& key);

// The wallet's finality public key (the EIP-2333 key at index 0).
FinalityKey bls_vote_key(const Wallet& w);

}  // namespace solvenby::wallet
