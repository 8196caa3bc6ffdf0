// The wallet's commands over the real app core of a regtest full node in a
// temporary folder, called as the page calls them: status and notices, the
// lifecycle, the recovery words and their quiz, the check-up, the safety
// limits and the family backups; and every declared command's argument
// errors, from the table the schema generates.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app_core/testing/full_node_core.h"
#include "app_core/text/text_helpers.h"
#include "commands/command_frame.h"
#include "commands/command_names.h"
#include "commands/dispatcher.h"
#include "contract/catalog.h"
#include "contract/envelope.h"
#include "wallet_core/keys/recovery_phrase.h"
#include "wallet_core/records/family.h"

namespace solvenby::contract {
// Drives the wallet's commands from JSON arguments to JSON reply and checks the exact texts the
// page would get. The fixture's call() parses the arguments, finds the command's index, runs it
// through the Dispatcher and catches the reply in a Responder. Tests build on the state that
// earlier calls left in the one core, so the order of calls within a test matters: create() comes
// before anything that needs an open wallet. The folder dialog is scripted and the clock is moved
// by hand. The main network test builds its own core, since the fixture's is on regtest.
void PrintTo(const Reply& r, std::ostream* os) { *os << (r.ok() ? "ok " : "err ") << r.text; }
}  // namespace solvenby::contract

namespace solvenby::commands {
namespace {

using contract::Reply;

// The reply of a fixed refusal: its English and its phrase.
Reply said(const contract::FixedMessage& m) { return Reply::failure(contract::Message(m)); }

// A valid phrase of twelve words that isn't the created wallet's, so its family pieces stand for
// another wallet's.
constexpr std::string_view kOtherPhrase =
    "legal winner thank year wave sausage worth useful legal winner thank yellow";

// The folder dialog as the user answers it: a folder, or closed.
class ScriptedFolders final : public FolderChooser {
 public:
  std::optional<std::filesystem::path> choose_folder(const FileDialogRequest& request) override {
    // The title is kept even when the answer is empty, so a test can tell a closed dialog from one
    // that was not opened.
    titles.emplace_back(request.title);
    return answer;
  }
  // Empty until a test sets it, which acts as a closed dialog.
  std::optional<std::filesystem::path> answer;
  std::vector<std::string> titles;
};

class WalletCommands : public ::testing::Test {
 protected:
  WalletCommands() {
    services.core.register_core(full.core);
    services.network_name = "regtest";
    // The services hold a plain pointer to the fixture's own folders, which is declared before
    // them and so outlives them.
    services.folders = &folders;
  }

  // Runs `name` with `args` on this thread; its one reply.
  Reply call(std::string_view name, std::string_view args = "{}") {
    // The arguments must parse and the name must be a declared command: the checks here don't stop
    // the test, and both values are used right after.
    auto payload = contract::read_arguments(args);
    EXPECT_TRUE(payload.has_value()) << args;
    // The responder writes to this local by reference, so the reply has to arrive before run()
    // returns. Without one the check below fails and the caller gets a default Reply.
    std::optional<Reply> got;
    CommandRequest request{std::string(name), std::move(*payload), 1,
                           Responder([&](Reply r) { got = std::move(r); })};
    const auto index = match_command(name);
    EXPECT_TRUE(index.has_value()) << name;
    dispatcher.run(*index, request);
    EXPECT_TRUE(got.has_value());
    return got.value_or(Reply{});
  }

  // Joins the words into a JSON list, as ["a","b"], or [] for none. Nothing is escaped, so a word
  // must already be valid inside a JSON string; upper_with_spaces relies on this for its tab.
  static std::string words_json(const std::vector<std::string>& words) {
    std::string out = "[";
    for (std::size_t i = 0; i < words.size(); ++i) out += (i ? ",\"" : "\"") + words[i] + "\"";
    return out + "]";
  }

  // The positions of a quiz reply ("[2,7,11]").
  static std::vector<std::size_t> positions(const Reply& r) {
    EXPECT_TRUE(r.ok()) << r.text;
    std::vector<std::size_t> out;
    std::size_t n = 0;
    bool in = false;
    // Digits build up a number and the first other character ends it. For "[2,7,11]" the commas
    // push 2 and 7, and the closing bracket pushes 11; a number at the very end of the text would
    // be lost.
    for (char c : r.text) {
      if (c >= '0' && c <= '9') {
        n = n * 10 + static_cast<std::size_t>(c - '0');
        in = true;
      } else if (in) {
        out.push_back(n);
        n = 0;
        in = false;
      }
    }
    return out;
  }

