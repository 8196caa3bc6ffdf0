// Message: one peer message of the chain protocol, a value of one of its
// kinds, each with a fixed command byte and payload limit; WireError, the
// error of framing; and the protocol-version rules of the greeting.
//
// Payloads are written with the codec (little-endian, u32 counts). Every
// list is read against its cap before any element and reserves only what
// the remaining payload could hold. Decoding refuses bytes left after the
// last field. The peer's protocol version changes only the layout of
// Message::Headers: peers of protocol 30 and later get headers with their
// proof hashes, older peers plain headers. Encoders and decoders keep no
// state and are safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/codec.h"
#include "common/hash256.h"
#include "common/result.h"
#include "consensus/block/block.h"
#include "consensus/finality/attestation.h"
#include "consensus/finality/evidence.h"
#include "consensus/primitives/transaction.h"
#include "consensus/stake/vote.h"
#include "transport/io_error.h"
#include "wire/payload_records.h"
#include "wire/relay_records.h"

namespace solvenby {

namespace protocol {
inline constexpr std::uint32_t kCurrentVersion = 31;
inline constexpr std::uint32_t kMinVersion = 29;
// What the version field of every greeting this system sends says; the real
// version travels in the version word.
inline constexpr std::uint32_t kHelloVersionField = 29;
inline constexpr std::uint32_t kFirstProofHashVersion = 30;
inline constexpr std::uint64_t kVersionMarker = 0x5350;

// The version word: marker in bits 48-63, `version` in bits 32-47, the
// nonce in bits 0-31.
std::uint64_t version_word(std::uint32_t nonce, std::uint32_t version = kCurrentVersion);
// The peer's effective version: with version field 29 and a word whose high
// 32 bits lie in 0x5350001E..0x5350FFFF, the low 16 of those bits; else the
// version field.
std::uint32_t effective_version(std::uint32_t version_field, std::uint64_t version_word);
// Whether a peer of that effective version is served (29, 30, 31).
bool is_supported(std::uint32_t effective);
}  // namespace protocol

// The framing error. message() gives the fixed display texts.
struct WireError {
  enum class Kind : std::uint8_t {
    Io = 0,
    WrongNetwork = 1,
    TooLarge = 2,
    BadChecksum = 3,
    UnknownCommand = 4,
    Malformed = 5,
    NotForPeer = 6,
  };
  Kind kind = Kind::Io;
  IoError io;                      // Io
  std::uint64_t length = 0;        // TooLarge: the payload length
  std::uint8_t command = 0;        // UnknownCommand
  DecodeError decode;              // Malformed
  const char* what = nullptr;      // NotForPeer: what can't be sent
  std::uint32_t peer_version = 0;  // NotForPeer

  static WireError from_io(IoError e) {
    WireError w;
    w.kind = Kind::Io;
    w.io = std::move(e);
    return w;
  }
  static WireError wrong_network() { return with_kind(Kind::WrongNetwork); }
  static WireError too_large(std::uint64_t len) {
    WireError w = with_kind(Kind::TooLarge);
    w.length = len;
    return w;
  }
  static WireError bad_checksum() { return with_kind(Kind::BadChecksum); }
  static WireError unknown_command(std::uint8_t cmd) {
    WireError w = with_kind(Kind::UnknownCommand);
    w.command = cmd;
    return w;
  }
  static WireError malformed(DecodeError e) {
    WireError w = with_kind(Kind::Malformed);
    w.decode = e;
    return w;
  }
  static WireError not_for_peer(const char* what, std::uint32_t version) {
    WireError w = with_kind(Kind::NotForPeer);
    w.what = what;
    w.peer_version = version;
    return w;
  }

  // The Io error's own text; "message is for a different network";
  // "payload of {} bytes exceeds the limit"; "payload checksum mismatch";
  // "unknown command {}"; "malformed payload: {}";
  // "{} can't be sent to a protocol-{} peer".
  std::string message() const;

