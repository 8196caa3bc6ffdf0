// Reading the keystore record "wallet.json" back from JSON.
#include "wallet_core/vault/keystore.h"

namespace solvenby {

using json::field;
using json::Field;

// The table order is also the order of the array form, so [65536, 3, 1] reads as memory_kib 65536,
// iterations 3 and parallelism 1. Ranges are not checked here: iterations 0 reads fine and is left
// to at_rest::check_kdf_params.
json::Read<KdfParams> KdfParams::deserialize(json::Reader& r) {
  static constexpr std::array<Field<KdfParams>, 3> kFields{{
      field<&KdfParams::memory_kib>("memory_kib"),
      field<&KdfParams::iterations>("iterations"),
      field<&KdfParams::parallelism>("parallelism"),
  }};
  return json::read_record(r, "KdfParams", kFields);
}

// Keep this table in step with the array form and with serialize(), which use the same field
// order. The version, algorithm names and hex texts are taken as they come; decrypt_keystore
// judges them.
json::Read<KeystoreFile> KeystoreFile::deserialize(json::Reader& r) {
  static constexpr std::array<Field<KeystoreFile>, 8> kFields{{
      field<&KeystoreFile::version>("version"),
      field<&KeystoreFile::network>("network"),
      field<&KeystoreFile::kdf>("kdf"),
      field<&KeystoreFile::kdf_params>("kdf_params"),
      field<&KeystoreFile::salt>("salt"),
      field<&KeystoreFile::cipher>("cipher"),
      field<&KeystoreFile::nonce>("nonce"),
      field<&KeystoreFile::ciphertext>("ciphertext"),
  }};
  return json::read_record(r, "KeystoreFile", kFields);
}

Result<KdfParams, std::string> KdfParams::deserialize(std::string_view json) {
  auto v = json::read_whole(json, [](json::Reader& r) { return KdfParams::deserialize(r); });
  if (!v) return fail(v.error().text());
  return *v;
}

Result<KeystoreFile, std::string> KeystoreFile::deserialize(std::string_view json) {
  auto v = json::read_whole(json, [](json::Reader& r) { return KeystoreFile::deserialize(r); });
  if (!v) return fail(v.error().text());
  // The move hands over the record's strings instead of copying them out of the local result.
  return std::move(*v);
}

}  // namespace solvenby
