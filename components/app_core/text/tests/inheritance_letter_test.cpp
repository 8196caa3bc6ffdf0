// Inheritance words and the heir's letter: waits in words, the choices per
// network, HTML escaping, the exact page, and the letter's file names.
#include "app_core/text/inheritance_letter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "chain/testing/temp_dir.h"

namespace solvenby {
namespace {

// The words of the log and the letter, and the page's phrase of the same
// wait (its unit and count).
TEST(InheritanceWords, WaitTextWordsBlocksDaysMonthsAndYears) {
  struct Case {
    std::uint32_t blocks;
    const char* text;
    const char* unit;
    std::uint64_t count;
  };
  // Under 1,440 blocks the wait is told in blocks. From there it is cut down to whole days, and
  // days that make an exact number of 30-day months or 365-day years are told as such: 259,200 /
  // 1,440 is 180 days, so 6 months, while 260,640 is 181 days and stays in days. The last row is
  // the largest 32-bit value.
  const Case cases[] = {
      {0, "0 blocks (a test-network wait)", "testBlocks", 0},
      {62, "62 blocks (a test-network wait)", "testBlocks", 62},
      {1'439, "1439 blocks (a test-network wait)", "testBlocks", 1439},
      {1'440, "1 day", "days", 1},
      {2'879, "1 day", "days", 1},
      {43'200, "1 month", "months", 1},
      {129'600, "3 months", "months", 3},
      {259'200, "6 months", "months", 6},
      {259'201, "6 months", "months", 6},  // whole days count, not whole blocks
      {260'640, "181 days", "days", 181},
      {525'599, "364 days", "days", 364},
      {525'600, "1 year", "years", 1},
      {527'039, "1 year", "years", 1},
      {527'040, "366 days", "days", 366},
      {1'051'199, "729 days", "days", 729},
      {1'051'200, "2 years", "years", 2},
      {2'628'000, "5 years", "years", 5},
      {1'000'000, "694 days", "days", 694},
      {4'294'967'295u, "2982616 days", "days", 2982616},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(inheritance::wait_text(c.blocks), c.text) << c.blocks;
    // The unit becomes the end of the phrase's key and the count travels beside it, so 260,640
    // blocks expects "setup.inheritance.wait.days" with 181. Text and phrase are checked for the
    // same input, which keeps the two from drifting apart.
    EXPECT_EQ(
        inheritance::wait_phrase(c.blocks),
        Phrase(std::string("setup.inheritance.wait.") + c.unit, {PhraseValue::of_count(c.count)}))
        << c.blocks;
  }
}

TEST(InheritanceWords, WaitChoicesStartAtTheNetworksShortestWait) {
  using inheritance::WaitChoice;
  // The expected phrase comes from wait_phrase itself, so these lists check which waits are
  // offered, in what order and under which label; the phrase's own content is pinned by the table
  // in the test above.
  const auto choice = [](std::uint32_t blocks, const char* label) {
    return WaitChoice{blocks, label, inheritance::wait_phrase(blocks)};
  };
  const std::vector<WaitChoice> regtest =
      inheritance::wait_choices(NetworkParams::of(Network::regtest));
  // Regtest offers a wait of 62 blocks, short enough to mine through, in the place where the other
  // networks have 3 months. The longer choices are the same everywhere.
  const std::vector<WaitChoice> expect_regtest = {
      choice(62, "62 blocks (a test-network wait)"), choice(259'200, "6 months"),
      choice(525'600, "1 year"), choice(1'051'200, "2 years"), choice(2'628'000, "5 years")};
  EXPECT_EQ(regtest, expect_regtest);
  // The default is one year wherever the list has it, whatever its position: third of five here,
  // not the first or the shortest.
  EXPECT_EQ(inheritance::default_wait(regtest), 525'600u);

  const std::vector<WaitChoice> longer = {choice(129'600, "3 months"), choice(259'200, "6 months"),
                                          choice(525'600, "1 year"), choice(1'051'200, "2 years"),
                                          choice(2'628'000, "5 years")};
  for (const Network n : {Network::mainnet, Network::testnet}) {
    const auto choices = inheritance::wait_choices(NetworkParams::of(n));
    EXPECT_EQ(choices, longer) << network_name(n);
    EXPECT_EQ(inheritance::default_wait(choices), 525'600u);
  }

  // An empty list has no wait to pick and gives 0. A list without the one-year choice still gives
  // one of its own waits, here its single entry.
  EXPECT_EQ(inheritance::default_wait({}), 0u);
  EXPECT_EQ(inheritance::default_wait({choice(2'628'000, "5 years")}), 2'628'000u);
}

TEST(InheritanceLetter, EscapesExactlyTheFiveHtmlCharacters) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Text that already looks escaped is escaped again: the ampersand of "&amp;" becomes
  // "&amp;amp;", so the reader sees just what was typed. Each input character must be handled
  // once; replacing ampersands after the other characters would also change the ones the escaping
  // had just added. Tabs, line feeds and UTF-8 letters pass through.
  const Case cases[] = {
      {"", ""},
      {"Ann & Bob <3", "Ann &amp; Bob &lt;3"},
      {"O'Neil", "O&#39;Neil"},
      {"\"a\" > b", "&quot;a&quot; &gt; b"},
      {"&amp;", "&amp;amp;"},
      {"Zoë\tline\n", "Zoë\tline\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(misc::escape_html(c.in), c.out) << c.in;
}

TEST(InheritanceLetter, PageIsTheFixedTextWithEscapedValues) {
  // All four arguments are plain text, so a swapped pair would still compile; the distinct values
  // here make a swap show in the page. The name and the code hold all five escaped characters
  // between them.
  const std::string page =
      inheritance::letter_parts("Ann & Bob <3", "1 year", "regtest", "code'<x>\"");
  // The raw string starts right after its opening bracket and ends with a line feed, so the
  // comparison covers every byte, line breaks included. A change to the letter's wording has to be
  // made here too. The page's policy lets nothing load, and its inline-style exception is what
  // lets the style block apply.
  const std::string expected = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'">
<title>Solvenby inheritance letter</title>
<style>body{font:16px/1.5 Georgia,serif;max-width:40em;margin:2em auto;padding:0 1em}
code{font-size:15px;word-break:break-all;display:block;border:1px solid #000;padding:.75em}</style>
</head><body>
<h1>For Ann &amp; Bob &lt;3: how to receive my Solvenby money</h1>
<p>I have named you in an inheritance plan in my Solvenby wallet. Solvenby is a digital
currency, and its wallet is a program that runs on a computer.</p>
<p>Any of my money in the plan that sits untouched for <strong>1 year</strong> can be moved
by you to your own Solvenby wallet. Until then, only I can move it. When I confirm in my
wallet that I am still here, the wait starts again for the money it moves (money I have
staked keeps its own wait).</p>
<h2>What to do</h2>
<ol>
<li>Use the Solvenby wallet program on your own computer, the one in which you made the
"heir code" you gave me. If you need to install it again, get it from someone you trust;
never install it from a link someone sends you.</li>
<li>Open the same wallet you used to give me your "heir code". If you made a new one, the
code below will not work for it.</li>
<li>Go to Settings, then "Security &amp; recovery", and under Inheritance press "Add an
inheritance". Type the code below exactly.</li>
<li>Your wallet shows the money and when you can claim it. When the wait is over, press
"Claim". Until you do, I can still move it, so you may see the amount change.</li>
</ol>
<h2>Claim code (regtest network)</h2>
<code>code&#39;&lt;x&gt;&quot;</code>
<h2>Good to know</h2>
<ul>
<li>This letter holds no password, no recovery words and no keys. On its own it cannot move
any money.</li>
<li>Anyone who reads this code can see how much money is in the plan. Keep it private.</li>
<li>No one from Solvenby will ever ask you for your recovery words. Anyone who does is
trying to steal from you.</li>
</ul>
</body></html>
)";
  EXPECT_EQ(page, expected);

  // Every inserted value is escaped, the wait and the network too.
  const std::string odd = inheritance::letter_parts("A", "<w>", "n&t", "c");
  // The wait and the network normally come from fixed words, but the letter must not rely on that:
  // "<w>" has to arrive as text inside the strong element, not as a tag.
  EXPECT_NE(odd.find("<strong>&lt;w&gt;</strong>"), std::string::npos);
  EXPECT_NE(odd.find("<h2>Claim code (n&amp;t network)</h2>"), std::string::npos);
  // It names no web page: there is none of the wallet's own to send an heir to.
  EXPECT_EQ(page.find("://"), std::string::npos);
  // The whole-page comparison already implies these two searches today; they still fail if a web
  // address or a download hint is added to the letter and to the expected text together.
  EXPECT_EQ(page.find("download"), std::string::npos);
}

TEST(InheritanceLetter, FileNameKeepsLettersDigitsAndSpaces) {
  struct Case {
    const char* name;
    const char* part;
  };
  // Letters and digits of other scripts count, such as Cyrillic, Chinese and the Arabic digit
  // three. Dropped characters leave no substitute and the spaces around them are not merged, hence
  // the two spaces in "Ann  Bob 3". Dots and slashes go as well, so a name like "a/../b" cannot
  // lead out of the chosen folder.
  const Case cases[] = {
      {"Ann & Bob <3", "Ann  Bob 3"},
      {"Zoë-Marie", "ZoëMarie"},
      {"O'Neil", "ONeil"},
      {"Ибрагим", "Ибрагим"},
      {"李 ٣", "李 ٣"},
      {"a/../b", "ab"},
      {"x\u00a0y", "xy"},  // a no-break space is not the plain space
  };
  for (const Case& c : cases) EXPECT_EQ(inheritance::letter_name_part(c.name), c.part) << c.name;
}

class LetterFolder : public ::testing::Test {
 protected:
  std::filesystem::path name(const std::string& file) const { return dir_.path() / file; }
  // The temporary stream is closed at the end of the statement, so the file is on disk before the
  // next call looks for it.
  void touch(const std::filesystem::path& p) const { std::ofstream(p) << "x"; }
  chain_testing::TempDir dir_;
};

// The first letter carries no number and the second is "(2)", which gives 99 names for one heir.
// The test fills them step by step and asks again after each change, so the steps depend on their
// order.
TEST_F(LetterFolder, TakesTheFirstFreeNumberUpToNinetyNine) {
  const std::string base = "Solvenby inheritance letter - for Ann";
  auto first = inheritance::letter_file_name(dir_.path(), "Ann");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, name(base + ".html"));
  touch(*first);
  EXPECT_EQ(inheritance::letter_file_name(dir_.path(), "Ann").value(), name(base + " (2).html"));
  touch(name(base + " (2).html"));
  EXPECT_EQ(inheritance::letter_file_name(dir_.path(), "Ann").value(), name(base + " (3).html"));

  // A folder or a dangling link of the name counts as taken; a gap is reused.
  std::filesystem::create_directory(name(base + " (3).html"));
  // The link's target does not exist, so a check that follows links would call the name free, and
  // writing there would go through the link. The name itself has to be looked at.
  std::filesystem::create_symlink(name("nowhere"), name(base + " (4).html"));
  touch(name(base + " (6).html"));
  // With (6) taken and (5) not, the answer is (5): the search takes the lowest free number, not
  // one past the highest.
  EXPECT_EQ(inheritance::letter_file_name(dir_.path(), "Ann").value(), name(base + " (5).html"));

  // The plain name and (2) to (4) are taken already, so filling 5 to 98 leaves 99 as the last free
  // name. Writing (6) a second time does no harm.
  for (int n = 5; n <= 98; ++n) touch(name(base + " (" + std::to_string(n) + ").html"));
  EXPECT_EQ(inheritance::letter_file_name(dir_.path(), "Ann").value(), name(base + " (99).html"));
  touch(name(base + " (99).html"));
  // With all 99 names taken the call returns an error; it neither goes on to (100) nor hands back
  // a name in use.
  auto full = inheritance::letter_file_name(dir_.path(), "Ann");
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error(), contract::Message(inheritance::kManyLettersSaid));
  // Another heir's letters are their own.
  EXPECT_EQ(inheritance::letter_file_name(dir_.path(), "Bo").value(),
            name("Solvenby inheritance letter - for Bo.html"));
}

}  // namespace
}  // namespace solvenby
