/*
 * Derives lock ids from conditions and from the witnesses that reveal them, and checks spends
 * against those ids. Both sides share lock_v0_of, branch_hash, lock_v1 and program_lock, so
 * changing a hashed byte in one of these changes which coins a witness opens. verify_input matches
 * the lock first and then checks signatures for key sets and branches; a program passes it on the
 * lock match alone, and HashLockCondition::verify_spend does the rest for version 2. Both routes
 * end in verify_signatures, which runs each check or queues it for the caller.
 */
#include "consensus/primitives/spend_condition.h"

#include <algorithm>
#include <string>

#include "common/hashes.h"
#include "consensus/crypto/signatures.h"

namespace solvenby {

namespace {

// The count goes before the keys, so whatever follows the list in an encoding cannot be taken for
// more keys.
void write_keys(codec::Writer& w, std::span<const PublicKey> keys) {
  codec::write_len(w, keys.size());
  for (const PublicKey& k : keys) codec::write_raw(w, k);
}

// Every input hashes its lock: start from the tag's hashed prefix, made once.
hashes::Sha256 lock_v0_hasher() {
  // Initialised once even when threads race here, then returned by value: each caller updates its
  // own copy and the shared prefix stays unchanged.
  static const hashes::Sha256 prefix = hashes::tagged_hasher("SLVB/lock/v0");
  return prefix;
}

Hash256 lock_v0_of(std::uint8_t threshold, std::span<const PublicKey> keys) {
  // One threshold byte, a four-byte count and 33 bytes a key: 38 bytes for a single key.
  codec::Writer w(5 + 33 * keys.size());
  codec::write_u8(w, threshold);
  write_keys(w, keys);
  return lock_v0_hasher().update(w.view()).finish();
}

Hash256 program_lock(std::uint8_t version, ByteView program) {
  // The version enters the tag as decimal digits, so equal program bytes under two versions hash
  // under different tags.
  return hashes::tagged_hash("SLVB/lock/v" + std::to_string(version), program);
}

// Checks each signature of a key part against the keys over one hash, with
// the keys' points from `parsed` when it holds one per key, and appends the
// checks to `deferred` when given instead of running them.
Result<void, TxError> verify_signatures(std::span<const PublicKey> keys,
                                        std::span<const signatures::ParsedKey> parsed,
                                        std::span<const SignatureEntry> sigs, const Hash256& msg,
                                        std::uint32_t input_index,
                                        std::vector<signatures::SchnorrJob>* deferred,
                                        std::size_t tx_index) {
  const bool have_points = parsed.size() == keys.size();
  // Neither the number of signatures nor their order is tested here, and an empty list succeeds,
  // so the list must have been held to the threshold beforehand. When a later entry fails, jobs
  // already queued for earlier ones stay in deferred.
  for (const SignatureEntry& s : sigs) {
    if (s.key_index >= keys.size()) return fail(TxError::bad_signature_list());
    signatures::ParsedKey point;
    if (have_points) {
      point = parsed[s.key_index];
    } else if (auto p = signatures::parse_key(keys[s.key_index])) {
      point = *p;
    } else {
      return fail(TxError::bad_pubkey(input_index));
    }
    if (deferred)
      deferred->push_back(signatures::SchnorrJob{point, msg, s.signature, tx_index, input_index});
    else if (!signatures::verify_schnorr(point, msg, s.signature))
      return fail(TxError::bad_signature(input_index));
  }
  return {};
}

}  // namespace

// ---- key sets and policies

SpendCondition SpendCondition::single(const PublicKey& key) {
  return SpendCondition{1, {key}};
}

Result<void, TxError> SpendCondition::check_keys() const {
  if (!is_valid_key_set(threshold, keys)) return fail(TxError::bad_condition());
  return {};
}

Hash256 SpendCondition::lock_v0() const {
  return lock_v0_of(threshold, keys);
}

Hash256 SpendCondition::branch_hash(std::uint32_t wait, std::uint8_t threshold,
                                    std::span<const PublicKey> keys) {
  codec::Writer w(9 + 33 * keys.size());
  codec::write_u32(w, wait);
  codec::write_u8(w, threshold);
  write_keys(w, keys);
  return hashes::tagged_hash("SLVB/branch/v1", w.view());
}

Hash256 SpendCondition::lock_v1(std::span<const Hash256> branch_hashes) {
  hashes::Sha256 h = hashes::tagged_hasher("SLVB/lock/v1");
  // The count must fit one byte, so 300 hashes would write 255, though the loop below still hashes
  // all 300. Policies that pass check_branches have at most 4 and never reach the clamp.
  const std::uint8_t count =
      static_cast<std::uint8_t>(std::min<std::size_t>(branch_hashes.size(), 255));
  h.update(ByteView(&count, 1));
  for (const Hash256& b : branch_hashes) h.update(b.view());
  return h.finish();
}

Hash256 SpendCondition::lock_v1_of(const Policy& policy) {
  std::vector<Hash256> hashes;
  hashes.reserve(policy.branches.size());
  for (const PolicyBranch& b : policy.branches) hashes.push_back(b.hash());
  return lock_v1(hashes);
}

Result<Policy, TxError> SpendCondition::check_branches(Policy policy) {
  // Only the branch count and the key sets are judged; any wait passes, and so do repeated
  // branches.
  if (policy.branches.empty() || policy.branches.size() > 4) return fail(TxError::bad_condition());
  for (const PolicyBranch& b : policy.branches) SOLVENBY_TRY(b.keys.check_keys());
  return policy;
}

std::optional<BranchProof> SpendCondition::branch_proof(const Policy& policy, std::size_t index) {
  // The second bound keeps the cast to a one-byte index below from losing bits.
  if (index >= policy.branches.size() || index >= 256) return std::nullopt;
  BranchProof out;
  out.branch = policy.branches[index];
  out.extension.index = static_cast<std::uint8_t>(index);
  out.extension.wait = out.branch.wait;
  // The order of the remaining hashes matters, because lock_id rebuilds the full list by inserting
  // at index. For branch 1 of three the proof is the hashes of branches 0 and 2, and inserting at
  // 1 restores 0, 1, 2.
  for (std::size_t i = 0; i < policy.branches.size(); ++i)
    if (i != index) out.extension.proof.push_back(policy.branches[i].hash());
  return out;
}

std::vector<BranchProof> SpendCondition::branch_proofs(const Policy& policy) {
  std::vector<BranchProof> out;
  // The loop keeps within both bounds that branch_proof tests, so each result holds a value to
  // dereference.
  for (std::size_t i = 0; i < policy.branches.size() && i < 256; ++i)
    out.push_back(*branch_proof(policy, i));
  return out;
}

std::optional<Hash256> SpendCondition::lock_id(const Witness& witness) {
  if (const Witness::Program* p = witness.program()) return program_lock(p->version, p->program);
  if (const Witness::Branch* b = witness.branch()) {
    // An index equal to the proof length is valid and appends: the last of three branches has
    // index 2 and a proof of two hashes.
    if (b->index > b->proof.size()) return std::nullopt;
    std::vector<Hash256> hashes = b->proof;
    hashes.insert(hashes.begin() + b->index, branch_hash(b->wait, witness.threshold, witness.keys));
    return lock_v1(hashes);
  }
  return lock_v0_of(witness.threshold, witness.keys);
}

// ---- hash locks

Bytes HashLockCondition::encode() const {
  // The fixed 46 bytes are the hash (32), two thresholds (1 each), two key counts (4 each) and the
  // refund wait (4).
  codec::Writer w(46 + 33 * (claim_keys.size() + refund_keys.size()));
  hash.encode(w);
  codec::write_u8(w, claim_threshold);
  write_keys(w, claim_keys);
  codec::write_u32(w, refund_wait);
  codec::write_u8(w, refund_threshold);
  write_keys(w, refund_keys);
  return w.take();
}

Result<HashLockCondition, TxError> HashLockCondition::decode(ByteView bytes) {
  // Checks structure only: a zero threshold or unsorted keys still decode, and validate refuses
  // them. Fields must be read in the order encode writes them.
  auto decoded = codec::decode_whole(bytes, [](codec::Reader& r) -> Decoded<HashLockCondition> {
    HashLockCondition c;
    auto keys = [](codec::Reader& r) {
      return codec::read_list<PublicKey>(r, witness_limits::kMaxKeys, 33, codec::read_array<33>);
    };
    c.hash = SOLVENBY_TRY(Hash256::decode(r));
    c.claim_threshold = SOLVENBY_TRY(codec::read_u8(r));
    c.claim_keys = SOLVENBY_TRY(keys(r));
    c.refund_wait = SOLVENBY_TRY(codec::read_u32(r));
    c.refund_threshold = SOLVENBY_TRY(codec::read_u8(r));
    c.refund_keys = SOLVENBY_TRY(keys(r));
    return c;
  });
  if (!decoded) return fail(TxError::bad_hash_lock());
  return std::move(*decoded);
}

Result<void, TxError> HashLockCondition::validate() const {
  // Two key sets can each be valid and still be too large together: 29 keys in all take 46 + 957 =
  // 1003 bytes, while 30 take 1036 and fail.
  const std::size_t size = 46 + 33 * (claim_keys.size() + refund_keys.size());
  if (size > kMaxEncoding || !is_valid_key_set(claim_threshold, claim_keys) ||
      !is_valid_key_set(refund_threshold, refund_keys))
    return fail(TxError::bad_hash_lock());
  return {};
}

Result<HashLockCondition, TxError> HashLockCondition::parse(ByteView bytes) {
  HashLockCondition c = SOLVENBY_TRY(decode(bytes));
  SOLVENBY_TRY(c.validate());
  return c;
}

Hash256 HashLockCondition::lock_id() const {
  // Version 2 must match the one claim_witness and refund_witness put in the program, or their
  // witnesses would reveal another lock id.
  return program_lock(2, encode());
}

namespace {

Bytes signature_list_item(const std::vector<SignatureEntry>& sigs) {
  // Four bytes of count, then 65 for each entry.
  codec::Writer w(4 + 65 * sigs.size());
  encode_signature_list(w, sigs);
  return w.take();
}

}  // namespace

// Signatures are packed as given, neither sorted nor counted; verify_spend later wants exactly the
// threshold number in ascending key order.
Witness HashLockCondition::claim_witness(const std::array<std::uint8_t, 32>& secret,
                                         std::vector<SignatureEntry> signatures) const {
  Witness w;
  w.extension = Witness::Program{
      2,
      encode(),
      {Bytes{0x00}, Bytes(secret.begin(), secret.end()), signature_list_item(signatures)}};
  return w;
}

Witness HashLockCondition::refund_witness(std::vector<SignatureEntry> signatures) const {
  Witness w;
  w.extension = Witness::Program{2, encode(), {Bytes{0x01}, signature_list_item(signatures)}};
  return w;
}

Result<HashLockCondition::Spend, TxError> HashLockCondition::decode_witness(
    std::span<const Bytes> items) {
  Spend s;
  const Bytes* list = nullptr;
  // Both the item count and the first byte must match, so a refund marker with three items is
  // refused. On a refund the secret stays all zero.
  if (items.size() == 2 && items[0] == Bytes{0x01}) {
    s.refund = true;
    list = &items[1];
  } else if (items.size() == 3 && items[0] == Bytes{0x00} && items[1].size() == 32) {
    std::copy(items[1].begin(), items[1].end(), s.secret.begin());
    list = &items[2];
  } else {
    return fail(TxError::bad_hash_lock());
  }
  auto sigs = codec::decode_whole(*list, decode_signature_list);
  if (!sigs) return fail(TxError::bad_hash_lock());
  s.signatures = std::move(*sigs);
  return s;
}

Result<HashLockCondition::Outcome, TxError> HashLockCondition::verify_spend(
    const Hash256& txid, std::uint32_t input_index, const TxOutput& spent,
    std::uint64_t coin_height, std::uint64_t spending_height, std::uint32_t magic, ByteView program,
    std::span<const Bytes> items, std::vector<signatures::SchnorrJob>* deferred,
    std::size_t tx_index) {
  // Uses decode rather than parse so that an early refund or a wrong secret is reported before an
  // invalid key set.
  HashLockCondition c = SOLVENBY_TRY(decode(program));
  Spend s = SOLVENBY_TRY(decode_witness(items));
  if (s.refund) {
    // Clamped to zero because the unsigned subtraction would otherwise wrap to a huge age. With a
    // coin at height 100 and a wait of 10, height 109 gives age 9 and is too soon, while 110
    // passes.
    const std::uint64_t age = spending_height > coin_height ? spending_height - coin_height : 0;
    if (age < c.refund_wait) return fail(TxError::too_soon(input_index));
  } else if (hashes::sha256(s.secret) != c.hash) {
    return fail(TxError::wrong_secret(input_index));
  }
  // validate(), keeping the points of the keys for the signature checks.
  std::vector<signatures::ParsedKey> claim_points, refund_points;
  const std::size_t size = 46 + 33 * (c.claim_keys.size() + c.refund_keys.size());
  // Both key sets must be valid, even though only the chosen path's keys are used below.
  if (size > kMaxEncoding || !is_valid_key_set(c.claim_threshold, c.claim_keys, &claim_points) ||
      !is_valid_key_set(c.refund_threshold, c.refund_keys, &refund_points))
    return fail(TxError::bad_hash_lock());

  const std::uint8_t threshold = s.refund ? c.refund_threshold : c.claim_threshold;
  const std::vector<PublicKey>& keys = s.refund ? c.refund_keys : c.claim_keys;
  const std::vector<signatures::ParsedKey>& points = s.refund ? refund_points : claim_points;
  // Exactly the threshold number is required; extra signatures fail just as missing ones do.
  if (s.signatures.size() != threshold) return fail(TxError::bad_signature_list());
  // Strictly ascending indices rule out one key signing twice: for a threshold of 2, indices 0 and
  // 2 pass but 1 and 1 do not.
  for (std::size_t i = 1; i < s.signatures.size(); ++i)
    if (s.signatures[i - 1].key_index >= s.signatures[i].key_index)
      return fail(TxError::bad_signature_list());
  // Tested over the whole list first, so a bad index is refused before any signature is checked or
  // queued.
  for (const SignatureEntry& e : s.signatures)
    if (e.key_index >= keys.size()) return fail(TxError::bad_signature_list());

  // The path number goes into the signature hash call: 1 for a refund, 0 for a claim.
  const Hash256 msg = Transaction::sighash_v3(magic, txid, input_index, spent, s.refund ? 1 : 0);
  SOLVENBY_TRY(verify_signatures(keys, points, s.signatures, msg, input_index, deferred, tx_index));
  return Outcome{s.refund, s.refund ? c.refund_wait : 0};
}

// ---- stake deposits

std::optional<std::array<std::uint8_t, 120>> StakeDeposit::message(const TxOutput& out) {
  const OutputKind::Stake* s = out.kind.get<OutputKind::Stake>();
  if (!s) return std::nullopt;
  // Two 32-byte locks and the 8-byte amount take 72 of the 120 bytes, leaving 48 for the finality
  // key.
  std::array<std::uint8_t, 120> m{};
  auto it = std::copy(s->finality_key.begin(), s->finality_key.end(), m.begin());
  it = std::copy(out.lock.bytes.begin(), out.lock.bytes.end(), it);
  it = std::copy(s->reward_lock.bytes.begin(), s->reward_lock.bytes.end(), it);
  // Writes the amount lowest byte first whatever the host's byte order: 258 becomes 02 01 followed
  // by six zero bytes.
  for (int i = 0; i < 8; ++i) *it++ = static_cast<std::uint8_t>(out.amount >> (8 * i));
  return m;
}

// ---- per-input verification

namespace validate {

Result<void, TxError> verify_input(const Transaction& tx, const Hash256& txid,
                                   std::uint32_t input_index, const TxOutput& spent,
                                   const NetworkParams& params) {
  // An empty plan means the keys are parsed here and each signature is checked at once.
  return verify_input(tx, txid, input_index, spent, params, SignaturePlan{});
}

Result<void, TxError> verify_input(const Transaction& tx, const Hash256& txid,
                                   std::uint32_t input_index, const TxOutput& spent,
                                   const NetworkParams& params, const SignaturePlan& plan) {
  if (input_index >= tx.inputs.size()) return fail(TxError::missing_input(input_index));
  const Witness& w = tx.inputs[input_index].witness;
  std::optional<Hash256> lock = SpendCondition::lock_id(w);
  if (!lock) return fail(TxError::bad_witness());
  // The lock comparison ties the keys in the witness to the coin; without it, signatures by any
  // keys the spender chose would do.
  if (*lock != spent.lock) return fail(TxError::wrong_condition(input_index));
  // Success here covers only the lock match: the program's items have not been looked at.
  if (w.program()) return {};
  // A branch spend also passes its branch index to the signature hash, which a plain spend has no
  // use for.
  const Hash256 msg = w.branch() ? Transaction::sighash_v2(params.magic, txid, input_index, spent,
                                                           w.branch()->index)
                                 : Transaction::sighash_v1(params.magic, txid, input_index, spent);
  return verify_signatures(w.keys, plan.keys, w.signatures, msg, input_index, plan.deferred,
                           plan.tx_index);
}

}  // namespace validate
}  // namespace solvenby
