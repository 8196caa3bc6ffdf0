// Where a wallet's chat lives on disk and how an older copy is moved out of
// the way, and the names the chat gives group members. The file operations
// touch only the chat's own folder; the names are pure. Any thread.
//
// Layout: <data folder>/chat/<16 hex digits>/chat.db, the folder named by
// the first 8 bytes of SHA-256 over "solvenby/chat-dir/v1" and the wallet's
// 32-byte chat store key, so the store key is needed to find the file and
// two wallets in one data folder never share a chat. SQLite's side files sit
// beside it as "chat.db-wal" and "chat.db-journal".
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/hash256.h"
#include "common/result.h"
#include "contract/message.h"
#include "wallet_core/keys/key_derivation.h"

namespace solvenby::app::chat {

inline constexpr std::string_view kChatFolder = "chat";
inline constexpr std::string_view kChatDbName = "chat.db";
// The suffixes of the database's side files, in the order they are moved.
inline constexpr std::string_view kSideSuffixes[] = {"-wal", "-journal"};
inline constexpr contract::FixedMessage kSetAsideFailedSaid{"refusals.chatSetAsideFailed"};
// Candidates tried for an older file's new name: the time alone, then the
// time with "-1" up to "-999".
inline constexpr int kSetAsideNames = 1000;

// The chat folder's name for a store key: 16 lower-case hex digits.
std::string chat_dir_name(ByteView store_key);
// <data_dir>/chat/<chat_dir_name(keys.store)>/chat.db.
std::filesystem::path chat_db_path(const std::filesystem::path& data_dir, const ChatKeys& keys);

// A group member's id as the group views show it: the first 16 bytes of
// SHA-256 over "solvenby/group-member/v1" and the member's 32-byte key, in
// 32 lower-case hex digits.
std::string group_member_id(const Hash256& member_key);

// Moves an older chat database and its side files to the database's name
// followed by ".older-" and `now` (Unix seconds), adding "-1", "-2", ...
// "-999" while that name, or it with a side file's suffix, is taken by
// anything (a symbolic link too), so no earlier copy is ever replaced. The
// side files go first and the database last, each only when it exists: a
// failure part way leaves "chat.db" in place, still seen as an older copy
// rather than as no chat at all. (Closing the store checkpointed its log, so
// a moved log holds nothing the database needs.) Gives the database's new
// path, or kSetAsideFailedSaid when no name is free or a move fails (side
// files already moved stay moved).
MessageOr<std::filesystem::path> set_aside_older_file(const std::filesystem::path& db,
                                                                std::uint64_t now);

}  // namespace solvenby::app::chat
