/*
 * Takes SLIP-39 backups from word text to secret and back: the published vectors, the parsing of
 * pieces, the splitting of a secret into groups, and the combining. Most tests go through text:
 * generate_mnemonics gives a list of piece texts for each group, Share::from_words parses them,
 * and combine_shares rebuilds the secret. Where a test needs a piece that is inconsistent but
 * parsed, it alters the Share after parsing, since a changed word would already fail the checksum.
 * The tables of refusals fix the error kind for each bad input, and so also which error wins when
 * several would fit.
 */
#include "wallet_core/keys/slip39.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "common/hex.h"

namespace solvenby::slip39 {
namespace {

using Kind = Slip39Error::Kind;

std::string text_of(const Secret& s) {
  return std::string(s.text());
}

// Reading with >> skips runs of white space, so no empty word is returned, and blank text gives an
// empty list.
std::vector<std::string> split_spaces(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Undoes split_spaces for text with single spaces, such as kPieceA.
std::string join(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// Parses the pieces in order and returns the first parse error, so combine_shares sees a set only
// when each text in it is well formed. The default maximum of 15 is the largest exponent the
// format can carry, so by default no set is refused for the work it asks for.
Result<Secret, Slip39Error> combine_texts(const std::vector<std::string>& texts,
                                          std::string_view passphrase = "",
                                          std::uint8_t max_exponent = 15) {
  std::vector<Share> shares;
  for (const auto& t : texts) {
    auto s = Share::from_words(t);
    if (!s) return fail(s.error());
    shares.push_back(std::move(*s));
  }
  return combine_shares(shares, as_bytes(passphrase), max_exponent);
}

std::vector<std::string> texts_of(const std::vector<Secret>& pieces) {
  std::vector<std::string> out;
  for (const auto& p : pieces) out.push_back(text_of(p));
  return out;
}

// A 2-of-3, 128-bit piece set from the published vectors (passphrase "TREZOR").
const std::string kPieceA =
    "shadow pistol academic always adequate wildlife fancy gross oasis cylinder mustang wrist "
    "rescue view short owner flip making coding armed";
const std::string kPieceB =
    "shadow pistol academic acid actress prayer class unknown daughter sweater depict flip twice "
    "unkind craft early superior advocate guest smoking";
// A 33-word piece, the length a 32-byte secret gives; RefusalsInOrder adds one word to it to pass
// the longest length tried here.
const std::string k33Words =
    "theory painting academic academic armed sweater year military elder discuss acne wildlife "
    "boring employer fused large satoshi bundle carbon diagnose anatomy hamster leaves tracks "
    "paces beyond phantom capital marvel lips brave detect luck";

TEST(Slip39WordList, IsThePublishedList) {
  const auto list = word_list();
  // 1024 words are 2 to the power 10, so each word stands for 10 bits, which the piece lengths
  // below depend on.
  ASSERT_EQ(list.size(), 1024u);
  EXPECT_EQ(list.front(), "academic");
  EXPECT_EQ(list.back(), "zero");
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_GE(list[i].size(), 4u);
    EXPECT_LE(list[i].size(), 8u);
    if (i > 0) {
      // Strict order also rules out duplicates. It puts words with the same first four letters
      // next to each other, so comparing neighbours proves the prefixes unique over the whole
      // list.
      EXPECT_LT(list[i - 1], list[i]);
      EXPECT_NE(list[i - 1].substr(0, 4), list[i].substr(0, 4));
    }
  }
}

// The published SLIP-39 vectors: every set is parsed and combined under
// "TREZOR"; valid sets give the master secret, invalid ones the error that
// names what is wrong with them.
TEST(Slip39Vectors, PublishedSets) {
  std::ifstream in(SOLVENBY_TEST_DATA "/slip39_vectors.json");
  ASSERT_TRUE(in) << "missing slip39_vectors.json";
  const auto vectors = nlohmann::json::parse(in);
  ASSERT_EQ(vectors.size(), 45u);
  // Keyed by the position of a set in the file, counted from 1. A set that is absent here, such as
  // 4, has to be a valid one: if it came with an empty secret, the lookup below would fail the
  // test.
  const std::map<int, Kind> expected_error = {
      {2, Kind::Checksum},     {3, Kind::Padding},         {5, Kind::NotEnough},
      {6, Kind::Mismatch},     {7, Kind::Mismatch},        {8, Kind::Mismatch},
      {9, Kind::Mismatch},     {10, Kind::BadSettings},    {11, Kind::DuplicateIndex},
      {12, Kind::Mismatch},    {13, Kind::Digest},         {14, Kind::NotEnough},
      {15, Kind::NotEnough},   {16, Kind::NotEnough},      {21, Kind::Checksum},
      {22, Kind::Padding},     {24, Kind::NotEnough},      {25, Kind::Mismatch},
      {26, Kind::Mismatch},    {27, Kind::Mismatch},       {28, Kind::Mismatch},
      {29, Kind::BadSettings}, {30, Kind::DuplicateIndex}, {31, Kind::Mismatch},
      {32, Kind::Digest},      {33, Kind::NotEnough},      {34, Kind::NotEnough},
      {35, Kind::NotEnough},   {39, Kind::WordCount},      {40, Kind::WordCount},
  };
  for (std::size_t i = 0; i < vectors.size(); ++i) {
    const auto& v = vectors[i];
    // Each vector is an array with the description first, then the piece texts, then the secret in
    // hex. An empty secret marks a set that must be refused.
    const std::string description = v[0];
    const std::vector<std::string> mnemonics = v[1];
    const std::string secret_hex = v[2];
    SCOPED_TRACE(description);
    // The map counts from 1 and the loop from 0: index 1 is set 2, which expects Checksum.
    const int number = static_cast<int>(i + 1);
    auto got = combine_texts(mnemonics, "TREZOR");
    if (!secret_hex.empty()) {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(hex::encode(got->view()), secret_hex);
      // Canonical texts come back word for word.
      for (const auto& m : mnemonics) {
        auto share = Share::from_words(m);
        ASSERT_TRUE(share);
        EXPECT_EQ(text_of(share->to_words()), m);
      }
    } else {
      ASSERT_FALSE(got);
      // Has to stop the test before at() is reached, which throws for a missing key.
      ASSERT_TRUE(expected_error.count(number)) << number;
      EXPECT_EQ(got.error().kind, expected_error.at(number)) << got.error().message();
    }
  }
}

TEST(Slip39Parse, CaseAndWhiteSpaceDoNotMatter) {
  auto canonical = Share::from_words(kPieceA);
  ASSERT_TRUE(canonical);
  std::string messy;
  const auto words = split_spaces(kPieceA);
  // The last two gaps hold a no-break space and an ideographic space. Both take several bytes in
  // UTF-8, so a parser that tests single bytes for ASCII white space would not split there.
  const char* gaps[] = {"  ", "\t", "\n", "\r\n", " \u00a0 ", "\u3000"};
  // Words at even indexes become all capitals and those at odd indexes get one capital, while the
  // gaps rotate through all six kinds. The last word also gets a gap, which leaves white space at
  // the end of the text.
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string w = words[i];
    if (i % 2 == 0)
      for (char& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    else if (!w.empty())
      w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
    messy += w + gaps[i % 6];
  }
  messy = "\t " + messy;
  auto parsed = Share::from_words(messy);
  ASSERT_TRUE(parsed) << parsed.error().message();
  // Writing the piece out again gives lower case and single spaces, whatever the input looked
  // like.
  EXPECT_EQ(text_of(parsed->to_words()), kPieceA);
  EXPECT_EQ(parsed->identifier, canonical->identifier);
  EXPECT_EQ(parsed->member_index, canonical->member_index);
  EXPECT_TRUE(parsed->value.equals(canonical->value.view()));
}

// Fixes the order of the parser's checks: unknown words come before the word count, and the count
// before the checksum. Positions count words from 1, and 0 means that the error concerns the piece
// as a whole.
TEST(Slip39Parse, RefusalsInOrder) {
  auto words20 = split_spaces(kPieceA);
  auto words33 = split_spaces(k33Words);
  // Takes the list by value, so words20 and words33 stay intact for the other cases. It keeps the
  // first words and appends the extra ones.
  auto with = [](std::vector<std::string> w, std::size_t keep, std::vector<std::string> extra) {
    w.resize(keep);
    for (auto& e : extra) w.push_back(e);
    return join(w);
  };
  auto misspelt5 = words20;
  misspelt5[4] = "adequat";
  auto shortened = words20;
  shortened[4] = "adeq";  // first four letters are unique, but are not completed
  // This text has two faults, a count of 19 and a bad word at index 10. The error must name word
  // 11, not the count.
  auto unknown_in_19 = words20;
  unknown_in_19.resize(19);
  unknown_in_19[10] = "bitcoin";
  auto swapped = words20;
  // Both words are in the list and the count stays 20, so the checksum alone can notice the swap.
  std::swap(swapped[6], swapped[7]);
  struct Case {
    const char* name;
    std::string text;
    Kind kind;
    std::size_t position;
  };
  // Seven words of a piece hold settings and checksum, the rest the value. For 21 words that
  // leaves 14 words or 140 bits, which is 12 more than a 16-byte value needs, and SLIP-39 allows
  // at most 8 bits of padding. For 34 words it leaves 270 bits, 14 more than 32 bytes need.
  const std::vector<Case> cases = {
      {"19 words", with(words20, 19, {}), Kind::WordCount, 0},
      {"21 words (12 padding bits)", with(words20, 20, {"academic"}), Kind::WordCount, 0},
      {"34 words", with(words33, 33, {"academic"}), Kind::WordCount, 0},
      {"no words", " \t\n", Kind::WordCount, 0},
      {"over 1,000 bytes", std::string(1001, ' '), Kind::WordCount, 0},
      {"fifth word misspelt", join(misspelt5), Kind::UnknownWord, 5},
      {"shortened word", join(shortened), Kind::UnknownWord, 5},
      {"unknown word before count", join(unknown_in_19), Kind::UnknownWord, 11},
      {"two words swapped", join(swapped), Kind::Checksum, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Share::from_words(c.text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind);
    EXPECT_EQ(r.error().position, c.position);
  }
}

TEST(Slip39Parse, PieceLengthFollowsSecretLength) {
  // 16 bytes are 128 bits and need 13 words of 10 bits, which makes 20 with the seven for settings
  // and checksum. 32 bytes are 256 bits and need 26 words, which makes 33.
  for (std::size_t len : {16u, 32u}) {
    Secret secret(len);
    auto made = generate_mnemonics(secret.view(), {}, 1, {{2, 3}}, 0, true);
    ASSERT_TRUE(made);
    for (const auto& piece : (*made)[0])
      EXPECT_EQ(split_spaces(text_of(piece)).size(), len == 16 ? 20u : 33u);
  }
}

// One way of splitting a secret. Each pair in groups is the member threshold followed by the
// member count, so {2, 3} means two of three pieces.
struct SplitCase {
  const char* name;
  std::size_t secret_len;
  std::uint8_t group_threshold;
  std::vector<std::pair<std::uint8_t, std::uint8_t>> groups;
  bool extendable;
  std::string passphrase;
};

// Every group-threshold choice of groups, each with every member-threshold
// subset of its pieces, rebuilds the secret; one member fewer does not.
TEST(Slip39Generate, RoundTripsThroughEveryThresholdSubset) {
  const std::vector<SplitCase> cases = {
      {"1 of 1", 16, 1, {{1, 1}}, false, ""},
      {"2 of 3 extendable", 32, 1, {{2, 3}}, true, ""},
      {"3 of 5 with passphrase", 16, 1, {{3, 5}}, false, "TREZOR"},
      {"two of three groups", 20, 2, {{1, 1}, {2, 3}, {3, 4}}, true, "p w"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Secret secret(c.secret_len);
    // The bytes all differ, so a misplaced byte would show. Values wrap at 256: byte 7 is 7 * 37 +
    // 1 = 260, stored as 4.
    for (std::size_t i = 0; i < secret.size(); ++i)
      secret.data()[i] = static_cast<std::uint8_t>(i * 37 + 1);
    auto made = generate_mnemonics(secret.view(), as_bytes(c.passphrase), c.group_threshold,
                                   c.groups, 0, c.extendable);
    ASSERT_TRUE(made) << made.error().message();
    ASSERT_EQ(made->size(), c.groups.size());
    // Indexed by group and then member. The checks below prove that these positions equal the
    // indexes written in the pieces, which lets pick select members by position.
    std::vector<std::vector<Share>> parsed(c.groups.size());
    for (std::size_t g = 0; g < c.groups.size(); ++g) {
      ASSERT_EQ((*made)[g].size(), c.groups[g].second);
      for (std::size_t m = 0; m < (*made)[g].size(); ++m) {
        auto s = Share::from_words(text_of((*made)[g][m]));
        ASSERT_TRUE(s) << s.error().message();
        EXPECT_EQ(s->group_index, g);
        EXPECT_EQ(s->member_index, m);
        EXPECT_EQ(s->extendable, c.extendable);
        EXPECT_EQ(s->group_threshold, c.group_threshold);
        EXPECT_EQ(s->member_threshold, c.groups[g].first);
        parsed[g].push_back(std::move(*s));
      }
    }
    // Member subsets of one group (the groups chosen: the first threshold ones).
    auto pick = [&](std::size_t g, unsigned mask) {
      std::vector<Share> out;
      for (std::size_t m = 0; m < parsed[g].size(); ++m)
        if (mask & (1u << m)) out.push_back(parsed[g][m].clone());
      return out;
    };
    for (std::size_t g = 0; g < c.groups.size(); ++g) {
      const unsigned n = c.groups[g].second;
      const unsigned t = c.groups[g].first;
      // Starts at 1 because mask 0 would pick no piece. For 3 of 5 the masks run from 1 to 31: the
      // ten with three bits must rebuild the secret, and the fifteen with one or two bits must be
      // refused.
      for (unsigned mask = 1; mask < (1u << n); ++mask) {
        const unsigned count = static_cast<unsigned>(__builtin_popcount(mask));
        // Subsets above the threshold are refused as TooMany, which other tests cover.
        if (count > t) continue;
        std::vector<Share> set = pick(g, mask);
        // Complete the other groups needed with their first threshold members.
        std::size_t groups_used = 1;
        // The count starts at 1 for group g itself. With a group threshold of 2, group 0 is
        // completed by group 1, and groups 1 and 2 are each completed by group 0.
        for (std::size_t h = 0; h < c.groups.size() && groups_used < c.group_threshold; ++h) {
          if (h == g) continue;
          // Sets the lowest bits up to the threshold: a threshold of 3 gives mask 7, members 0 to
          // 2.
          auto more = pick(h, (1u << c.groups[h].first) - 1);
          for (auto& s : more) set.push_back(std::move(s));
          ++groups_used;
        }
        // The pieces were made with exponent 0, so a maximum of 0 still admits them.
        auto got = combine_shares(set, as_bytes(c.passphrase), 0);
        if (count == t) {
          ASSERT_TRUE(got) << got.error().message();
          EXPECT_TRUE(got->equals(secret.view()));
        } else {
          // The other groups are complete here, so the missing members of group g alone cause the
          // refusal.
          ASSERT_FALSE(got);
          EXPECT_EQ(got.error().kind, Kind::NotEnough);
        }
      }
    }
  }
}

TEST(Slip39Generate, WrongPassphraseGivesAnotherSecret) {
  Secret secret(16);
  auto made =
      generate_mnemonics(secret.view(), as_bytes(std::string_view("right")), 1, {{2, 3}}, 0, false);
  ASSERT_TRUE(made);
  auto got = combine_texts(texts_of((*made)[0]), "wrong", 0);
  // Only two of the three are needed; all three are too many.
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, Kind::TooMany);
  auto pieces = texts_of((*made)[0]);
  pieces.pop_back();
  got = combine_texts(pieces, "wrong", 0);
  // The SLIP-39 digest covers the encrypted secret, not the passphrase. A wrong passphrase
  // therefore cannot be detected and decrypts to a different secret without an error.
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->equals(secret.view()));
}

TEST(Slip39Generate, Refusals) {
  Secret s16(16);
  struct Case {
    const char* name;
    std::size_t secret_len;
    std::string passphrase;
    std::uint8_t group_threshold;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> groups;
    std::uint8_t exponent;
    Kind kind;
    std::string_view explanation;
  };
  // Each group is valid by itself, so the number of groups is the one thing wrong: the format has
  // room for 16.
  const std::vector<std::pair<std::uint8_t, std::uint8_t>> seventeen(17, {1, 1});
  // Each row breaks one rule and keeps the other settings valid. The explanation is empty for
  // kinds that carry none, and for InvalidSettings it tells apart the rules that share this kind.
  // In the last row the first group is valid, which proves that later groups are checked too.
  const std::vector<Case> cases = {
      {"15-byte secret", 15, "", 1, {{2, 3}}, 0, Kind::SecretLength, {}},
      {"17-byte secret", 17, "", 1, {{2, 3}}, 0, Kind::SecretLength, {}},
      {"34-byte secret", 34, "", 1, {{2, 3}}, 0, Kind::SecretLength, {}},
      {"empty secret", 0, "", 1, {{2, 3}}, 0, Kind::SecretLength, {}},
      {"tab in passphrase", 16, "a\tb", 1, {{2, 3}}, 0, Kind::PassphraseNotAscii, {}},
      {"accent in passphrase", 16, "caf\xc3\xa9", 1, {{2, 3}}, 0, Kind::PassphraseNotAscii, {}},
      {"exponent 16", 16, "", 1, {{2, 3}}, 16, Kind::InvalidSettings, kExponentTooLarge},
      {"no groups", 16, "", 1, {}, 0, Kind::InvalidSettings, kGroupCount},
      {"17 groups", 16, "", 1, seventeen, 0, Kind::InvalidSettings, kGroupCount},
      {"group threshold 0", 16, "", 0, {{2, 3}}, 0, Kind::InvalidSettings, kGroupThreshold},
      {"group threshold above groups",
       16,
       "",
       2,
       {{2, 3}},
       0,
       Kind::InvalidSettings,
       kGroupThreshold},
      {"threshold 1 of 2", 16, "", 1, {{1, 2}}, 0, Kind::InvalidSettings, kSingleMember},
      {"17 members", 16, "", 1, {{2, 17}}, 0, Kind::InvalidSettings, kThresholdRange},
      {"member threshold 0", 16, "", 1, {{0, 3}}, 0, Kind::InvalidSettings, kThresholdRange},
      {"member threshold above count",
       16,
       "",
       1,
       {{4, 3}},
       0,
       Kind::InvalidSettings,
       kThresholdRange},
      {"bad second group", 16, "", 1, {{2, 3}, {0, 0}}, 0, Kind::InvalidSettings, kThresholdRange},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Secret secret(c.secret_len);
    auto r = generate_mnemonics(secret.view(), as_bytes(c.passphrase), c.group_threshold, c.groups,
                                c.exponent, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind);
    EXPECT_EQ(r.error().explanation, c.explanation);
  }
}

// Gives each test a known secret and a way to split it. Every call of make is a new split, so
// pieces from two calls do not combine even though the secret is the same.
class Slip39Combine : public ::testing::Test {
 protected:
  // A fresh 2-of-3 set (exponent 0) of a known secret.
  std::vector<std::string> make(bool extendable, std::uint8_t exponent = 0) {
    // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
    // returns one.
    auto made = generate_mnemonics(secret_.view(), {}, 1, {{2, 3}}, exponent, extendable);
    EXPECT_TRUE(made);
    return texts_of((*made)[0]);
  }
  // The 16 characters are used as raw bytes, not decoded as hex, which gives a secret of an
  // allowed length.
  Secret secret_ = Secret(as_bytes(std::string_view("0123456789abcdef")));
};

TEST_F(Slip39Combine, SamePieceTwiceCountsOnce) {
  const auto p = make(true);
  // Three texts but two distinct pieces, exactly the threshold. If the repeat were counted, the
  // result would be TooMany.
  auto got = combine_texts({p[0], p[2], p[0]}, "", 0);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_TRUE(got->equals(secret_.view()));
  auto alone_twice = combine_texts({p[1], p[1]}, "", 0);
  ASSERT_FALSE(alone_twice);
  EXPECT_EQ(alone_twice.error().kind, Kind::NotEnough);
}

TEST_F(Slip39Combine, DifferentPiecesWithTheSameNumber) {
  const auto p = make(false);
  auto a = Share::from_words(p[0]);
  auto b = Share::from_words(p[1]);
  ASSERT_TRUE(a && b);
  // Changed after parsing, since both texts are valid as made. A repeat of the same piece is
  // dropped, but here the values differ, so neither can be ignored in favour of the other.
  b->member_index = a->member_index;  // another value under the same number
  std::vector<Share> set;
  set.push_back(std::move(*a));
  set.push_back(std::move(*b));
  auto got = combine_shares(set, {}, 0);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, Kind::DuplicateIndex);
  EXPECT_EQ(got.error().message(), "two different recovery pieces have the same number");
}

TEST_F(Slip39Combine, Refusals) {
  // Four separate splits of one secret: ext and other have the same settings, plain differs from
  // them in the extendable flag, and slow has exponent 2.
  const auto ext = make(true);
  const auto plain = make(false);
  const auto slow = make(false, 2);
  const auto other = make(true);
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string passphrase;
    std::uint8_t max_exponent;
    Kind kind;
  };
  // Pieces of ext and other agree in all their settings, so the refusal has to come from their
  // belonging to different splits. The slow pair does belong together and fails only because its
  // exponent 2 is above the maximum of 1.
  const std::vector<Case> cases = {
      {"extendable with plain", {ext[0], plain[1]}, "", 15, Kind::Mismatch},
      {"two backups", {ext[0], other[1]}, "", 15, Kind::Mismatch},
      {"exponent above maximum", {slow[0], slow[1]}, "", 1, Kind::TooMuchWork},
      {"passphrase with tab", {ext[0], ext[1]}, "\t", 15, Kind::PassphraseNotAscii},
      {"passphrase with accent", {ext[0], ext[1]}, "\xc3\xa9", 15, Kind::PassphraseNotAscii},
      {"three of two", {ext[0], ext[1], ext[2]}, "", 15, Kind::TooMany},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = combine_texts(c.pieces, c.passphrase, c.max_exponent);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, c.kind);
  }
  // An empty set has a kind of its own and is not reported as NotEnough.
  auto none = combine_shares({}, {}, 15);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, Kind::NoPieces);
}

