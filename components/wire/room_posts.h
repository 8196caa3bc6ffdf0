// The public channels of a network and their signed posts.
//
// Each network has four channels, filed at the relays under a room id each.
// A RoomPost is a text, a vote for a post or a hide notice, signed with the
// author's Ed25519 key; its id covers everything but the signature. The
// "dev" channel takes only posts by the network's built-in team key (none on
// mainnet). verify_post is the one check every received post must pass,
// at the relay before storing and in the wallet before showing.
//
// Everything here is a pure function of its arguments and thread-safe.
// Errors are values; no function throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/codec.h"
#include "common/hash256.h"
#include "consensus/base/network_params.h"
#include "wire/ed25519.h"
#include "wire/relay_records.h"
#include "wire/signed_record.h"

namespace solvenby {

enum class Channel : std::uint8_t {
  dev = 0,
  general = 1,
  ideas = 2,
  requests = 3,
};
inline constexpr std::uint8_t kChannelCount = 4;

// "dev", "general", "ideas", "requests"; "" for a value above 3.
std::string_view channel_name(Channel c);
// Exact, case-sensitive match of the four names; nothing otherwise.
std::optional<Channel> channel_from_name(std::string_view name);

enum class RoomPostKind : std::uint8_t {
  Text = 0,  // body: the text
  Vote = 1,  // body: the id of the post voted for
  Hide = 2,  // body: the id of a post to hide from the post's channel (team only)
};

inline constexpr std::uint32_t kMaxPostTextBytes = 2000;
inline constexpr std::uint32_t kMaxPostChars = 500;
inline constexpr std::uint32_t kMaxPostLines = 20;  // line feeds
inline constexpr std::uint32_t kMaxCombiningRun = 4;
inline constexpr std::size_t kMaxRoomPostBytes = 2112;
// How far ahead of the receiver's clock a post or board message may be dated.
inline constexpr std::uint64_t kMaxFutureSecs = 3600;

struct RoomError {
  enum class Kind : std::uint8_t {
    TooLarge = 0,
    Malformed = 1,  // carries decode
    WrongNetwork = 2,
    WrongChannel = 3,
    KindNotAllowed = 4,
    TeamOnly = 5,
    FromFuture = 6,
    TooOld = 7,
    BadSignature = 8,
    Empty = 9,
    TooManyChars = 10,
    TooManyLines = 11,
  };
  Kind kind = Kind::TooLarge;
  DecodeError decode{};  // Malformed only; default otherwise

  static RoomError of(Kind k) { return {k, {}}; }
  static RoomError malformed(DecodeError e) { return {Kind::Malformed, e}; }
  // The fixed display text ("the message is too large", ...).
  std::string message() const;
  bool operator==(const RoomError&) const = default;
};

struct RoomPost : signed_record::Signed<RoomPost> {
  RoomPostKind kind = RoomPostKind::Text;
  std::string text;  // Text only: UTF-8, at most 2,000 bytes to be decodable
  Hash256 target;    // Vote and Hide: the post id referred to
  std::uint64_t time = 0;
  Network network = Network::mainnet;
  Channel channel = Channel::general;
  Hash256 author;  // Ed25519 public key
  Ed25519Signature signature{};

  // Signed by `author` (sign, verify_signature, id and encode come from
  // Signed): the id is SHA-256 of "SLVB/channel-post-id/v1" then the
  // signing bytes.
  static constexpr Hash256 RoomPost::*kSigner = &RoomPost::author;
  static const signed_record::Kind& record_kind();
  // Fields 1 to 7 of the encoding (all but the signature), with `author` in
  // place of the post's own author field.
  Bytes signing_bytes(const Hash256& author_key) const;
  // The author is the team key of the post's own network (never on mainnet).
  bool is_team_post() const;

  // Field by field; each fault is an invalid-value error naming the field
  // ("room message version", "network", "channel", "room message kind",
  // "post text"), a text above 2,000 bytes the codec's too-long error.
  static Decoded<RoomPost> decode(codec::Reader& r);

  bool operator==(const RoomPost&) const = default;
};

namespace room {

// The built-in team key of a network: testnet and regtest have one, mainnet
// none. The regtest key is made from a published seed (kRegtestTeamSeed) so
// that local tests can post as the team; it is worth nothing elsewhere.
std::optional<Hash256> team_key(Network n);
// SHA-256 of the text "SLVB/regtest-team-key/v1": the regtest team key's seed.
Hash256 regtest_team_seed();

// The byte a network travels as in channel posts and board messages:
// network + 1 (1 mainnet, 2 testnet, 3 regtest).
std::uint8_t network_byte(Network n);
// SHA-256 of `tag` then the two bytes a, b: how public room ids are made.
Hash256 room_hash(std::string_view tag, std::uint8_t a, std::uint8_t b);
// The latest date a message received at `now` may carry: now +
// kMaxFutureSecs, saturating.
std::uint64_t latest_time(std::uint64_t now);

// SHA-256 of "SLVB/chat-room/v1", network + 1, channel + 1.
Hash256 room_id(Network n, Channel c);
// The first of the network's channels whose room id is `id`; nothing else.
std::optional<Channel> channel_of_room(Network n, const Hash256& id);
// The public-room reference of a channel: its room id and 64 zero bytes.
RelayRef public_room_ref(Network n, Channel c);

// The stamp bits a channel post (or board message) needs at a relay of this
// difficulty: difficulty + 4, saturating, at most 24.
std::uint32_t required_stamp_bits(std::uint32_t difficulty);

// The barred characters: invisible, directional, format and look-alike
// characters that no post may hold. Line feed is allowed.
bool is_forbidden_char(char32_t c);
// U+0300-U+036F, U+0483-U+0489, U+0591-U+05BD, U+0610-U+061A,
// U+064B-U+065F, U+1AB0-U+1AFF, U+1DC0-U+1DFF, U+20D0-U+20FF, U+FE20-U+FE2F.
bool is_combining_mark(char32_t c);
// Well-formed UTF-8 that is not blank, at most 2,000 bytes, 500 characters
// and 20 line feeds, with no run of more than 4 combining marks and no
// barred character.
bool post_text_ok(std::string_view text);

// Cleans what the user typed into a new post's text: CR LF becomes LF,
// barred characters (and malformed UTF-8 bytes) are dropped, runs of
// combining marks are cut to 4, each line loses its trailing white space and
// the whole its white space at both ends. Errors: Empty, TooManyLines,
// TooManyChars (also for more than 2,000 bytes).
Result<std::string, RoomError> compose_post(std::string_view typed);

// The checks of a received post, in order: size, decoding (whole input),
// network, channel and kind rules of the room it arrived in, the team key in
// "dev", time against now + 3,600 seconds and against `min_time`, and last
// the signature. `channel` is the channel of the room it arrived in.
Result<RoomPost, RoomError> verify_post(ByteView bytes, Network network, Channel channel,
                                        std::uint64_t now, std::optional<std::uint64_t> min_time);

}  // namespace room
}  // namespace solvenby
