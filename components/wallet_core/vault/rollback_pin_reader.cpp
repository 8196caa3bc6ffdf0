// Reading the rollback pin record back from the pin store's text.
#include "wallet_core/vault/rollback_pin.h"

namespace solvenby::rollback_pin {
namespace {

// A list of [name, value] pairs, or an object of names in the order given
// (the form every record written so far has).
template <class T>
json::Status read_named_list(json::Reader& r, std::vector<std::pair<std::string, T>>& out) {
  if (r.peek() != '{') return json::read_value(r, out);
  SOLVENBY_TRY(r.begin("a sequence"));
  out.clear();
  std::string key;
  for (bool first = true;; first = false) {
    key.clear();
    const bool more = SOLVENBY_TRY(r.next_key(first, key));
    if (!more) break;
    SOLVENBY_TRY(r.colon());
    T value{};
    SOLVENBY_TRY(json::read_value(r, value));
    out.emplace_back(key, std::move(value));
  }
  r.leave();
  return {};
}

}  // namespace

json::Read<StoredRecord> StoredRecord::deserialize(json::Reader& r) {
  using json::Absent;
  using json::field;
  using json::Field;
  static constexpr std::array<Field<StoredRecord>, 8> kFields{{
      field<&StoredRecord::v>("v"),
      {"generations", Absent::Required,
       [](json::Reader& rd, StoredRecord& s) { return read_named_list(rd, s.generations); }},
      {"tags", Absent::Required,
       [](json::Reader& rd, StoredRecord& s) { return read_named_list(rd, s.tags); }},
      field<&StoredRecord::finality>("finality", Absent::Positional),
      field<&StoredRecord::swap_next>("swap_next"),
      field<&StoredRecord::sealed>("sealed"),
      field<&StoredRecord::install>("install"),
      field<&StoredRecord::mac>("mac"),
  }};
  return json::read_record(r, "Stored", kFields);
}

json::Read<StoredRecord> StoredRecord::read_text(std::string_view text) {
  return json::read_whole(text, [](json::Reader& r) { return StoredRecord::deserialize(r); });
}

}  // namespace solvenby::rollback_pin
