// Collectors over wallet records.
#include "wallet_core/db/collectors.h"

#include "common/checked_math.h"

namespace solvenby::collect {
namespace {

// Compares lock values only, so an empty claims list matches no coin and filters nothing. stakes
// and unbonding run this scan for each coin that reaches it.
bool on_claim_lock(const WalletCoin& c, std::span<const InheritanceClaim> claims) {
  return std::any_of(claims.begin(), claims.end(),
                     [&](const InheritanceClaim& cl) { return cl.lock == c.output.lock; });
}

}  // namespace

std::optional<WalletCoinView> coin_view(const StatedCoin& c) {
  const CoinState s = c.state;
  // The shown states are named one by one, so a state added to CoinState later stays out of the
  // list until it is added here.
  if (s != CoinState::Spendable && s != CoinState::Maturing && s != CoinState::Unlocking &&
      s != CoinState::BurnedStake)
    return std::nullopt;
  WalletCoinView v;
  // Other states leave the view's default unlock height. An unlocking coin without a withdrawable
  // height gets 0, so 0 can also mean that no height was given.
  if (s == CoinState::Unlocking) v.unlock_height = c.withdrawable.value_or(0);
  v.amount = c.coin.output.amount;
  v.lock = c.coin.output.lock;
  v.height = c.coin.height;
  v.txid = c.coin.txid;
  v.vout = c.coin.vout;
  v.state = s;
  return v;
}

std::vector<WalletCoinView> coin_list(std::span<const StatedCoin> coins) {
  std::vector<WalletCoinView> out;
  for (const StatedCoin& c : coins)
    if (auto v = coin_view(c)) out.push_back(*v);
  return out;
}

std::vector<StakeRow> stakes(std::span<const StatedCoin> coins,
                             std::span<const InheritanceClaim> claims, std::uint64_t stake_age) {
  std::vector<StakeRow> out;
  for (const StatedCoin& c : coins) {
    if (!c.coin.output.kind.is<OutputKind::Stake>() || on_claim_lock(c.coin, claims)) continue;
    if (c.state == CoinState::BurnedStake) continue;
    // The floor comes before the cast: a height of -1 cast directly would become the largest
    // 64-bit value and push counts_from to its cap. With a stake age of 100, height -1 gives 0 and
    // 100, and height 500 gives 500 and 600.
    const std::uint64_t h = c.coin.height < 0 ? 0 : static_cast<std::uint64_t>(c.coin.height);
    out.push_back(StakeRow{c.coin.output.amount, h, checked::sat_add(h, stake_age), c.coin.vout,
                           c.coin.txid});
  }
  return out;
}

std::vector<UnbondingCoin> unbonding(std::span<const StatedCoin> coins,
                                     std::span<const InheritanceClaim> claims) {
  std::vector<UnbondingCoin> out;
  for (const StatedCoin& c : coins) {
    if (c.state != CoinState::Unlocking || on_claim_lock(c.coin, claims)) continue;
    out.push_back(UnbondingCoin{c.coin.txid, c.coin.output.amount, c.withdrawable.value_or(0)});
  }
  return out;
}

std::vector<ReusableAddress> request_candidates(std::span<const ReusableAddress> unpaid,
                                                std::span<const Bytes> labelled) {
  std::vector<ReusableAddress> out;
  for (const auto& a : unpaid) {
    // Compares whole byte strings, so a label of another length than the address lock never
    // matches and cannot hide the address.
    const bool has_label = std::any_of(labelled.begin(), labelled.end(), [&](const Bytes& l) {
      return std::ranges::equal(l, a.second.bytes);
    });
    if (!has_label) out.push_back(a);
  }
  return out;
}

std::vector<Bytes> unclaimed_claim_locks(std::span<const Bytes> stored,
                                         std::span<const InheritanceClaim> claims) {
  std::vector<Bytes> out;
  for (const Bytes& lock : stored) {
    const bool known =
        lock.size() == 32 && std::any_of(claims.begin(), claims.end(), [&](const auto& c) {
          return std::ranges::equal(lock, c.lock.bytes);
        });
    // Each stored lock is tested alone, so a lock stored twice is returned twice.
    if (!known) out.push_back(lock);
  }
  return out;
}

}  // namespace solvenby::collect
