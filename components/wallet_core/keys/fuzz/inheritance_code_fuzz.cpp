// Feeds arbitrary text to the heir- and claim-code readers and to the name
// and lock-text readers: none may crash or read out of bounds; a code that
// reads must write back to a text that reads to the same fields, and a
// normal form must be its own normal form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/fuzz_check.h"
#include "wallet_core/keys/inheritance_code.h"
#include "wallet_core/keys/note_sealing.h"
#include "wallet_core/records/labels.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace solvenby;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (Network n : {Network::mainnet, Network::regtest}) {
    const NetworkParams& p = NetworkParams::of(n);
    if (auto c = inheritance::decode_claim(p, text)) {
      const std::string again =
          inheritance::encode_claim(c->claim_key, c->heir_key_index, c->wait, c->start_height, p);
      FUZZ_CHECK(inheritance::decode_claim(p, again) == c);
    }
    if (auto h = inheritance::decode_heir(p, text)) {
      FUZZ_CHECK(inheritance::decode_heir(
                     p, inheritance::encode_heir(h->heir_key_index, h->heir_key, p)) == h);
    }
  }

  const std::string name = labels::normalize_name(text);
  FUZZ_CHECK(labels::normalize_name(name) == name);
  if (auto checked = labels::check_name(text); checked && *checked) FUZZ_CHECK(**checked == name);
  (void)labels::clip_name(text);
  if (auto lock = labels::parse_lock_text(text)) FUZZ_CHECK(lock->size() == 64);

  const std::uint8_t key[32] = {1};
  (void)plan_note::open(ByteView(key, 32), ByteView(data, size));
  return 0;
}
