/*
 * Cuts sealed backup content into authenticated chunks and, in the other direction, turns a loose
 * set of chunks back into readable backups. Writing is split_chunks alone; reading runs from
 * open_chunk through join_chunks to read_summary, and best_backup_summary picks one of the
 * results. Both directions compute the MAC through chunk_mac, so a change to its input makes
 * chunks already written unreadable. Two keys do separate work: the chunk key decides which chunks
 * may be joined, and the container key opens the joined bytes.
 */
#include "messaging/store/backup_chunks.h"

#include <sodium.h>

#include <algorithm>
#include <map>
#include <string_view>

#include "common/hashes.h"
#include "common/hex.h"
#include "contract/json_document.h"
#include "contract/value_reader.h"

namespace solvenby::messaging::backup {
namespace {

// Seven characters fill offsets 0 to 6, which is why the version byte sits at offset 7 in both
// split_chunks and open_chunk.
constexpr std::string_view kMagic = "SLVBBAK";
constexpr std::uint8_t kVersion = 2;
constexpr std::string_view kMacTag = "SLVB/chat-backup-chunk/v1";

// Shifts fix the low byte first whatever the host's byte order: 258 is stored as 2, 1.
void put_u16(std::uint8_t* at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}
std::uint16_t get_u16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }

std::optional<std::uint64_t> unsigned_of(const contract::JsonValue& v) {
  std::uint64_t out = 0;
  if (v.kind() != contract::JsonKind::Integer || !contract::read_value(v, out)) return std::nullopt;
  return out;
}

}  // namespace

// Index and count are covered so that a chunk can't be moved to another position or claim another
// total. Only the last part varies in length, so the joined input can be read in one way only.
Hash256 chunk_mac(ByteView chunk_key, const BackupId& id, std::uint16_t index, std::uint16_t count, ByteView data) {
  std::uint8_t numbers[4];
  put_u16(numbers, index);
  put_u16(numbers + 2, count);
  return hashes::hmac_sha256(chunk_key, {as_bytes(kMacTag), ByteView(id.data(), id.size()), ByteView(numbers, 4), data});
}

Result<std::vector<Bytes>, ChatError> split_chunks(ByteView container, const BackupId& id, ByteView chunk_key) {
  if (container.empty()) return fail(ChatError::damage("empty backup"));
  if (container.size() > kMaxContainer) return fail(ChatError::of(ChatError::Kind::TooLong));
  // Rounds up. The size limit above keeps this at 16 or less, so the 16-bit casts below lose
  // nothing and open_chunk accepts the count.
  const std::size_t count = (container.size() + kChunkData - 1) / kChunkData;
  // Spreads the bytes evenly instead of leaving a tiny last chunk: 16,385 bytes give count 2 and
  // piece 8,193, so the chunks hold 8,193 and 8,192 bytes.
  const std::size_t piece = (container.size() + count - 1) / count;
  std::vector<Bytes> out;
  out.reserve(count);
  for (std::size_t at = 0, index = 0; at < container.size(); ++index) {
    const ByteView data = container.subspan(at, std::min(piece, container.size() - at));
    at += data.size();
    Bytes chunk(kChunkHeader + data.size());
    std::copy(kMagic.begin(), kMagic.end(), chunk.begin());
    chunk[7] = kVersion;
    std::copy(id.begin(), id.end(), chunk.begin() + 8);
    put_u16(chunk.data() + 24, static_cast<std::uint16_t>(index));
    put_u16(chunk.data() + 26, static_cast<std::uint16_t>(count));
    const Hash256 mac = chunk_mac(chunk_key, id, static_cast<std::uint16_t>(index), static_cast<std::uint16_t>(count), data);
    std::copy(mac.view().begin(), mac.view().end(), chunk.begin() + 28);
    std::copy(data.begin(), data.end(), chunk.begin() + kChunkHeader);
    out.push_back(std::move(chunk));
  }
  return out;
}

std::optional<CheckedChunk> open_chunk(ByteView chunk, ByteView chunk_key) {
  // Refuses a chunk with a header but no data, and keeps the fixed offsets read below within
  // bounds.
  if (chunk.size() <= kChunkHeader || chunk.size() > kMaxChunk) return std::nullopt;
  if (!std::equal(kMagic.begin(), kMagic.end(), chunk.begin()) || chunk[7] != kVersion) return std::nullopt;
  CheckedChunk out;
  std::copy(chunk.begin() + 8, chunk.begin() + 24, out.id.begin());
  out.index = get_u16(chunk.data() + 24);
  out.count = get_u16(chunk.data() + 26);
  // join_chunks uses the index for a fixed array of kMaxChunks slots, so these bounds must hold
  // for whatever is returned.
  if (out.count < 1 || out.count > kMaxChunks || out.index >= out.count) return std::nullopt;
  out.data = chunk.subspan(kChunkHeader);
  const Hash256 mac = chunk_mac(chunk_key, out.id, out.index, out.count, out.data);
  // The comparison takes the same time wherever the bytes differ, unlike memcmp.
  if (sodium_memcmp(mac.view().data(), chunk.data() + 28, 32) != 0) return std::nullopt;
  return out;
}