 private:
  static WireError with_kind(Kind k) {
    WireError w;
    w.kind = k;
    return w;
  }
};

enum class ClientRole : std::uint8_t { None = 0, LightClient = 1, RelayClient = 2 };

// The kinds, each with its command byte; reached as Message::Hello and so on.
namespace msg {
struct Hello {
  static constexpr std::uint8_t kCommand = 1;
  std::uint32_t version = protocol::kHelloVersionField;
  std::uint64_t best_height = 0;
  std::uint64_t version_word = 0;
  ClientRole role = ClientRole::None;
};
struct HelloAck {
  static constexpr std::uint8_t kCommand = 2;
};
struct GetBlockIds {
  static constexpr std::uint8_t kCommand = 3;
  std::vector<Hash256> locator;  // at most 64
};
struct BlockIds {
  static constexpr std::uint8_t kCommand = 4;
  std::vector<Hash256> ids;  // at most 500
};
struct GetBlocks {
  static constexpr std::uint8_t kCommand = 5;
  std::vector<Hash256> ids;  // at most 500
};
struct Block {
  static constexpr std::uint8_t kCommand = 6;
  ::solvenby::Block block;
};
struct Transaction {
  static constexpr std::uint8_t kCommand = 7;
  ::solvenby::Transaction tx;
};
struct Ping {
  static constexpr std::uint8_t kCommand = 8;
  std::uint64_t nonce = 0;
};
struct Pong {
  static constexpr std::uint8_t kCommand = 9;
  std::uint64_t nonce = 0;
};
struct Vote {
  static constexpr std::uint8_t kCommand = 10;
  ::solvenby::Vote vote;
};
struct GetHeadersWithProofs {
  static constexpr std::uint8_t kCommand = 11;
  std::vector<Hash256> locator;
};
struct HeadersWithProofs {
  static constexpr std::uint8_t kCommand = 12;
  std::vector<HeaderWithProof> headers;  // at most 2000
};
struct GetFilters {
  static constexpr std::uint8_t kCommand = 13;
  std::uint64_t start_height = 0;
  std::uint32_t count = 0;
};
struct Filters {
  static constexpr std::uint8_t kCommand = 14;
  std::uint64_t start_height = 0;
  std::vector<FilterEntry> filters;  // at most 500
};
struct GetBlockSummary {
  static constexpr std::uint8_t kCommand = 15;
  Hash256 block_id;
};
struct BlockSummary {
  static constexpr std::uint8_t kCommand = 16;
  Hash256 block_id;
  std::vector<::solvenby::Vote> votes;  // at most 5
  ::solvenby::BlockSummary summary;
  bool flag = false;  // copied from the block's stored summary record
};
struct GetMempool {
  static constexpr std::uint8_t kCommand = 17;
};
struct MempoolIds {
  static constexpr std::uint8_t kCommand = 18;
  std::vector<Hash256> txids;  // at most 5000
};
struct GetTxs {
  static constexpr std::uint8_t kCommand = 19;
  std::vector<Hash256> txids;  // at most 500
};
struct GetStatus {
  static constexpr std::uint8_t kCommand = 20;
};
struct StatusReply {
  static constexpr std::uint8_t kCommand = 21;
  ::solvenby::StatusReply reply;
};
struct RelayHello {
  static constexpr std::uint8_t kCommand = 22;
};
struct RelayHelloReply {
  static constexpr std::uint8_t kCommand = 23;
  std::optional<RelayGreeting> greeting;
};
struct RelayPut {
  static constexpr std::uint8_t kCommand = 24;
  Hash256 relay_id;
  Bytes envelope;  // at most 21,504
  std::uint64_t stamp_nonce = 0;
};
struct RelayPutResult {
  static constexpr std::uint8_t kCommand = 25;
  Hash256 relay_id;
  Hash256 envelope_hash;
  PostResult result = PostResult::Stored;
};
struct RelayFetch {
  static constexpr std::uint8_t kCommand = 26;
  std::vector<RelayRef> refs;  // at most 64
  std::uint64_t cursor = 0;
};
struct RelayItems {
  static constexpr std::uint8_t kCommand = 27;
  std::vector<RelayEnvelope> items;  // at most 500, envelopes total at most 524,288
  bool more = false;
};
struct RelayDrop {
  static constexpr std::uint8_t kCommand = 28;
  RelayRef ref;
  std::vector<Hash256> hashes;  // at most 500
};
struct GetTxPage {
  static constexpr std::uint8_t kCommand = 29;
  Hash256 block_id;
  std::uint32_t page = 0;
};
struct TxPage {
  static constexpr std::uint8_t kCommand = 30;
  Hash256 block_id;
  std::uint32_t page = 0;
  bool last = false;
  Hash256 root;
  std::vector<TxEntry> entries;  // at most 31,250, encoding to at most 1,000,000 bytes
};
struct GetStatePage {
  static constexpr std::uint8_t kCommand = 31;
  Hash256 block_id;
  std::uint32_t page = 0;
};
// The two stake lists share a budget of 4,629 entries.
struct StatePage {
  static constexpr std::uint8_t kCommand = 32;
  Hash256 block_id;
  std::uint32_t page = 0;
  bool last = false;
  std::vector<StakeEntry> voting_stakes;
  std::vector<StakeEntry> other_stakes;
  DelegationPage delegation;
  FfgListsPage ffg;
};
struct GetHeaders {
  static constexpr std::uint8_t kCommand = 33;
  std::uint32_t request = 0;
  std::vector<Hash256> locator;
};
// In memory always with proof hashes; see the version rules above.
struct Headers {
  static constexpr std::uint8_t kCommand = 34;
  std::uint32_t request = 0;
  std::vector<HeaderWithProofHash> headers;  // at most 2000
};
struct GetHeadersWithProofsV2 {
  static constexpr std::uint8_t kCommand = 35;
  std::uint32_t request = 0;
  std::vector<Hash256> locator;
};
struct HeadersWithProofsV2 {
  static constexpr std::uint8_t kCommand = 36;
  std::uint32_t request = 0;
  std::vector<HeaderWithProof> headers;  // at most 2000
};
struct Tip {
  static constexpr std::uint8_t kCommand = 37;
  Hash256 tip;
  std::uint64_t justified_epoch = 0;
};
struct Attestation {
  static constexpr std::uint8_t kCommand = 38;
  ::solvenby::Attestation attestation;
  FinalityKey signer{};
};
struct GetFinalityData {
  static constexpr std::uint8_t kCommand = 39;
  Hash256 block_id;
};
struct FinalityData {
  static constexpr std::uint8_t kCommand = 40;
  Hash256 block_id;
  std::vector<::solvenby::Attestation> attestations;  // at most 64
  std::vector<::solvenby::Evidence> evidence;         // at most 4
};
struct Evidence {
  static constexpr std::uint8_t kCommand = 41;
  ::solvenby::Evidence evidence;
};
struct GetFinalitySnapshot {
  static constexpr std::uint8_t kCommand = 42;
  Hash256 block_id;
};
// Without a snapshot when the node has none or it would not fit a frame.
struct FinalitySnapshot {
  static constexpr std::uint8_t kCommand = 43;
  Hash256 block_id;
  std::optional<::solvenby::FinalitySnapshot> snapshot;
};
struct GetAddr {
  static constexpr std::uint8_t kCommand = 44;
};
struct Addr {
  static constexpr std::uint8_t kCommand = 45;
  std::vector<PeerAddress> addresses;  // at most 1000
};
struct ListenPort {
  static constexpr std::uint8_t kCommand = 46;
  std::uint16_t port = 0;  // big-endian on the wire
};
struct DailyStats {
  static constexpr std::uint8_t kCommand = 47;
  std::array<std::uint8_t, 16> head{};
  Bytes tail;  // at most 16
};
struct ReachabilityProbe {
  static constexpr std::uint8_t kCommand = 48;
  std::uint16_t port = 0;  // big-endian on the wire
};
struct ReachabilityResult {
  static constexpr std::uint8_t kCommand = 49;
  bool reachable = false;
};

}  // namespace msg

struct Message {
  using Hello = msg::Hello;
  using HelloAck = msg::HelloAck;
  using GetBlockIds = msg::GetBlockIds;
  using BlockIds = msg::BlockIds;
  using GetBlocks = msg::GetBlocks;
  using Block = msg::Block;
  using Transaction = msg::Transaction;
  using Ping = msg::Ping;
  using Pong = msg::Pong;
  using Vote = msg::Vote;
  using GetHeadersWithProofs = msg::GetHeadersWithProofs;
  using HeadersWithProofs = msg::HeadersWithProofs;
  using GetFilters = msg::GetFilters;
  using Filters = msg::Filters;
  using GetBlockSummary = msg::GetBlockSummary;
  using BlockSummary = msg::BlockSummary;
  using GetMempool = msg::GetMempool;
  using MempoolIds = msg::MempoolIds;
  using GetTxs = msg::GetTxs;
  using GetStatus = msg::GetStatus;
  using StatusReply = msg::StatusReply;
  using RelayHello = msg::RelayHello;
  using RelayHelloReply = msg::RelayHelloReply;
  using RelayPut = msg::RelayPut;
  using RelayPutResult = msg::RelayPutResult;
  using RelayFetch = msg::RelayFetch;
  using RelayItems = msg::RelayItems;
  using RelayDrop = msg::RelayDrop;
  using GetTxPage = msg::GetTxPage;
  using TxPage = msg::TxPage;
  using GetStatePage = msg::GetStatePage;
  using StatePage = msg::StatePage;
  using GetHeaders = msg::GetHeaders;
  using Headers = msg::Headers;
  using GetHeadersWithProofsV2 = msg::GetHeadersWithProofsV2;
  using HeadersWithProofsV2 = msg::HeadersWithProofsV2;
  using Tip = msg::Tip;
  using Attestation = msg::Attestation;
  using GetFinalityData = msg::GetFinalityData;
  using FinalityData = msg::FinalityData;
  using Evidence = msg::Evidence;
  using GetFinalitySnapshot = msg::GetFinalitySnapshot;
  using FinalitySnapshot = msg::FinalitySnapshot;
  using GetAddr = msg::GetAddr;
  using Addr = msg::Addr;
  using ListenPort = msg::ListenPort;
  using DailyStats = msg::DailyStats;
  using ReachabilityProbe = msg::ReachabilityProbe;
  using ReachabilityResult = msg::ReachabilityResult;

