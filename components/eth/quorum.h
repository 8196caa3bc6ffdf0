// How the reads combine the answers of several servers. Answers are
// grouped by exact equality; the winning group is the largest, and among
// groups of one size the one whose first answer came first. A read asked
// "in turn" stops before the next server once the winner reaches the set's
// requirement. Used by the reads of account_state.cpp and sending.cpp;
// single-threaded, one per read.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "common/result.h"
#include "eth/rpc_client.h"
#include "eth/rpc_errors.h"

namespace solvenby::eth::quorum {

template <class T>
class Tally {
 public:
  void add(T value) {
    ++answers_;
    for (auto& [v, n] : groups_) {
      if (v == value) {
        ++n;
        return;
      }
    }
    groups_.emplace_back(std::move(value), 1);
  }

  std::size_t answers() const { return answers_; }
  // Whether some answer differed from another.
  bool differed() const { return groups_.size() > 1; }
  // The winning group's value and size; nothing before the first answer.
  const T* winner() const {
    const auto* best = best_group();
    return best ? &best->first : nullptr;
  }
  std::size_t winner_size() const {
    const auto* best = best_group();
    return best ? best->second : 0;
  }

 private:
  const std::pair<T, std::size_t>* best_group() const {
    const std::pair<T, std::size_t>* best = nullptr;
    for (const auto& g : groups_) {
      if (best == nullptr || g.second > best->second) best = &g;
    }
    return best;
  }

  std::vector<std::pair<T, std::size_t>> groups_;  // in order of first answer
  std::size_t answers_ = 0;
};

template <class T>
struct Agreed {
  T value;
  std::size_t agreeing = 0;
  bool disputed = false;
};

// The read's outcome once the servers are used up: the winner when it
// meets the requirement, else Disagree when `needed` answers came, else
// NotEnough.
template <class T>
Result<Agreed<T>, EthQuorumError> outcome(const EthServerSet& set, const Tally<T>& tally) {
  if (tally.winner() != nullptr && tally.winner_size() >= set.requirement()) {
    return Agreed<T>{*tally.winner(), tally.winner_size(), tally.differed()};
  }
  if (tally.answers() >= set.needed()) return std::unexpected(EthQuorumError::disagree());
  return std::unexpected(EthQuorumError::not_enough(tally.answers(), set.needed()));
}

// Asks the deduplicated servers in order, stopping before the next one
// once the winner meets the requirement. `ask(server)` gives an answer or
// nothing (the server is skipped).
template <class T, class Ask>
Tally<T> ask_in_turn(const EthServerSet& set, Ask&& ask) {
  Tally<T> tally;
  for (const EthServer* server : rpc::dedupe_servers(set.servers())) {
    if (tally.winner_size() >= set.requirement()) break;
    std::optional<T> answer = ask(*server);
    if (answer) tally.add(std::move(*answer));
  }
  return tally;
}

template <class T, class Ask>
Result<Agreed<T>, EthQuorumError> in_turn(const EthServerSet& set, Ask&& ask) {
  return outcome(set, ask_in_turn<T>(set, std::forward<Ask>(ask)));
}

}  // namespace solvenby::eth::quorum