std::optional<BackupId> open_chunk_ref(ByteView chunk, ByteView chunk_key) {
  const auto checked = open_chunk(chunk, chunk_key);
  if (!checked) return std::nullopt;
  return checked->id;
}

std::vector<JoinedBackup> join_chunks(const std::vector<Bytes>& chunks, ByteView chunk_key) {
  struct Pieces {
    std::uint16_t count = 0;
    std::array<std::optional<ByteView>, kMaxChunks> data{};
    std::size_t held = 0;
  };
  std::map<BackupId, Pieces> ids;
  for (const Bytes& chunk : chunks) {
    const auto c = open_chunk(chunk, chunk_key);
    if (!c) continue;
    auto it = ids.find(c->id);
    if (it == ids.end()) {
      // Skips only this chunk: later chunks of ids already tracked must still be taken.
      if (ids.size() >= kMaxBackupIds) continue;
      it = ids.emplace(c->id, Pieces{c->count, {}, 0}).first;
    }
    Pieces& p = it->second;
    // The first chunk of an id fixes its count. Skipping filled slots makes held a count of
    // distinct indexes, not of chunks seen.
    if (p.count != c->count || p.data[c->index]) continue;
    p.data[c->index] = c->data;
    ++p.held;
  }
  std::vector<JoinedBackup> out;
  for (const auto& [id, p] : ids) {
    // With each index below count and held counting distinct ones, equality means that slots 0 to
    // count - 1 are all filled, so the loop below may dereference them.
    if (p.held != p.count) continue;
    JoinedBackup joined{id, {}};
    for (std::size_t i = 0; i < p.count; ++i) joined.container.insert(joined.container.end(), p.data[i]->begin(), p.data[i]->end());
    out.push_back(std::move(joined));
  }
  return out;
}

std::optional<BackupSummary> read_summary(const BackupKeys& keys, const JoinedBackup& joined) {
  auto opened = seal::open(keys.container.view(), kContainerLabel, joined.container);
  if (!opened) return std::nullopt;
  BackupSummary out;
  out.content = std::move(*opened);
  auto doc = contract::JsonDocument::parse(out.content.text());
  if (!doc) return std::nullopt;
  const contract::JsonValue root = doc->root();
  if (root.kind() != contract::JsonKind::Object) return std::nullopt;
  const auto version_value = root.find("version");
  const auto version = version_value ? unsigned_of(*version_value) : std::nullopt;
  if (!version || *version < 1 || *version > 4) return std::nullopt;
  // Version 1 content keeps the defaults, identity number 1 and no Ed25519 key; from version 2 on
  // both fields are required.
  if (*version >= 2) {
    const auto number = root.find("identity_number");
    const auto n = number ? unsigned_of(*number) : std::nullopt;
    if (!n) return std::nullopt;
    out.identity_number = *n;
    const auto ed = root.find("ed25519");
    if (!ed || ed->kind() != contract::JsonKind::String) return std::nullopt;
    const auto bytes = hex::decode(ed->text());
    if (!bytes || bytes->size() != 32) return std::nullopt;
    out.ed25519 = Hash256::from(*bytes);
  }
  // A missing or malformed counter doesn't reject the backup; it becomes 0 and ranks lowest within
  // its identity number.
  if (const auto counter = root.find("counter")) out.counter = unsigned_of(*counter).value_or(0);
  out.container = joined.container;
  out.id = joined.id;
  return out;
}

std::vector<BackupSummary> read_backups(const BackupKeys& keys, const std::vector<Bytes>& chunks) {
  std::vector<BackupSummary> out;
  for (const JoinedBackup& joined : join_chunks(chunks, keys.chunk.view()))
    if (auto summary = read_summary(keys, joined)) out.push_back(std::move(*summary));
  return out;
}

std::optional<BackupSummary> best_backup_summary(const BackupKeys& keys, const std::vector<Bytes>& chunks) {
  std::vector<BackupSummary> all = read_backups(keys, chunks);
  if (all.empty()) return std::nullopt;
  // Pairs compare the identity number first, so (2, 1) beats (1, 900).
  std::size_t best = 0;
  for (std::size_t i = 1; i < all.size(); ++i)
    if (std::pair(all[i].identity_number, all[i].counter) >= std::pair(all[best].identity_number, all[best].counter))
      best = i;
  return std::move(all[best]);
}

}  // namespace solvenby::messaging::backup