  // The answers to `quiz` from `words`, each passed through `shape`.
  static std::string answers(const std::vector<std::string>& words, const std::vector<std::size_t>& quiz,
                             std::string (*shape)(std::string) = [](std::string w) { return w; }) {
    std::vector<std::string> picked;
    // Quiz positions count from 1 and the vector from 0, so position 7 takes words[6]. at() throws
    // on a position outside the phrase instead of reading past it.
    for (std::size_t p : quiz) picked.push_back(shape(words.at(p - 1)));
    return R"({"answers":)" + words_json(picked) + "}";
  }

  // Creates a wallet and gives its words (from backup_words).
  std::vector<std::string> create() {
    // The password set here, "correct horse", is the one later tests give to the check-up, the
    // safety limits and the family pieces.
    EXPECT_EQ(call("create_wallet", R"({"password":"correct horse"})"), Reply::success("null"));
    const Reply words = call("backup_words");
    EXPECT_TRUE(words.ok()) << words.text;
    std::vector<std::string> out;
    std::string w;
    // Each run of small letters is a word; the quote after it ends the run, so the last word is
    // pushed too. This works because the recovery words are plain a to z.
    for (char c : words.text) {
      if (c >= 'a' && c <= 'z') {
        w += c;
      } else if (!w.empty()) {
        out.push_back(std::move(w));
        // A moved-from string has no promised content, so it is emptied before the next word.
        w.clear();
      }
    }
    return out;
  }

