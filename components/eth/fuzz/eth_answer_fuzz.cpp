// One server answer taken apart as `call` does, then its result handed to
// every reader of results: nothing may crash, recurse without bound or
// grow memory past the answer's cap, and whatever reads must keep the
// readers' promises (at most 200 logs, sorted, without repeats, inside the
// asked range; a receipt of the asked hash; a delegation of 48 characters).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

#include "common/fuzz_check.h"
#include "eth/rpc_answers.h"
#include "eth/rpc_client.h"

using namespace solvenby;
using namespace solvenby::eth;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider fdp(data, size);
  EthAddress account;
  account.bytes[19] = fdp.ConsumeIntegral<std::uint8_t>();
  const std::uint64_t first = fdp.ConsumeIntegralInRange<std::uint64_t>(0, 64);
  const std::uint64_t last = first + fdp.ConsumeIntegralInRange<std::uint64_t>(0, 999);
  const auto direction = fdp.ConsumeBool() ? LogDirection::Outgoing : LogDirection::Incoming;
  rpc::Word hash{};
  hash[0] = fdp.ConsumeIntegral<std::uint8_t>();
  const std::vector<std::uint8_t> body = fdp.ConsumeRemainingBytes<std::uint8_t>();

  const auto result = rpc::read_answer(body);
  if (body.size() > rpc::kMaxAnswerBytes) {
    FUZZ_CHECK(!result && result.error().kind == EthServerError::Kind::TooLong);
    return 0;
  }
  if (!result) {
    FUZZ_CHECK(result.error().kind == EthServerError::Kind::Unreadable ||
               result.error().kind == EthServerError::Kind::Refused);
    return 0;
  }
  const auto logs = rpc::parse_log(*result, account, direction, first, last);
  if (logs) {
    FUZZ_CHECK(logs->size() <= rpc::kMaxLogEntries);
    FUZZ_CHECK(std::is_sorted(logs->begin(), logs->end(), log_order));
    FUZZ_CHECK(std::adjacent_find(logs->begin(), logs->end()) == logs->end());
    for (const UsdcLog& l : *logs) {
      FUZZ_CHECK(l.block_number >= first && l.block_number <= last);
      FUZZ_CHECK((direction == LogDirection::Outgoing ? l.from : l.to) == account);
    }
  } else {
    FUZZ_CHECK(logs.error().kind == EthServerError::Kind::Unreadable ||
               logs.error().kind == EthServerError::Kind::TooLong);
  }
  const auto receipt = rpc::parse_receipt(*result, hash);
  if (receipt && *receipt) {
    const auto asked = rpc::parse_bytes32(result->at("transactionHash"));
    FUZZ_CHECK(asked && *asked == hash);
  }
  const auto block = rpc::parse_block_ref(*result);
  if (block) {
    // Quantities are read in either case and written in small letters.
    std::string number = result->at("number").get<std::string>();
    for (char& c : number) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    FUZZ_CHECK(rpc::format_quantity(block->number) == number);
  }
  const auto code = rpc::classify_code(*result);
  if (code && code->kind == EthCodeKind::Kind::Delegated) {
    FUZZ_CHECK(result->get_ref<const std::string&>().size() == 48);
  }
  if (code && code->kind == EthCodeKind::Kind::Plain) FUZZ_CHECK(*result == "0x");
  return 0;
}
