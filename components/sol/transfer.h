// The one Solana transaction the wallet builds: a plain system-program
// transfer of lamports from its own account, in Solana's legacy format with
// one signature (a 150-byte message, 215 bytes signed), its Ed25519
// signature, the signature's text, and the texts of a refused payment.
//
// Message layout (multi-byte integers little-endian): 1 required signature,
// 0 read-only signed, 1 read-only unsigned account; 3 account keys (from,
// to, the system program's 32 zero bytes); the recent blockhash; one
// instruction: program index 2, accounts 0 and 1, 12 data bytes (u32 2, the
// Transfer instruction, then the u64 lamports). The transaction is the
// signature count 1, the 64-byte signature, then the message.
//
// Pure functions, safe on any thread at once.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"
#include "sol/address.h"
#include "sol/keys.h"

namespace solvenby {

inline constexpr std::size_t kSolMessageSize = 150;
inline constexpr std::size_t kSolTransactionSize = 215;

using SolHash32 = std::array<std::uint8_t, 32>;
using SolSignature = std::array<std::uint8_t, 64>;

struct SolTransfer {
  SolAddress from;  // the paying account
  SolAddress to;
  std::uint64_t lamports = 0;
  bool operator==(const SolTransfer&) const = default;
};

struct SolSignedTx {
  Bytes bytes;               // the 215-byte transaction
  SolSignature signature{};  // also the transaction's id
};

// A refused Solana payment; message() is the sentence shown.
struct SolSendError {
  enum class Kind : std::uint8_t {
    OwnAddress = 0,
    ZeroAmount = 1,
    NotPayer = 2,
    SystemProgram = 3,
  };
  Kind kind = Kind::NotPayer;
  std::string_view message() const;
  bool operator==(const SolSendError&) const = default;
};

namespace sol {

// The system program's address, 32 zero bytes
// ("11111111111111111111111111111111"). It is the program every transfer
// calls, not an account: a transfer to it names it twice and the network
// refuses the transaction, so it is never a recipient.
inline constexpr SolAddress kSystemProgram{};

// The 150-byte message of a transfer with the given recent blockhash.
std::array<std::uint8_t, kSolMessageSize> transfer_message(const SolTransfer& transfer,
                                                           const SolHash32& recent_blockhash);

// SystemProgram when `to` is kSystemProgram; NotPayer when the pair's
// public key is not `from` (in either case nothing is signed); otherwise
// the message signed with Ed25519 and the 215-byte transaction.
Result<SolSignedTx, SolSendError> sign_transaction(const SolTransfer& transfer,
                                                   const SolKeypair& pair,
                                                   const SolHash32& recent_blockhash);

// The base58 text of the transaction's signature.
std::string signature_text(const SolSignedTx& tx);

// True when the text has at most 128 characters (longer ones are not
// decoded) and base58-decodes to exactly 64 bytes.
bool is_signature_text(std::string_view text);

}  // namespace sol
}  // namespace solvenby
