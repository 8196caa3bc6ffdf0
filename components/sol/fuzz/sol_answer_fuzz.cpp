// Feeds arbitrary bytes to the Solana client's answer reading and history
// readers: a server's answer read as one request's result, then that
// result read as a signature page, as a transaction for two accounts and as
// a "value". Checks that what is accepted keeps every bound (a page of at
// most 25 signature texts, slots never rising, no signature twice, plausible
// block times; a transaction never both sent and received, never plain when
// failed) and that a refusal has its sentence.
#include <cstdint>
#include <memory>
#include <set>
#include <string_view>

#include "common/fuzz_check.h"
#include "sol/history.h"
#include "sol/rpc.h"

using namespace solvenby;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exactly sized heap copy, so ASan sees any read past the input.
  const std::unique_ptr<char[]> copy(new char[size ? size : 1]);
  std::copy(data, data + size, copy.get());
  const std::string_view text(copy.get(), size);

  const auto result = sol::rpc::read_answer(text);
  if (!result) {
    FUZZ_CHECK(!result.error().message().empty());
    return 0;
  }
  if (const auto page = sol::history::parse_signature_list(*result)) {
    FUZZ_CHECK(page->size() <= sol::history::kMaxPage);
    std::set<std::string> seen;
    for (std::size_t i = 0; i < page->size(); ++i) {
      const SolSignatureEntry& e = (*page)[i];
      FUZZ_CHECK(sol::is_signature_text(e.signature));
      FUZZ_CHECK(seen.insert(e.signature).second);
      FUZZ_CHECK(i == 0 || e.slot <= (*page)[i - 1].slot);
      FUZZ_CHECK(!e.time || sol::history::is_plausible_block_time(*e.time));
    }
  }
  SolAddress account;
  account.bytes.fill(0x77);
  for (const SolAddress& a : {account, SolAddress{}}) {
    if (const auto tx = sol::history::parse_transaction(*result, a)) {
      FUZZ_CHECK(tx->sent == 0 || tx->received == 0);
      FUZZ_CHECK(!(tx->failed && tx->plain));
      FUZZ_CHECK(!tx->time || sol::history::is_plausible_block_time(*tx->time));
    }
  }
  (void)sol::rpc::result_value(*result);
  return 0;
}
