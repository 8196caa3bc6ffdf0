// The recovery-phrase screens through a full-node AppCore: the words of a
// new wallet and its quiz, the check-up stopped by a cancel or a newer
// start while its password is being checked (two threads), the word lists,
// the family pages (new owner-only files, never over an existing one) and
// the notices marked read.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include "app_core/session/tests/session_access.h"
#include "app_core/testing/mined_core.h"
#include "app_core/testing/pin_env.h"
#include "contract/catalog.h"
#include "contract/reply.h"

namespace solvenby {
namespace {

using app_core_testing::SessionAccess;

using app_core_testing::MinedCore;
using app_core_testing::PinEnv;

constexpr const char* kPassword = "correct horse battery";
// Eleven times "abandon" and then "about" is a valid twelve-word phrase: the last word carries the
// checksum, so a twelfth "abandon" in its place is refused, as the typed-phrase test below relies
// on.
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// Positions as the screens show them: three, ascending, distinct and counted from 1. With 12 words
// {3, 7, 12} passes, while {3, 3, 9} fails as a duplicate and {0, 4, 9} as out of range. The size
// is asserted first because front() and back() need a non-empty vector. A failed ASSERT leaves
// this helper, not the test that called it.
void expect_quiz_positions(const std::vector<std::size_t>& p, std::size_t words) {
  ASSERT_EQ(p.size(), 3u);
  EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
  // Looking at neighbours is enough to find a duplicate because the positions are sorted.
  EXPECT_EQ(std::adjacent_find(p.begin(), p.end()), p.end());
  EXPECT_GE(p.front(), 1u);
  EXPECT_LE(p.back(), words);
}

// Reads the bytes unchanged. A file that can't be opened gives an empty string, not an error.
std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(RecoveryWords, ANewWalletsWordsAndItsQuiz) {
  PinEnv env;
  MinedCore m;
  AppCore& core = *m.core;
  // No wallet is open yet, so both calls must refuse before there is a phrase to read.
  EXPECT_EQ(core.session().backup_words().error().english(), contract::english_of("refusals.walletLocked"));
  EXPECT_EQ(core.session().backup_quiz().error().english(), contract::english_of("refusals.walletLocked"));
  auto created = core.session().create_wallet(kPassword);
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(*core.session().backup_words(), *created);
  // Two rounds, so that the second has to replace the positions kept by the first, not add to
  // them.
  for (int round = 0; round < 2; ++round) {
    auto quiz = core.session().backup_quiz();
    ASSERT_TRUE(quiz) << quiz.error();
    expect_quiz_positions(*quiz, 12);
    // Each quiz replaces the positions kept for the confirm step.
    const auto kept =
        *SessionAccess::with_wallet(core.session(), [](OpenWallet& o) { return o.quiz_positions; });
    ASSERT_EQ(kept.size(), 3u);
    // The wallet keeps indexes from 0 and the screen gets positions from 1: kept {0, 4, 11} is
    // shown as {1, 5, 12}.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(kept[i] + 1, (*quiz)[i]);
  }
  // A restored wallet is backed up already.
  MinedCore restored;
  ASSERT_TRUE(restored.core->session().restore_wallet(kPassword, kWords));
  auto words = restored.core->session().backup_words();
  ASSERT_FALSE(words);
  EXPECT_EQ(words.error().english(), contract::english_of("refusals.phraseConfirmed"));
  auto quiz = restored.core->session().backup_quiz();
  ASSERT_FALSE(quiz);
  EXPECT_EQ(quiz.error().english(), contract::english_of("refusals.phraseConfirmed"));
  // The phrase key is checked as well as the English, since the page is worded from the key and
  // the two could drift apart.
  EXPECT_EQ(quiz.error().phrase(), Phrase("refusals.phraseConfirmed"));
}

TEST(RecoveryWords, TypedPhrasesAndTheWordLists) {
  MinedCore m;
  AppCore& core = *m.core;
  EXPECT_EQ(*core.session().check_recovery_words(kWords), 12u);
  // The valid phrase with one word more: every word is still on the list, so it is the length of
  // 13 that has to be refused.
  auto thirteen = core.session().check_recovery_words(std::string(kWords) + " abandon");
  ASSERT_FALSE(thirteen);
  EXPECT_FALSE(thirteen.error().empty());
  // The right length and known words, but the checksum doesn't match.
  EXPECT_FALSE(
      core.session().check_recovery_words("abandon abandon abandon abandon abandon abandon abandon "
                                "abandon abandon abandon abandon abandon"));
  const auto words = app::WalletSession::recovery_word_list();
  ASSERT_EQ(words.size(), 2048u);
  EXPECT_EQ(words.front(), "abandon");
  EXPECT_EQ(words.back(), "zoo");
  // Pieces are written with a shorter list of their own; "abandon", the first recovery word, is
  // not on it, which the piece tests below use.
  EXPECT_EQ(app::WalletSession::piece_word_list().size(), 1024u);
}

// A wallet restored from the known phrase, open and with no check-up started. A restored wallet
// counts as backed up, so these tests also see the refusals for a confirmed phrase.
class Checkup : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can take the wallet as
  // open.
  void SetUp() override { ASSERT_TRUE(core.session().restore_wallet(kPassword, kWords)); }
  // Needs an open wallet, because the result is dereferenced unchecked. It goes through the wallet
  // lock, so it can't be called while another thread is holding that lock.
  bool holds_checkup() {
    return *SessionAccess::with_wallet(core.session(),
                                       [](OpenWallet& o) { return o.checkup.has_value(); });
  }
  // Waits (polling, with a deadline) until the session generation reaches `g`.
  void wait_for_generation(std::uint64_t g) {
    // The deadline turns a generation that never comes into a test failure instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (core.session().session_generation() < g && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    // A failure returns from this helper alone, so the threaded test still goes on to free its
    // holder and join its threads.
    ASSERT_GE(core.session().session_generation(), g);
  }