  using Kind =
      std::variant<Hello, HelloAck, GetBlockIds, BlockIds, GetBlocks, Block, Transaction, Ping,
                   Pong, Vote, GetHeadersWithProofs, HeadersWithProofs, GetFilters, Filters,
                   GetBlockSummary, BlockSummary, GetMempool, MempoolIds, GetTxs, GetStatus,
                   StatusReply, RelayHello, RelayHelloReply, RelayPut, RelayPutResult, RelayFetch,
                   RelayItems, RelayDrop, GetTxPage, TxPage, GetStatePage, StatePage, GetHeaders,
                   Headers, GetHeadersWithProofsV2, HeadersWithProofsV2, Tip, Attestation,
                   GetFinalityData, FinalityData, Evidence, GetFinalitySnapshot, FinalitySnapshot,
                   GetAddr, Addr, ListenPort, DailyStats, ReachabilityProbe, ReachabilityResult>;

  Kind value;

  Message() = default;
  template <class K>
  requires std::is_constructible_v<Kind, K&&> Message(K&& k)
      : value(std::forward<K>(k)) {}  // NOLINT: implicit on purpose

  template <class K>
  const K* get() const {
    return std::get_if<K>(&value);
  }

  std::uint8_t command() const;
  // The kind's payload limit, inclusive.
  std::uint64_t limit() const;

