/*
 * Checks public chat-room posts from room ids and byte encoding to the verdict of verify_post on a
 * received message. Helpers build unsigned posts and repeatable keys, and sign() then fills in
 * author and signature. RawPost writes the same layout by hand, so a test can put bad values in
 * single fields. compose_post is tested as the sender's side: what it lets through must also pass
 * the text rule that decoding applies. Refusals are compared by whole sentence, so a reworded
 * message fails here just as a changed rule does.
 */
#include "wire/room_posts.h"

#include <gtest/gtest.h>

#include <string>

#include "common/hashes.h"
#include "common/hex.h"

namespace solvenby {
namespace {

using K = RoomError::Kind;

// The parse result is dereferenced with no check, so the literal must be a well-formed hash.
Hash256 h(const char* hex) {
  return *hashes::parse_hash_hex(hex);
}

// The key depends on the fill byte alone, so key_of(3) is the same signer in every run and
// key_of(9) is another. An Ed25519 seed is 32 bytes long.
ed25519::SigningKey key_of(std::uint8_t fill) {
  Bytes seed(32, fill);
  return *ed25519::SigningKey::from_seed(seed);
}
// Lets a test sign as the team on regtest. The same key isn't the team's on testnet, and mainnet
// has no team key at all.
ed25519::SigningKey team_key() {
  return *ed25519::SigningKey::from_seed(room::regtest_team_seed().bytes);
}

// A fixed clock: time limits are tested as offsets from it, so results don't depend on when the
// tests run.
constexpr std::uint64_t kNow = 1'800'000'000;

RoomPost text_post(Network n, Channel c, std::string text, std::uint64_t time = kNow) {
  RoomPost p;
  p.kind = RoomPostKind::Text;
  p.text = std::move(text);
  p.network = n;
  p.channel = c;
  p.time = time;
  return p;
}

// Votes and hides carry a 32-byte target instead of text. This target is made up and verify_post
// still accepts such posts, so it doesn't look up what the target names.
RoomPost ref_post(RoomPostKind kind, Network n, Channel c) {
  RoomPost p;
  p.kind = kind;
  p.target.bytes.fill(0x5a);
  p.network = n;
  p.channel = c;
  p.time = kNow;
  return p;
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(Channels, NamesAndRoomIds) {
  for (std::uint8_t i = 0; i < kChannelCount; ++i) {
    auto c = static_cast<Channel>(i);
    EXPECT_EQ(channel_from_name(channel_name(c)), c);
  }
  EXPECT_FALSE(channel_from_name("Dev"));
  EXPECT_FALSE(channel_from_name("dev "));
  EXPECT_FALSE(channel_from_name(""));
  // One past the last channel. On the wire, where values are shifted by one, the same channel
  // would be byte 5, which decoding refuses.
  EXPECT_EQ(channel_name(static_cast<Channel>(4)), "");

  // Expected ids from Python: sha256(b"SLVB/chat-room/v1" + bytes([n + 1, c + 1])).
  EXPECT_EQ(room::room_id(Network::mainnet, Channel::dev),
            h("56b960cfbda710879524980d3a0f934f243077c63f43c9f7a72899e2ae1d4bea"));
  EXPECT_EQ(room::room_id(Network::testnet, Channel::general),
            h("fea12363d02f8c2ef75a8e218a74445376ee8936beabf75e79ef6922ed5c2ad0"));
  EXPECT_EQ(room::room_id(Network::regtest, Channel::dev),
            h("23c10bb0372a0d5400306c272d975f1f8900f3be770913132b9e01c63fa2a434"));

  for (std::uint8_t i = 0; i < kChannelCount; ++i) {
    auto c = static_cast<Channel>(i);
    EXPECT_EQ(room::channel_of_room(Network::testnet, room::room_id(Network::testnet, c)), c);
    // The network is part of the hashed input, so a room id leads back to its channel only on its
    // own network.
    EXPECT_FALSE(room::channel_of_room(Network::mainnet, room::room_id(Network::testnet, c)));
    RelayRef ref = room::public_room_ref(Network::testnet, c);
    EXPECT_EQ(ref.key, room::room_id(Network::testnet, c));
    EXPECT_TRUE(ref.is_public_room());
  }
}

TEST(Channels, StampBitsAndTeamKeys) {
  // The required bits are the difficulty plus 4, capped at 24: 12 gives 16, 20 reaches the cap and
  // 21 stays on it. The last two rows guard the addition: in 32 bits, UINT32_MAX - 3 plus 4 wraps
  // to 0, and no stamp would be asked for at the highest difficulties.
  struct Case {
    std::uint32_t difficulty, bits;
  } cases[] = {{0, 4}, {12, 16}, {20, 24}, {21, 24}, {UINT32_MAX - 3, 24}, {UINT32_MAX, 24}};
  for (auto c : cases) EXPECT_EQ(room::required_stamp_bits(c.difficulty), c.bits) << c.difficulty;

  EXPECT_FALSE(room::team_key(Network::mainnet));
  // Python: nacl.signing.SigningKey(sha256(b"SLVB/regtest-team-key/v1")).verify_key
  EXPECT_EQ(room::team_key(Network::regtest),
            h("64cfc3dc0fb77573ccc72381eafba891d23463ea0df3e13999d54c991ccaa565"));
  // Must stop the test when the key is missing, because the small-order check below dereferences
  // it.
  ASSERT_TRUE(room::team_key(Network::testnet));
  EXPECT_NE(room::team_key(Network::testnet), room::team_key(Network::regtest));
  EXPECT_FALSE(ed25519::has_small_order(*room::team_key(Network::testnet)));

  auto team = team_key();
  // A team post needs the team key of the post's own network, so the same signer counts on regtest
  // and not on testnet.
  EXPECT_TRUE(text_post(Network::regtest, Channel::dev, "x").sign(team).is_team_post());
  EXPECT_FALSE(text_post(Network::testnet, Channel::dev, "x").sign(team).is_team_post());
  EXPECT_FALSE(text_post(Network::regtest, Channel::dev, "x").sign(key_of(1)).is_team_post());
}

// Sends one post of each kind through encode and decode, each on another network. The hide in
// mainnet's dev channel passes here although verify_post refuses such a post: the codec checks the
// form of the fields, not who may post what where.
TEST(RoomPosts, EncodingRoundTripsAndIds) {
  auto k = key_of(3);
  RoomPost posts[] = {
      text_post(Network::testnet, Channel::ideas, "hello\n  world \xE2\x82\xAC").sign(k),
      ref_post(RoomPostKind::Vote, Network::regtest, Channel::requests).sign(k),
      ref_post(RoomPostKind::Hide, Network::mainnet, Channel::dev).sign(k),
  };
  for (const RoomPost& p : posts) {
    Bytes enc = p.encode();
    // Text has a 4-byte length in front. The first post's text is 15 characters but 17 bytes, as
    // the euro sign takes three, so that post encodes to 12 + 21 + 96 = 129 bytes. A vote or hide
    // takes 12 + 32 + 96 = 140.
    std::size_t body = p.kind == RoomPostKind::Text ? 4 + p.text.size() : 32;
    EXPECT_EQ(enc.size(), 12 + body + 32 + 64);
    EXPECT_EQ(enc[0], 1);
    // Enum values go on the wire plus one, which leaves a zero byte invalid for network, channel
    // and kind.
    EXPECT_EQ(enc[1], static_cast<std::uint8_t>(p.network) + 1);
    EXPECT_EQ(enc[2], static_cast<std::uint8_t>(p.channel) + 1);
    EXPECT_EQ(enc[3], static_cast<std::uint8_t>(p.kind) + 1);
    auto back = codec::decode_whole(enc, RoomPost::decode);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, p);
    EXPECT_TRUE(back->verify_signature());
    EXPECT_EQ(back->author, k.public_key());

    // The id is over the signing bytes only, so it ignores the signature.
    Bytes id_input = to_bytes("SLVB/channel-post-id/v1");
    // Without the last 64 bytes, header, body and author remain. The tag in front keeps this hash
    // apart from hashes made of the same bytes for other uses.
    append(id_input, ByteView(enc).first(enc.size() - 64));
    EXPECT_EQ(p.id(), hashes::sha256(id_input));
    RoomPost resigned = p;
    resigned.signature[0] ^= 1;
    EXPECT_EQ(resigned.id(), p.id());
  }
  EXPECT_NE(posts[0].id(), posts[1].id());
}

// Encodes a post field by field, so that any field can carry a bad value.
struct RawPost {
  // Wire values, already shifted by one: network 2 is testnet and kind 1 is text. The defaults
  // decode without error, so when a test changes one field, the refusal comes from that field.
  std::uint8_t version = 1, network = 2, channel = 2, kind = 1;
  std::uint64_t time = kNow;
  Bytes body = [] {
    codec::Writer w;
    codec::write_bytes(w, as_bytes("hi"));
    return w.take();
  }();
  Bytes encode() const {
    codec::Writer w;
    for (std::uint8_t b : {version, network, channel, kind}) codec::write_u8(w, b);
    codec::write_u64(w, time);
    w.put(body);
    // Filler for the 32-byte author and the 64-byte signature. Posts with it still decode, as the
    // limit cases below show, so decode doesn't check signatures; that is left to verify_post.
    w.put(Bytes(96, 0x11));
    return w.take();
  }
};

// The prefix is the true length of t, so an over-long text is refused for its length and not for a
// prefix that disagrees with the bytes.
Bytes text_body(std::string_view t) {
  codec::Writer w;
  codec::write_bytes(w, as_bytes(t));
  return w.take();
}

// The rows each spoil one thing in a post that would otherwise decode. They also fix an order:
// 2,001 letters break both the byte limit and the 500-character limit, and the byte length is what
// gets reported.
TEST(RoomPosts, DecodingRefusesEachBadField) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::string message;
  };
  auto raw = [](auto change) {
    RawPost r;
    change(r);
    return r.encode();
  };
  Bytes good = RawPost{}.encode();
  Bytes truncated(good.begin(), good.end() - 1);
  Case cases[] = {
      {"version", raw([](RawPost& r) { r.version = 2; }), "invalid value: room message version"},
      {"network 0", raw([](RawPost& r) { r.network = 0; }), "invalid value: network"},
      {"network 4", raw([](RawPost& r) { r.network = 4; }), "invalid value: network"},
      {"channel 0", raw([](RawPost& r) { r.channel = 0; }), "invalid value: channel"},
      {"channel 5", raw([](RawPost& r) { r.channel = 5; }), "invalid value: channel"},
      {"kind 0", raw([](RawPost& r) { r.kind = 0; }), "invalid value: room message kind"},
      {"kind 4", raw([](RawPost& r) { r.kind = 4; }), "invalid value: room message kind"},
      {"text too long", raw([](RawPost& r) { r.body = text_body(std::string(2001, 'a')); }),
       "length 2001 exceeds maximum 2000"},
      {"501 chars", raw([](RawPost& r) { r.body = text_body(std::string(501, 'a')); }),
       "invalid value: post text"},
      {"21 line breaks", raw([](RawPost& r) { r.body = text_body("a" + repeat("\na", 21)); }),
       "invalid value: post text"},
      {"square root", raw([](RawPost& r) {
         // The literal is split because a hex escape takes in all the hex digits that follow it:
         // joined up, the 2 would become part of the \x9A escape.
         r.body = text_body(
             "\xE2\x88\x9A"
             "2");
       }),
       "invalid value: post text"},
      {"check mark", raw([](RawPost& r) { r.body = text_body("done \xE2\x9C\x94"); }),
       "invalid value: post text"},
      {"carriage return", raw([](RawPost& r) { r.body = text_body("a\r\nb"); }),
       "invalid value: post text"},
      {"blank", raw([](RawPost& r) { r.body = text_body(" \n\xE3\x80\x80"); }),
       "invalid value: post text"},
      {"empty", raw([](RawPost& r) { r.body = text_body(""); }), "invalid value: post text"},
      {"malformed utf-8", raw([](RawPost& r) { r.body = text_body("a\xC0\xAF"); }),
       "invalid value: post text"},
      {"5 combining marks",
       raw([](RawPost& r) { r.body = text_body("e" + repeat("\xCC\x81", 5)); }),
       "invalid value: post text"},
      {"truncated", truncated, "unexpected end of input"},
  };
  for (const Case& c : cases) {
    auto d = codec::decode_whole(c.bytes, RoomPost::decode);
    ASSERT_FALSE(d) << c.what;
    EXPECT_EQ(d.error().message(), c.message) << c.what;
  }
  // The limits themselves pass.
  for (std::string t : {std::string(500, 'a'), "a" + repeat("\na", 20), "e" + repeat("\xCC\x81", 4),
                        repeat("\xF0\x9F\x98\x80", 500)}) {
    // The strings sit right on the limits: 500 characters, 20 line breaks, 4 marks on one letter.
    // The last, 500 emoji of 4 bytes each, reaches 500 characters and 2,000 bytes together, so the
    // character limit must count code points and not bytes.
    EXPECT_TRUE(room::post_text_ok(t)) << t.size();
    EXPECT_TRUE(
        codec::decode_whole(raw([&](RawPost& r) { r.body = text_body(t); }), RoomPost::decode));
  }
}

