// What the tests of a wallet run against a chain source (the node, the light
// client) look at: its balances, unspent coins and history rows, and spend
// limits that allow everything.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

#include "wallet_core/db/wallet_internal.h"
#include "wallet_core/testing/raw_db.h"
#include "wallet_core/spend/payments.h"

namespace solvenby::test {

class NoLimits final : public SpendLimits {
 public:
  Result<std::uint64_t, WalletError> reserve(Wallet&, std::uint64_t, const Hash256&,
                                             bool) override {
    return ++next_;
  }
  Result<void, WalletError> release(Wallet&, std::uint64_t,
                                    const std::optional<safety::ScheduledSend>&) override {
    return {};
  }
  Result<void, WalletError> note_paid(Wallet&, std::uint64_t) override { return {}; }

 private:
  std::uint64_t next_ = 0;
};

// One history row: txid, received, sent, fee, still unconfirmed.
using HistoryRow =
    std::tuple<Bytes, std::int64_t, std::int64_t, std::optional<std::int64_t>, bool>;

// What a wallet shows: balances, unspent coins (txid, index, amount) and
// history rows, each list sorted.
struct Shown {
  Balances balances;
  std::vector<std::tuple<Hash256, std::uint32_t, std::uint64_t>> coins;
  std::vector<HistoryRow> history;
  bool operator==(const Shown&) const = default;
};

inline Shown shown(Wallet& w) {
  Shown s;
  s.balances = *w.coins().balances();
  auto unspent = w.coins().unspent();
  EXPECT_TRUE(unspent);
  for (const auto& c : *unspent) s.coins.emplace_back(c.txid, c.vout, c.output.amount);
  std::sort(s.coins.begin(), s.coins.end());
  auto st = sql::prepare(test::raw_db(w),
                         "SELECT txid, received, sent, fee, height IS NULL FROM history "
                         "ORDER BY txid");
  EXPECT_TRUE(st);
  while (*st->step()) {
    std::optional<std::int64_t> fee;
    if (!st->is_null(3)) fee = *st->int64(3);
    s.history.emplace_back(*st->blob(0), *st->int64(1), *st->int64(2), fee, *st->int64(4) != 0);
  }
  return s;
}

}  // namespace solvenby::test
