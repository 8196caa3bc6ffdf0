// Delegations: "delegations.json" in the wallet folder, the wallet's own
// record of the delegation changes it knows of, by stake id: the sequence
// number and the target ("revoke" or the helper's key in hex).
//
// Written compactly, members in stake-id order, by replacing the file whole
// through a temporary named after it with ".new"; a failed write leaves the
// old file. Read strictly: unknown top-level members skipped, a missing
// "signed" an empty record, a second "signed", a value that is not a pair of
// a u32 and a text, anything after the object or a file over 1 MiB make the
// file damaged. Pure file I/O; the callers serialise their load-change-save.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace solvenby::app {

struct Delegations {
  static constexpr std::size_t kMaxFileSize = 1'048'576;

  // stake id → (sequence, target)
  std::map<std::string, std::pair<std::uint32_t, std::string>> signed_changes;
  bool operator==(const Delegations&) const = default;

  // What a load found.
  enum class State : std::uint8_t { missing, read, damaged };
  struct Loaded;
  static Loaded load(const std::filesystem::path& wallet_folder);
  // True only when the whole file was written and renamed into place.
  static bool save(const std::filesystem::path& wallet_folder, const Delegations& record);
  // The compact JSON text.
  std::string text() const;

  // Whether the chain's entry of stake `id`, with its sequence number and
  // newest target (none when the votes go nowhere and nothing waits), is a
  // change this record does not hold: a higher sequence than the one held
  // (0 when none), or the same one held with another target.
  bool is_news(const std::string& id, std::uint32_t sequence,
               const std::optional<std::string>& target) const;
};

struct Delegations::Loaded {
  Delegations record;  // empty unless read
  State state = State::missing;
};

}  // namespace solvenby::app
