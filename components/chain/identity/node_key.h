// The node's identity key file "node_key" in the data folder: the 32-byte
// X25519 secret of the Noise static key pair, readable by this account only.
//
// load_or_create reads the key, or makes a new one on the first start and
// publishes it atomically without ever replacing an existing key (hard link,
// so two processes starting on one folder agree on one key). A key file that
// another account owns or may read, or that is not exactly 32 bytes, is
// refused with a sentence saying how to fix it and left as it is; only an
// empty file is replaced. Temporary files of a crashed creation
// ("node_key.new-...") older than 60 seconds are removed at the next start.
// Every buffer that held the secret is wiped. Not for concurrent use within
// one process; safe against another process on the same folder.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "common/clock.h"
#include "common/fd.h"
#include "common/result.h"
#include "transport/noise_handshake.h"

namespace solvenby {

struct NodeKeyError {
  std::error_code code;
  std::string text;  // one of the fixed sentences, or the system's own text
  const std::string& message() const { return text; }
};

namespace node_key {

inline constexpr const char* kFileName = "node_key";
inline constexpr const char* kTempPrefix = "node_key.new-";

struct KeyFileRights {
  bool owner_acceptable = false;  // owned by the effective user
  bool others_have_access = false;
};

// The account the key belongs to: the effective user.
uid_t current_user_sid();
// Creates `path` new (failing when it exists or is a link) for writing,
// mode 0600. Returns the descriptor.
Result<UniqueFd, NodeKeyError> create_owner_only(const std::filesystem::path& path);
// The owner and group/other permission bits of an open file.
Result<KeyFileRights, NodeKeyError> check_owner_and_acl(int fd);
// Nothing when no other account may access the file; else a permission
// error whose text names the chmod command that repairs it.
Result<void, NodeKeyError> check_file_access(int fd, const std::filesystem::path& path);

// The key pair of `data_dir`/node_key, made there when absent or empty.
Result<StaticKeypair, NodeKeyError> load_or_create(const std::filesystem::path& data_dir,
                                                   const WallClock& clock = system_wall_clock());

}  // namespace node_key
}  // namespace solvenby
