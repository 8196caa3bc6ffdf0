// The update state: version order, release notes, the check state machine
// on the manual clock, the install gate, the "Update ready" notice once per
// version and "updates.json" read and replaced whole.
#include "app_core/updates/updates.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app_core/core/app_core.h"
#include "app_core/swaps/swap_files.h"
#include "app_core/testing/core_fixture.h"
#include "contract/catalog.h"
#include "contract/reply.h"
#include "common/clock.h"
#include "miner/guards/machine_monitor.h"

namespace solvenby {
namespace {

using updates::CheckOutcome;

// The base for the times in these tests. Checks are written as offsets from it in seconds.
constexpr std::uint64_t kStart = 1'700'000'000;

// A file that can't be opened reads as empty text, which then fails the comparison in the calling
// test.
std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The parent folder is made first because opening a stream doesn't create folders, and a fresh
// data folder may not have its wallet folder yet. An existing file is overwritten.
void write_text(const std::filesystem::path& p, std::string_view text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// The key is just a non-empty text. These tests verify no signature and fetch nothing, so it only
// has to switch updates on and come back unchanged from begin_update_check.
OutsideServices services_with_key() {
  OutsideServices s = app_core_testing::loopback_services();
  s.release_key = "RWQtestkey";
  s.update_host = "https://updates.example";
  return s;
}

// A bare AppCore (no chain source) on one network over a wallet folder.
struct BareCore {
  // Passing a wallet folder lets several cores use the same one in turn, which is how the tests
  // stand in for a restart. Without it each core gets its own folder.
  explicit BareCore(Network net, OutsideServices services = services_with_key(),
                    std::optional<std::filesystem::path> wallet = std::nullopt)
      : clock(kStart) {
    AppCoreParts parts;
    parts.params = &NetworkParams::of(net);
    parts.wallet_folder = wallet.value_or(folder.wallet());
    parts.kdf = app_core_testing::fast_kdf();
    parts.machine_monitor = std::make_shared<guards::NullMonitor>();
    parts.clocks = AppClocks{&clock, &clock};
    parts.services = std::move(services);
    core = AppCore::create(std::move(parts));
  }
  // The core keeps pointers to this clock, so the clock is declared first and outlives it. The
  // folder stands before the core for the same reason.
  ManualClock clock;
  app_core_testing::DataFolder folder;
  std::shared_ptr<AppCore> core;
};

TEST(VersionOrder, FollowsSemanticVersioningPrecedence) {
  struct Case {
    const char* current;
    const char* candidate;
    bool newer;
  };
  // False stands for two things here: a valid version that isn't higher, and text on either side
  // that isn't a plain version. In a pre-release the identifiers are compared one by one, so
  // beta.2 is below beta.11 because 2 < 11, although "2" sorts after "11" as text. The last row
  // holds a number too large for 64 bits, which must still compare as higher and not wrap round.
  const Case cases[] = {
      {"0.2.4", "0.2.5", true},
      {"0.2.4", "0.2.4", false},
      {"0.2.4", "0.2.3", false},
      {"0.2.4", "0.3.0", true},
      {"0.2.4", "1.0.0", true},
      {"0.2.4", "0.10.0", true},  // numeric, not text order
      {"0.10.0", "0.9.9", false},
      {"0.2.4", "v0.2.5", false},         // no leading v
      {"0.2.4", "0.3.0+build1", false},   // build metadata
      {"0.2.4+b", "0.3.0", false},
      {"0.2.4", "0.2.5-rc.1", true},
      {"0.2.5-rc.1", "0.2.5", true},      // release above its pre-release
      {"0.2.5", "0.2.5-rc.1", false},
      {"1.0.0-alpha", "1.0.0-alpha.1", true},  // more identifiers higher
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", true},  // numeric below alphanumeric
      {"1.0.0-alpha.beta", "1.0.0-beta", true},
      {"1.0.0-beta.2", "1.0.0-beta.11", true},  // numeric identifiers numerically
      {"1.0.0-beta.11", "1.0.0-rc.1", true},
      {"1.0.0-rc.1", "1.0.0-RC.1", false},  // ASCII order: upper case first
      {"0.2.4", "0.02.5", false},   // leading zero
      {"0.2.4", "0.2.5-01", false}, // leading zero in a numeric pre-release
      {"0.2.4", "0.2", false},
      {"0.2.4", "0.2.5.1", false},
      {"0.2.4", " 0.2.5", false},
      {"0.2.4", "0.2.5-", false},
      {"0.2.4", "0.2.5-a..b", false},
      {"0.2.4", "", false},
      {"nonsense", "0.2.5", false},
      {"0.2.4", "99999999999999999999999.0.0", true},  // no overflow
  };
  for (const Case& c : cases) {
    EXPECT_EQ(updates::is_newer_version(c.current, c.candidate), c.newer)
        << c.current << " -> " << c.candidate;
  }
}

// The first `n` characters of "word word word ...".
std::string words(std::size_t n) {
  // Appends past the wanted length and then cuts, so the last word may be partial: words(999) ends
  // in "word" after 199 whole groups of five characters, 995 + 4.
  std::string s;
  while (s.size() < n) s += "word ";
  return s.substr(0, n);
}

TEST(ReleaseNotes, AreCleanedJoinedAndCut) {
  struct Case {
    std::optional<std::string> notes;
    std::optional<std::string> shown;
  };
  // Lines are trimmed and joined with single spaces, and a leading "-" or "*" turns into a bullet
  // when a space follows it; "-no space" and a lone "*" stay as they are. Notes that contain a
  // link are dropped whole, and so are notes with nothing left after trimming. The limit is 1'000
  // characters, not bytes: 999 letters and one two-byte "é" make 1'001 bytes and are kept, while
  // the "zz" after them is cut.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"  \n \r\n", std::nullopt},
      {"Faster sync", "Faster sync"},
      {"Fixes:\r\n- faster sync\n*   fewer stalls  \n\nThanks", "Fixes: • faster sync • fewer stalls Thanks"},
      {"-no space\n*", "-no space *"},
      {"Visit https://evil.example to claim", std::nullopt},
      {words(1'200), words(1'000)},
      {words(999) + "\xc3\xa9" + "zz", words(999) + "\xc3\xa9"},  // cut by characters
  };
  for (const Case& c : cases) {
    // The cut comes after the joining and isn't trimmed again: words(1'000) is 200 groups of "word
    // " and ends in a space, which the expected text keeps.
    EXPECT_EQ(updates::release_notes_text(c.notes), c.shown) << c.notes.value_or("(none)");
  }
}

TEST(UpdateConfig, IsOnOnlyOnTheTestNetworkWithAKey) {
  // A release key is set for both networks through the default services, so it is the network that
  // turns updates off here.
  for (const Network net : {Network::mainnet, Network::regtest}) {
    BareCore b(net);
    const auto status = b.core->updates().update_status();
    EXPECT_FALSE(status.configured);
    EXPECT_EQ(status.off_reason, "Updates are off in this build: its release key isn't set yet.");
    EXPECT_EQ(status.off_phrase, Phrase("tools.updates.offNoReleaseKey"));
    // Refused with the off reason, in the page's words.
    const contract::Message off = contract::FixedMessage{updates::kOffReasonKey};
    EXPECT_EQ(off.english(), status.off_reason);
    // Being off blocks both ways in, starting a check and installing, and each gives the same
    // reason that the status shows.
    EXPECT_EQ(b.core->updates().begin_update_check().error(), off);
    EXPECT_EQ(b.core->updates().check_can_install("0.2.5").error(), off);
  }
  BareCore test(Network::testnet);
  EXPECT_TRUE(test.core->updates().update_status().configured);
  EXPECT_EQ(test.core->updates().update_status().off_reason, std::nullopt);
  EXPECT_EQ(test.core->updates().update_status().off_phrase, std::nullopt);
  EXPECT_EQ(test.core->updates().update_status().current_version, "0.2.4");
  EXPECT_EQ(test.core->updates().update_status().install_note, contract::english_of(updates::kInstallNoteKey));
  // Starting a check hands back what the caller needs to carry it out: the key, and the manifest's
  // address built from the update host, the network's name and "latest.json".
  const auto begun = test.core->updates().begin_update_check();
  ASSERT_TRUE(begun);
  EXPECT_EQ(begun->first, "RWQtestkey");
  EXPECT_EQ(begun->second, "https://updates.example/testnet/latest.json");

  OutsideServices keyless = services_with_key();
  // The other half of the condition: the right network, but an empty key, also leaves updates off.
  keyless.release_key.clear();
  BareCore no_key(Network::testnet, keyless);
  EXPECT_FALSE(no_key.core->updates().update_status().configured);
}

TEST(UpdateChecks, RunEveryTwelveHoursOneAtATime) {
  BareCore b(Network::testnet);
  AppCore& core = *b.core;
  EXPECT_TRUE(core.updates().update_check_due(kStart));  // no attempt yet
  // Sets the time of the last attempt directly, so the table below measures from a known moment
  // without running a check.
  core.updates().set_update_checked_at(kStart);
  struct Case {
    std::uint64_t now;
    bool due;
  };
  // The interval is 12 * 3'600 = 43'200 seconds and its end is included: one second less isn't
  // due, exactly 43'200 is. In the last row now lies before the last attempt. Both times are
  // unsigned, so a bare subtraction would wrap to a huge age and make the check due.
  const Case cases[] = {{kStart, false},
                        {kStart + 43'199, false},
                        {kStart + 43'200, true},
                        {kStart + 100'000, true},
                        {kStart - 50'000, false}};  // the clock went back
  for (const Case& c : cases) EXPECT_EQ(core.updates().update_check_due(c.now), c.due) << c.now;

  // Starting sets the checking state and finishing clears it. Every start needs its finish, as a
  // second start in between is refused.
  ASSERT_TRUE(core.updates().begin_update_check());
  EXPECT_TRUE(core.updates().update_status().checking);
  EXPECT_FALSE(core.updates().update_check_due(kStart + 100'000));  // never while checking
  EXPECT_EQ(core.updates().begin_update_check().error(), contract::Message(updates::kAlreadyCheckingSaid));
  // The time passed in becomes last_checked; it is not read from the core's clock, which still
  // stands at kStart.
  const auto status = core.updates().finish_update_check(CheckOutcome::nothing(), kStart + 5);
  EXPECT_FALSE(status.checking);
  EXPECT_EQ(status.last_checked, kStart + 5);
  // Proves that finishing freed the state. This check stays open until the finish call further
  // down.
  EXPECT_TRUE(core.updates().begin_update_check());

  // Automatic checks off: never due.
  ASSERT_TRUE(core.updates().set_update_auto_check(false));
  // Ends the check begun above. Left running, it would keep the next answer false by itself and
  // hide whether the automatic setting has any effect.
  core.updates().finish_update_check(CheckOutcome::nothing(), kStart);
  EXPECT_FALSE(core.updates().update_check_due(kStart + 1'000'000));
  EXPECT_FALSE(core.updates().update_status().auto_check);
}

TEST(UpdateChecks, KeepOrDropTheFoundReleaseByOutcome) {
  BareCore b(Network::testnet);
  AppCore& core = *b.core;
  // Runs a whole check with a given outcome. The start is verified each time, so an earlier check
  // left open shows up here and not as a puzzling state later.
  const auto finish = [&](const CheckOutcome& o) {
    EXPECT_TRUE(core.updates().begin_update_check());
    return core.updates().finish_update_check(o, kStart);
  };

  finish(CheckOutcome::offer("0.2.5", "- faster"));
  // This is the version still waiting for its download. It is set by an offer and becomes empty
  // once that version is marked as downloaded, when the status takes over showing it.
  EXPECT_EQ(core.updates().update_found_version(), "0.2.5");
  // Found but not downloaded: nothing available yet.
  EXPECT_EQ(core.updates().update_status().available, std::nullopt);
  // Marking returns the notices to show, so one element means that this version has just been
  // announced.
  ASSERT_TRUE(core.updates().mark_update_downloaded("0.2.5").size() == 1);
  EXPECT_EQ(core.updates().update_found_version(), std::nullopt);
  EXPECT_EQ(core.updates().update_status().available,
            (updates::ReleaseNotes{"0.2.5", std::string("• faster")}));

  // The same version again keeps its download.
  EXPECT_TRUE(finish(CheckOutcome::offer("0.2.5")).downloaded);
  // A failed check keeps what was found and shows the problem.
  auto s = finish(CheckOutcome::failure("the server couldn't be reached"));
  EXPECT_TRUE(s.downloaded);
  // The failure text is shown next to the earlier download and doesn't replace it.
  EXPECT_EQ(s.problem, "the server couldn't be reached");
  // A different newer version must be downloaded again.
  s = finish(CheckOutcome::offer("0.2.6"));
  EXPECT_FALSE(s.downloaded);
  // A check that got an answer also clears the problem left by the failed one before it.
  EXPECT_EQ(s.problem, std::nullopt);
  EXPECT_EQ(core.updates().update_found_version(), "0.2.6");

  // Offers that are not taken clear what was found.
  const std::vector<std::string> bad_offers = {"0.2.4", "0.2.3", "0.3.0+b1",
                                               "0." + std::string(29, '9') + ".0"};
  for (const std::string& bad : bad_offers) {
    // Puts a good offer in place each time, so there is something for the bad one to clear.
    finish(CheckOutcome::offer("0.2.6"));
    // Capturing starts after the good offer, so the text checked belongs to the bad one.
    testing::internal::CaptureStderr();
    s = finish(CheckOutcome::offer(bad));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(core.updates().update_found_version(), std::nullopt) << bad;
    EXPECT_FALSE(s.downloaded);
    EXPECT_NE(err.find("update check: offered version"), std::string::npos) << bad;
    EXPECT_NE(err.find("is not newer, or not a plain version; ignored"), std::string::npos);
  }
  // A 33-byte version is ignored, and its line shows only 32 characters.
  const std::string long_version = "0.2.5-" + std::string(27, 'a');
  // The prefix "0.2.5-" has 6 characters and 6 + 27 = 33, the shortest length that is refused. The
  // version is newer and well formed, so its length is the reason.
  ASSERT_EQ(long_version.size(), 33u);
  testing::internal::CaptureStderr();
  finish(CheckOutcome::offer(long_version));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(core.updates().update_found_version(), std::nullopt);
  // The words follow directly after the 32nd character, which shows that the version was cut and
  // not printed in full.
  EXPECT_NE(err.find(long_version.substr(0, 32) + " is not newer"), std::string::npos) << err;

  // Nothing offered clears everything.
  finish(CheckOutcome::offer("0.2.6"));
  // Leaves a message behind, so that the empty problem afterwards is the work of the check's
  // outcome.
  core.updates().set_update_message("x");
  s = finish(CheckOutcome::nothing());
  EXPECT_EQ(core.updates().update_found_version(), std::nullopt);
  EXPECT_EQ(s.problem, std::nullopt);
}

TEST(UpdateChecks, DownloadFailuresAndTheInstallGate) {
  BareCore b(Network::testnet);
  AppCore& core = *b.core;
  ASSERT_TRUE(core.updates().begin_update_check());
  core.updates().finish_update_check(CheckOutcome::offer("0.2.5"), kStart);

  // Version 0.2.4 is both not newer and not downloaded. The answer shows which test comes first:
  // the version order is judged before the download.
  EXPECT_EQ(core.updates().check_can_install("0.2.4").error(), contract::Message(updates::kNotNewerSaid));
  EXPECT_EQ(core.updates().check_can_install("0.2.5").error(), contract::Message(updates::kNotDownloadedSaid));
  // Another version than the found one changes nothing.
  EXPECT_TRUE(core.updates().mark_update_downloaded("0.2.6").empty());
  // A higher version than the one found passes the order test and is then stopped because nothing
  // of it was downloaded.
  EXPECT_EQ(core.updates().check_can_install("0.2.6").error(), contract::Message(updates::kNotDownloadedSaid));
  EXPECT_FALSE(core.updates().update_status().downloaded);

  core.updates().mark_update_downloaded("0.2.5");
  // Permission comes with the sentence to show before installing, not with a bare yes.
  EXPECT_EQ(core.updates().check_can_install("0.2.5").value(), contract::english_of(updates::kInstallNoteKey));

  // An open swap (here as the locked wallet's summary says) holds the
  // install until it is done.
  swaps::SwapBook book;
  swaps::SwapRecord open_swap;
  // The record is given no outcome, which is what makes it count as open.
  open_swap.counter = 1;
  book.records.push_back(open_swap);
  // The summary goes into the wallet folder, which has to exist before the write.
  std::filesystem::create_directories(core.wallet_folder());
  swaps::write_swaps_due(core.wallet_folder(), book);
  // Makes sure that the core has taken up the summary. If it hadn't, the refusal below would fail
  // for a reason unrelated to updates.
  ASSERT_TRUE(core.swaps().swap_hold());
  EXPECT_EQ(core.updates().check_can_install("0.2.5").error(), contract::Message(updates::kSwapRunningSaid));
  // With an outcome set and the summary written again, the same running core lets the install
  // through; no restart is needed.
  book.records.front().outcome = swaps::Outcome::swapped;
  swaps::write_swaps_due(core.wallet_folder(), book);
  EXPECT_EQ(core.updates().check_can_install("0.2.5").value(), contract::english_of(updates::kInstallNoteKey));

  // The milder of two failures: the download is dropped but the version stays found, so it can be
  // fetched again without a new check.
  core.updates().update_needs_download("The update has to be downloaded again.");
  EXPECT_EQ(core.updates().update_found_version(), "0.2.5");  // kept, to download again
  EXPECT_EQ(core.updates().update_status().problem, "The update has to be downloaded again.");
  EXPECT_EQ(core.updates().check_can_install("0.2.5").error(), contract::Message(updates::kNotDownloadedSaid));

  // Restores the downloaded state, so that the failed check after it has both the version and the
  // download to drop.
  core.updates().mark_update_downloaded("0.2.5");
  core.updates().update_check_failed("The signature didn't check out.");
  EXPECT_EQ(core.updates().update_found_version(), std::nullopt);
  EXPECT_FALSE(core.updates().update_status().downloaded);
  EXPECT_EQ(core.updates().update_status().problem, "The signature didn't check out.");
}

TEST(UpdateChecks, TheReadyNoticeComesOncePerVersionAcrossRestarts) {
  // Declared outside the two blocks so that it outlives both cores. Each block ends its core, and
  // the second starts from the files the first one wrote.
  app_core_testing::DataFolder folder;
  // The whole way to a notice: a check is started, it finds the version, and the download is
  // reported. The result holds the notices that this last step gave.
  const auto downloaded = [&](BareCore& b, const std::string& v) {
    EXPECT_TRUE(b.core->updates().begin_update_check());
    b.core->updates().finish_update_check(CheckOutcome::offer(v), kStart);
    return b.core->updates().mark_update_downloaded(v);
  };
  {
    BareCore b(Network::testnet, services_with_key(), folder.wallet());
    const auto notices = downloaded(b, "0.2.5");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, "Update ready: Solvenby 0.2.5");
    EXPECT_EQ(notices[0].kind, NoticeKind::update);
    EXPECT_EQ(notices[0].body, "Signed by the Solvenby team. Signature checked ✓");
    // The same words as phrases, the version as it is, for the readers to say.
    EXPECT_EQ(notices[0].title_phrase, notice_said("updateReady", {PhraseValue::of_text("0.2.5")}));
    EXPECT_EQ(notices[0].body_phrase, notice_said("updateSigned"));
    // Marking the same version twice in one run adds no notice, neither to the returned list nor
    // to the stored ones counted next.
    EXPECT_TRUE(b.core->updates().mark_update_downloaded("0.2.5").empty());
    EXPECT_EQ(b.core->settings().notices().size(), 1u);
  }
  {
    BareCore b(Network::testnet, services_with_key(), folder.wallet());
    EXPECT_TRUE(downloaded(b, "0.2.5").empty());  // remembered in updates.json
    // What is remembered is the version and not the mere fact of a notice, so the next version is
    // announced again.
    EXPECT_EQ(downloaded(b, "0.2.6").size(), 1u);
  }
}

TEST(UpdatesFile, IsWrittenWholeInItsLayout) {
  app_core_testing::DataFolder folder;
  const auto path = folder.wallet() / "updates.json";
  updates::UpdatesFile file;
  // Given out of order on purpose: the file lists the ids in ascending order as 3, 9, 70.
  file.dismissed = {9, 3, 70};
  file.highest_id = 12;
  ASSERT_TRUE(updates::save_state(path, file));  // the folder is made
  // A comparison byte for byte, so a changed indent, key order or final newline fails. Values that
  // are not set are written as null instead of being left out.
  EXPECT_EQ(read_text(path),
            "{\n  \"auto_check\": true,\n  \"announcement\": null,\n  \"highest_id\": 12,\n"
            "  \"highest_issued\": 0,\n  \"dismissed\": [\n    3,\n    9,\n    70\n  ],\n"
            "  \"notified_version\": null\n}");
  // The 5 stands for the present time, which matters when the file is damaged. This file is sound,
  // so highest_issued stays at 0 and the loaded record equals the saved one.
  const auto loaded = updates::load_state(folder.wallet(), Network::testnet, services_with_key(), 5);
  EXPECT_EQ(loaded.file, file);
  EXPECT_EQ(loaded.path, path);
  // No temporary is left beside it.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder.wallet()))
    ++entries;
  // Saving leaves a single entry in the folder, the file itself.
  EXPECT_EQ(entries, 1u);

  // A folder where the file should go: the save's error text.
  std::filesystem::remove(path);
  // A folder that isn't empty can't be replaced by a file, so the save has to fail even where the
  // user may write.
  std::filesystem::create_directories(path / "x");
  EXPECT_FALSE(updates::save_state(path, file));
}

TEST(UpdatesFile, DamagedOrUnreadableStartsRefusingOlderAnnouncements) {
  struct Case {
    const char* text;
    bool damaged;
    bool auto_check;
    std::uint64_t highest_id;
  };
  // Missing keys take their defaults and unknown ones are passed over, while a wrong type, a
  // repeated key, a negative id or a second value after the first counts as damage. Spaces and a
  // line end after the value do not. A damaged file is dropped whole: with highest_id given as 7
  // and then 8 the result is 0, and the unfinished text with auto_check false yields the default
  // true.
  const Case cases[] = {
      {"{}", false, true, 0},
      {"{\"auto_check\": false, \"other\": [1, {\"a\": 2}]}", false, false, 0},
      {"{\"highest_id\": 7, \"dismissed\": [5, 5, 1]}  \n", false, true, 7},
      {"", true, true, 0},
      {"{\"auto_check\": 1}", true, true, 0},
      {"{\"highest_id\": 7, \"highest_id\": 8}", true, true, 0},
      {"{\"highest_id\": -1}", true, true, 0},
      {"{} {}", true, true, 0},
      {"{\"auto_check\": false", true, true, 0},
      {"[true]", false, true, 0},  // the array form of the record
  };
  for (const Case& c : cases) {
    app_core_testing::DataFolder folder;
    write_text(folder.wallet() / "updates.json", c.text);
    testing::internal::CaptureStderr();
    const auto loaded = updates::load_state(folder.wallet(), Network::testnet, {}, 777);
    const std::string err = testing::internal::GetCapturedStderr();
    // Damage sets highest_issued to the time of loading, 777 here. The record of what was already
    // seen is lost, so announcements issued before that moment are refused instead of being taken
    // as new.
    EXPECT_EQ(loaded.file.highest_issued, c.damaged ? 777u : 0u) << c.text;
    EXPECT_EQ(loaded.file.auto_check, c.auto_check) << c.text;
    EXPECT_EQ(loaded.file.highest_id, c.highest_id) << c.text;
    // The warning on stderr must appear for damaged rows and for no others.
    EXPECT_EQ(err.empty(), !c.damaged) << c.text;
    if (c.damaged) {
      EXPECT_EQ(err, "updates.json is damaged; announcements issued before now are refused\n");
    }
    // The damaged file is left where it is; the next save replaces it.
    EXPECT_EQ(read_text(folder.wallet() / "updates.json"), c.text);
  }

  // A missing file is the normal first start and not damage: plain defaults, with highest_issued
  // at 0.
  app_core_testing::DataFolder missing;
  EXPECT_EQ(updates::load_state(missing.wallet(), Network::testnet, {}, 777).file,
            updates::UpdatesFile{});

  app_core_testing::DataFolder unreadable;
  // A folder under the file's name exists but can't be read as a file. It is treated with the same
  // caution as damage but gets its own message.
  std::filesystem::create_directories(unreadable.wallet() / "updates.json");
  testing::internal::CaptureStderr();
  const auto loaded = updates::load_state(unreadable.wallet(), Network::testnet, {}, 777);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(loaded.file.highest_issued, 777u);
  // Just the beginning is compared, because the system's reason follows inside the parentheses and
  // its wording may vary.
  EXPECT_TRUE(err.starts_with("updates.json couldn't be read (")) << err;
}

TEST(UpdatesFile, TheAutomaticChoiceIsSavedAndAFailedSaveIsReported) {
  app_core_testing::DataFolder folder;
  {
    BareCore b(Network::testnet, services_with_key(), folder.wallet());
    const auto s = b.core->updates().set_update_auto_check(false);
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->auto_check);
  }
  BareCore b(Network::testnet, services_with_key(), folder.wallet());
  // A new core over the same folder sees the choice, so it came from the file and not from memory.
  EXPECT_FALSE(b.core->updates().update_status().auto_check);

  // The wallet folder is a file: the save fails, the choice stays in memory.
  app_core_testing::DataFolder broken;
  // With a plain file where the wallet folder should be, nothing can be created below that path,
  // and this holds for root as well.
  write_text(broken.wallet(), "not a folder");
  BareCore c(Network::testnet, services_with_key(), broken.wallet());
  const auto refused = c.core->updates().set_update_auto_check(false);
  ASSERT_FALSE(refused);
  // The page's sentence in English too, the system's reason inside it.
  const std::optional<Phrase> said = contract::Reply::failure(refused.error()).failure_phrase();
  ASSERT_TRUE(said);
  EXPECT_EQ(said->key, "refusals.updatesNotSaved");
  ASSERT_EQ(said->values.size(), 1u);
  // The system's reason differs between machines, so it is required to be there and then used to
  // build the expected sentence.
  EXPECT_FALSE(said->values[0].text.empty());
  EXPECT_EQ(refused.error().english(), "The update settings couldn't be saved: " + said->values[0].text);
  // The failed save doesn't undo the change: the choice applies while this core lives, although
  // the caller was told that it wasn't saved.
  EXPECT_FALSE(c.core->updates().update_status().auto_check);
  // The notice is given although it cannot be remembered.
  ASSERT_TRUE(c.core->updates().begin_update_check());
  c.core->updates().finish_update_check(CheckOutcome::offer("0.2.5"), kStart);
  // Recording the announced version fails here too, and that must not swallow the notice. The cost
  // is that it could be given again after a restart.
  EXPECT_EQ(c.core->updates().mark_update_downloaded("0.2.5").size(), 1u);
}

}  // namespace
}  // namespace solvenby
