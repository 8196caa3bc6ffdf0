// The picture upload of the QR scans: raw bytes, one grey byte per pixel,
// with the size in the request headers "x-width" and "x-height".
//
// read_picture_upload checks only the form of the upload: a JSON payload is
// kNotRawBytes; a size header that is absent, or whose value is not an
// optional "+" followed by decimal digits that fit 64 bits, is
// kSizeMissing (width first). The bytes are copied out once; whether they
// make a picture of that size is the QR reader's to say. Pure; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"
#include "contract/payload.h"

namespace solvenby::commands {

inline constexpr std::string_view kNotRawBytes = "the picture was not sent as raw bytes";
inline constexpr std::string_view kSizeMissing = "the picture size is missing";

struct RawPicture {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  Bytes bytes;
};

// The number of a size header's value, or none.
Result<std::uint64_t, std::string> header_number(const contract::Payload& payload,
                                                 std::string_view name);

Result<RawPicture, std::string> read_picture_upload(const contract::Payload& payload);

}  // namespace solvenby::commands