TEST(RoomPosts, BarredAndCombiningCharacters) {
  // Many entries are the two ends of a range, such as 0x2060 and 0x2064, so that a bound that is
  // off by one shows up.
  const char32_t barred[] = {
      0x00,    0x09,    0x0B,    0x0D,    0x1F,    0x7F,    0x85,    0x9F,    0xAD,    0x34F,
      0x600,   0x605,   0x61C,   0x6DD,   0x70F,   0x890,   0x891,   0x8E2,   0x115F,  0x1160,
      0x3164,  0xFFA0,  0x180B,  0x180F,  0x200B,  0x200F,  0x2028,  0x2029,  0x202A,  0x202E,
      0x2060,  0x2064,  0x2066,  0x206F,  0x221A,  0x2611,  0x2705,  0x2713,  0x2714,  0x1F5F8,
      0x2800,  0xFE00,  0xFE0F,  0xE0100, 0xE01EF, 0xFEFF,  0xFFF9,  0xFFFB,  0x110BD, 0x110CD,
      0x13430, 0x1343F, 0x1BCA0, 0x1BCA3, 0x1D173, 0x1D17A, 0xE0001, 0xE0020, 0xE007F};
  for (char32_t c : barred)
    EXPECT_TRUE(room::is_forbidden_char(c)) << std::hex << static_cast<std::uint32_t>(c);
  // Neighbours of barred characters: 0x2065 lies in the gap between 0x2064 and 0x2066, and 0x2712
  // and 0x2715 enclose 0x2713 and 0x2714. Line feed 0x0A must stay allowed between the barred 0x09
  // and 0x0B, or no post could have a second line.
  const char32_t allowed[] = {0x0A,   0x20,   0x41,    0xA0,    0xAC,    0xAE,    0x34E,
                              0x350,  0x606,  0x2065,  0x2070,  0x2712,  0x2715,  0x221B,
                              0xFE10, 0xFFFC, 0x1F600, 0xE0000, 0xE0002, 0xE0080, 0xE01F0};
  for (char32_t c : allowed)
    EXPECT_FALSE(room::is_forbidden_char(c)) << std::hex << static_cast<std::uint32_t>(c);

  const char32_t marks[] = {0x300, 0x36F,  0x483,  0x489,  0x591,  0x5BD,  0x610,  0x61A,  0x64B,
                            0x65F, 0x1AB0, 0x1AFF, 0x1DC0, 0x1DFF, 0x20D0, 0x20FF, 0xFE20, 0xFE2F};
  for (char32_t c : marks)
    EXPECT_TRUE(room::is_combining_mark(c)) << std::hex << static_cast<std::uint32_t>(c);
  // Each value is one step outside a range above, such as 0x2FF before 0x300 and 0x5BE after
  // 0x5BD.
  for (char32_t c : {0x2FFu, 0x370u, 0x5BEu, 0x660u, 0xFE30u})
    EXPECT_FALSE(room::is_combining_mark(c)) << std::hex << static_cast<std::uint32_t>(c);
}

