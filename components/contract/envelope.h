// Envelope: one message of the page's command channel, read before anything
// of it reaches the dispatcher.
//
// A message is a JSON object of exactly one of two shapes:
//   {"cmd": NAME, "args": TEXT}                  TEXT: the arguments' JSON text
//   {"cmd": NAME, "bytes": [0-255...], "headers": {NAME: TEXT...}}
// with NAME a string of at most 64 bytes. A message over 1 MiB, of any other
// shape, with a picture over 480 x 480 bytes, or nesting (in the envelope
// or in the arguments) deeper than 32 levels is answered kRequestUnreadable;
// arguments that are not strict JSON (bad syntax, bad UTF-8, a key repeated
// in one object) are answered with the reader's reason. Either way the
// request is refused whole and nothing else happens. The arguments' text
// and every string decoded from it live in wiping arenas.
// Pure; safe on any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"
#include "contract/payload.h"

namespace solvenby::contract {

inline constexpr std::size_t kMaxMessageBytes = 1 << 20;
inline constexpr std::size_t kMaxPictureBytes = 480 * 480;
inline constexpr std::size_t kMaxNameBytes = 64;

struct Envelope {
  std::string name;
  Payload payload;
};

// The message, or the failure sentence that answers it.
Result<Envelope, std::string> read_envelope(std::string_view message);
// The arguments' JSON text alone (the test bridge's request body), with the
// same limits and answers.
Result<Payload, std::string> read_arguments(std::string_view text);
// A picture with its headers, refused over kMaxPictureBytes.
Result<Payload, std::string> read_picture(Bytes bytes, std::vector<Header> headers);

}  // namespace solvenby::contract
