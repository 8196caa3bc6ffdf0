/*
 * Names and identifies the public channels, cleans typed text into a post, and decodes and checks
 * the posts that arrive. compose_post repairs what it can and then runs post_text_ok, the same
 * test RoomPost::decode applies to a received text, so a composed text also decodes. verify_post
 * takes raw bytes through size, decoding, room rules, team key and time before the signature.
 * Decoding alone proves nothing about the author. The character tables are constant, and the only
 * state kept is the team keys, each built on first use.
 */
#include "wire/room_posts.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>

#include "common/checked_math.h"
#include "common/hashes.h"
#include "common/utf8.h"
#include "wire/signed_record.h"
#include "wire/text.h"

namespace solvenby {

namespace {

// The tags are part of what is signed and hashed, so changing one changes the signatures or ids of
// all posts.
constexpr signed_record::Kind kPost{"SLVB/channel-post/v1", "SLVB/channel-post-id/v1",
                                    "room message version"};
constexpr std::string_view kRoomTag = "SLVB/chat-room/v1";
constexpr std::string_view kRegtestSeedText = "SLVB/regtest-team-key/v1";
// Catches a tag whose length changes, but not an edit that keeps the length.
static_assert(kPost.sign_tag.size() == 20 && kPost.id_tag.size() == 23 && kRoomTag.size() == 17);

// Indexed by the value of Channel, so the order must match the enum.
constexpr std::array<std::string_view, kChannelCount> kChannelNames = {"dev", "general", "ideas",
                                                                       "requests"};

// The testnet team key: a stand-in whose secret key was never kept, so no
// one can post as the team until the team's own public key is put here.
constexpr std::string_view kTestnetTeamKeyHex =
    "ef0ec3e418afa20f8db811032dd04283bdf4518ef5f4b3be79a6c7a35de68440";

struct Range {
  char32_t lo, hi;
};

// Sorted, disjoint; looked up by binary search.
constexpr Range kForbidden[] = {
    {0x0000, 0x0009},   {0x000B, 0x001F},   {0x007F, 0x009F},   {0x00AD, 0x00AD},
    {0x034F, 0x034F},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x115F, 0x1160},
    {0x180B, 0x180F},   {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2064},
    {0x2066, 0x206F},   {0x221A, 0x221A},   {0x2611, 0x2611},   {0x2705, 0x2705},
    {0x2713, 0x2714},   {0x2800, 0x2800},   {0x3164, 0x3164},   {0xFE00, 0xFE0F},
    {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0x1F5F8, 0x1F5F8}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xE0100, 0xE01EF},
};

// Sorted and disjoint too, as in_ranges needs. U+034F lies in both tables; callers test for barred
// characters first, so it counts as barred.
constexpr Range kCombining[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x20D0, 0x20FF}, {0xFE20, 0xFE2F},
};

// Finds the first range that starts above c; the one before it is the only range that can hold c.
// For a line feed, 0x0A, in kForbidden that next range starts at 0x0B and the one before ends at
// 0x09, so the answer is no. A table out of order would give wrong answers.
template <std::size_t N>
bool in_ranges(const Range (&ranges)[N], char32_t c) {
  auto it = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                             [](char32_t v, const Range& r) { return v < r.lo; });
  return it != std::begin(ranges) && c <= std::prev(it)->hi;
}

}  // namespace

std::string_view channel_name(Channel c) {
  // An enum variable can hold a value without a name, so the index is checked before the table is
  // read.
  auto i = static_cast<std::uint8_t>(c);
  return i < kChannelCount ? kChannelNames[i] : std::string_view();
}

std::optional<Channel> channel_from_name(std::string_view name) {
  for (std::uint8_t i = 0; i < kChannelCount; ++i)
    if (kChannelNames[i] == name) return static_cast<Channel>(i);
  return std::nullopt;
}

std::string RoomError::message() const {
  switch (kind) {
    case Kind::TooLarge:
      return "the message is too large";
    case Kind::Malformed:
      return "the message is malformed: " + decode.message();
    case Kind::WrongNetwork:
      return "the message is for another network";
    case Kind::WrongChannel:
      return "the message is for another channel";
    case Kind::KindNotAllowed:
      return "that kind of message isn't allowed in this channel";
    case Kind::TeamOnly:
      return "only the Solvenby team posts there";
    case Kind::FromFuture:
      return "the message is dated in the future";
    case Kind::TooOld:
      return "the message is too old";
    case Kind::BadSignature:
      return "the signature doesn't hold";
    case Kind::Empty:
      return "write something first";
    case Kind::TooManyChars:
      return "posts can be at most " + std::to_string(kMaxPostChars) + " characters";
    case Kind::TooManyLines:
      return "posts can have at most " + std::to_string(kMaxPostLines) + " line breaks";
  }
  // Reached only when kind holds a value outside the enum.
  return "the message is malformed: ";
}

