/*
 * Keeps one authenticated record per wallet and network in a PinStore, holding folder generations,
 * folder tags and a few values that are merged upwards. keys() comes first: it derives the MAC key
 * and entry name from the seed and settles the installation identifier, and the other operations
 * take its result. check() reads the entry, parses it and verifies its MAC; update() starts from
 * what check() found, merges the new facts, signs and stores. The last functions keep entries as
 * files on behalf of PinFileStore.
 */
#include "wallet_core/vault/rollback_pin.h"

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <set>

#include "common/files.h"
#include "common/hashes.h"
#include "common/hex.h"
#include "wallet_core/keys/key_derivation.h"

namespace solvenby {
namespace rollback_pin {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// open_pin_store() probes the keychain with this same entry name.
constexpr std::string_view kInstallEntry = "install";

std::array<std::uint8_t, 32> hmac_sha256(ByteView key, std::string_view text) {
  return hashes::hmac_sha256(key, as_bytes(text)).bytes;
}

bool is_lower_hex(std::string_view s, std::size_t digits) {
  return s.size() == digits && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Valid UTF-8 is kept; every maximal ill-formed piece becomes U+FFFD.
std::string lossy_utf8(std::string_view in) {
  std::string out;
  std::size_t i = 0;
  while (i < in.size()) {
    const auto b = static_cast<unsigned char>(in[i]);
    std::size_t len = b < 0x80                   ? 1
                      : (b >= 0xC2 && b <= 0xDF) ? 2
                      : (b >= 0xE0 && b <= 0xEF) ? 3
                      : (b >= 0xF0 && b <= 0xF4) ? 4
                                                 : 0;
    std::size_t good = len ? 1 : 0;
    for (std::size_t k = 1; k < len && i + k < in.size(); ++k) {
      const auto c = static_cast<unsigned char>(in[i + k]);
      unsigned char lo = 0x80, hi = 0xBF;
      if (k == 1) {
        // These four lead bytes narrow the range of the second byte, which rules out overlong
        // forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
      }
      if (c < lo || c > hi) break;
      ++good;
    }
    // Example: E2 82 41 has len 3 but good stops at 2, so E2 82 becomes one U+FFFD and 41 is then
    // read afresh as "A". A byte that cannot lead a sequence has good 0, and the max with 1 keeps
    // the loop moving.
    if (len && good == len) {
      out.append(in.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      i += std::max<std::size_t>(good, 1);
    }
  }
  return out;
}

// The stored text as a record, or nothing when any check fails.
std::optional<Stored> parse_record(std::string_view text) {
  auto read = StoredRecord::read_text(text);
  if (!read) return std::nullopt;
  Stored r;
  // A key given twice rejects the record rather than letting one of the two values win silently.
  for (auto& [k, g] : read->generations)
    if (!r.generations.emplace(std::move(k), g).second) return std::nullopt;
  for (auto& [k, t] : read->tags)
    if (!r.tags.emplace(std::move(k), std::move(t)).second) return std::nullopt;
  r.finality = read->finality;
  r.swap_next = read->swap_next;
  r.sealed = read->sealed;
  r.install = std::move(read->install);
  r.mac = std::move(read->mac);

  // The remaining tests, in their order.
  if (read->v != 3) return std::nullopt;
  if (!hex::is_random_id(r.install)) return std::nullopt;
  if (r.generations.size() > kMaxFolders) return std::nullopt;
  for (const auto& [k, g] : r.generations)
    if (!hex::is_random_id(k)) return std::nullopt;
  // Each tag must belong to a folder in generations and have the 16 hex digits folder_tag()
  // produces. update() keeps to the same rules, or its own record would read back as damaged.
  for (const auto& [k, t] : r.tags)
    if (!hex::is_random_id(k) || !r.generations.contains(k) || !is_lower_hex(t, 16))
      return std::nullopt;
  return r;
}

// The counterpart of parse_record(): the version written must be the one accepted there. An absent
// finality is written as null.
std::string serialize(const Stored& r) {
  nlohmann::ordered_json j;
  j["v"] = 3;
  j["generations"] = nlohmann::ordered_json::object();
  for (const auto& [k, g] : r.generations) j["generations"][k] = g;
  j["tags"] = nlohmann::ordered_json::object();
  for (const auto& [k, t] : r.tags) j["tags"][k] = t;
  j["finality"] = r.finality
                      ? nlohmann::ordered_json::array({r.finality->first, r.finality->second})
                      : nlohmann::ordered_json(nullptr);
  j["swap_next"] = r.swap_next;
  j["sealed"] = r.sealed;
  j["install"] = r.install;
  j["mac"] = r.mac;
  return j.dump();
}

}  // namespace

// The MAC covers this text rather than the stored JSON, so any change of its layout invalidates
// existing records. Two generations a and b become "a=3,b=5". The 1 or 0 before the finality pair
// tells a stored (0, 0), "1|0|0", from an absent one, "0|0|0". Network and entry are included so
// that a record copied to another entry fails the check; the mac field itself is left out.
std::string mac_text(std::string_view network, std::string_view entry, const Stored& r) {
  auto joined = [](const auto& m) {
    std::string out;
    for (const auto& [k, v] : m) out += fmt::format("{}{}={}", out.empty() ? "" : ",", k, v);
    return out;
  };
  return fmt::format("solvenby/rollback-pin/v3|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}", network, entry,
                     joined(r.generations), joined(r.tags), r.finality ? 1 : 0,
                     r.finality ? r.finality->first : 0, r.finality ? r.finality->second : 0,
                     r.swap_next, r.sealed ? "true" : "false", r.install);
}

Result<PinKeys, std::string> keys(std::shared_ptr<PinStore> store, ByteView seed,
                                  std::string_view network) {
  if (!store) return fail(std::string("no pin store"));
  PinKeys k;
  // The id and mac labels keep the identifier that shows in the entry name separate from the
  // signing key. The network is in both, so one seed has its own entry and key on each network.
  const Secret id =
      hd::purpose_key(seed, fmt::format("solvenby/rollback-pin/v1|id|{}", network), 16);
  k.mac_key = hd::purpose_key(seed, fmt::format("solvenby/rollback-pin/v1|mac|{}", network), 32);
  if (id.size() != 16 || k.mac_key.size() != 32) return fail(std::string("key derivation"));
  k.wallet_id = hex::encode(id.view());
  k.network = std::string(network);

  auto current = SOLVENBY_TRY(store->get(kInstallEntry));
  // A stored value that is not a well-formed identifier is treated like a missing one and
  // replaced. If storing the new one fails, keys() fails too, so no unsaved identifier is handed
  // out.
  if (current && hex::is_random_id(*current)) {
    k.install_id = *current;
  } else {
    std::string fresh = SOLVENBY_TRY(hex::new_random_id());
    SOLVENBY_TRY(store->set(kInstallEntry, fresh));
    k.install_id = std::move(fresh);
  }
  for (std::string& other : store->other_install_ids())
    if (hex::is_random_id(other) && other != k.install_id)
      k.other_installs.push_back(std::move(other));
  k.entry = fmt::format("wallet-{}-{}", network, k.wallet_id);
  k.store = std::move(store);
  return k;
}

// A store that fails gives an error; an absent entry gives Missing; text that is oversized, does
// not parse or carries a wrong MAC gives Damaged.
Result<Check, std::string> check(const PinKeys& keys) {
  auto text = SOLVENBY_TRY(keys.store->get(keys.entry));
  if (!text) return Check{Check::Kind::Missing, {}};
  const Check damaged{Check::Kind::Damaged, {}};
  if (text->size() > kMaxRecordBytes) return damaged;
  auto record = parse_record(*text);
  if (!record) return damaged;
  auto mac = hex::decode(record->mac);
  // The length must be settled first, because the comparison below reads 32 bytes from both sides.
  // CRYPTO_memcmp takes the same time wherever the bytes differ.
  if (!mac || mac->size() != 32) return damaged;
  const auto want = hmac_sha256(keys.mac_key.view(), mac_text(keys.network, keys.entry, *record));
  if (CRYPTO_memcmp(want.data(), mac->data(), 32) != 0) return damaged;
  return Check{Check::Kind::Found, std::move(*record)};
}

Result<Stored, std::string> update(const PinKeys& keys, const Facts& facts) {
  // The facts are checked before the store is touched, so a bad identifier or tag changes nothing.
  for (const auto& [k, g] : facts.generations)
    if (!hex::is_random_id(k)) return fail(std::string("bad folder identifier"));
  for (const auto& [k, t] : facts.tags)
    if (!hex::is_random_id(k) || !is_lower_hex(t, 16)) return fail(std::string("bad folder tag"));
  if (!hex::is_random_id(facts.install)) return fail(std::string("bad installation identifier"));

  const Check now = SOLVENBY_TRY(check(keys));
  // Missing and Damaged both start from an empty record, which the facts alone then fill.
  Stored r = now.kind == Check::Kind::Found ? now.record : Stored{};

  // Each half is raised on its own: stored (10, 4) with facts (8, 6) gives (10, 6).
  if (facts.finality && r.finality)
    r.finality = Finality{std::max(r.finality->first, facts.finality->first),
                          std::max(r.finality->second, facts.finality->second)};
  else if (facts.finality)
    r.finality = facts.finality;

  // A known folder's generation only rises: stored 7 with a fact of 5 stays 7.
  for (const auto& [k, g] : facts.generations) {
    auto [it, added] = r.generations.emplace(k, g);
    if (!added) it->second = std::max(it->second, g);
  }
  while (r.generations.size() > kMaxFolders) {
    // The smallest generation the facts do not name goes first (map order
    // settles ties by identifier). Facts naming more than 8 folders cannot
    // all be kept in a valid record; then the smallest of them goes too.
    auto victim = r.generations.end();
    // The first pass considers only folders the facts do not name; the second, reached when there
    // are none, considers all. With one folder too many, an unnamed one at generation 3 goes
    // before a named one at 2.
    for (int pass = 0; pass < 2 && victim == r.generations.end(); ++pass)
      for (auto it = r.generations.begin(); it != r.generations.end(); ++it)
        if ((pass == 1 || !facts.generations.contains(it->first)) &&
            (victim == r.generations.end() || it->second < victim->second))
          victim = it;
    r.generations.erase(victim);
  }
  for (const auto& [k, t] : facts.tags) r.tags[k] = t;
  // Dropping a folder above can leave its tag behind, and parse_record() rejects a record with
  // such a tag.
  std::erase_if(r.tags, [&](const auto& kv) { return !r.generations.contains(kv.first); });
  r.swap_next = std::max(r.swap_next, facts.swap_next);
  r.sealed = r.sealed || facts.sealed;
  r.install = facts.install;
  // The MAC comes last, after every merged field is final; a later change to r would make check()
  // report Damaged.
  r.mac = hex::encode(hmac_sha256(keys.mac_key.view(), mac_text(keys.network, keys.entry, r)));

  SOLVENBY_TRY(keys.store->set(keys.entry, serialize(r)));
  return r;
}

// Only compares the identifier with this installation's and the others keys() collected; it
// creates and stores nothing.
bool ensure_install(const PinKeys& keys, std::string_view id) {
  return id == keys.install_id || std::find(keys.other_installs.begin(), keys.other_installs.end(),
                                            id) != keys.other_installs.end();
}

// Resolving the path first gives a folder the same tag through a symbolic link or a relative path.
// One that cannot be resolved is tagged as given. Eight MAC bytes make the 16 hex digits required
// of a tag.
std::string folder_tag(const PinKeys& keys, const fs::path& folder) {
  std::error_code ec;
  fs::path canonical = fs::canonical(folder, ec);
  if (ec) canonical = folder;
  const auto mac = hmac_sha256(keys.mac_key.view(),
                               "solvenby/rollback-pin/path|" + lossy_utf8(canonical.string()));
  return hex::encode(ByteView(mac.data(), 8));
}

// The value depends on the installation identifier, so an entry written under another installation
// does not match here.
std::string groups_value(const PinKeys& keys) {
  const auto mac =
      hmac_sha256(keys.mac_key.view(), "solvenby/rollback-pin/groups|" + keys.install_id);
  return hex::encode(ByteView(mac.data(), 16));
}

// An absent entry and a different value both read as false; only a store failure is an error.
Result<bool, std::string> read_groups_entry(const PinKeys& keys) {
  auto text = SOLVENBY_TRY(keys.store->get(keys.entry + "-groups"));
  return text && *text == groups_value(keys);
}

Result<void, std::string> write_groups_entry(const PinKeys& keys) {
  return keys.store->set(keys.entry + "-groups", groups_value(keys));
}

// With only "-", digits and a-z allowed, an entry cannot contain a slash or dot and so cannot name
// a file outside the folder.
Result<fs::path, std::string> pin_file_path(const fs::path& folder, std::string_view entry) {
  const bool ok = !entry.empty() && std::all_of(entry.begin(), entry.end(), [](char c) {
    return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
  });
  if (!ok) return fail(std::string("bad account name"));
  return folder / fmt::format("{}.pin", entry);
}

Result<std::optional<std::string>, std::string> read_pin_file(const fs::path& folder,
                                                              std::string_view entry) {
  const fs::path path = SOLVENBY_TRY(pin_file_path(folder, entry));
  auto bytes = files::read_file(path, kMaxRecordBytes);
  if (!bytes) {
    // Both cases read as no entry rather than as an error, so check() reports Missing for them.
    if (bytes.error().code == ENOENT || bytes.error().code == EFBIG)
      return std::optional<std::string>();
    return fail(bytes.error().message());
  }
  std::string text(bytes->begin(), bytes->end());
  // lossy_utf8() returns well-formed text unchanged, so any difference means the file is not valid
  // UTF-8.
  if (lossy_utf8(text) != text) return std::optional<std::string>();
  return std::optional<std::string>(std::move(text));
}

Result<void, std::string> write_pin_file(const fs::path& folder, std::string_view entry,
                                         std::string_view text) {
  // The name is checked before the folder is created, so a bad name leaves nothing on disk.
  const fs::path path = SOLVENBY_TRY(pin_file_path(folder, entry));
  if (auto d = files::create_owner_only_dir(folder); !d) return fail(d.error().message());
  files::remove_leftover_temps(path, ".tmp", std::chrono::minutes(10));
  if (auto w = files::replace_file(path, as_bytes(text), ".tmp"); !w)
    return fail(w.error().message());
  return {};
}

}  // namespace rollback_pin

// The lock is taken here because the rollback_pin file functions take none; it orders get and set
// on this one object.
Result<std::optional<std::string>, std::string> PinFileStore::get(std::string_view entry) {
  MutexLock lock(mutex_);
  return rollback_pin::read_pin_file(folder_, entry);
}

Result<void, std::string> PinFileStore::set(std::string_view entry, std::string_view text) {
  MutexLock lock(mutex_);
  return rollback_pin::write_pin_file(folder_, entry, text);
}

}  // namespace solvenby
