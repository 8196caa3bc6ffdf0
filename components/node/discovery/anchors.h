// "anchors.dat": the (at most two) outbound peers the node was last
// connected to, dialled first at the next start. Layout: a u32 count (at most
// 2 when read), then one 26-byte peer address entry per anchor with time 0.
//
// The file is used once: load empties it right after a successful read, and
// the discovery thread writes it again whenever its anchors change. Reading
// never fails; writes replace the file through "anchors.dat.new-<random>".
// No state; callers serialise writes of one file.
#pragma once

#include <filesystem>
#include <span>
#include <vector>

#include "common/files.h"
#include "common/result.h"
#include "node/peer/addresses.h"
#include "wire/payload_records.h"

namespace solvenby::anchors {

inline constexpr std::size_t kMaxAnchors = 2;
inline constexpr std::size_t kMaxFileSize = 4'096;

// 0 to 2 addresses in file order; none for a missing, oversized (over 4,096
// bytes, left as it is), unreadable or malformed file. A file that was read
// is emptied (a zero count), a failure of that write being ignored.
std::vector<SocketAddress> load(const std::filesystem::path& path);
// Writes the first two addresses (fewer when there are fewer).
Result<void, FileError> save(const std::filesystem::path& path,
                             std::span<const SocketAddress> addresses);
// The first `n` addresses as peer address entries with time 0.
std::vector<PeerAddress> entries_from_addresses(std::span<const SocketAddress> addresses,
                                                std::size_t n);
// The file's bytes for `addresses` (the first two).
Bytes encode(std::span<const SocketAddress> addresses);
// Decodes the file's bytes; bytes after the last anchor are ignored.
Decoded<std::vector<SocketAddress>> decode(ByteView data);

}  // namespace solvenby::anchors