  // The order matters: env is built before the core that runs under it and destroyed after it, and
  // the reference can be bound only once m exists.
  PinEnv env;
  MinedCore m;
  AppCore& core = *m.core;
};

TEST_F(Checkup, StartsWithThePasswordAndIsCancelled) {
  EXPECT_EQ(core.session().start_checkup("not it").error().english(), contract::english_of("refusals.wrongPassword"));
  EXPECT_FALSE(holds_checkup());
  auto positions = core.session().start_checkup(kPassword);
  ASSERT_TRUE(positions) << positions.error();
  expect_quiz_positions(*positions, 12);
  const auto held = *SessionAccess::with_wallet(core.session(),
                                                [](OpenWallet& o) { return o.checkup->positions; });
  ASSERT_EQ(held.size(), 3u);
  EXPECT_EQ(held[0] + 1, (*positions)[0]);
  core.session().cancel_checkup();
  EXPECT_FALSE(holds_checkup());
  core.session().lock_wallet();
  core.session().cancel_checkup();  // locked: nothing to drop, no failure
  // The password is right here, so the refusal comes from the lock.
  EXPECT_EQ(core.session().start_checkup(kPassword).error().english(), contract::english_of("refusals.walletLocked"));
}

// The start is held at the wallet lock, after its password check, while the
// other thread cancels or starts again; then the lock is let go.
TEST_F(Checkup, ACancelOrANewerStartDuringThePasswordCheckStopsIt) {
  struct Case {
    const char* what;
    bool restart;
  };
  for (const Case c : {Case{"cancelled", false}, Case{"started again", true}}) {
    SCOPED_TRACE(c.what);
    // Drops what the previous case left. It comes before g0 is read because a cancel moves the
    // generation too; read earlier, g0 + 1 would be reached before the first start had begun.
    core.session().cancel_checkup();
    const std::uint64_t g0 = core.session().session_generation();
    std::promise<void> holding, let_go;
    std::shared_future<void> let_go_f = let_go.get_future().share();
    std::thread holder([&] {
      (void)SessionAccess::with_wallet(core.session(), [&](OpenWallet&) {
        holding.set_value();
        let_go_f.wait();
      });
    });
    // Without this wait the first start could get the wallet lock before the holder and finish
    // before anything overtakes it.
    holding.get_future().wait();

    MessageOr<std::vector<std::size_t>> first = fail(contract::Message("not answered"));
    MessageOr<std::vector<std::size_t>> second = fail(contract::Message("not answered"));
    std::thread starting([&] { first = core.session().start_checkup(kPassword); });
    // Fixes who is older: the other thread is created only after the first start has moved the
    // generation. With g0 = 5 the first start makes it 6, and the cancel or second start makes it
    // 7.
    wait_for_generation(g0 + 1);
    std::thread other([&] {
      if (c.restart) {
        second = core.session().start_checkup(kPassword);
      } else {
        core.session().cancel_checkup();
      }
    });
    wait_for_generation(g0 + 2);
    // The lock is let go only when both steps are counted, so the first start is already overtaken
    // whichever thread gets the lock next.
    let_go.set_value();
    // All three joins come before the first assertion: they make it sound to read first and second
    // here, and an early return past a joinable std::thread would end the program.
    holder.join();
    starting.join();
    other.join();

    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().english(), contract::english_of("refusals.checkupStopped"));
    EXPECT_EQ(first.error().phrase(), Phrase("refusals.checkupStopped"));
    if (c.restart) {
      // The newer start is the current one, so it must succeed and leave its own check-up behind.
      ASSERT_TRUE(second) << second.error();
      EXPECT_TRUE(holds_checkup());
    } else {
      EXPECT_FALSE(holds_checkup());
    }
  }
}

