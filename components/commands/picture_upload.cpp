/*
 * Reads an uploaded picture out of a request in order: payload kind, width, height, then the
 * bytes. The first check that fails decides the error text, and nothing is copied until all have
 * passed.
 */
#include "commands/picture_upload.h"

#include <limits>

namespace solvenby::commands {

Result<std::uint64_t, std::string> header_number(const contract::Payload& payload,
                                                 std::string_view name) {
  const std::optional<std::string_view> value = payload.header(name);
  if (!value) return fail(std::string(kSizeMissing));
  std::string_view digits = *value;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  // Catches an empty value as well as a lone "+".
  if (digits.empty()) return fail(std::string(kSizeMissing));
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return fail(std::string(kSizeMissing));
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so n cannot wrap. With n at 1844674407370955161, a digit 5 gives
    // exactly the 64-bit maximum and passes, while a 6 lowers the limit to 1844674407370955160 and
    // is refused.
    if (n > (kMax - d) / 10) return fail(std::string(kSizeMissing));
    n = n * 10 + d;
  }
  return n;
}

Result<RawPicture, std::string> read_picture_upload(const contract::Payload& payload) {
  if (!payload.is_bytes()) return fail(std::string(kNotRawBytes));
  auto width = header_number(payload, "x-width");
  if (!width) return fail(std::move(width).error());
  auto height = header_number(payload, "x-height");
  if (!height) return fail(std::move(height).error());
  const ByteView bytes = payload.raw_bytes();
  return RawPicture{*width, *height, Bytes(bytes.begin(), bytes.end())};
}

}  // namespace solvenby::commands
