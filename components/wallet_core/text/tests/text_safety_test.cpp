/*
 * Pins the text functions down by example: tables of inputs with the exact output, reason or
 * warning expected, run in a loop, and single checks beside them. Several inputs sit on either
 * side of a limit, such as 24 and 25 letters in a row, so moving that limit in the code breaks a
 * case here. The tests share no state and can run in any order.
 */
#include "wallet_core/text/text_safety.h"

#include <gtest/gtest.h>

#include <string>

#include "wallet_core/text/text_classes.h"

namespace solvenby {
namespace {

using scam::NoteWarning;

TEST(CleanText, DropsHiddenAndCapsMarks) {
  struct Case {
    std::string in, out;
  };
  const std::string acute = "\u0301";
  const Case cases[] = {
      {"", ""},
      {"a\u200db", "ab"},
      {"x\r\ny", "xy"},
      {"\tTab\x7f\u0085", "Tab"},
      {"\U000E0020\U000E0041\U000E007F", ""},
      {"a" + acute + acute + acute + acute + acute, "a" + acute + acute},
      // A dropped zero-width space does not restart the count of marks.
      {"a" + acute + "\u200b" + acute + acute, "a" + acute + acute},
      // Another character does.
      {"a" + acute + acute + "b" + acute + acute, "a" + acute + acute + "b" + acute + acute},
      {"\u202eevil\u202c \ufeffx\ufe0f\U000E0100", "evil x"},
      {"\u00ad\u034f\u061c\u06dd\u070f\u115f\u1160\u180e\u180f\u2800\u3164\uffa0\U000E0001", ""},
      {"\u0600\u0605\u180b\u2060\u2064\u2066\u206f\ufff9\ufffb", ""},
      {"caf\u00e9 \u4e2d\u6587", "caf\u00e9 \u4e2d\u6587"},
  };
  for (const auto& c : cases) EXPECT_EQ(link::clean_text(c.in), c.out) << c.in;
  // A broken byte reads as U+FFFD, which is shown.
  EXPECT_EQ(link::clean_text("a\xff"), "a\ufffd");
}

TEST(CharacterClasses, FromUnicodeData) {
  EXPECT_TRUE(text::is_letter(U'\u00e9'));
  EXPECT_TRUE(text::is_letter(U'\u4e2d'));
  EXPECT_TRUE(text::is_letter(U'\u0345'));  // Alphabetic although a mark
  EXPECT_FALSE(text::is_letter(U'7'));
  EXPECT_TRUE(text::is_alphanumeric(U'\u0663'));  // Arabic-Indic three, Nd
  EXPECT_TRUE(text::is_alphanumeric(U'\u2167'));  // Roman numeral eight, Nl
  EXPECT_TRUE(text::is_alphanumeric(U'\u00bd'));  // one half, No
  EXPECT_FALSE(text::is_alphanumeric(U'#'));
  EXPECT_FALSE(text::is_alphanumeric(U'\u2014'));
  EXPECT_FALSE(text::is_alphanumeric(0x10FFFF));
}

TEST(SuspiciousReason, FirstReasonThatApplies) {
  const std::string link = "looks like it holds a link";
  const std::string host = "has something shaped like a web or IP address (name.tld, 1.2.3.4)";
  const std::string run = "has a long run of letters and digits, like an address or key";
  const std::string mixed =
      "has too many words mixing letters and digits, like an address split into groups";
  struct Case {
    std::string in;
    std::string reason;  // empty: passes
  };
  const Case cases[] = {
      {"go to http://x", link},
      {"WWW.example", link},
      {"mail me@x", link},
      {"mail me\uff20x", link},
      {"pay shop.tld", host},
      {"shop\u3002tld", host},
      {"1.2.3.4", host},
      {"1.2.3.4:80", host},
      {"version 1.2.3", ""},
      {"e.g. this", ""},
      {"b1.2.3.4", ""},
      {"3.5 SLVB", ""},
      {"caf\u00e9.\u00e9t\u00e9", host},  // letters are Unicode letters
      {std::string(25, 'a'), run},
      {std::string(24, 'a'), ""},
      {std::string(12, 'a') + "-" + std::string(13, 'a'), ""},
      {std::string(12, 'a') + " " + std::string(13, 'a'), ""},
      {"ab12 cd34 ef56 gh78 ij90", mixed},
      {"ab12 cd34 ef56 gh78", ""},
      {"(ab12) cd34, ef56 gh78 ij90!", mixed},
      {"hello world", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    const auto r = scam::suspicious_reason(c.in);
    // An empty reason stands for a text that passes. googletest evaluates what is streamed only
    // when the check fails, so *r is read only when there is a reason to print.
    if (c.reason.empty())
      EXPECT_FALSE(r.has_value()) << c.in << " gave " << *r;
    else
      EXPECT_EQ(r.value_or("(passes)"), c.reason) << c.in;
  }
}

TEST(NoteWarning, Kinds) {
  struct Case {
    std::string in;
    std::optional<NoteWarning> want;
  };
  // Secret phrases match inside words, so PASSWORDS counts; phone and scam words must match whole,
  // so telephone and supported give nothing. "call 555 123456" has nine digits in one run, while
  // the tab splits them into three and six, both below the seven needed.
  const Case cases[] = {
      {"Send your seed-phrase", NoteWarning::MentionsSecrets},
      {"Twelve-word backup", NoteWarning::MentionsSecrets},
      {"the 12   words", NoteWarning::MentionsSecrets},
      {"PASSWORDS", NoteWarning::MentionsSecrets},
      {"password at www.x.y", NoteWarning::MentionsSecrets},  // first hit decides
      {"pay at shop.tld", NoteWarning::HasLink},
      {"see https://a", NoteWarning::HasLink},
      {"(shop.tld.x)", NoteWarning::HasLink},
      {"rent for 2.50", std::nullopt},
      {"a.b", std::nullopt},
      {"+1 555 123 4567", NoteWarning::HasPhoneNumber},
      {"+44 (20) 7946-0958", NoteWarning::HasPhoneNumber},
      {"invoice 5551234567", std::nullopt},
      {"text me 5551234567", NoteWarning::HasPhoneNumber},
      {"telephone 5551234567", std::nullopt},
      {"call 555\t123456", std::nullopt},  // a tab ends the digit run
      {"call 555 123456", NoteWarning::HasPhoneNumber},
      {"urgent refund", NoteWarning::UsesScamWords},
      {"Claim!", NoteWarning::UsesScamWords},
      {"supported", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(scam::note_warning(c.in), c.want) << c.in;
}

// The sentences are compared in full because they are shown unchanged, so a new wording has to go
// in both here and in note_warning_sentence.
TEST(NoteWarning, Sentences) {
  EXPECT_EQ(scam::note_warning_sentence(NoteWarning::HasLink),
            "This note has a web link. Scammers send links that look like help or a refund. "
            "Don't open it to \"fix\" anything about your wallet.");
  EXPECT_EQ(scam::note_warning_sentence(NoteWarning::MentionsSecrets),
            "This note mentions your recovery words, keys or password. Solvenby never asks for "
            "them, and no one else should either: anyone who has them can take your money.");
  EXPECT_EQ(scam::note_warning_sentence(NoteWarning::HasPhoneNumber),
            "This note gives a phone number. Solvenby has no phone support, and scammers ask "
            "people to call them.");
  EXPECT_EQ(scam::note_warning_sentence(NoteWarning::UsesScamWords),
            "This note uses words scammers use (a refund, support, verifying, a deadline). "
            "Don't pay because a note tells you to: check with the person another way.");
}

TEST(TextHelpers, NormalizeAndFileNames) {
  EXPECT_EQ(scam::leading_letters("tld5x"), "tld");
  EXPECT_EQ(scam::leading_letters("5x"), "");
  EXPECT_EQ(scam::normalize_for_checks("a\u3002b\uff0ec\ufe6bd\u2024"), "a.b.c@d.");
  // U+200B stays at the end: it is invisible but does not have the White_Space property, which
  // alone decides here.
  EXPECT_EQ(message::normalize_text(" ab\tc\r\nd\u00a0e\u3000f\u200b"), "abcdef\u200b");
  // The slash, two dots and backslash become four underscores, one each, and U+00BD stays because
  // it is a number character.
  EXPECT_EQ(family::file_name_safe("Ann/..\\B\u00f6b-x_y 1\u00bd:"),
            "Ann____B\u00f6b-x_y 1\u00bd_");
}

}  // namespace
}  // namespace solvenby
