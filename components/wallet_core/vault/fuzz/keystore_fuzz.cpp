// Feeds arbitrary bytes to the keystore record reader, the settings reader
// and the sealed-blob opener: none may crash, read out of bounds or accept a
// record that then fails to write back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/fuzz_check.h"
#include "wallet_core/vault/keystore.h"
#include "wallet_core/vault/sealed_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace solvenby;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto rec = KeystoreFile::deserialize(text)) {
    // A record that reads must serialise and read back to the same fields.
    auto again = KeystoreFile::deserialize(rec->serialize());
    FUZZ_CHECK(again && again->version == rec->version && again->salt == rec->salt &&
               again->kdf_params == rec->kdf_params && again->ciphertext == rec->ciphertext);
  }
  (void)KdfParams::deserialize(text);
  const Bytes key(32, 7);
  (void)sealed_file::open_blob(key, as_bytes("aad"), ByteView(data, size), 64);
  return 0;
}
