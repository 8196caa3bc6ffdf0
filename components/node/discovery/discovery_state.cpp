/*
 * Keeps the shared records of discovery: feeler and report attempts with their start times, the
 * seed addresses seen and the last anchors. Each method takes the one mutex of its own field for
 * its whole body and hands out copies, so callers hold no lock while they use the result.
 */
#include "node/discovery/discovery_state.h"

#include <utility>

namespace solvenby {

namespace {
constexpr std::uint64_t kAttemptLife = 59;

// Removes attempts more than 59 seconds old; the caller holds the lock of m. An attempt started at
// 100 is still there at 159 and gone at 160. One dated after now, as when the clock was set back,
// is kept, because the first comparison stops the subtraction from wrapping.
void prune(std::map<SocketAddress, std::uint64_t>& m, std::uint64_t now) {
  std::erase_if(
      m, [now](const auto& kv) { return now > kv.second && now - kv.second > kAttemptLife; });
}
}  // namespace

void DiscoveryState::set_feeler(const SocketAddress& a, std::uint64_t now) {
  MutexLock lock(feeler_mutex_);
  // A second attempt at the same address overwrites the time, so its 59 seconds start again.
  feeler_attempts_[a] = now;
}
bool DiscoveryState::erase_feeler(const SocketAddress& a) {
  MutexLock lock(feeler_mutex_);
  // True for just one caller per registered attempt, as the check and the removal happen under one
  // lock.
  return feeler_attempts_.erase(a) > 0;
}
std::set<SocketAddress> DiscoveryState::prune_feelers(std::uint64_t now) {
  MutexLock lock(feeler_mutex_);
  prune(feeler_attempts_, now);
  std::set<SocketAddress> out;
  for (const auto& [a, _] : feeler_attempts_) out.insert(a);
  return out;
}
std::set<SocketAddress> DiscoveryState::feelers() {
  MutexLock lock(feeler_mutex_);
  std::set<SocketAddress> out;
  for (const auto& [a, _] : feeler_attempts_) out.insert(a);
  return out;
}

void DiscoveryState::set_report(const SocketAddress& a, std::uint64_t now) {
  MutexLock lock(report_mutex_);
  report_attempts_[a] = now;
}
bool DiscoveryState::erase_report(const SocketAddress& a) {
  MutexLock lock(report_mutex_);
  return report_attempts_.erase(a) > 0;
}
bool DiscoveryState::has_report(const SocketAddress& a) {
  MutexLock lock(report_mutex_);
  return report_attempts_.contains(a);
}
void DiscoveryState::prune_reports(std::uint64_t now) {
  MutexLock lock(report_mutex_);
  prune(report_attempts_, now);
}

void DiscoveryState::note_seeds(const std::vector<SocketAddress>& seeds) {
  MutexLock lock(seed_mutex_);
  // The set only grows: addresses from earlier lookups still count as seeds after a later lookup
  // no longer returns them.
  seed_addresses_.insert(seeds.begin(), seeds.end());
}
bool DiscoveryState::is_seed(const SocketAddress& a) {
  MutexLock lock(seed_mutex_);
  return seed_addresses_.contains(a);
}
bool DiscoveryState::has_seeds() {
  MutexLock lock(seed_mutex_);
  return !seed_addresses_.empty();
}

std::set<SocketAddress> DiscoveryState::seeds() {
  MutexLock lock(seed_mutex_);
  return seed_addresses_;
}

void DiscoveryState::set_anchors(std::vector<SocketAddress> anchors) {
  MutexLock lock(anchor_mutex_);
  anchors_ = std::move(anchors);
}
std::vector<SocketAddress> DiscoveryState::anchors() {
  MutexLock lock(anchor_mutex_);
  return anchors_;
}

}  // namespace solvenby
