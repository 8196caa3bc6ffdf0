/*
 * Checks that a record or vote belongs to the helper's key pair before signing it, saves the
 * secret in the wallet database, and lays out record bytes. Both signers follow one path: compare
 * public keys, hash with the network magic from the pair's params, then pass the hash to
 * keys::sign_digest. Only store_in_meta touches outside state, through the connection its caller
 * supplies.
 */
#include "wallet_core/keys/helper_signing.h"

#include "consensus/primitives/spend_condition.h"
#include "wallet_core/keys/input_signing.h"

namespace solvenby {
namespace helper_key {

Result<void, std::string> store_in_meta(const Secret& secret, sqlite3* db) {
  static constexpr const char* kSql =
      "INSERT INTO meta (key, value) VALUES (?1, ?2) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value";
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, kSql, -1, &stmt, nullptr) != SQLITE_OK)
    return fail(std::string(sqlite3_errmsg(db)));
  // SQLITE_STATIC makes SQLite keep pointers instead of copies, so the key text and the secret
  // must stay alive until sqlite3_finalize below.
  int rc =
      sqlite3_bind_text(stmt, 1, kMetaKey.data(), static_cast<int>(kMetaKey.size()), SQLITE_STATIC);
  if (rc == SQLITE_OK)
    rc = sqlite3_bind_blob(stmt, 2, secret.data(), static_cast<int>(secret.size()), SQLITE_STATIC);
  if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
  // Success is SQLITE_DONE alone, since a failed bind skips the step and leaves its own code in
  // rc. The message is copied before finalize because later SQLite calls may overwrite it.
  std::string error = rc == SQLITE_DONE ? std::string() : std::string(sqlite3_errmsg(db));
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) return fail(std::move(error));
  return {};
}

Result<void, ServiceKeyError> sign_record(const HelperKeyPair& pair, NodeRecord& record,
                                          const OutPoint& first_input) {
  if (record.node_key != pair.public_key)
    return fail(ServiceKeyError::of(ServiceKeyError::Kind::OtherNodesRecord));
  if (record.reward_lock == SpendCondition::single(pair.public_key).lock_v0())
    return fail(ServiceKeyError::of(ServiceKeyError::Kind::RewardToNodeKey));
  const Hash256 hash =
      delegation::service_node_record_hash(record, pair.params->magic, first_input);
  auto signature = keys::sign_digest(pair.secret, hash);
  // The pair's secret is valid by construction; a failure here means it is not.
  if (!signature) return fail(ServiceKeyError::of(ServiceKeyError::Kind::OtherNodesRecord));
  record.signature = *signature;
  return {};
}

std::optional<Vote> sign_vote(const HelperKeyPair& pair, const VoteDuty& duty,
                              const OutPoint& stake) {
  if (duty.voting_key != pair.public_key) return std::nullopt;
  // The stake, block and approval must be set before sighash is called, as the hash is taken from
  // the vote itself.
  Vote vote;
  vote.stake = stake;
  vote.block_id = duty.block_id;
  vote.approve = true;
  vote.reserved = 0;
  auto signature = keys::sign_digest(pair.secret, vote.sighash(pair.params->magic));
  if (!signature) return std::nullopt;
  vote.signature = *signature;
  return vote;
}

}  // namespace helper_key

namespace wallet {

Bytes encode_helper_stake_record(const NodeRecord& record) {
  return record.encode();
}

Bytes encode_delegation_record(std::span<const FinalityKeyProof> proofs) {
  codec::Writer w;
  // Entries carry no lengths of their own, so the count is what tells a reader where they end: two
  // proofs give 4 + 2 * 144 = 292 bytes, none gives four zero bytes.
  codec::write_u32(w, static_cast<std::uint32_t>(proofs.size()));
  for (const auto& p : proofs) {
    codec::write_raw(w, p.public_key);
    codec::write_raw(w, p.proof);
  }
  return w.take();
}

}  // namespace wallet
}  // namespace solvenby
