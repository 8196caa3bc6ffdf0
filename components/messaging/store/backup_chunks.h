// Chat backups as the relays keep them: the sealed content (the container)
// cut into at most 16 chunks, each with a header and an HMAC-SHA-256 under
// the chunk key, and the way back: chunks checked, grouped by backup id,
// complete backups joined and each opened far enough to tell which one is
// the newest.
//
// Chunk: "SLVBBAK" ‖ version 2 ‖ backup id (16) ‖ index (u16 LE) ‖ count
// (u16 LE) ‖ MAC (32) ‖ data (1 to 16,384 bytes). The MAC covers
// "SLVB/chat-backup-chunk/v1" ‖ id ‖ index ‖ count ‖ data.
//
// Reading never fails: a short, long, foreign, forged, changed, duplicated
// or incomplete chunk is dropped, and a backup made under another secret
// looks like no backup at all. Pure functions; thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/bytes.h"
#include "common/hash256.h"
#include "common/result.h"
#include "common/secret.h"
#include "messaging/seal/error.h"
#include "messaging/seal/seal.h"

namespace solvenby::messaging::backup {

using BackupId = std::array<std::uint8_t, 16>;

inline constexpr std::size_t kMaxContainer = 262144;
inline constexpr std::size_t kChunkData = 16384;
inline constexpr std::size_t kMaxChunks = 16;
inline constexpr std::size_t kChunkHeader = 60;
inline constexpr std::size_t kMaxChunk = kChunkHeader + kChunkData;
inline constexpr std::size_t kMaxBackupIds = 32;
inline constexpr std::string_view kContainerLabel = "SLVB/chat/backup/v1";

// One chunk that passed its checks; `data` points into the chunk given.
struct CheckedChunk {
  BackupId id{};
  std::uint16_t index = 0;
  std::uint16_t count = 0;
  ByteView data;
};

struct JoinedBackup {
  BackupId id{};
  Bytes container;
};

// What one readable backup tells without restoring it. The content is the
// opened JSON text, kept for the restore and wiped when dropped.
struct BackupSummary {
  Secret content;
  Bytes container;
  BackupId id{};
  std::uint64_t identity_number = 1;
  std::uint64_t counter = 0;
  std::optional<Hash256> ed25519;
};

// The chunks of a container in index order. Damaged "empty backup" for an
// empty container, TooLong past 262,144 bytes.
Result<std::vector<Bytes>, ChatError> split_chunks(ByteView container, const BackupId& id, ByteView chunk_key);
Hash256 chunk_mac(ByteView chunk_key, const BackupId& id, std::uint16_t index, std::uint16_t count, ByteView data);
std::optional<CheckedChunk> open_chunk(ByteView chunk, ByteView chunk_key);
// The same check, giving only the backup id.
std::optional<BackupId> open_chunk_ref(ByteView chunk, ByteView chunk_key);
// The complete backups among the chunks, in ascending order of backup id;
// at most 32 ids are tracked, the first seen.
std::vector<JoinedBackup> join_chunks(const std::vector<Bytes>& chunks, ByteView chunk_key);
// None when the container does not open or its content lacks what a
// summary needs.
std::optional<BackupSummary> read_summary(const BackupKeys& keys, const JoinedBackup& joined);
// Every readable backup among the chunks, in join order.
std::vector<BackupSummary> read_backups(const BackupKeys& keys, const std::vector<Bytes>& chunks);
// The one with the greatest (identity number, counter); the later one
// among equals; none when nothing reads.
std::optional<BackupSummary> best_backup_summary(const BackupKeys& keys, const std::vector<Bytes>& chunks);

}  // namespace solvenby::messaging::backup
