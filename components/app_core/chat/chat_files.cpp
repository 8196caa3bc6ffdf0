#include "app_core/chat/chat_files.h"

#include <system_error>

#include "common/files.h"
#include "common/hashes.h"
#include "common/hex.h"

namespace solvenby::app::chat {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kChatDirTag = "solvenby/chat-dir/v1";
constexpr std::string_view kGroupMemberTag = "solvenby/group-member/v1";

Hash256 tagged_sha256(std::string_view tag, ByteView key) {
  return hashes::Sha256().update(tag).update(key).finish();
}

// Whether anything, a dangling symbolic link included, has this name. A
// name that cannot be looked at (file_type::none) counts as taken. The
// error code is set for a missing name too, so only the type is read.
bool taken(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

fs::path with(const fs::path& p, std::string_view suffix) {
  return files::with_suffix(p, suffix);
}

}  // namespace

std::string chat_dir_name(ByteView store_key) {
  const Hash256 h = tagged_sha256(kChatDirTag, store_key);
  return hex::encode(h.view().first(8));
}

fs::path chat_db_path(const fs::path& data_dir, const ChatKeys& keys) {
  return data_dir / kChatFolder / chat_dir_name(keys.store.view()) / kChatDbName;
}

std::string group_member_id(const Hash256& member_key) {
  const Hash256 h = tagged_sha256(kGroupMemberTag, member_key.view());
  return hex::encode(h.view().first(16));
}

MessageOr<fs::path> set_aside_older_file(const fs::path& db, std::uint64_t now) {
  const std::string base = db.filename().string() + ".older-" + std::to_string(now);
  fs::path target;
  for (int n = 0; n < kSetAsideNames && target.empty(); ++n) {
    const fs::path candidate =
        db.parent_path() / (n == 0 ? base : base + "-" + std::to_string(n));
    bool free = !taken(candidate);
    for (std::string_view side : kSideSuffixes) free = free && !taken(with(candidate, side));
    if (free) target = candidate;
  }
  if (target.empty()) return fail(contract::Message(kSetAsideFailedSaid));

  std::error_code ec;
  for (std::string_view side : kSideSuffixes) {
    const fs::path from = with(db, side);
    if (!taken(from)) continue;
    fs::rename(from, with(target, side), ec);
    if (ec) return fail(contract::Message(kSetAsideFailedSaid));
  }
  fs::rename(db, target, ec);
  if (ec) return fail(contract::Message(kSetAsideFailedSaid));
  // The moves are done either way; the flush only makes them outlast a power cut.
  (void)files::sync_folder_of(target);
  return target;
}

}  // namespace solvenby::app::chat
