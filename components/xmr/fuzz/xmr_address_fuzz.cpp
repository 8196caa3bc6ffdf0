// Feeds arbitrary text to Monero's base58 decoder and to parse_address.
// Checks that a decoded text re-encodes to itself (each block has one
// spelling) and that any bytes survive a round trip; that parse_address
// never reads past its input (the text sits in an exactly sized heap block
// for ASan), accepts only addresses of the network asked for and of a usual
// kind, and that an accepted address's canonical text reads back to the
// same address; and that a text longer than 128 bytes after trimming is
// refused as Invalid.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/fuzz_check.h"
#include "common/unicode_props.h"
#include "xmr/address.h"
#include "xmr_tx/monero_base58.h"

using namespace solvenby;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::unique_ptr<char[]> copy(new char[size ? size : 1]);
  std::copy(data, data + size, copy.get());
  const std::string_view text(copy.get(), size);

  if (const std::optional<Bytes> bytes = xmr_tx::base58::decode(text)) {
    FUZZ_CHECK(xmr_tx::base58::encode(*bytes) == text);
  }
  const Bytes raw(data, data + size);
  if (raw.size() <= 700) FUZZ_CHECK(xmr_tx::base58::decode(xmr_tx::base58::encode(raw)) == raw);

  const xmr::MoneroNetwork network = size > 0 && (data[0] & 1) ? xmr::MoneroNetwork::Mainnet
                                                               : xmr::MoneroNetwork::Stagenet;
  const auto got = xmr::parse_address(text, network);
  if (got) {
    FUZZ_CHECK(got->network == network);
    FUZZ_CHECK(got->kind != xmr::XmrAddressKind::Featured);
    const std::string canonical = got->fmt();
    FUZZ_CHECK(canonical == unicode::trim_white_space(text));
    const auto again = xmr::parse_address(canonical, network);
    FUZZ_CHECK(again && *again == *got);
  } else {
    FUZZ_CHECK(!got.error().message().empty());
  }
  if (unicode::trim_white_space(text).size() > xmr::kMaxAddressInput) {
    FUZZ_CHECK(!got && got.error().kind == xmr::XmrAddressError::Kind::Invalid);
  }
  return 0;
}
