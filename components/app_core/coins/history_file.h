// The coins' sealed history files ("xmr_scan.json", "eth_history.json",
// "sol_history.json"): one reader and one writer over the wallet's at-rest
// key, each call making its own handle for the file and dropping it (its
// derived key wiped) before it returns.
//
// A read ends in one of four ways: the plaintext; no file (none there, or
// its plaintext longer than the caller's cap); set aside (a plain file
// while the history is already sealed, or a sealed file that does not
// open, moved away under a dated name); or unreadable (the key, the file
// or a move failed), the file then left as it was. After an unreadable
// read the caller must not save a record over the file: it keeps no
// sealing with the fresh record it starts, and `write` needs one.
//
// Pure file work without locks; the owner of each file serialises its
// reads and writes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"
#include "wallet_core/vault/at_rest_db.h"

namespace solvenby::app {

// What every read and write of a history file needs: the wallet folder,
// the open wallet's at-rest key (shared, wiped when its last holder goes)
// and the wallet's history-sealed mark as it was when the coin opened.
struct HistorySealing {
  std::filesystem::path folder;
  std::shared_ptr<const AtRestKey> key;
  bool history_sealed = false;
};

namespace history_file {

struct ReadOutcome {
  enum class Kind : std::uint8_t { Plaintext, NoFile, SetAside, Unreadable };
  Kind kind = Kind::NoFile;
  Bytes plaintext;  // Plaintext only; the caller wipes it
};

ReadOutcome read(const HistorySealing& sealing, std::string_view name, std::size_t cap);

// Writes the whole file sealed; the at-rest error's text on failure (the
// file then unchanged). Refused while a plain file is still at the path.
Result<void, std::string> write(const HistorySealing& sealing, std::string_view name,
                                ByteView plaintext);

}  // namespace history_file
}  // namespace solvenby::app
