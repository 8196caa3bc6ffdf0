// Feeds arbitrary bytes to every record reader of the wallet's JSON: none
// may crash, hang or read out of bounds, and a text one reader accepts must
// read to the same value a second time (the readers keep no state).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/fuzz_check.h"
#include "common/json_reader.h"
#include "wallet_core/records/announcement.h"
#include "wallet_core/records/family.h"
#include "wallet_core/safety/safety_records.h"
#include "wallet_core/vault/keystore.h"
#include "wallet_core/vault/rollback_pin.h"

namespace {

using namespace solvenby;

template <class T>
void read_twice(std::string_view text) {
  auto read = [&] {
    return json::read_whole(text, [](json::Reader& r) { return T::deserialize(r); });
  };
  const auto a = read();
  const auto b = read();
  FUZZ_CHECK(a.has_value() == b.has_value());
  if (a) FUZZ_CHECK(*a == *b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  read_twice<safety::SafetyState>(text);
  read_twice<safety::SafetyFile>(text);
  read_twice<safety::UsdBucket>(text);
  read_twice<safety::EthPending>(text);
  read_twice<safety::EthSent>(text);
  read_twice<family::FamilyRecord>(text);
  read_twice<KdfParams>(text);
  read_twice<rollback_pin::StoredRecord>(text);
  (void)announcement::read_wire(text);
  if (auto k = KeystoreFile::deserialize(text)) {
    auto again = KeystoreFile::deserialize(k->serialize());
    FUZZ_CHECK(again && again->serialize() == k->serialize());
  }
  (void)json::read_whole(text, [](json::Reader& r) -> json::Read<int> {
    SOLVENBY_TRY(r.skip_value());
    return 0;
  });
  return 0;
}