// compose_post repairs rather than refuses where it can: barred characters, malformed bytes,
// carriage returns and surplus marks are dropped, spaces at line ends go, and so do blank lines at
// both ends. Spaces that start a later line stay as an indent. Trimming must see the text after
// the drops: once the check mark is gone from the square root row, the space before it ends the
// line and has to go too.
TEST(RoomPosts, ComposeCleansTypedText) {
  // Marks are counted over the kept text: 3 marks, a dropped zero-width space and 3 more form one
  // run of 6, cut to 4. If the dropped character reset the count, all 6 would end up side by side
  // and post_text_ok would refuse the result.
  struct Case {
    const char* what;
    std::string typed;
    std::string out;
  } cases[] = {
      {"crlf and spaces", "  first  \r\n  second  ", "first\n  second"},
      {"lone carriage return", "a\rb", "ab"},
      {"square root and check mark",
       "\xE2\x88\x9A"
       "4 = 2 \xE2\x9C\x94",
       "4 = 2"},
      {"blank lines at the ends", "\n\n \nword\n \n", "word"},
      {"inner blank line keeps", "a\n   \nb", "a\n\nb"},
      {"six marks cut to four", "e" + repeat("\xCC\x81", 6) + "x",
       "e" + repeat("\xCC\x81", 4) + "x"},
      {"barred char does not end a run",
       "e" + repeat("\xCC\x81", 3) + "\xE2\x80\x8B" + repeat("\xCC\x81", 3),
       "e" + repeat("\xCC\x81", 4)},
      {"kept char ends a run", "e" + repeat("\xCC\x81", 4) + "a" + repeat("\xCC\x81", 4),
       "e" + repeat("\xCC\x81", 4) + "a" + repeat("\xCC\x81", 4)},
      {"malformed bytes dropped", "ok\xFF\xC0!", "ok!"},
      {"tab inside is barred", "a\tb", "ab"},
      {"exactly 500 chars", std::string(500, 'z'), std::string(500, 'z')},
      {"20 line breaks", "a" + repeat("\na", 20), "a" + repeat("\na", 20)},
  };
  for (const Case& c : cases) {
    auto got = room::compose_post(c.typed);
    ASSERT_TRUE(got) << c.what << ": " << got.error().message();
    EXPECT_EQ(*got, c.out) << c.what;
    EXPECT_TRUE(room::post_text_ok(*got)) << c.what;
  }

  // The limits apply to the cleaned text. Five zero-width spaces clean away to nothing and count
  // as an empty post, while 501 letters plus three spaces are 504 characters typed and still 501
  // after trimming. A CR LF pair counts as one break.
  struct Refusal {
    const char* what;
    std::string typed;
    std::string message;
  } refusals[] = {
      {"zero-width spaces only", repeat("\xE2\x80\x8B", 5), "write something first"},
      {"empty", "", "write something first"},
      {"white space only", " \r\n\xE3\x80\x80\t", "write something first"},
      {"501 chars", std::string(501, 'z'), "posts can be at most 500 characters"},
      {"501 chars after cleaning", std::string(501, 'z') + "   ",
       "posts can be at most 500 characters"},
      {"21 line breaks", "a" + repeat("\r\na", 21), "posts can have at most 20 line breaks"},
  };
  for (const Refusal& r : refusals) {
    auto got = room::compose_post(r.typed);
    ASSERT_FALSE(got) << r.what;
    EXPECT_EQ(got.error().message(), r.message) << r.what;
  }
  EXPECT_EQ(room::compose_post(std::string(501, 'z')).error(), RoomError::of(K::TooManyChars));
}

