/*
 * Draws the committees of an epoch and judges attestations against them. A seed taken from an
 * earlier block drives a shuffle of the validators with weight, and the shuffled list is cut into
 * committees that callers reach through a CommitteeProvider. check_attestation maps an
 * attestation's bits back to those validators, and check_block_attestation records their votes as
 * marks in the state. justification_step later weighs the marks, so it must run before they are
 * moved on at the boundary.
 */
#include "consensus/finality/ffg_committee.h"

#include <array>

#include "common/hashes.h"

namespace solvenby {

namespace {

BlockError bad(const char* text) {
  return BlockError::bad_finality_data(text);
}

constexpr int kShuffleRounds = 90;

// The per-round pivots depend only on the seed and the count.
std::array<std::uint64_t, kShuffleRounds> pivots(std::uint64_t count, const Hash256& seed) {
  // Round r hashes the 32 seed bytes followed by r and reads the first eight hash bytes as a
  // little-endian number, reduced modulo `count`. `count` must not be zero; both callers return
  // early in that case.
  std::array<std::uint64_t, kShuffleRounds> out{};
  std::array<std::uint8_t, 33> buf{};
  std::copy(seed.bytes.begin(), seed.bytes.end(), buf.begin());
  for (int r = 0; r < kShuffleRounds; ++r) {
    buf[32] = static_cast<std::uint8_t>(r);
    const Hash256 h = hashes::sha256(buf);
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | h.bytes[i];
    out[r] = v % count;
  }
  return out;
}

std::uint64_t shuffle_with(std::uint64_t index, std::uint64_t count, const Hash256& seed,
                           const std::array<std::uint64_t, kShuffleRounds>& pivot) {
  // The buffer holds the seed, the round byte and a four-byte little-endian block number, so one
  // hash supplies decision bits for 256 positions.
  std::array<std::uint8_t, 37> buf{};
  std::copy(seed.bytes.begin(), seed.bytes.end(), buf.begin());
  for (int r = 0; r < kShuffleRounds; ++r) {
    // Adding `count` before subtracting keeps the unsigned value from wrapping. With count 10,
    // pivot 3 and index 7, flip is 6; from index 6 it is 7. Both partners take the larger, 7, as
    // position and so read the same bit: they swap together or stay together, which keeps each
    // round a permutation.
    const std::uint64_t flip = (pivot[r] + count - index) % count;
    const std::uint64_t position = std::max(index, flip);
    buf[32] = static_cast<std::uint8_t>(r);
    const auto chunk = static_cast<std::uint32_t>(position / 256);
    for (int i = 0; i < 4; ++i) buf[33 + i] = static_cast<std::uint8_t>(chunk >> (8 * i));
    const Hash256 source = hashes::sha256(buf);
    // Position 300 lies in chunk 1 at bit 44 of that hash, which is byte 5, bit 4.
    const std::uint8_t byte = source.bytes[(position % 256) / 8];
    if ((byte >> (position % 8)) & 1) index = flip;
  }
  return index;
}

}  // namespace

// The pointer refers into the table, so it goes stale when set() replaces that epoch's committees
// or the table is destroyed. Adding other epochs leaves it valid.
const std::vector<std::uint32_t>* CommitteeTable::committee(std::uint64_t epoch,
                                                            std::uint32_t index) const {
  auto it = epochs_.find(epoch);
  if (it == epochs_.end() || index >= it->second.size()) return nullptr;
  return &it->second[index];
}

namespace ffg_state {

std::uint64_t shuffle(std::uint64_t index, std::uint64_t count, const Hash256& seed) {
  if (count == 0 || index >= count) return 0;
  return shuffle_with(index, count, seed, pivots(count, seed));
}

std::optional<Hash256> committee_seed(const NetworkParams& params, std::uint64_t epoch,
                                      const FfgChainView& chain) {
  if (epoch == 0) return std::nullopt;
  // Epoch 5 with an epoch_length of 32 takes its seed from the block at height 128, one whole
  // epoch before its first height, so the committees can be known ahead. Epoch 0 is refused above
  // because epoch - 1 would wrap.
  const auto draw = chain.draw_seed_at((epoch - 1) * params.epoch_length);
  if (!draw) return std::nullopt;
  codec::Writer w;
  codec::write_raw(w, draw->bytes);
  codec::write_u64(w, epoch);
  return hashes::tagged_hash("SLVB/ffg/seed", w.view());
}

EpochCommittees committees(const NetworkParams& params, const FfgState& state, std::uint64_t epoch,
                           const Hash256& seed) {
  const std::uint64_t n = params.epoch_length > params.committee_offset
                              ? params.epoch_length - params.committee_offset
                              : 0;
  EpochCommittees out(n);
  const std::vector<std::uint64_t> w = state.epoch_weights(epoch);
  std::vector<std::uint32_t> active;
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (w[i] != 0) active.push_back(static_cast<std::uint32_t>(i));
  }
  const std::uint64_t count = active.size();
  // This return also protects pivots(), which divides by `count`. The result still has n
  // committees, all of them empty.
  if (count == 0) return out;
  const auto pivot = pivots(count, seed);
  for (std::uint64_t i = 0; i < n; ++i) {
    // Each run ends where the next begins, so every active validator lands in exactly one
    // committee. With 10 validators and 4 committees the runs are 0-2, 2-5, 5-7 and 7-10, ends
    // excluded, giving sizes 2, 3, 2 and 3.
    const std::uint64_t start = i * count / n;
    const std::uint64_t end = (i + 1) * count / n;
    out[i].reserve(end - start);
    for (std::uint64_t j = start; j < end; ++j) {
      out[i].push_back(active[shuffle_with(j, count, seed, pivot)]);
    }
  }
  return out;
}

Result<std::vector<std::uint32_t>, BlockError> check_attestation(
    const FfgState& state, const NetworkParams& params, const Hash256& genesis_id,
    std::uint64_t height, const Attestation& attestation, const FfgChainView& chain,
    const CommitteeProvider& committees, bool verify_signature) {
  const std::uint64_t L = params.epoch_length;
  const AttestationData& d = attestation.data;
  const std::uint64_t epoch = ffg::epoch_of(params, height);
  const bool current = d.target_epoch == epoch;
  if (!current && !(epoch >= 1 && d.target_epoch == epoch - 1 && height >= L)) {
    return fail(bad("attestation for another epoch"));
  }
  // The first half of the test keeps the unsigned difference in the second half from wrapping.
  if (L <= params.committee_offset || attestation.committee_index >= L - params.committee_offset) {
    return fail(bad("attestation slot isn't its committee's"));
  }
  // The target epoch is at most the including height's, so this cannot wrap.
  const std::uint64_t checkpoint_height = d.target_epoch * L;
  if (d.slot != checkpoint_height + params.committee_offset + attestation.committee_index) {
    return fail(bad("attestation slot isn't its committee's"));
  }
  // With an epoch_length of 32, slot 165 may be included at heights 166 to 197.
  if (!(d.slot < height && height - d.slot <= L)) {
    return fail(bad("attestation outside its inclusion window"));
  }
  const auto target = chain.block_id_at(checkpoint_height);
  if (!target || *target != d.target_block) {
    return fail(bad("attestation target isn't this chain's checkpoint"));
  }
  // The boundary moves current_justified into previous_justified, so a vote for the previous epoch
  // is compared with the checkpoint that was current when its slot came.
  const Checkpoint& source = current ? state.current_justified : state.previous_justified;
  if (d.source_epoch != source.epoch || d.source_block != source.block_id) {
    return fail(bad("attestation source isn't the justified checkpoint"));
  }
  const std::vector<std::uint32_t>* members =
      committees.committee(d.target_epoch, attestation.committee_index);
  if (!members) return fail(bad("no committees for the target"));
  const std::size_t size = members->size();
  const Bytes& bits = attestation.aggregation_bits;
  if (size == 0 || bits.size() != (size + 7) / 8) {
    return fail(bad("attestation bits the wrong length"));
  }
  // A committee of 10 needs 2 bytes, and the last may use just its low 2 bits. Refusing the spare
  // bits leaves one encoding for a given set of signers. When the size is a multiple of 8 there
  // are no spare bits, and a shift by 0 would refuse real votes.
  if (size % 8 != 0 && (bits.back() >> (size % 8)) != 0) {
    return fail(bad("attestation bits padded with ones"));
  }
  std::vector<std::uint32_t> signers;
  for (std::size_t k = 0; k < size; ++k) {
    if ((bits[k / 8] >> (k % 8)) & 1) signers.push_back((*members)[k]);
  }
  if (signers.empty()) return fail(bad("attestation with no bit set"));
  std::vector<FinalityKey> keys;
  keys.reserve(signers.size());
  // Keys are looked up even when the signature is not examined, so an unknown validator fails the
  // block in both modes.
  for (std::uint32_t index : signers) {
    const FfgValidator* v = state.validator(index);
    if (!v) return fail(bad("a committee names an unknown validator"));
    keys.push_back(v->key);
  }
  if (verify_signature && !ffg::verify_aggregate(keys, ffg::vote_message(params, genesis_id, d),
                                                 attestation.signature)) {
    return fail(bad("attestation signature"));
  }
  return signers;
}

Result<std::vector<std::uint32_t>, BlockError> check_block_attestation(
    FfgState& state, const NetworkParams& params, const Hash256& genesis_id, std::uint64_t height,
    const Attestation& attestation, const FfgChainView& chain, const CommitteeProvider& committees,
    bool verify_signature) {
  auto signers = check_attestation(state, params, genesis_id, height, attestation, chain,
                                   committees, verify_signature);
  if (!signers) return signers;
  const std::uint8_t mark = attestation.data.target_epoch == ffg::epoch_of(params, height)
                                ? ffg_marks::kCurTarget
                                : ffg_marks::kPrevTarget;
  for (std::uint32_t index : *signers) {
    const FfgValidator* v = state.validator(index);
    // Several attestations may carry the same signer; a mark that is already there is left alone,
    // so a repeated vote isn't counted twice.
    if (!v || (v->marks & mark) != 0) continue;
    FfgValidator changed = *v;
    changed.marks |= mark;
    state.set_validator(index, changed);
  }
  return signers;
}

JustificationResult justification_step(const FfgState& state, const NetworkParams& params,
                                       std::uint64_t a, const FfgChainView& chain) {
  // Bit k stands for epoch a - 1 - k. The shift ages the old bits by one epoch, and the mask drops
  // anything past four epochs and leaves bit 0 clear for a - 1: 0x03 becomes 0x06. When finality
  // is off this aged value is the whole result, with the justified checkpoint unchanged.
  JustificationResult out{state.current_justified,
                          static_cast<std::uint8_t>((state.justification_bits << 1) & 0x0E)};
  if (a < 3 || !state.finality_on) return out;
  auto reaches = [&](std::uint64_t epoch, std::uint8_t mask) -> std::optional<Hash256> {
    const ffg::AttestingWeight w = state.attesting_weight(params, epoch, mask);
    // The two-thirds test is done by multiplication to avoid rounding: a total of 90 needs 60
    // attesting, since 180 is not below 180. Zero total weight justifies nothing.
    if (w.total == 0 || 3 * w.attesting < 2 * w.total) return std::nullopt;
    return chain.block_id_at(epoch * params.epoch_length);
  };
  // Marks are named from the epoch just ended: kCurTarget holds votes for a - 1 and kPrevTarget
  // votes for a - 2. The newer epoch is tried second so that its checkpoint replaces the older one
  // when both reach the threshold.
  if (auto id = reaches(a - 2, ffg_marks::kPrevTarget)) {
    out.justified = {a - 2, *id, state.previous_epoch_settled};
    out.bits |= 0x02;
  }
  if (auto id = reaches(a - 1, ffg_marks::kCurTarget)) {
    out.justified = {a - 1, *id, state.current_epoch_settled};
    out.bits |= 0x01;
  }
  return out;
}

JustificationResult prospective_justified(const FfgState& state, const NetworkParams& params,
                                          std::uint64_t tip_height, const FfgChainView& chain) {
  return justification_step(state, params, ffg::epoch_of(params, tip_height) + 1, chain);
}

}  // namespace ffg_state
}  // namespace solvenby
