/*
 * Checks a block's attestations and evidence using only the block's own data and the network
 * parameters, and hashes both lists. The size limits and the signature budget come first, then
 * attestation order and repeats, then each piece of evidence. Later steps lean on earlier ones:
 * the merge and binary searches over evidence keys need the strict key order tested before them.
 * No signature is verified here, only counted.
 */
#include "consensus/finality/finality_data.h"

#include <algorithm>
#include <compare>
#include <tuple>

#include "common/checked_math.h"
#include "common/hashes.h"

namespace solvenby::ffg {
namespace {

BlockError bad(const char* text) {
  return BlockError::bad_finality_data(text);
}

// Aggregation bits and signature are left out, so attestations that differ only in those compare
// equal. check_attestations treats such neighbours as one run.
std::strong_ordering order_key_cmp(const Attestation& a, const Attestation& b) {
  return std::tie(a.data.target_epoch, a.committee_index, a.data.slot, a.data.source_epoch,
                  a.data.source_block, a.data.target_block) <=>
         std::tie(b.data.target_epoch, b.committee_index, b.data.slot, b.data.source_epoch,
                  b.data.source_block, b.data.target_block);
}

bool strictly_ascending(std::span<const FinalityKey> keys) {
  // Looks for the first neighbouring pair that does not rise; reaching the end means there is
  // none, which also holds for zero or one key.
  return std::adjacent_find(keys.begin(), keys.end(),
                            [](const FinalityKey& a, const FinalityKey& b) { return !(a < b); }) ==
         keys.end();
}

// Both lists are sorted strictly ascending.
bool share_a_key(std::span<const FinalityKey> a, std::span<const FinalityKey> b) {
  std::size_t i = 0, j = 0;
  // Advances whichever side has the smaller key, so one pass is enough. For 1, 4, 9 against 2, 4
  // it steps past 1, then past 2, and meets at 4. Unsorted input could step over a match.
  while (i < a.size() && j < b.size()) {
    if (a[i] == b[j]) return true;
    if (a[i] < b[j]) {
      ++i;
    } else {
      ++j;
    }
  }
  return false;
}

// Strict order matters beyond tidiness: share_a_key and the binary searches in check_evidence give
// right answers only on sorted keys.
Result<void, BlockError> check_vote_keys(const IndexedVote& v, const NetworkParams& params) {
  if (v.keys.empty() || v.keys.size() > params.max_evidence_keys) {
    return fail(bad("evidence names too few or too many keys"));
  }
  if (!strictly_ascending(v.keys)) return fail(bad("evidence keys out of order"));
  return {};
}

bool votes_conflict(const AttestationData& v1, const AttestationData& v2) {
  if (v1 == v2) return false;
  if (v1.target_epoch == v2.target_epoch) return true;  // a double vote
  // Only v1 may be the surrounding vote. With v1 from 3 to 8 and v2 from 4 to 7 this is true, but
  // with the two swapped it is false, so evidence must put the outer vote first.
  return v1.source_epoch < v2.source_epoch && v2.target_epoch < v1.target_epoch;
}

Result<void, BlockError> check_evidence(const Evidence& e, const NetworkParams& params) {
  SOLVENBY_TRY(check_vote_keys(e.vote1, params));
  SOLVENBY_TRY(check_vote_keys(e.vote2, params));
  if (!votes_conflict(e.vote1.data, e.vote2.data)) {
    return fail(bad("evidence votes don't conflict"));
  }
  if (!share_a_key(e.vote1.keys, e.vote2.keys)) return fail(bad("evidence votes share no key"));
  // 2 * max_evidence_keys cannot wrap for any real parameter, but saturate
  // rather than trust that.
  if (e.proofs.size() > checked::sat_add(params.max_evidence_keys, params.max_evidence_keys)) {
    return fail(bad("too many inline proofs"));
  }
  // Strict order here means no key can bring two inline proofs.
  for (std::size_t i = 1; i < e.proofs.size(); ++i) {
    if (!(e.proofs[i - 1].key < e.proofs[i].key)) return fail(bad("inline proofs out of order"));
  }
  for (const InlineProof& p : e.proofs) {
    if (!std::binary_search(e.vote1.keys.begin(), e.vote1.keys.end(), p.key) &&
        !std::binary_search(e.vote2.keys.begin(), e.vote2.keys.end(), p.key)) {
      return fail(bad("an inline proof for a key the evidence doesn't name"));
    }
  }
  return {};
}

}  // namespace

// The cheap count checks come before the comparisons and evidence walks, so an oversized block is
// turned away early.
Result<void, BlockError> check_attestations(std::span<const Attestation> attestations,
                                            std::span<const Evidence> evidence,
                                            std::uint64_t deposit_count,
                                            const NetworkParams& params) {
  if (attestations.size() > params.max_attestations || evidence.size() > params.max_evidence) {
    return fail(bad("too many"));
  }

  // Counts one signature for each deposit, attestation and inline proof, and two for each piece of
  // evidence. With 3 deposits, 10 attestations and 2 pieces of evidence holding one proof each,
  // that is 3 + 10 + 4 + 2 = 19. Saturating sums keep a huge count from wrapping to a small one
  // that fits the budget.
  std::uint64_t signatures = checked::sat_add(deposit_count, attestations.size());
  signatures = checked::sat_add(signatures, checked::sat_add(evidence.size(), evidence.size()));
  for (const Evidence& e : evidence) signatures = checked::sat_add(signatures, e.proofs.size());
  if (signatures > params.signature_budget) return fail(bad("over the signature budget"));

  // Index of the first attestation in the current run of equal order keys. For keys A, B, B, B it
  // is 1 from the second item on, so the last is compared with items 1 and 2 only.
  std::size_t run_start = 0;
  for (std::size_t i = 1; i < attestations.size(); ++i) {
    const Attestation& cur = attestations[i];
    auto c = order_key_cmp(cur, attestations[i - 1]);
    if (c < 0) return fail(bad("attestations out of order"));
    if (c > 0) {
      run_start = i;
      continue;
    }
    for (std::size_t j = run_start; j < i; ++j) {
      // Equal order keys are allowed as long as the bits or the signature differ; only a match in
      // both is a repeat.
      if (attestations[j].aggregation_bits == cur.aggregation_bits &&
          attestations[j].signature == cur.signature) {
        return fail(bad("an attestation repeats"));
      }
    }
  }

  for (const Evidence& e : evidence) SOLVENBY_TRY(check_evidence(e, params));
  return {};
}

std::uint64_t count_deposits(std::span<const Transaction> transactions) {
  std::uint64_t n = 0;
  for (const Transaction& tx : transactions) {
    for (const TxOutput& out : tx.outputs) {
      // Counts outputs, not transactions or keys: a transaction with three stake outputs adds 3 to
      // the signature count.
      if (out.kind.is<OutputKind::Stake>()) ++n;
    }
  }
  return n;
}

Result<void, BlockError> check_block_finality_data(std::span<const Transaction> transactions,
                                                   std::span<const Attestation> attestations,
                                                   std::span<const Evidence> evidence,
                                                   const NetworkParams& params) {
  return check_attestations(attestations, evidence, count_deposits(transactions), params);
}

namespace {
template <class T>
Hash256 list_hash(std::string_view tag, std::span<const T> items) {
  hashes::Sha256 h = hashes::tagged_hasher(tag);
  codec::Writer w;
  // The item count is hashed ahead of the items, and each item is then encoded and fed in alone,
  // so the full list is never held in one buffer. The order of the items affects the result.
  codec::write_len(w, items.size());
  h.update(w.view());
  for (const T& item : items) {
    codec::Writer one;
    item.encode(one);
    h.update(one.view());
  }
  return h.finish();
}
}  // namespace

Hash256 attestations_hash(std::span<const Attestation> attestations) {
  return list_hash<Attestation>("SLVB/ffg-attestations/v1", attestations);
}

Hash256 evidence_hash(std::span<const Evidence> evidence) {
  return list_hash<Evidence>("SLVB/ffg-evidence/v1", evidence);
}

}  // namespace solvenby::ffg