TEST_F(Slip39Combine, ValueLengthsMustAgree) {
  const auto p = make(true);
  auto a = Share::from_words(p[0]);
  auto b = Share::from_words(p[1]);
  ASSERT_TRUE(a && b);
  // SLIP-39 allows a value of 18 bytes, so the refusal comes from its differing from the 16 bytes
  // of the other piece. The member numbers are left distinct so that DuplicateIndex cannot apply.
  b->value = Secret(18);
  std::vector<Share> set;
  set.push_back(std::move(*a));
  set.push_back(std::move(*b));
  auto got = combine_shares(set, {}, 0);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, Kind::Mismatch);
}

// Compares whole sentences, so any change of wording must be made here too. The number given to
// unknown_word is printed unchanged, which is why the parser has to count positions from 1.
TEST(Slip39Error, Sentences) {
  EXPECT_EQ(Slip39Error::unknown_word(5).message(),
            "word 5 of a recovery piece is not one of the recovery-piece words. Check the "
            "spelling.");
  EXPECT_EQ(Slip39Error::invalid_settings(kSingleMember).message(),
            "invalid sharing settings: a group with threshold 1 must have exactly 1 member");
  EXPECT_EQ(Slip39Error::of(Kind::TooMuchWork).message(),
            "this recovery piece asks for far more work than any backup Solvenby makes, so it "
            "was not used");
  EXPECT_EQ(Slip39Error::of(Kind::Mismatch).message(),
            "these recovery pieces do not belong together");
}

}  // namespace
}  // namespace solvenby::slip39
