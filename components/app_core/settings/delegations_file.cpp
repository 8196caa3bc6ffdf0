/*
 * Reads, compares and rewrites the wallet's record of delegation changes as JSON. load() hands
 * back an empty record both for an absent file and for an unusable one, so the caller has to look
 * at the state: saving after a damaged load would replace the old file with just the new entries.
 * save() writes what text() gives, and read_record() accepts that same layout.
 */
#include "app_core/settings/delegations_file.h"

#include <cerrno>

#include "common/files.h"
#include "common/json_reader.h"
#include "contract/json_writer.h"

namespace solvenby::app {

namespace {

constexpr std::string_view kName = "delegations.json";

json::Read<Delegations> read_record(json::Reader& r) {
  Delegations d;
  SOLVENBY_TRY(r.begin("an object"));
  bool seen = false;
  std::string key;
  for (bool first = true;; first = false) {
    key.clear();
    const bool more = SOLVENBY_TRY(r.next_key(first, key));
    if (!more) break;
    SOLVENBY_TRY(r.colon());
    if (key != "signed") {
      SOLVENBY_TRY(r.skip_value());
      continue;
    }
    if (seen) return fail(r.error_at(r.key_pos(), "duplicate field `signed`"));
    seen = true;
    SOLVENBY_TRY(r.begin("an object"));
    std::string id;
    for (bool f = true;; f = false) {
      id.clear();
      const bool next = SOLVENBY_TRY(r.next_key(f, id));
      if (!next) break;
      SOLVENBY_TRY(r.colon());
      std::pair<std::uint32_t, std::string> value;
      SOLVENBY_TRY(json::read_value(r, value));
      // Assigning through the map's index means a later pair for the same stake id replaces an
      // earlier one.
      d.signed_changes[id] = std::move(value);
    }
    r.leave();
  }
  r.leave();
  return d;
}

struct Writing {
  const Delegations& d;
  void serialize(json::Writer& w) const {
    w.begin_object().key("signed").begin_object();
    for (const auto& [id, value] : d.signed_changes) {
      w.key(id).begin_array().unsigned_integer(value.first).string(value.second).end_array();
    }
    w.end_object().end_object();
  }
};

}  // namespace

Delegations::Loaded Delegations::load(const std::filesystem::path& wallet_folder) {
  const auto bytes = files::read_file(wallet_folder / kName, kMaxFileSize);
  if (!bytes) {
    std::error_code ec;
    // The link itself is examined, not its target, so a dangling link counts as present and gives
    // damaged. That state also needs the status query to succeed.
    const bool exists = std::filesystem::symlink_status(wallet_folder / kName, ec).type() !=
                        std::filesystem::file_type::not_found;
    return Loaded{{}, exists && !ec ? State::damaged : State::missing};
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  auto read = json::read_whole(text, read_record);
  if (!read) return Loaded{{}, State::damaged};
  return Loaded{std::move(*read), State::read};
}

std::string Delegations::text() const {
  auto t = json::compact(Writing{*this});
  return t ? std::move(*t) : std::string("{\"signed\":{}}");
}

// With (5, "revoke") held, sequence 6 is news and 4 is not; 5 is news only if a target is given
// and it differs from "revoke". With nothing held, sequence 0 is not news, whatever the target.
bool Delegations::is_news(const std::string& id, std::uint32_t sequence,
                          const std::optional<std::string>& target) const {
  const auto held = signed_changes.find(id);
  if (held == signed_changes.end()) return sequence > 0;
  if (sequence != held->second.first) return sequence > held->second.first;
  return target && *target != held->second.second;
}

bool Delegations::save(const std::filesystem::path& wallet_folder, const Delegations& record) {
  const std::string t = record.text();
  const auto* data = reinterpret_cast<const std::uint8_t*>(t.data());
  return files::replace_file(wallet_folder / kName, ByteView(data, t.size()), ".new").has_value();
}

}  // namespace solvenby::app
