// What the helper node's key signs: its service-node record and the votes of
// the stakes delegated to it; the wallet's copy of the key when the helper
// runs on this computer; and the byte forms of the helper's records.
//
// Signatures are compact low-S ECDSA (RFC 6979 nonces) over the records'
// signature hashes. Pure apart from the database write; safe on any thread.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <span>
#include <string>

#include "consensus/crypto/bls.h"
#include "consensus/stake/delegation_records.h"
#include "consensus/stake/vote.h"
#include "wallet_core/keys/helper_key.h"

namespace solvenby {

namespace helper_key {

inline constexpr std::string_view kMetaKey = "helper_node_key";

// Upserts the raw 32-byte secret under "helper_node_key" in the wallet
// database's meta table; the SQLite error text on failure.
Result<void, std::string> store_in_meta(const Secret& secret, sqlite3* db);

// Fills in the record's signature, bound to the outpoint the record's
// transaction spends first. OtherNodesRecord when the record names another
// key; RewardToNodeKey when its reward lock is the node key's own address.
Result<void, ServiceKeyError> sign_record(const HelperKeyPair& pair, NodeRecord& record,
                                          const OutPoint& first_input);

// A block a delegated stake is to vote on.
struct VoteDuty {
  Hash256 block_id{};
  std::uint32_t height = 0;
  PublicKey voting_key{};
};

// The stake's approving vote on the duty's block, signed over the stake's
// real outpoint; nothing when the duty's voting key is not the helper's.
std::optional<Vote> sign_vote(const HelperKeyPair& pair, const VoteDuty& duty,
                              const OutPoint& stake);

}  // namespace helper_key

namespace wallet {

// A finality key with its proof of possession.
struct FinalityKeyProof {
  FinalityKey public_key{};
  BlsSignature proof{};
};

// The record's body followed by its 64-byte signature.
Bytes encode_helper_stake_record(const NodeRecord& record);
// u32 count (little-endian), then 144-byte entries of key and proof.
Bytes encode_delegation_record(std::span<const FinalityKeyProof> proofs);

}  // namespace wallet
}  // namespace solvenby
