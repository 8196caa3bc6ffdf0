// The rollback pin: a small record kept outside the wallet folder, in a
// per-computer pin store, remembering the newest state of each wallet folder
// seen on this computer, so an older copy of the folder put back is noticed.
//
// The record is keyed and authenticated with keys derived from the wallet's
// seed (entry name from a wallet identifier, HMAC-SHA-256 over a canonical
// text of every field), so it cannot be forged or moved between wallets or
// networks without the recovery words. A record that is too long, malformed,
// of another version or with a wrong MAC reads as Damaged, never as an error;
// only the store's own failures are errors (texts).
//
// PinStore is supplied by the application core as a shared handle; its
// operations must be safe from any thread, and a read after a write of the
// same entry must give what was written. PinFileStore is the folder-backed
// store (owner-only folder 0700, files 0600). The pin operations themselves
// hold no locks and run on the thread that holds the wallet.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "common/json_reader.h"
#include "common/mutex.h"
#include "common/result.h"
#include "common/secret.h"

namespace solvenby {

class PinStore {
 public:
  virtual ~PinStore() = default;
  // The entry's text, nothing when there is no such entry, or an error text.
  virtual Result<std::optional<std::string>, std::string> get(std::string_view entry) = 0;
  virtual Result<void, std::string> set(std::string_view entry, std::string_view text) = 0;
  // 0 for the system keychain, 1 for a folder of pin files.
  virtual int kind() const = 0;
  // Identifiers of this computer's installation held besides "install".
  virtual std::vector<std::string> other_install_ids() = 0;
};

// A folder of pin files, one "{entry}.pin" per entry.
class PinFileStore final : public PinStore {
 public:
  explicit PinFileStore(std::filesystem::path folder) : folder_(std::move(folder)) {}
  Result<std::optional<std::string>, std::string> get(std::string_view entry) override;
  Result<void, std::string> set(std::string_view entry, std::string_view text) override;
  int kind() const override { return 1; }
  std::vector<std::string> other_install_ids() override { return {}; }

 private:
  std::filesystem::path folder_;
  Mutex mutex_;  // one writer of the folder at a time within the process
};

namespace rollback_pin {

struct PinKeys {
  std::string entry;      // "wallet-{network}-{wallet id}"
  std::string wallet_id;  // 32 lowercase hex digits
  Secret mac_key;         // 32 bytes
  std::string install_id;
  std::vector<std::string> other_installs;
  std::string network;
  std::shared_ptr<PinStore> store;
};

using Finality = std::pair<std::uint64_t, std::uint64_t>;

// The record as stored ("v" is always 3).
struct Stored {
  std::map<std::string, std::uint64_t> generations;  // folder id -> generation, at most 8
  std::map<std::string, std::string> tags;           // folder id -> 16 hex digits
  std::optional<Finality> finality;
  std::uint32_t swap_next = 0;
  bool sealed = false;
  std::string install;
  std::string mac;  // 64 hex digits
  bool operator==(const Stored&) const = default;
};

// The record as read from the store's text, before any check: lists in the
// order given, repeated names all kept. "generations" and "tags" are lists of
// [name, value] pairs; the object of names this wallet has always written is
// read the same way, in the order given.
struct StoredRecord {
  std::uint32_t v = 0;
  std::vector<std::pair<std::string, std::uint64_t>> generations;
  std::vector<std::pair<std::string, std::string>> tags;
  std::optional<Finality> finality;  // may be absent or null
  std::uint32_t swap_next = 0;
  bool sealed = false;
  std::string install;
  std::string mac;
  static json::Read<StoredRecord> deserialize(json::Reader& r);
  // One whole text, then only whitespace.
  static json::Read<StoredRecord> read_text(std::string_view text);
  bool operator==(const StoredRecord&) const = default;
};

// What an update brings.
struct Facts {
  std::map<std::string, std::uint64_t> generations;
  std::map<std::string, std::string> tags;
  std::optional<Finality> finality;
  std::uint32_t swap_next = 0;
  bool sealed = false;
  std::string install;
};

struct Check {
  enum class Kind : std::uint8_t { Found, Missing, Damaged };
  Kind kind = Kind::Missing;
  Stored record;  // Found only
};

inline constexpr std::size_t kMaxRecordBytes = 2048;
inline constexpr std::size_t kMaxFolders = 8;

// Derives the wallet's entry name and MAC key and reads (or makes and
// stores) the installation identifier. Errors: "key derivation", the store's
// text, or the random generator's.
Result<PinKeys, std::string> keys(std::shared_ptr<PinStore> store, ByteView seed,
                                  std::string_view network);

// Reads the record: Found, Missing or Damaged; an error only from the store.
Result<Check, std::string> check(const PinKeys& keys);

// Merges the facts into the stored record (larger generations, finality and
// swap number win; "sealed" never goes back to false; at most 8 folders,
// never dropping one the facts name unless they name more than 8), writes
// it and gives what is now stored. Facts with a malformed folder identifier,
// tag or installation identifier are refused before anything is written.
Result<Stored, std::string> update(const PinKeys& keys, const Facts& facts);

// Whether `id` is this computer's installation identifier or one of the
// store's other ones.
bool ensure_install(const PinKeys& keys, std::string_view id);

// 16 hex digits: HMAC of "solvenby/rollback-pin/path|" + the canonical path.
std::string folder_tag(const PinKeys& keys, const std::filesystem::path& folder);

// The groups entry "{entry}-groups" and the value this installation keeps
// there.
std::string groups_value(const PinKeys& keys);
Result<bool, std::string> read_groups_entry(const PinKeys& keys);
Result<void, std::string> write_groups_entry(const PinKeys& keys);

// The MAC text of a record under an entry and network (for tests and tools).
std::string mac_text(std::string_view network, std::string_view entry, const Stored& record);

// Pin files of the folder-backed store.
Result<std::filesystem::path, std::string> pin_file_path(const std::filesystem::path& folder,
                                                         std::string_view entry);
Result<std::optional<std::string>, std::string> read_pin_file(const std::filesystem::path& folder,
                                                              std::string_view entry);
Result<void, std::string> write_pin_file(const std::filesystem::path& folder,
                                         std::string_view entry, std::string_view text);

}  // namespace rollback_pin
}  // namespace solvenby