  // The payload for a peer of `peer_version` (which only Headers looks at;
  // below 30 the proof hashes are dropped).
  Bytes encode_payload(std::uint32_t peer_version) const;
  void encode_payload(codec::Writer& w, std::uint32_t peer_version) const;
  // The length of the payload as encoded for protocol 31.
  std::uint64_t payload_len() const;

  // UnknownCommand for a byte that names no kind; Malformed with the codec
  // error for any field that does not decode, fails its extra check or is
  // followed by unread bytes.
  static Result<Message, WireError> decode(std::uint8_t command, ByteView payload,
                                           std::uint32_t peer_version);
};

// Whether `command` names a kind of Message.
bool is_known_command(std::uint8_t command);

namespace frame {

inline constexpr std::size_t kHeaderSize = 13;
inline constexpr std::uint64_t kDefaultLimit = 1'001'024;
inline constexpr std::uint64_t kBlockLimit = 1'102'024;
inline constexpr std::uint64_t kHeaderProofsLimit = 4'000'000;
// The caps readers pass: during the greeting, and on an established link.
inline constexpr std::uint64_t kGreetingCap = 64;
inline constexpr std::uint64_t kEstablishedCap = 4'000'000;

// The payload limit of a command byte; bytes that name no kind get the
// default limit.
std::uint64_t payload_limit(std::uint8_t command);

// The whole frame: magic u32, command byte, u32 length, the first 4 bytes of
// SHA-256d(payload), the payload; built in one allocation. NotForPeer for a
// format-5 header in Headers to a peer below 30; TooLarge when the payload
// exceeds the kind's limit. Nothing is produced on either error.
Result<Bytes, WireError> encode(const Message& m, std::uint32_t magic, std::uint32_t peer_version);
Result<Bytes, WireError> encode_current(const Message& m, std::uint32_t magic);

}  // namespace frame
}  // namespace solvenby