  app_core_testing::FullNodeCore full;
  ScriptedFolders folders;
  CommandServices services;
  CommandPool pool;
  // Built from services and pool, so it has to stay below them: members are built in this order
  // and destroyed in reverse.
  Dispatcher dispatcher{services, pool};
};

std::string upper_with_spaces(std::string w) {
  // Right for small letters a to z alone, which is what the recovery words are made of: "zoo"
  // becomes "ZOO".
  for (char& c : w) c = static_cast<char>(c - 'a' + 'A');
  return "  " + w + "\\t";  // a tab, as JSON writes it
}

TEST_F(WalletCommands, ArgumentErrorsOfEveryDeclaredCommandComeBeforeTheAppCore) {
  struct Case {
    const char* command;
    const char* args;
    const char* sentence;
  };
  static const Case kCases[] = {
#include "commands/tests/argument_cases.inc"
  };
  ASSERT_GT(std::size(kCases), 0u);
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    // The whole sentence is compared, not just its start, so a changed wording in the argument
    // reader shows up here.
    EXPECT_EQ(call(c.command, c.args), Reply::failure(c.sentence));
  }
  // None reached the app core: no wallet was made, opened or written to.
  EXPECT_FALSE(full.core->session().wallet_open());
  EXPECT_FALSE(std::filesystem::exists(full.folder.wallet() / "wallet.json"));
  EXPECT_TRUE(full.core->settings().notices().empty());
  // No title was recorded, so no command opened the folder dialog before its arguments were found
  // wrong.
  EXPECT_TRUE(folders.titles.empty());
}

TEST_F(WalletCommands, StatusFollowsTheWalletFromNoneToCreatedConfirmedLockedAndRestored) {
  const std::string no_wallet =
      R"({"network":"regtest","wallet_exists":false,"unlocked":false,"backup_confirmed":false,)"
      R"("preferences":{"advanced":false,"text_size":"normal","notify_received":true,"notify_rewards":false,)"
      R"("notify_amounts":false,"notify_chat":true,"high_contrast":false,"theme":"system","chosen":false},)"
      R"("family_available":true,"mode":"full","swaps_live":true,"market_open":false})";
  // The full text is compared, which pins the order of the fields and the preferences of a fresh
  // start as well as the wallet's state.
  EXPECT_EQ(call("status"), Reply::success(no_wallet));
  EXPECT_EQ(call("logs"), said(kWalletLockedSaid));
  EXPECT_EQ(call("backup_quiz"), said(kWalletLockedSaid));

  const std::vector<std::string> words = create();
  // Fatal, because the steps below index into the words by quiz position.
  ASSERT_EQ(words.size(), 12u);
  Reply s = call("status");
  EXPECT_NE(s.text.find(R"("wallet_exists":true,"unlocked":true,"backup_confirmed":false)"), std::string::npos)
      << s.text;

  // Three distinct ascending positions between 1 and 12.
  const std::vector<std::size_t> quiz = positions(call("backup_quiz"));
  // Fatal as well: quiz[1] and the first two positions are used below.
  ASSERT_EQ(quiz.size(), 3u);
  EXPECT_TRUE(std::is_sorted(quiz.begin(), quiz.end()));
  // In a sorted list equal values stand side by side, so finding no equal neighbours means that
  // the three positions differ.
  EXPECT_EQ(std::adjacent_find(quiz.begin(), quiz.end()), quiz.end());
  EXPECT_GE(quiz.front(), 1u);
  EXPECT_LE(quiz.back(), 12u);

  // One answer short, a wrong word: false, and the quiz stays open.
  std::vector<std::size_t> two(quiz.begin(), quiz.begin() + 2);
  EXPECT_EQ(call("confirm_backup", answers(words, two)), Reply::success("false"));
  std::vector<std::string> wrong = words;
  // The replacement must differ from the real word. "zoo" is used unless the phrase has "zoo" at
  // that place, and then "abandon"; otherwise the test would fail now and then by chance.
  wrong[quiz[1] - 1] = wrong[quiz[1] - 1] == "zoo" ? "abandon" : "zoo";
  EXPECT_EQ(call("confirm_backup", answers(wrong, quiz)), Reply::success("false"));
  EXPECT_EQ(call("confirm_backup", R"({"answers":[]})"), Reply::success("false"));
  // Capitals and white space around the words still pass.
  EXPECT_EQ(call("confirm_backup", answers(words, quiz, &upper_with_spaces)), Reply::success("true"));

  s = call("status");
  EXPECT_NE(s.text.find(R"("backup_confirmed":true)"), std::string::npos) << s.text;
  // Once the backup is confirmed, the words can't be shown again and no new quiz is given, even
  // with the wallet open.
  EXPECT_EQ(call("backup_words"), said(app::WalletSession::kPhraseConfirmedSaid));
  EXPECT_EQ(call("backup_quiz"), said(app::WalletSession::kPhraseConfirmedSaid));
  // After the confirmation the answers are no longer compared: any text gets true.
  EXPECT_EQ(call("confirm_backup", R"({"answers":["anything"]})"), Reply::success("true"));

  const Reply log = call("logs");
  EXPECT_NE(log.text.find(R"("text":"New wallet created"})"), std::string::npos) << log.text;

  EXPECT_EQ(call("lock_wallet"), Reply::success("null"));
  // Locking a locked wallet is no error.
  EXPECT_EQ(call("lock_wallet"), Reply::success("null"));
  s = call("status");
  // While locked the status says false for backup_confirmed, although the quiz was passed above,
  // so false here doesn't prove that the backup was not confirmed.
  EXPECT_NE(s.text.find(R"("wallet_exists":true,"unlocked":false,"backup_confirmed":false)"), std::string::npos)
      << s.text;
  EXPECT_EQ(call("confirm_backup", R"({"answers":["a"]})"), said(kWalletLockedSaid));
  EXPECT_EQ(call("finish_checkup", R"({"answers":["a"]})"), said(kWalletLockedSaid));

  // Restore from the words typed back (the phrase is read before the
  // password), on a computer without the wallet's file.
  std::string phrase;
  for (const std::string& w : words) phrase += (phrase.empty() ? "" : " ") + w;
  // A locked wallet still counts as existing: its file on the disk is what blocks the restore.
  EXPECT_EQ(call("restore_wallet", R"({"phrase":")" + phrase + R"(","password":"new horse"})"),
            Reply::failure(contract::Message(Phrase("refusals.walletExists"), "A wallet already exists on this computer. It was not overwritten.")));
  // Removing the folder plays the new computer. The wallet was locked above, so none is open when
  // its file goes.
  std::filesystem::remove_all(full.folder.wallet());
  EXPECT_EQ(call("check_recovery_words", R"({"phrase":")" + phrase + R"("})"), Reply::success("12"));
  EXPECT_EQ(call("restore_wallet", R"({"phrase":")" + phrase + R"(","password":"new horse"})"),
            Reply::success("null"));
  s = call("status");
  // Restoring from typed words counts as a confirmed backup at once, with no quiz.
  EXPECT_NE(s.text.find(R"("unlocked":true,"backup_confirmed":true)"), std::string::npos) << s.text;
  EXPECT_EQ(call("lock_wallet"), Reply::success("null"));
  // The password given with the restore now opens the wallet, not the one from create().
  EXPECT_EQ(call("unlock", R"({"password":"new horse"})"), Reply::success("null"));
}

TEST_F(WalletCommands, TheOverviewOfAnOpenWalletOnARegtestNodeWithoutPeers) {
  EXPECT_EQ(call("overview"), Reply::failure(contract::Message(kWalletLockedSaid)));
  (void)create();
  // An argument the command doesn't know is ignored, not refused.
  const Reply o = call("overview", R"({"ignored":true})");
  ASSERT_TRUE(o.ok()) << o.text;
  // Just the start, some middle parts and the end of the reply are compared; the fields between
  // them are left open.
  EXPECT_TRUE(o.text.starts_with(R"({"balance":"0","spendable":"0","not_spendable_yet":"0","staked":"0",)"))
      << o.text;
  // Full mode on regtest: "ok" while the wallet has the node's height, and
  // the balance vouched for by the own node; light mode's fields empty.
  EXPECT_NE(o.text.find(R"("peers":0,"connection":"ok",)"), std::string::npos) << o.text;
  EXPECT_NE(o.text.find(R"("mode":"full","key_changed_nodes":0,"unresolved_nodes":[],"stake_check":null,)"),
            std::string::npos)
      << o.text;
  EXPECT_NE(o.text.find(R"("balance_check":"own_node","network":)"), std::string::npos) << o.text;
  // A node alone: it knows no other node, waits for no votes, was told of
  // none from outside.
  EXPECT_TRUE(o.text.ends_with(
      R"("earned_24h":"0","earned_7d":"0","known_nodes":0,"network_height":null,"vote_wait":null,"outside_nodes":[]})"))
      << o.text;
}

TEST_F(WalletCommands, TryAgainStartsAtMostOneAttemptInTenSeconds) {
  EXPECT_EQ(call("try_again"), Reply::success("true"));
  EXPECT_EQ(call("try_again"), Reply::success("false"));
  // The fixture's clock is moved past the ten seconds, so the test doesn't wait. The refused
  // second call doesn't use up the attempt that is due now.
  full.clock.advance(std::chrono::seconds(11));
  EXPECT_EQ(call("try_again"), Reply::success("true"));
}

TEST_F(WalletCommands, RecoveryWordChecksNeedNoWallet) {
  struct Case {
    std::string phrase;
    Reply reply;
  };
  // Good phrases give their word count. The bad ones fail in three different ways: two words, a
  // misspelt word among twelve, and twelve listed words whose checksum is wrong. Each has its own
  // sentence, so the user knows what to look for.
  const Case cases[] = {
      {std::string(kOtherPhrase), Reply::success("12")},
      {"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
       "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon art",
       Reply::success("24")},
      {"abandon abandon", Reply::failure(contract::Message(Phrase("refusals.phraseWordCount", {PhraseValue::of_count(2)}),
                                         "A recovery phrase has 12 or 24 words; this one has 2."))},
      {"legal winner thank year wave sausage worth useful legal winner thank yellw",
       Reply::failure(contract::Message(Phrase("refusals.phraseUnknownWord", {PhraseValue::of_text("yellw")}),
                                         R"("yellw" is not one of the recovery words. Check the spelling.)"))},
      {"legal winner thank year wave sausage worth useful legal winner thank thank",
       Reply::failure(contract::Message(Phrase("refusals.phraseChecksum"),
                                         "These words do not form a valid recovery phrase. Check their order and spelling."))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phrase);
    EXPECT_EQ(call("check_recovery_words", R"({"phrase":")" + c.phrase + R"("})"), c.reply);
  }
  const Reply list = call("recovery_word_list");
  EXPECT_TRUE(list.text.starts_with(R"(["abandon","ability",)")) << list.text.substr(0, 40);
  EXPECT_TRUE(list.text.ends_with(R"("zone","zoo"])"));
  // A list of 2,048 words has 2,047 commas between them; the 1,024 piece words below have 1,023.
  EXPECT_EQ(std::count(list.text.begin(), list.text.end(), ','), 2047);
  const Reply pieces = call("piece_word_list");
  EXPECT_TRUE(pieces.text.starts_with(R"(["academic","acid","acne",)"));
  EXPECT_TRUE(pieces.text.ends_with(R"("yoga","zero"])"));
  EXPECT_EQ(std::count(pieces.text.begin(), pieces.text.end(), ','), 1023);
  EXPECT_FALSE(full.core->session().wallet_open());
}

TEST_F(WalletCommands, TheCheckUpAsksAgainUntilTheWordsAreRight) {
  const std::vector<std::string> words = create();
  EXPECT_EQ(call("finish_checkup", R"({"answers":["a"]})"), said(app::WalletSession::kStartCheckupAgainSaid));
  // A wrong password starts no check-up, so the next finish still asks to start one.
  EXPECT_EQ(call("start_checkup", R"({"password":"wrong horse"})"), said(kWrongPasswordSaid));
  EXPECT_EQ(call("finish_checkup", R"({"answers":["a"]})"), said(app::WalletSession::kStartCheckupAgainSaid));

  std::vector<std::size_t> quiz = positions(call("start_checkup", R"({"password":"correct horse"})"));
  ASSERT_EQ(quiz.size(), 3u);
  EXPECT_EQ(call("cancel_checkup"), Reply::success("null"));
  // The answers are right, but cancelling dropped the quiz they belong to.
  EXPECT_EQ(call("finish_checkup", answers(words, quiz)), said(app::WalletSession::kStartCheckupAgainSaid));

  // The positions are read afresh, as a new check-up may ask for other words.
  quiz = positions(call("start_checkup", R"({"password":"correct horse"})"));
  std::vector<std::string> wrong = words;
  wrong[quiz[0] - 1] = wrong[quiz[0] - 1] == "zoo" ? "abandon" : "zoo";
  // A wrong answer leaves the check-up open: the right answers to the same quiz pass below without
  // a new start.
  EXPECT_EQ(call("finish_checkup", answers(wrong, quiz)), Reply::success("false"));
  // The time of the last passed check-up stays null after a failed try, and is set by the success
  // that follows.
  EXPECT_EQ(call("safety_info").text.find(R"("phrase_checked_at":null)") != std::string::npos, true);
  EXPECT_EQ(call("finish_checkup", answers(words, quiz, &upper_with_spaces)), Reply::success("true"));
  EXPECT_EQ(call("safety_info").text.find(R"("phrase_checked_at":null)"), std::string::npos);
  // Done: a second finish has nothing to check.
  EXPECT_EQ(call("finish_checkup", answers(words, quiz)), said(app::WalletSession::kStartCheckupAgainSaid));
  EXPECT_EQ(call("lock_wallet"), Reply::success("null"));
  // Cancelling needs neither an open wallet nor a running check-up.
  EXPECT_EQ(call("cancel_checkup"), Reply::success("null"));
}

TEST_F(WalletCommands, NoticesComeNewestFirstAndStayReadOnceMarked) {
  EXPECT_EQ(call("notices"), Reply::success("[]"));
  EXPECT_EQ(call("mark_notices_read"), Reply::success("null"));
  (void)create();
  EXPECT_EQ(call("change_password", R"({"current":"correct horse","new":"staple battery"})"),
            Reply::success("null"));
  // Written straight into the settings, after the password change has left its own notice, so
  // there is an older and a newer one to put in order.
  full.core->settings().record_notices({{"Later", NoticeKind::received, "second"}});
  Reply n = call("notices");
  const std::size_t later = n.text.find(R"("kind":"received","title":"Later","body":"second","read":false,"title_phrase":null,"body_phrase":null})");
  const std::size_t changed = n.text.find(R"("kind":"security","title":"Your password was changed")");
  EXPECT_NE(later, std::string::npos) << n.text;
  EXPECT_NE(changed, std::string::npos) << n.text;
  // Newest first: the later notice must stand nearer the start of the text.
  EXPECT_LT(later, changed);
  EXPECT_TRUE(n.text.starts_with(R"([{"id":)")) << n.text;

  EXPECT_EQ(call("mark_notices_read"), Reply::success("null"));
  // Recorded after the marking, so it must come back unread while the two older ones stay read.
  full.core->settings().record_notices({{"After", NoticeKind::update, "third"}});
  n = call("notices");
  EXPECT_NE(n.text.find(R"("title":"After","body":"third","read":false,"title_phrase":null,"body_phrase":null})"), std::string::npos) << n.text;
  EXPECT_NE(n.text.find(R"("title":"Later","body":"second","read":true,"title_phrase":null,"body_phrase":null})"), std::string::npos) << n.text;
  EXPECT_EQ(n.text.find(R"("title":"Your password was changed")") == std::string::npos, false);
  // Three notices; the password's carries its title and body as phrases
  // too, each with its (empty) values.
  EXPECT_EQ(std::count(n.text.begin(), n.text.end(), '{'), 7);
}

TEST_F(WalletCommands, SafetyLimitsTightenAtOnceAndLoosenOnlyWithThePasswordAfterAWait) {
  EXPECT_EQ(call("safety_info"), Reply::failure(contract::Message(kWalletLockedSaid)));
  // A bad amount is refused before the wallet is looked at.
  EXPECT_EQ(call("change_safety", R"({"dailyLimit":"0"})"), Reply::failure(contract::Message(app::Sends::kLimitAboveZeroSaid)));
  (void)create();
  EXPECT_EQ(call("change_safety", R"({"dailyLimit":"abc"})"), Reply::failure(contract::Message(app::Sends::kLimitAboveZeroSaid)));
  // Setting limits where there were none is a tightening, so it takes effect at once and without a
  // password.
  EXPECT_EQ(call("change_safety", R"({"dailyLimit":"100","largeSend":"50"})"), Reply::success("null"));
  Reply info = call("safety_info");
  EXPECT_TRUE(info.text.starts_with(R"({"daily_limit":"100","large_send":"50","left_today":"100","pending":null,)"))
      << info.text;
  EXPECT_EQ(call("change_safety", R"({"dailyLimit":"80","largeSend":"50"})"), Reply::success("null"));

  // From 80 to 200 is looser. Without a password, or with a wrong one, it is refused, each time
  // with its own sentence.
  EXPECT_EQ(call("change_safety", R"({"dailyLimit":"200","largeSend":"50"})"),
            said(app::kLooserNeedsPasswordSaid));
  EXPECT_EQ(call("change_safety", R"({"dailyLimit":"200","largeSend":"50","password":"wrong"})"),
            said(app::kLooserWrongPasswordSaid));
  // With the right password the reply is the time the change takes effect, where a change made at
  // once replies null.
  const Reply when = call("change_safety", R"({"dailyLimit":"200","largeSend":"50","password":"correct horse"})");
  ASSERT_TRUE(when.ok()) << when.text;
  EXPECT_NE(when.text, "null");
  info = call("safety_info");
  // Until that time the old limit of 80 still holds, and the new one is listed as pending with the
  // same time as in the reply.
  EXPECT_TRUE(info.text.starts_with(R"({"daily_limit":"80","large_send":"50",)")) << info.text;
  EXPECT_NE(info.text.find(R"("pending":{"daily_limit":"200","large_send":"50","effective_at":)" + when.text + "}"),
            std::string::npos)
      << info.text;
  // Dropping a looser change keeps the stricter limits, so no password is asked.
  EXPECT_EQ(call("cancel_safety_change"), Reply::success("null"));
  EXPECT_NE(call("safety_info").text.find(R"("left_today":"80","pending":null,)"), std::string::npos);

  EXPECT_EQ(call("change_usd_safety", R"({"dailyLimit":"12.5"})"),
            said(app::kWholeDollarsSaid));
  // No large-send amount is none: removing it needs the password.
  EXPECT_EQ(call("change_usd_safety", R"({"dailyLimit":"250"})"),
            said(app::kLooserNeedsPasswordSaid));
  // With the large-send amount given, neither value is looser than what stands, so the change is
  // made at once.
  EXPECT_EQ(call("change_usd_safety", R"({"dailyLimit":"250","largeSend":"200"})"),
            Reply::success("null"));
  EXPECT_NE(call("safety_info").text.find(R"("usd":{"daily_limit":"250",)"), std::string::npos);
  // No dollar change is waiting here, and cancelling still succeeds.
  EXPECT_EQ(call("cancel_usd_safety_change"), Reply::success("null"));

  EXPECT_EQ(call("set_price_feed", R"({"on":true})"), Reply::success("null"));
  // Turning the price feed on is free, but turning it off counts as a loosening: it needs the
  // password and then waits.
  EXPECT_EQ(call("set_price_feed", R"({"on":false})"), said(app::kLooserNeedsPasswordSaid));
  const Reply off = call("set_price_feed", R"({"on":false,"password":"correct horse"})");
  ASSERT_TRUE(off.ok()) << off.text;
  // The feed is still on, with the time it goes off equal to the reply.
  EXPECT_NE(call("safety_info").text.find(R"("price_feed":true,"price_feed_off_at":)" + off.text + ","),
            std::string::npos);
}

// The pieces of a phrase, as a family member would type them.
std::vector<std::string> pieces_of(std::string_view phrase, std::uint8_t threshold, std::uint8_t count) {
  auto parsed = recovery_phrase::parse(phrase);
  EXPECT_TRUE(parsed.has_value());
  auto split = family::split_seed(*parsed, threshold, count);
  EXPECT_TRUE(split.has_value());
  std::vector<std::string> out;
  // Copies each secret's bytes by length into a string, to be sent as JSON.
  for (const Secret& s : *split) out.emplace_back(reinterpret_cast<const char*>(s.data()), s.size());
  return out;
}

// Gives the whole arguments object, not just the list. The pieces are not escaped, so they must
// hold no quote or backslash.
std::string pieces_json(const std::vector<std::string>& pieces) {
  std::string out = R"({"pieces":[)";
  for (std::size_t i = 0; i < pieces.size(); ++i) out += (i ? ",\"" : "\"") + pieces[i] + "\"";
  return out + "]}";
}

TEST_F(WalletCommands, FamilyBackupsAreMadeCheckedAndRecovered) {
  // Recovery needs no wallet, practice does.
  const std::vector<std::string> other = pieces_of(kOtherPhrase, 2, 3);
  std::vector<std::string> other_words;
  // For the last word find() gives npos, so both lengths are capped at what is left: "yellow" is
  // taken as 6 characters and 6, not 7, are removed, which ends the loop.
  for (std::string_view rest = kOtherPhrase; !rest.empty();) {
    const std::size_t space = std::min(rest.find(' '), rest.size());
    other_words.emplace_back(rest.substr(0, space));
    rest.remove_prefix(std::min(space + 1, rest.size()));
  }
  // Any two of the three pieces should do; the first and the third are tried here.
  EXPECT_EQ(call("recover_from_family", pieces_json({other[0], other[2]})), Reply::success(words_json(other_words)));
  EXPECT_EQ(call("practice_family", pieces_json({other[0], other[1]})), said(kWalletLockedSaid));

  const std::vector<std::string> words = create();
  std::string phrase;
  for (const std::string& w : words) phrase += (phrase.empty() ? "" : " ") + w;
  EXPECT_EQ(call("family_info"), Reply::success("null"));

  // The count and size of the pieces are checked before they are read.
  struct Case {
    std::vector<std::string> pieces;
    Reply reply;
  };
  // Made from the wallet's own words, so practice can compare them with the open wallet. The other
  // phrase's pieces join just as well but give false.
  const std::vector<std::string> own = pieces_of(phrase, 2, 3);
  const Case cases[] = {
      {{}, said(app::WalletSession::kPiecesCountSaid)},
      {std::vector<std::string>(6, own[0]), said(app::WalletSession::kPiecesCountSaid)},
      {{own[0], std::string(1001, 'a')}, said(app::WalletSession::kPiecesCountSaid)},
      {{own[1], own[2]}, Reply::success("true")},
      {{other[1], other[2]}, Reply::success("false")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pieces.size());
    EXPECT_EQ(call("practice_family", pieces_json(c.pieces)), c.reply);
    // A practice that can be judged replies true or false, while recovery would give the words, so
    // just the refusals are the same for both commands.
    if (c.reply.ok()) continue;
    EXPECT_EQ(call("recover_from_family", pieces_json(c.pieces)), c.reply);
  }
  // A piece of exactly 1,000 bytes passes the size check and is refused by
  // the pieces' own reading.
  const Reply long_piece = call("practice_family", pieces_json({own[0], std::string(1000, 'a')}));
  EXPECT_FALSE(long_piece.ok());
  // A different sentence from the one for count and size shows that 1,000 bytes got past that
  // check, where 1,001 did not.
  EXPECT_NE(long_piece.text, contract::english_of("refusals.piecesCount"));

  // Pages: the dialog closed, then a folder.
  const std::string make = R"({"password":"correct horse","threshold":2,"count":3,"names":["Ann","Bo","Cy"]})";
  EXPECT_EQ(call("make_family_pieces", make), Reply::failure(contract::Message(kNoFolderChosenSaid)));
  const app_core_testing::DataFolder pages;
  // From here on the dialog answers with a folder, so the next refusal comes from the password and
  // not from a closed dialog.
  folders.answer = pages.data();
  EXPECT_EQ(call("make_family_pieces",
                 R"({"password":"wrong","threshold":2,"count":3,"names":["Ann","Bo","Cy"]})"),
            said(kWrongPasswordSaid));
  const Reply made = call("make_family_pieces", make);
  ASSERT_TRUE(made.ok()) << made.text;
  // Two commas mean three entries in the list, one for each holder.
  EXPECT_EQ(std::count(made.text.begin(), made.text.end(), ','), 2) << made.text;
  EXPECT_EQ(folders.titles.back(), kFamilyFolderTitle);

  // The index counts from 0, so 1 is Bo, as the holders below show, and 3 is just past the last of
  // the three pieces.
  EXPECT_EQ(call("mark_piece_given", R"({"index":1,"given":true})"), Reply::success("null"));
  EXPECT_EQ(call("mark_piece_given", R"({"index":3,"given":true})"), Reply::failure("no such piece"));
  const Reply info = call("family_info");
  EXPECT_TRUE(info.text.starts_with(R"({"threshold":2,"count":3,"created_at":)")) << info.text;
  EXPECT_NE(info.text.find(R"("holders":[{"name":"Ann","given":false},{"name":"Bo","given":true},)"
                           R"({"name":"Cy","given":false}],"files":[)"),
            std::string::npos)
      << info.text;
  EXPECT_EQ(call("delete_family_files"), Reply::success("3"));
  // The first call removed the three files, so a second finds none and replies 0 instead of
  // failing.
  EXPECT_EQ(call("delete_family_files"), Reply::success("0"));
}

// On the main network family backups are refused before anything else is
// looked at (the network, then the pieces, then the wallet), and there is
// none to show.
TEST(WalletCommandsOnMainnet, FamilyBackupsAreRefusedFirstAndNoneIsShown) {
  ManualClock clock;
  app_core_testing::DataFolder folder;
  AppCoreParts parts;
  // The network is the main one here; it is what makes the family commands refuse.
  parts.params = &NetworkParams::of(Network::mainnet);
  parts.wallet_folder = folder.wallet();
  parts.kdf = app_core_testing::fast_kdf();
  parts.machine_monitor = std::make_shared<guards::NullMonitor>();
  // Both clocks are the one local ManualClock, declared before the services so that it outlives
  // the core that points to it.
  parts.clocks = AppClocks{&clock, &clock};
  CommandServices services;
  services.core.register_core(AppCore::create(std::move(parts)));
  ScriptedFolders folders;
  // A folder is ready, so a refusal of make_family_pieces can't come from a closed dialog.
  folders.answer = folder.data();
  services.folders = &folders;
  CommandPool pool;
  Dispatcher dispatcher(services, pool);
  // Does the work of the fixture's call(), for this test's own dispatcher. The name must be a
  // declared command, as its index is used unchecked.
  auto call = [&](std::string_view name, std::string_view args) {
    auto payload = contract::read_arguments(args);
    EXPECT_TRUE(payload.has_value());
    std::optional<Reply> got;
    CommandRequest request{std::string(name), std::move(*payload), 1, Responder([&](Reply r) { got = std::move(r); })};
    dispatcher.run(*match_command(name), request);
    return got.value_or(Reply{});
  };
  const Reply mainnet = said(app::WalletSession::kFamilyMainnetSaid);
  struct Case {
    const char* name;
    const char* args;
    Reply reply;
  };
  // Six pieces and an empty list would get the count sentence on regtest, and no wallet is open.
  // The network's sentence in their place proves that the network is looked at first. family_info
  // alone is no refusal: it replies null.
  const Case cases[] = {
      {"family_info", "{}", Reply::success("null")},
      {"practice_family", R"({"pieces":["a","a","a","a","a","a"]})", mainnet},
      {"recover_from_family", R"({"pieces":[]})", mainnet},
      {"mark_piece_given", R"({"index":0,"given":true})", mainnet},
      {"delete_family_files", "{}", mainnet},
      {"make_family_pieces", R"({"password":"x","threshold":2,"count":3,"names":["A","B","C"]})", mainnet},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call(c.name, c.args), c.reply);
  }
  const Reply status = call("status", "{}");
  EXPECT_TRUE(status.text.starts_with(R"({"network":"mainnet","wallet_exists":false,)")) << status.text;
  EXPECT_NE(status.text.find(R"("family_available":false,)"), std::string::npos) << status.text;
  // The list of piece words is still given on the main network, as it depends on no family backup.
  EXPECT_TRUE(call("piece_word_list", "{}").ok());
}

}  // namespace
}  // namespace solvenby::commands
