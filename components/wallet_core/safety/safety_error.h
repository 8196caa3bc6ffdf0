// The refusal of a payment by the spending-safety rules, and the failure to
// read or write the safety settings file. message() is the sentence shown.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

namespace solvenby {

struct SafetyError {
  enum class Kind : std::uint8_t {
    OverLimit = 0,  // amount: SLVB base units still sendable today
    NewAddressLargeSend = 1,  // amount: micro-dollars to new recipients today with it (0 when not known)
    Paused = 2,
    ScheduledNotFound = 3,
    ScheduledNotReady = 4,
    NotSynced = 5,
    FileDamaged = 6,
    OverUsdLimit = 7,  // amount: millionths of a dollar still sendable today
    NoPrice = 8,
    MoreThanScheduled = 9,
    TooManySwapsToday = 10,
    TooManyOpenSwaps = 11,
    Io = 12,  // text: the failed file operation's description
  };
  Kind kind = Kind::FileDamaged;
  std::uint64_t amount = 0;
  std::string text;
  // OverUsdLimit, NewAddressLargeSend: what the refused payment counts
  // as, in millionths of a dollar (0 when not known).
  std::uint64_t counted = 0;
  // OverUsdLimit: the earliest moment (Unix seconds) more can be sent, as
  // the first part of today's spending leaves the 24-hour window (0 when
  // not known).
  std::uint64_t more_from = 0;

  static SafetyError of(Kind k) { return {k, 0, {}}; }
  static SafetyError over_limit(std::uint64_t units) { return {Kind::OverLimit, units, {}}; }
  static SafetyError over_usd_limit(std::uint64_t micros, std::uint64_t counted = 0) {
    return {Kind::OverUsdLimit, micros, {}, counted};
  }
  static SafetyError new_address_large_send(std::uint64_t total, std::uint64_t counted) {
    return {Kind::NewAddressLargeSend, total, {}, counted};
  }
  static SafetyError io(std::string t) { return {Kind::Io, 0, std::move(t)}; }

  std::string message() const;
  bool operator==(const SafetyError&) const = default;
};

}  // namespace solvenby

namespace solvenby::safety {

// The standard description of a failed read, write or rename of the safety
// file, as SafetyError::Io carries it.
std::string io_error_text(const std::error_code& error);

}  // namespace solvenby::safety
