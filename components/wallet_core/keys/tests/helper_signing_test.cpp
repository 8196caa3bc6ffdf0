/*
 * Checks what a helper's node key signs and how the results are laid out in bytes. A fixed pair
 * signs a stake record and a vote, and the signatures are verified through the consensus code, so
 * signer and verifier must hash the same fields. Both signing calls refuse work that names another
 * key. The remaining tests pin the bytes of a delegation record and the storing of the key in a
 * SQLite table.
 */
#include "wallet_core/keys/helper_signing.h"

#include <gtest/gtest.h>

#include "common/hex.h"
#include "consensus/primitives/spend_condition.h"

namespace solvenby {
namespace {

class HelperSigning : public ::testing::Test {
 protected:
  HelperSigning()
      : pair(helper_key::key_pair(*keys::secret_from_hex(std::string(63, '1') + "2"),
                                  Network::testnet)) {
    record.node_key = pair.public_key;
    record.sequence = 1;
    record.expiry = 5000;
    record.reward_lock.bytes.fill(0x33);
    record.commission = 250;
    record.name = to_bytes("helper one");
    input.txid.bytes.fill(0x44);
    input.index = 3;
  }
  HelperKeyPair pair;
  NodeRecord record;
  OutPoint input;
};

TEST_F(HelperSigning, RecordSignatureVerifies) {
  // The signature is written into record itself. The hash below is taken from the record after
  // signing and still verifies, so it can't cover the signature field.
  ASSERT_TRUE(helper_key::sign_record(pair, record, input));
  const std::uint32_t magic = pair.params->magic;
  const Hash256 hash = delegation::service_node_record_hash(record, magic, input);
  EXPECT_TRUE(delegation::verify_record_signature(pair.public_key, hash, record.signature));
  // Bound to the outpoint and the network.
  OutPoint other = input;
  other.index = 4;
  EXPECT_FALSE(delegation::verify_record_signature(
      pair.public_key, delegation::service_node_record_hash(record, magic, other),
      record.signature));
  EXPECT_FALSE(delegation::verify_record_signature(
      pair.public_key,
      delegation::service_node_record_hash(record, NetworkParams::of(Network::mainnet).magic,
                                           input),
      record.signature));
  const Bytes encoded = wallet::encode_helper_stake_record(record);
  // Guards the end() - 64 below, which would point before the start of a shorter buffer. The
  // encoding is the body followed by the 64-byte signature.
  ASSERT_GE(encoded.size(), 64u);
  EXPECT_EQ(Bytes(encoded.end() - 64, encoded.end()),
            Bytes(record.signature.begin(), record.signature.end()));
  EXPECT_EQ(Bytes(encoded.begin(), encoded.end() - 64), record.encode_body());
}

TEST_F(HelperSigning, RecordRefusals) {
  NodeRecord other = record;
  other.node_key[5] ^= 1;
  EXPECT_EQ(helper_key::sign_record(pair, other, input).error().message(),
            "this record names another node's key");
  NodeRecord self = record;
  // This lock can be spent with the node key alone, and such a reward address is refused.
  self.reward_lock = SpendCondition::single(pair.public_key).lock_v0();
  EXPECT_EQ(helper_key::sign_record(pair, self, input).error().kind,
            ServiceKeyError::Kind::RewardToNodeKey);
  // A refusal leaves the record as it was, with its signature still zero.
  EXPECT_EQ(self.signature, CompactSignature{});
}

TEST_F(HelperSigning, VotesUseTheStakesOutpoint) {
  helper_key::VoteDuty duty;
  duty.block_id.bytes.fill(0x55);
  duty.height = 1234;
  duty.voting_key = pair.public_key;
  OutPoint stake;
  stake.txid.bytes.fill(0x66);
  stake.index = 2;
  const auto vote = helper_key::sign_vote(pair, duty, stake);
  ASSERT_TRUE(vote);
  EXPECT_EQ(vote->stake, stake);
  EXPECT_EQ(vote->block_id, duty.block_id);
  EXPECT_TRUE(vote->approve);
  EXPECT_TRUE(vote->verify_signature(pair.public_key, pair.params->magic));
  // The duty names the key that should vote; once it differs from the pair's key by one bit,
  // nothing is signed.
  duty.voting_key[7] ^= 1;
  EXPECT_FALSE(helper_key::sign_vote(pair, duty, stake));
}

TEST(HelperRecords, DelegationRecordBytes) {
  std::vector<wallet::FinalityKeyProof> proofs(2);
  proofs[0].public_key.fill(1);
  proofs[0].proof.fill(2);
  proofs[1].public_key.fill(3);
  proofs[1].proof.fill(4);
  const Bytes b = wallet::encode_delegation_record(proofs);
  // A 4-byte little-endian count, then 144 bytes per entry: 48 of public key and 96 of proof. The
  // second entry starts at 4 + 144 = 148, and entries keep their order.
  ASSERT_EQ(b.size(), 4u + 2 * 144);
  EXPECT_EQ(hex::encode(ByteView(b).first(4)), "02000000");
  EXPECT_EQ(b[4], 1);
  EXPECT_EQ(b[4 + 48], 2);
  EXPECT_EQ(b[4 + 144], 3);
  EXPECT_EQ(b.back(), 4);
  EXPECT_EQ(hex::encode(wallet::encode_delegation_record({})), "00000000");
}

TEST(HelperMeta, StoredAndReplaced) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE meta (key TEXT PRIMARY KEY, value BLOB NOT NULL)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // typeof is read too because SQLite keeps a bound text as text even in a BLOB column, and the
  // hex alone wouldn't show that. The bytes are copied into out before finalize frees the row.
  // With no row the result is empty and the comparison fails.
  const auto read = [db] {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT value, typeof(value) FROM meta WHERE key = 'helper_node_key'",
                       -1, &s, nullptr);
    std::string out;
    if (sqlite3_step(s) == SQLITE_ROW) {
      const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, 0));
      out = hex::encode(ByteView(p, static_cast<std::size_t>(sqlite3_column_bytes(s, 0)))) + " " +
            reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
    }
    sqlite3_finalize(s);
    return out;
  };
  const Secret a(Bytes(32, 0x11));
  const Secret b(Bytes(32, 0x22));
  ASSERT_TRUE(helper_key::store_in_meta(a, db));
  EXPECT_EQ(read(), std::string(64, '1') + " blob");
  // The key column is the primary key, so storing a second secret has to replace the row; a plain
  // insert would fail.
  ASSERT_TRUE(helper_key::store_in_meta(b, db));
  EXPECT_EQ(read(), std::string(64, '2') + " blob");
  ASSERT_EQ(sqlite3_exec(db, "DROP TABLE meta", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_FALSE(helper_key::store_in_meta(a, db));
  sqlite3_close(db);
}

}  // namespace
}  // namespace solvenby
