// Reading the family backup record back from JSON.
#include "wallet_core/records/family.h"

namespace solvenby::family {

using json::field;
using json::Field;

json::Read<Holder> Holder::deserialize(json::Reader& r) {
  // The rows stand in the order of the array form, [name, given].
  static constexpr std::array<Field<Holder>, 2> kFields{{
      field<&Holder::name>("name"),
      field<&Holder::given>("given"),
  }};
  return json::read_record(r, "Holder", kFields);
}

json::Read<FamilyRecord> FamilyRecord::deserialize(json::Reader& r) {
  // The rows follow the key order that record_to_json() is declared to write, which matters
  // because a record may also come as an array without key names.
  static constexpr std::array<Field<FamilyRecord>, 5> kFields{{
      field<&FamilyRecord::threshold>("threshold"),
      field<&FamilyRecord::count>("count"),
      field<&FamilyRecord::created_at>("created_at"),
      field<&FamilyRecord::holders>("holders"),
      field<&FamilyRecord::files>("files"),
  }};
  return json::read_record(r, "FamilyRecord", kFields);
}

Result<FamilyRecord, std::string> record_from_text(std::string_view text) {
  auto record =
      json::read_whole(text, [](json::Reader& r) { return FamilyRecord::deserialize(r); });
  // The reader's error becomes plain text here, so callers need no JSON types to report it.
  if (!record) return fail(record.error().text());
  // Moves the holders and file names out of the local result.
  return std::move(*record);
}

}  // namespace solvenby::family
