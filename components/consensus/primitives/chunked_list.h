// Chunked lists: how long ordered state lists (remaining stakes, the service-
// node registry, the finality state's lists) are committed to.
//
// Records are cut into chunks of 1,024. A chunk's hash is
// tagged_hash(chunk tag, the chunk's record bytes concatenated, no prefixes);
// the list root is tagged_hash(list tag, u32 count || chunk hashes). A reader
// that knows the chunk hashes can check a list arriving record by record.
//
// Also here: the records that carry chunk hashes between nodes and light
// clients (ChunkListSummary, ChunkRoots, FfgChunkRoots) and the finality
// checkpoint record that travels with them (Checkpoint, FfgCheckpoints).
//
// Building and hashing never fail. Decoders fail with DecodeError and never
// allocate more than their input can hold. Everything here is a plain value
// without shared state: distinct objects may be used from different threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/codec.h"
#include "common/hash256.h"
#include "common/hashes.h"

namespace solvenby {

// The pair of domain tags of one list.
struct ListTags {
  std::string_view list_tag;
  std::string_view chunk_tag;
};

// What a list root is computed from.
struct ChunkListSummary {
  std::uint32_t count = 0;            // records; saturates at 2^32 - 1
  std::vector<Hash256> chunk_hashes;  // ceil(count / 1024) of them

  // u32 count, then the chunk hashes as a counted list.
  void encode(codec::Writer& w) const;
  // At most 8,192 chunk hashes ("length {} exceeds maximum 8192"), and exactly
  // ceil(count / 1024) of them, else Invalid "chunk count".
  static Decoded<ChunkListSummary> decode(codec::Reader& r);
  bool operator==(const ChunkListSummary&) const = default;
};

// Building state of one list. Holds a running hash of the unfinished chunk
// rather than its bytes, so memory stays constant however long the list.
class ChunkBuilder {
 public:
  explicit ChunkBuilder(std::string_view chunk_tag);

  // See chunks::push.
  std::optional<Hash256> push(ByteView record);
  // Hashes the unfinished chunk when it holds any record, appends that hash
  // and returns it; nothing otherwise.
  std::optional<Hash256> close_partial();

  std::uint32_t count() const { return count_; }
  std::uint32_t pending_records() const { return pending_; }
  const std::vector<Hash256>& chunk_hashes() const { return hashes_; }
  std::vector<Hash256> take_chunk_hashes() { return std::move(hashes_); }