// The screens' refusals reach the page as its own words, not as English.
TEST_F(Checkup, ItsRefusalsReachThePageWorded) {
  // One more than the five pieces of the largest family setting. "abandon" is no piece word
  // either, so the expected refusal shows that the count is checked before the words.
  const std::vector<std::string_view> six_pieces(6, "abandon");
  // Each refusal is a function so that its call is made inside the loop, under the trace naming
  // its case.
  const struct {
    const char* what;
    std::function<contract::Message()> refusal;
    std::string_view english;
    const char* key;
  } cases[] = {
      {"the check-up's answers with none started",
       [&] { return core.session().finish_checkup({}).error(); },
       contract::english_of("refusals.startCheckupAgain"), "refusals.startCheckupAgain"},
      {"the words of a restored wallet's phrase",
       [&] { return core.session().backup_words().error(); },
       contract::english_of("refusals.phraseConfirmed"), "refusals.phraseConfirmed"},
      {"no pieces to practise with",
       [&] { return core.session().practice_family({}).error(); },
       contract::english_of("refusals.piecesCount"), "refusals.piecesCount"},
      {"a piece too long", [&] {
         // One byte over the limit, given twice so that the number of pieces is acceptable and the
         // length is what gets refused.
         const std::string long_piece(app::WalletSession::kMaxPieceBytes + 1, 'a');
         const std::string_view pieces[] = {long_piece, long_piece};
         return core.session().practice_family(pieces).error();
       },
       contract::english_of("refusals.piecesCount"), "refusals.piecesCount"},
      {"six pieces to recover from",
       [&] { return core.session().recover_from_family(six_pieces).error(); },
       contract::english_of("refusals.piecesCount"), "refusals.piecesCount"},
      {"the check-up's wrong password",
       [&] { return core.session().start_checkup("not it").error(); }, contract::english_of("refusals.wrongPassword"),
       "refusals.wrongPassword"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const contract::Reply reply = contract::Reply::failure(c.refusal());
    EXPECT_EQ(reply.text, c.english);
    EXPECT_EQ(reply.failure_phrase(), Phrase(c.key));
  }
}

// Pieces that can't be read, and settings no family backup uses, are said
// in the page's words on each of the family screens.
TEST_F(Checkup, PieceProblemsReachThePageWorded) {
  const std::filesystem::path folder = m.folder.data() / "pages";
  std::filesystem::create_directories(folder);
  // Two pieces pass the count check, so the first word of a piece is reached and reported as word
  // 1.
  const std::string_view unknown[] = {"abandon abandon", "abandon abandon"};
  const std::string word_1 =
      "Word 1 of a recovery piece is not one of the recovery-piece words. Check the spelling.";
  const struct {
    const char* what;
    std::function<contract::Message()> refusal;
    std::string english;
    Phrase phrase;
  } cases[] = {
      {"practising with a word that isn't a piece word",
       [&] { return core.session().practice_family(unknown).error(); }, word_1,
       Phrase("refusals.pieceUnknownWord", {PhraseValue::of_count(1)})},
      {"recovering from a word that isn't a piece word",
       [&] { return core.session().recover_from_family(unknown).error(); }, word_1,
       Phrase("refusals.pieceUnknownWord", {PhraseValue::of_count(1)})},
      {"pages for 2 of 4", [&] {
         // The password is right and there are four names for four pieces, which leaves the 2 of 4
         // setting as the reason to refuse.
         return core.session().make_family_pieces(kPassword, 2, 4, folder, {"Ann", "Bob", "Cy", "Di"}).error();
       },
       "Family recovery uses 2 of 3 or 3 of 5 pieces.",
       Phrase("refusals.familySettings")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const contract::Message refusal = c.refusal();
    EXPECT_EQ(refusal.english(), c.english);
    EXPECT_EQ(refusal.phrase(), c.phrase);
    EXPECT_EQ(contract::Reply::failure(refusal).failure_phrase(), c.phrase);
  }
  // The refused settings must not leave a page behind.
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(Checkup, FamilyPagesAreNewOwnerOnlyFilesNeverOverAnOldOne) {
  ASSERT_TRUE(core.session().family_recovery_allowed());
  EXPECT_EQ(*core.session().family_info(), std::nullopt);
  const std::filesystem::path folder = m.folder.data() / "pages";
  std::filesystem::create_directories(folder);
  const std::vector<std::string> names = {"Ann", "Bob", "Cy"};
  EXPECT_EQ(core.session().make_family_pieces("not it", 2, 3, folder, names).error().english(), contract::english_of("refusals.wrongPassword"));
  EXPECT_TRUE(std::filesystem::is_empty(folder));

  auto pages = core.session().make_family_pieces(kPassword, 2, 3, folder, names);
  ASSERT_TRUE(pages) << pages.error();
  ASSERT_EQ(pages->size(), 3u);
  std::vector<std::string> texts;
  for (const std::string& p : *pages) {
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
    // The mask drops the file type bits; 0600 is read and write for the owner and nothing for
    // anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << p;
    texts.push_back(read_text(p));
  }
  auto info = core.session().family_info();
  ASSERT_TRUE(info && *info);
  EXPECT_EQ((*info)->threshold, 2u);
  EXPECT_EQ((*info)->count, 3u);
  ASSERT_EQ((*info)->holders.size(), 3u);

  // The same pages again: the old files are not overwritten, and nothing
  // of the second call stays behind.
  const auto before = std::distance(std::filesystem::directory_iterator(folder), {});
  EXPECT_FALSE(core.session().make_family_pieces(kPassword, 2, 3, folder, names));
  // The entry count catches a leftover under any name, which comparing the three known pages would
  // miss.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), before);
  for (std::size_t i = 0; i < pages->size(); ++i) EXPECT_EQ(read_text((*pages)[i]), texts[i]);

  // The index counts from 0, like holders: 1 is the second of three, and 7 is past the end and
  // refused.
  ASSERT_TRUE(core.session().mark_piece_given(1, true));
  EXPECT_TRUE((*core.session().family_info())->holders.at(1).given);
  EXPECT_FALSE(core.session().mark_piece_given(7, true));
  // One page already removed by hand: only the others count.
  std::filesystem::remove((*pages)[0]);
  // Three pages less the one already gone gives 2; a missing page is not a failure.
  EXPECT_EQ(*core.session().delete_family_files(), 2u);
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST(Notices, AreAllMarkedRead) {
  MinedCore m;
  AppCore& core = *m.core;
  // Two kinds of notice, so that marking just one kind read would fail.
  core.settings().record_notices({{"a", NoticeKind::update, "b"}, {"c", NoticeKind::security, "d"}});
  core.settings().mark_notices_read();
  for (const Notice& n : core.settings().notices()) EXPECT_TRUE(n.read) << n.title;
}

}  // namespace
}  // namespace solvenby