Bytes RoomPost::signing_bytes(const Hash256& author_key) const {
  return signed_record::signed_bytes(network, author_key, 12 + 4 + text.size() + 32,
                                     [&](codec::Writer& w) {
                                       // Channel and kind travel as their value plus one, so a
                                       // zero byte is never valid; decode takes the one off again.
                                       codec::write_u8(w, static_cast<std::uint8_t>(channel) + 1);
                                       codec::write_u8(w, static_cast<std::uint8_t>(kind) + 1);
                                       codec::write_u64(w, time);
                                       // Only the body that belongs to the kind is written. A
                                       // target set on a text post, or a text set on a vote, is
                                       // not covered by the signature and is lost in encoding.
                                       if (kind == RoomPostKind::Text)
                                         codec::write_bytes(w, as_bytes(text));
                                       else
                                         target.encode(w);
                                     });
}

const signed_record::Kind& RoomPost::record_kind() {
  return kPost;
}

bool RoomPost::is_team_post() const {
  // Uses the post's own network field and compares keys only; it does not check the signature.
  auto key = room::team_key(network);
  return key && *key == author;
}

Decoded<RoomPost> RoomPost::decode(codec::Reader& r) {
  RoomPost p;
  p.network = SOLVENBY_TRY(signed_record::read_header(r, kPost));
  std::uint8_t ch = SOLVENBY_TRY(codec::read_u8(r));
  if (ch < 1 || ch > kChannelCount) return fail(DecodeError::invalid("channel"));
  p.channel = static_cast<Channel>(ch - 1);
  std::uint8_t kind = SOLVENBY_TRY(codec::read_u8(r));
  // The kind has to be known to be valid here, because it decides below whether a text or a post
  // id is read.
  if (kind < 1 || kind > 3) return fail(DecodeError::invalid("room message kind"));
  p.kind = static_cast<RoomPostKind>(kind - 1);
  p.time = SOLVENBY_TRY(codec::read_u64(r));
  if (p.kind == RoomPostKind::Text) {
    Bytes body = SOLVENBY_TRY(codec::read_vec(r, kMaxPostTextBytes));
    p.text.assign(body.begin(), body.end());
    // The reader has bounded the bytes; this adds the rules on characters, line feeds and
    // combining marks.
    if (!room::post_text_ok(p.text)) return fail(DecodeError::invalid("post text"));
  } else {
    p.target = SOLVENBY_TRY(Hash256::decode(r));
  }
  // The signer and signature are stored as read. Checking them is left to verify_signature.
  signed_record::Seal seal = SOLVENBY_TRY(signed_record::read_seal(r));
  p.author = seal.signer;
  p.signature = seal.signature;
  return p;
}

