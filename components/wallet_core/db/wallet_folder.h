// The wallet folder on disk: kept owner-only, as the keystore is.
//
// A wallet folder has mode 0700 and every regular file directly in it has
// no group or other permission bits (loose ones become 0600). Symbolic links
// are never followed and are left as they are. Errors are the operating
// system's codes, as Keystore I/O errors. Holds no state; calls on the same
// folder from several threads race only on who tightens first.
#pragma once

#include <filesystem>

#include "common/result.h"
#include "wallet_core/db/wallet_error.h"

namespace solvenby::wallet_folder {

// Makes `folder` (missing parents with the default mode), then tightens it.
Result<void, WalletError> make(const std::filesystem::path& folder);

// Sets the folder to 0700 and every loose regular file in it to 0600. A
// folder that is a symbolic link or not the user's is refused.
Result<void, WalletError> tighten(const std::filesystem::path& folder);

// Creates `file` empty with mode 0600 when it does not exist, so that what
// SQLite makes beside it ("-wal", "-shm", which copy the main file's mode)
// starts owner-only too. An existing file is left alone.
Result<void, WalletError> precreate_file(const std::filesystem::path& file);

}  // namespace solvenby::wallet_folder
