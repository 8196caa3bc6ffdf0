// The three failures of the Ethereum JSON-RPC client, each with the fixed
// sentence the user sees: one server's failure (EthServerError), a read
// that did not find enough agreeing servers (EthQuorumError), and a log
// search over a block range (EthRangeError).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace solvenby::eth {

struct EthServerError {
  enum class Kind : std::uint8_t {
    Unreachable = 0,
    TooLong = 1,
    Unreadable = 2,
    Refused = 3,  // carries the server's error code
    WrongChain = 4,
  };
  Kind kind = Kind::Unreachable;
  std::int64_t code = 0;

  static EthServerError of(Kind k) { return {k, 0}; }
  static EthServerError refused(std::int64_t code) { return {Kind::Refused, code}; }
  std::string message() const;
  bool operator==(const EthServerError&) const = default;
};

struct EthQuorumError {
  enum class Tag : std::uint32_t { NotEnough = 0, Disagree = 1 };
  Tag tag = Tag::NotEnough;
  std::size_t answered = 0;  // NotEnough
  std::size_t needed = 0;    // NotEnough

  static EthQuorumError not_enough(std::size_t answered, std::size_t needed) {
    return {Tag::NotEnough, answered, needed};
  }
  static EthQuorumError disagree() { return {Tag::Disagree, 0, 0}; }
  std::string message() const;
  bool operator==(const EthQuorumError&) const = default;
};

struct EthRangeError {
  enum class Tag : std::uint64_t { NotEnough = 0, TooManyBlocks = 1, NotARange = 2 };
  Tag tag = Tag::NotARange;
  std::size_t answered = 0;  // NotEnough
  std::size_t needed = 0;    // NotEnough

  std::string message() const;
  bool operator==(const EthRangeError&) const = default;
};

}  // namespace solvenby::eth
