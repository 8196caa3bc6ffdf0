// PowAlgo: the proof-of-work lane a header names in its one-byte `algo`
// field. Values above 3 are invalid everywhere. The lower-case names are the
// lanes' names wherever a lane is shown or parsed as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace solvenby {

enum class PowAlgo : std::uint8_t {
  sha256d = 0,
  scrypt = 1,
  randomx = 2,
  kawpow = 3,
};

inline constexpr std::size_t kPowAlgoCount = 4;

// "sha256d", "scrypt", "randomx", "kawpow"; "" for a value above 3.
constexpr std::string_view pow_algo_name(PowAlgo a) {
  switch (a) {
    case PowAlgo::sha256d:
      return "sha256d";
    case PowAlgo::scrypt:
      return "scrypt";
    case PowAlgo::randomx:
      return "randomx";
    case PowAlgo::kawpow:
      return "kawpow";
  }
  return "";
}

// The lane a header byte names; nothing above 3.
constexpr std::optional<PowAlgo> pow_algo_from_byte(std::uint8_t b) {
  if (b >= kPowAlgoCount) return std::nullopt;
  return static_cast<PowAlgo>(b);
}

// Exact, case-sensitive match with one of the four names; nothing otherwise.
constexpr std::optional<PowAlgo> pow_algo_from_name(std::string_view name) {
  for (std::uint8_t b = 0; b < kPowAlgoCount; ++b) {
    if (pow_algo_name(static_cast<PowAlgo>(b)) == name) return static_cast<PowAlgo>(b);
  }
  return std::nullopt;
}

}  // namespace solvenby
