// Feeds arbitrary bytes, read as a node's finality snapshot and state pages,
// to the stake-set assembly: nothing may crash or grow past what the input
// backs, and a set that finishes must hash to the root it was asked by.
#include <cstddef>
#include <cstdint>

#include "common/fuzz_check.h"
#include "light/periods/stake_set.h"
#include "light/stakes/period_state.h"

using namespace solvenby;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  codec::Reader r(ByteView(data, size));
  auto snapshot = FinalitySnapshot::decode(r);
  if (!snapshot) return 0;
  const Hash256 expected = stake_root::root_v3(snapshot->stake_root);
  auto started = stakes::start_stake_set(std::move(*snapshot), expected, stakes::kMaxStakes);
  auto* builder = std::get_if<StakeSetBuilder>(&started);
  if (builder == nullptr) return 0;
  for (int page = 0; page < 64 && r.remaining() > 0; ++page) {
    auto tree = codec::decode_stake_entries_light(r, 4629);
    if (!tree) return 0;
    auto rest = codec::decode_stake_entries_light(r, 4629);
    if (!rest) return 0;
    auto delegation = DelegationPage::decode(r);
    if (!delegation) return 0;
    auto finality = FfgListsPage::decode(r);
    if (!finality) return 0;
    const std::uint8_t code = stakes::add_state_page(*builder, std::move(*tree), std::move(*rest),
                                                     std::move(*delegation), std::move(*finality));
    FUZZ_CHECK(code == stakes::kPageAccepted || code <= 2);
    if (code != stakes::kPageAccepted) return 0;
  }
  auto finished = stakes::finish_stake_set(std::move(*builder));
  if (auto* set = std::get_if<StakeSet>(&finished)) {
    FUZZ_CHECK(stake_root::root_v3(set->root) == expected);
    FUZZ_CHECK(set->stakes.size() == set->root.voting_count);
    FUZZ_CHECK(set->rest.size() == set->root.rest_count);
  }
  return 0;
}
