// The messages of the Bitcoin peer-to-peer protocol that the light clients
// send and read, with their payload codecs, and the v1 frame around them:
// 4 magic bytes, a 12-byte command padded with zero bytes, the payload length
// (u32 little-endian), the first 4 bytes of SHA-256d of the payload, then
// the payload.
//
// Every decoder is bounded by its payload (at most 4,000,000 bytes): counts
// are checked against the bytes left before anything is reserved, and a
// payload with bytes left over is refused. A command that is not listed here
// decodes as Unknown (its payload is dropped). Pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "btc_sync/headers/block_header.h"
#include "btc_sync/p2p/block.h"
#include "common/bytes.h"
#include "common/codec.h"
#include "common/hash256.h"

namespace solvenby::p2p {

inline constexpr std::uint32_t kProtocolVersion = 70016;
inline constexpr std::uint32_t kMaxPayload = 4'000'000;
inline constexpr std::size_t kFrameHeaderSize = 24;
inline constexpr std::size_t kMaxLocator = 101;
inline constexpr std::size_t kMaxInventory = 50'000;
inline constexpr std::size_t kMaxFilterHashes = 2000;
inline constexpr std::size_t kMaxUserAgent = 256;
// Inventory types.
inline constexpr std::uint32_t kMsgTx = 1;
inline constexpr std::uint32_t kMsgBlock = 2;
inline constexpr std::uint32_t kMsgWitnessBlock = 0x40000002;

using Magic = std::array<std::uint8_t, 4>;

// A network address of a version message (no time field): services, the
// IPv6 or IPv4-mapped address, the port (big-endian on the wire).
struct NetAddress {
  std::uint64_t services = 0;
  std::array<std::uint8_t, 16> ip{};
  std::uint16_t port = 0;
  bool operator==(const NetAddress&) const = default;
};

struct Version {
  std::int32_t version = kProtocolVersion;
  std::uint64_t services = 0;
  std::int64_t timestamp = 0;
  NetAddress receiver;
  NetAddress sender;
  std::uint64_t nonce = 0;
  std::string user_agent;
  std::int32_t start_height = 0;
  bool relay = false;
  bool operator==(const Version&) const = default;
};
struct Verack {
  bool operator==(const Verack&) const = default;
};
struct Ping {
  std::uint64_t nonce = 0;
  bool operator==(const Ping&) const = default;
};
struct Pong {
  std::uint64_t nonce = 0;
  bool operator==(const Pong&) const = default;
};
struct GetHeaders {
  std::uint32_t version = kProtocolVersion;
  std::vector<Hash256> locator;
  Hash256 stop;
  bool operator==(const GetHeaders&) const = default;
};
struct Headers {
  std::vector<BtcBlockHeader> headers;
  bool operator==(const Headers&) const = default;
};
struct GetCFHeaders {
  std::uint8_t filter_type = 0;
  std::uint32_t start_height = 0;
  Hash256 stop;
  bool operator==(const GetCFHeaders&) const = default;
};
struct CFHeaders {
  std::uint8_t filter_type = 0;
  Hash256 stop;
  Hash256 previous_header;
  std::vector<Hash256> filter_hashes;
  bool operator==(const CFHeaders&) const = default;
};
struct GetCFilters {
  std::uint8_t filter_type = 0;
  std::uint32_t start_height = 0;
  Hash256 stop;
  bool operator==(const GetCFilters&) const = default;
};
struct CFilter {
  std::uint8_t filter_type = 0;
  Hash256 block_hash;
  Bytes filter;
  bool operator==(const CFilter&) const = default;
};
struct InvItem {
  std::uint32_t type = 0;
  Hash256 hash;
  bool operator==(const InvItem&) const = default;
};
struct Inv {
  std::vector<InvItem> items;
  bool operator==(const Inv&) const = default;
};
struct GetData {
  std::vector<InvItem> items;
  bool operator==(const GetData&) const = default;
};
struct NotFound {
  std::vector<InvItem> items;
  bool operator==(const NotFound&) const = default;
};
struct BlockMessage {
  BtcBlock block;
  bool operator==(const BlockMessage&) const = default;
};
struct TxMessage {
  btc::Transaction tx;
  bool operator==(const TxMessage&) const = default;
};
struct FeeFilter {
  std::int64_t fee_rate = 0;
  bool operator==(const FeeFilter&) const = default;
};
// A command this codec does not know; only its name is kept.
struct Unknown {
  std::string command;
  bool operator==(const Unknown&) const = default;
};

using Message =
    std::variant<Version, Verack, Ping, Pong, GetHeaders, Headers, GetCFHeaders, CFHeaders,
                 GetCFilters, CFilter, Inv, GetData, NotFound, BlockMessage, FeeFilter, TxMessage,
                 Unknown>;

// The command name of a message ("version", "cfheaders", ...).
std::string command_of(const Message& m);
// The payload bytes of a message.
Bytes encode_payload(const Message& m);
// The payload of `command`; Unknown for a command not listed here.
Decoded<Message> decode_payload(std::string_view command, ByteView payload);

// The frame of a message under a magic, whole.
Bytes encode_frame(const Magic& magic, const Message& m);

// The 24-byte frame header, read apart so that the magic and the length can
// be judged before the payload is read.
struct FrameHeader {
  Magic magic{};
  std::string command;  // without its padding
  std::uint32_t length = 0;
  std::array<std::uint8_t, 4> checksum{};
};
// Any 24 bytes give a header; nothing when the command is not printable
// ASCII followed only by zero bytes.
std::optional<FrameHeader> parse_frame_header(const std::array<std::uint8_t, kFrameHeaderSize>& b);
// The first 4 bytes of SHA-256d of a payload.
std::array<std::uint8_t, 4> checksum(ByteView payload);

}  // namespace solvenby::p2p