 private:
  hashes::Sha256 prefix_;   // the chunk tag's prefix, copied for each chunk
  hashes::Sha256 current_;  // the unfinished chunk so far
  std::uint32_t pending_ = 0;
  std::uint32_t count_ = 0;
  std::vector<Hash256> hashes_;
};

// Outcome of checking one arriving record.
enum class ChunkCheck : std::uint8_t {
  Accepted,  // consistent with the summary so far
  TooMany,   // more records than the summary's count
  Mismatch,  // a chunk hash differs from (or lies beyond) the expected ones
};

// The streaming check of one list against an expected summary.
struct ChunkVerifier {
  ChunkVerifier(std::string_view chunk_tag, ChunkListSummary expected_summary)
      : builder(chunk_tag), expected(std::move(expected_summary)) {}
  ChunkBuilder builder;
  ChunkListSummary expected;  // never changed by the check
};

namespace chunks {

inline constexpr std::uint32_t kChunkRecords = 1024;
inline constexpr std::uint32_t kMaxChunkHashes = 8192;

inline constexpr ListTags kStakeRest{"SLVB/stake-rest/v2", "SLVB/stake-rest-chunk/v1"};
inline constexpr ListTags kSnNodes{"SLVB/sn-nodes/v1", "SLVB/sn-nodes-chunk/v1"};
inline constexpr ListTags kSnPending{"SLVB/sn-pending/v2", "SLVB/sn-pending-chunk/v1"};
inline constexpr ListTags kSnTombs{"SLVB/sn-tombs/v2", "SLVB/sn-tombs-chunk/v1"};
inline constexpr ListTags kFfgValidators{"SLVB/ffg-validators/v2", "SLVB/ffg-validators-chunk/v1"};
inline constexpr ListTags kFfgStakes{"SLVB/ffg-stakes/v2", "SLVB/ffg-stakes-chunk/v1"};
inline constexpr ListTags kFfgUnbonding{"SLVB/ffg-unbonding/v2", "SLVB/ffg-unbonding-chunk/v1"};
inline constexpr ListTags kFfgProven{"SLVB/ffg-proven/v2", "SLVB/ffg-proven-chunk/v1"};
inline constexpr ListTags kFfgBanned{"SLVB/ffg-banned/v2", "SLVB/ffg-banned-chunk/v1"};

// Appends one record (its owner's encoding; never looked inside). Returns the
// chunk's hash when this record completed a chunk of 1,024.
std::optional<Hash256> push(ChunkBuilder& b, ByteView record);

// The summary of everything pushed: hashes the unfinished chunk first when it
// holds any record. The builder is spent afterwards.
ChunkListSummary finish(ChunkBuilder& b);
// The same, with the hash of the final partial chunk beside it (nothing when
// the list is empty or ends on a whole chunk).
std::pair<ChunkListSummary, std::optional<Hash256>> finish_with_last(ChunkBuilder& b);

// tagged_hash(list tag, u32 count || chunk hashes in order).
Hash256 list_root(const ChunkListSummary& s, std::string_view list_tag);

// The summary of a whole list given at once.
ChunkListSummary summarize(const std::vector<Bytes>& records, std::string_view chunk_tag);

// Checks the next record of a list arriving in order. A record after `count`
// records is TooMany; a chunk is compared when its last record arrives (the
// 1,024th, or the list's last).
ChunkCheck verify_record(ChunkVerifier& v, ByteView record);

}  // namespace chunks

// The chunk hashes of the service-node registry.
struct ChunkRoots {
  ChunkListSummary nodes;
  ChunkListSummary entries;
  ChunkListSummary tombs;
  std::uint64_t min_self_stake = 0;
  std::uint32_t node_count = 0;

  void encode(codec::Writer& w) const;
  static Decoded<ChunkRoots> decode(codec::Reader& r);
  bool operator==(const ChunkRoots&) const = default;
};

// The five list summaries of the finality state.
struct FfgChunkRoots {
  ChunkListSummary validators;
  ChunkListSummary stakes;
  ChunkListSummary unbonding;
  ChunkListSummary proven_keys;
  ChunkListSummary banned_keys;

  void encode(codec::Writer& w) const;
  static Decoded<FfgChunkRoots> decode(codec::Reader& r);
  bool operator==(const FfgChunkRoots&) const = default;
};

// A finality checkpoint: u64 epoch, 32-byte block id, u32 settled height
// (44 bytes). Decoding checks nothing beyond the length.
struct Checkpoint {
  std::uint64_t epoch = 0;
  Hash256 block_id;
  std::uint32_t settled_height = 0;

  static constexpr std::size_t kEncodedSize = 44;
  void encode(codec::Writer& w) const;
  static Decoded<Checkpoint> decode(codec::Reader& r);
  bool operator==(const Checkpoint&) const = default;
};

// The scalar fields of the finality state, in their record order.
struct FfgCheckpoints {
  bool finality_on = false;  // u8 0/1, else Invalid "flag"
  std::uint8_t switch_count = 0;
  std::optional<std::uint64_t> first_on_epoch;  // u8 tag 0/1 (+u64), else "flag"
  Checkpoint previous_justified;
  Checkpoint current_justified;
  std::uint8_t justification_bits = 0;  // any value
  Checkpoint finalized;
  std::uint64_t burned_total = 0;
  std::uint64_t activation_balance = 0;
  std::uint64_t exit_balance = 0;
  std::uint64_t reinstatement_balance = 0;
  std::uint64_t ejection_balance = 0;
  std::uint32_t settled_height = 0;
  std::uint32_t previous_epoch_settled = 0;
  std::uint32_t current_epoch_settled = 0;

  void encode(codec::Writer& w) const;
  static Decoded<FfgCheckpoints> decode(codec::Reader& r);
  bool operator==(const FfgCheckpoints&) const = default;
};

}  // namespace solvenby