namespace room {

std::uint8_t network_byte(Network n) {
  return signed_record::network_byte(n);
}

Hash256 room_hash(std::string_view tag, std::uint8_t a, std::uint8_t b) {
  const std::uint8_t tail[2] = {a, b};
  hashes::Sha256 h;
  h.update(tag).update(ByteView(tail, 2));
  return h.finish();
}

std::uint64_t latest_time(std::uint64_t now) {
  // Saturating, so a clock near the top of the range does not wrap round to a small limit that
  // would refuse every current post.
  return checked::sat_add(now, kMaxFutureSecs);
}

Hash256 regtest_team_seed() {
  return hashes::sha256(as_bytes(kRegtestSeedText));
}

std::optional<Hash256> team_key(Network n) {
  switch (n) {
    case Network::testnet: {
      // Parsed once, on first use, and dereferenced directly, so the constant must remain valid
      // hash hex.
      static const Hash256 key = *hashes::parse_hash_hex(kTestnetTeamKeyHex);
      return key;
    }
    case Network::regtest: {
      static const Hash256 key = [] {
        Hash256 seed = regtest_team_seed();
        return ed25519::SigningKey::from_seed(seed.bytes)->public_key();
      }();
      return key;
    }
    // Without a key, verify_post refuses every post to the dev room on mainnet.
    case Network::mainnet:
      break;
  }
  return std::nullopt;
}

Hash256 room_id(Network n, Channel c) {
  // For ideas on testnet the two bytes are 2 and 3.
  return room_hash(kRoomTag, network_byte(n), static_cast<std::uint8_t>(c) + 1);
}

std::optional<Channel> channel_of_room(Network n, const Hash256& id) {
  // A room id cannot be turned back into a channel, so each channel's id is computed and compared.
  for (std::uint8_t i = 0; i < kChannelCount; ++i)
    if (room_id(n, static_cast<Channel>(i)) == id) return static_cast<Channel>(i);
  return std::nullopt;
}

RelayRef public_room_ref(Network n, Channel c) {
  return RelayRef{room_id(n, c), {}};
}

std::uint32_t required_stamp_bits(std::uint32_t difficulty) {
  // Tested before adding, so the sum cannot wrap: 10 gives 14, while 22 gives 26 and is cut to 24.
  std::uint32_t need = difficulty > UINT32_MAX - 4 ? UINT32_MAX : difficulty + 4;
  return std::min(need, kMaxStampBits);
}

bool is_forbidden_char(char32_t c) {
  return in_ranges(kForbidden, c);
}
bool is_combining_mark(char32_t c) {
  return in_ranges(kCombining, c);
}

bool post_text_ok(std::string_view t) {
  // A character takes at most 4 bytes in UTF-8, so 500 characters always fit in 2,000 bytes. This
  // test only turns long input away early.
  if (t.size() > kMaxPostTextBytes) return false;
  if (text::trim(t).empty()) return false;
  std::size_t pos = 0;
  std::uint32_t chars = 0, lines = 0, run = 0;
  while (pos < t.size()) {
    auto c = text::next_scalar(t, pos);
    if (!c || is_forbidden_char(*c)) return false;
    // Counts code points, so line feeds and combining marks use up the 500 as well.
    if (++chars > kMaxPostChars) return false;
    if (*c == U'\n' && ++lines > kMaxPostLines) return false;
    // Any other character, a line feed included, starts the run afresh.
    run = is_combining_mark(*c) ? run + 1 : 0;
    if (run > kMaxCombiningRun) return false;
  }
  return true;
}

Result<std::string, RoomError> compose_post(std::string_view typed) {
  // Steps 1 and 2 in one pass: a CR directly before an LF disappears like
  // any other barred character, so CR LF becomes LF.
  std::string kept;
  kept.reserve(typed.size());
  std::uint32_t run = 0;
  // A malformed byte is dropped like a barred character.
  for (const char32_t c : utf8::decode(typed, utf8::Malformed::Drop)) {
    // Skips without resetting run. Otherwise three marks, a barred U+200D and three more marks
    // would each pass as a run of three, yet leave six in a row once the barred character is gone.
    // As it is, four are kept.
    if (is_forbidden_char(c)) continue;
    if (is_combining_mark(c)) {
      if (++run > kMaxCombiningRun) continue;
    } else {
      run = 0;
    }
    utf8::append(kept, c);
  }

  std::string joined;
  joined.reserve(kept.size());
  std::string_view rest = kept;
  for (;;) {
    std::size_t lf = rest.find('\n');
    // On the last line lf is npos, and substr then takes all that is left.
    joined += text::trim_end(rest.substr(0, lf));
    if (lf == std::string_view::npos) break;
    joined += '\n';
    rest.remove_prefix(lf + 1);
  }
  std::string out(text::trim(joined));

  if (out.empty()) return fail(RoomError::of(RoomError::Kind::Empty));
  // Counted after trimming, so blank lines at either end do not use up the limit. It also comes
  // before post_text_ok, which returns only yes or no; what can still fail there is the length,
  // hence TooManyChars.
  if (static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')) > kMaxPostLines)
    return fail(RoomError::of(RoomError::Kind::TooManyLines));
  if (!post_text_ok(out)) return fail(RoomError::of(RoomError::Kind::TooManyChars));
  return out;
}

Result<RoomPost, RoomError> verify_post(ByteView bytes, Network network, Channel channel,
                                        std::uint64_t now, std::optional<std::uint64_t> min_time) {
  using K = RoomError::Kind;
  if (bytes.size() > kMaxRoomPostBytes) return fail(RoomError::of(K::TooLarge));
  auto decoded = codec::decode_whole(bytes, [](codec::Reader& r) { return RoomPost::decode(r); });
  if (!decoded) return fail(RoomError::malformed(decoded.error()));
  RoomPost& p = *decoded;
  if (p.network != network) return fail(RoomError::of(K::WrongNetwork));
  if (channel != Channel::dev) {
    if (p.channel != channel) return fail(RoomError::of(K::WrongChannel));
    // Together with the dev rule below, this leaves votes to ideas and requests, and hides to dev.
    if (p.kind == RoomPostKind::Hide ||
        (p.kind == RoomPostKind::Vote && channel == Channel::general))
      return fail(RoomError::of(K::KindNotAllowed));
  } else {
    // A team post in the dev room may name any channel: a hide names the
    // channel it hides a post from.
    if (p.kind == RoomPostKind::Vote) return fail(RoomError::of(K::KindNotAllowed));
    auto team = team_key(network);
    // Compares only the author the post claims. The signature check at the end is what shows that
    // the holder of that key made it.
    if (!team || *team != p.author) return fail(RoomError::of(K::TeamOnly));
  }
  // Both time limits are inclusive: with now at 1000, a post dated 4600 passes and 4601 does not.
  // Without min_time there is no lower limit.
  if (p.time > latest_time(now)) return fail(RoomError::of(K::FromFuture));
  if (min_time && p.time < *min_time) return fail(RoomError::of(K::TooOld));
  // The costliest check runs last, so posts that break a simpler rule are refused without it.
  if (!p.verify_signature()) return fail(RoomError::of(K::BadSignature));
  return std::move(*decoded);
}

}  // namespace room
}  // namespace solvenby