struct Verify {
  Verify(const char* what, Bytes bytes, Network network, Channel channel, std::uint64_t now = kNow,
         std::optional<std::uint64_t> min_time = std::nullopt)
      : what(what),
        bytes(std::move(bytes)),
        network(network),
        channel(channel),
        now(now),
        min_time(min_time) {}
  const char* what;
  Bytes bytes;
  // Network and channel of the room in which the message is checked. Those inside the bytes may
  // differ, and several rows depend on that.
  Network network;
  Channel channel;
  std::uint64_t now;
  // Lower limit for the post's time, inclusive: a post dated exactly at it passes, and one dated a
  // second before it is too old.
  std::optional<std::uint64_t> min_time;
};

TEST(RoomPosts, VerifyRefusesInOrderWithFixedSentences) {
  auto user = key_of(9);
  auto team = team_key();
  const Network R = Network::regtest;
  RoomPost good = text_post(R, Channel::ideas, "an idea").sign(user);
  Bytes good_bytes = good.encode();

  Bytes trailing = good_bytes;
  trailing.push_back(0);
  Bytes bad_version = good_bytes;
  bad_version[0] = 2;
  Bytes tampered = good_bytes;
  tampered.back() ^= 1;
  // The largest post possible: 12 + 4 + 500 * 4 + 32 + 64 = 2,112 bytes.
  Bytes long_post =
      text_post(R, Channel::ideas, repeat("\xF0\x9F\x98\x80", 500)).sign(user).encode();
  // The extra byte also makes the message malformed, so the sentence expected for it shows that
  // size is checked before decoding.
  Bytes too_large = long_post;
  too_large.push_back(0);
  // Signed for channel "ideas", then relabelled "requests".
  RoomPost moved = good;
  // The old signature stays in place. The post now passes the channel check for requests, and the
  // signature, which covers the channel byte, is what refuses it.
  moved.channel = Channel::requests;

  // Which kinds fit depends on the channel: votes pass in ideas and requests but not in general or
  // dev, and a hide passes in dev but not in ideas, even from the team. Text in dev must come from
  // the team of that network, so nobody can post it on mainnet, which has no team key.
  struct Case {
    Verify v;
    std::string message;
  } cases[] = {
      {{"2,113 bytes", too_large, R, Channel::ideas}, "the message is too large"},
      {{"trailing byte", trailing, R, Channel::ideas},
       "the message is malformed: trailing bytes after value"},
      {{"bad version", bad_version, R, Channel::ideas},
       "the message is malformed: invalid value: room message version"},
      {{"other network", good_bytes, Network::testnet, Channel::ideas},
       "the message is for another network"},
      {{"other channel", good_bytes, R, Channel::requests}, "the message is for another channel"},
      {{"vote in general", ref_post(RoomPostKind::Vote, R, Channel::general).sign(user).encode(), R,
        Channel::general},
       "that kind of message isn't allowed in this channel"},
      {{"hide in ideas", ref_post(RoomPostKind::Hide, R, Channel::ideas).sign(team).encode(), R,
        Channel::ideas},
       "that kind of message isn't allowed in this channel"},
      {{"team vote in dev", ref_post(RoomPostKind::Vote, R, Channel::dev).sign(team).encode(), R,
        Channel::dev},
       "that kind of message isn't allowed in this channel"},
      {{"user text in dev", text_post(R, Channel::dev, "hi").sign(user).encode(), R, Channel::dev},
       "only the Solvenby team posts there"},
      {{"mainnet dev text", text_post(Network::mainnet, Channel::dev, "hi").sign(team).encode(),
        Network::mainnet, Channel::dev},
       "only the Solvenby team posts there"},
      {{"mainnet dev hide",
        ref_post(RoomPostKind::Hide, Network::mainnet, Channel::dev).sign(team).encode(),
        Network::mainnet, Channel::dev},
       "only the Solvenby team posts there"},
      {{"3,601 s ahead", text_post(R, Channel::ideas, "x", kNow + 3601).sign(user).encode(), R,
        Channel::ideas},
       "the message is dated in the future"},
      {{"older than kept", good_bytes, R, Channel::ideas, kNow, kNow + 1},
       "the message is too old"},
      {{"tampered signature", tampered, R, Channel::ideas}, "the signature doesn't hold"},
      {{"channel not as signed", moved.encode(), R, Channel::requests},
       "the signature doesn't hold"},
      // Later rules lose to earlier ones: a future post for another network.
      {{"network before time", text_post(R, Channel::ideas, "x", kNow + 9999).sign(user).encode(),
        Network::testnet, Channel::ideas},
       "the message is for another network"},
  };
  for (const Case& c : cases) {
    auto got = room::verify_post(c.v.bytes, c.v.network, c.v.channel, c.v.now, c.v.min_time);
    ASSERT_FALSE(got) << c.v.what;
    EXPECT_EQ(got.error().message(), c.message) << c.v.what;
  }

  // These rows sit on the edges that the refusals cross, such as 3,600 s ahead against 3,601. Near
  // the end of time, now + 3600 would wrap to 3,594 in 64 bits, and a post only five seconds ahead
  // would look far in the future. The two dev rows carry general and ideas in the post itself: the
  // team may do that in the dev room, while a user's ideas post is refused in requests.
  Verify accepted[] = {
      {"2,112 bytes", long_post, R, Channel::ideas},
      {"plain text", good_bytes, R, Channel::ideas, kNow, kNow},
      {"3,600 s ahead", text_post(R, Channel::ideas, "x", kNow + 3600).sign(user).encode(), R,
       Channel::ideas},
      {"near the end of time", text_post(R, Channel::ideas, "x", UINT64_MAX).sign(user).encode(), R,
       Channel::ideas, UINT64_MAX - 5},
      {"vote in ideas", ref_post(RoomPostKind::Vote, R, Channel::ideas).sign(user).encode(), R,
       Channel::ideas},
      {"vote in requests", ref_post(RoomPostKind::Vote, R, Channel::requests).sign(user).encode(),
       R, Channel::requests},
      {"text in general", text_post(R, Channel::general, "hi").sign(user).encode(), R,
       Channel::general},
      {"team text in dev naming general",
       text_post(R, Channel::general, "news").sign(team).encode(), R, Channel::dev},
      {"team hide in dev", ref_post(RoomPostKind::Hide, R, Channel::ideas).sign(team).encode(), R,
       Channel::dev},
  };
  EXPECT_EQ(long_post.size(), kMaxRoomPostBytes);
  for (const Verify& v : accepted) {
    auto got = room::verify_post(v.bytes, v.network, v.channel, v.now, v.min_time);
    ASSERT_TRUE(got) << v.what << ": " << got.error().message();
    // The accepted post must encode to the very bytes received, so nothing was changed or lost in
    // reading.
    EXPECT_EQ(got->encode(), v.bytes) << v.what;
  }
}

// The index is cast to a Kind, so this list must keep the enum's order: a kind inserted in the
// middle breaks the test even if no sentence changes.
TEST(RoomPosts, ErrorTextsOfEveryVariant) {
  const char* texts[] = {"the message is too large",
                         "the message is malformed: unexpected end of input",
                         "the message is for another network",
                         "the message is for another channel",
                         "that kind of message isn't allowed in this channel",
                         "only the Solvenby team posts there",
                         "the message is dated in the future",
                         "the message is too old",
                         "the signature doesn't hold",
                         "write something first",
                         "posts can be at most 500 characters",
                         "posts can have at most 20 line breaks"};
  for (std::uint8_t i = 0; i < std::size(texts); ++i) {
    auto k = static_cast<K>(i);
    // Malformed wraps a decode error and shows its text after the colon, so it has a factory of
    // its own.
    RoomError e =
        k == K::Malformed ? RoomError::malformed(DecodeError::unexpected_end()) : RoomError::of(k);
    EXPECT_EQ(e.message(), texts[i]);
  }
}

}  // namespace
}  // namespace solvenby
