// The chat tick of a light-mode AppCore on a manual clock, its relays kept
// in memory: rounds that reach the relays at most every 30 s, a failing
// relay backed off with its line, the backup kept on every relay, notices
// from what a second chat sends through the same relays, none after a
// lock, a round that fails closing the chat, and operations, a status read
// and a lock while a round or its backup waits on a stalled relay.
#include "app_core/chat/chat_tick.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app_core/chat/chat.h"
#include "app_core/chat/chat_files.h"
#include "app_core/chat/contact_ops.h"
#include "app_core/chat/relay_links.h"
#include "app_core/core/app_core.h"
#include "app_core/settings/preferences.h"
#include "app_core/testing/chat_access.h"
#include "app_core/testing/light_core.h"
#include "chain/testing/temp_dir.h"
#include "chat_sync/link/backup_slots.h"
#include "chat_sync/round/relay_round.h"
#include "chat_sync/testing/memory_relay.h"
#include "contract/catalog.h"
#include "messaging/machine/chat_machine.h"
#include "messaging/store/chat_backups.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_invites.h"
#include "messaging/store/chat_outbox.h"
#include "messaging/testing/store_access.h"
#include "messaging/testing/two_stores.h"

namespace solvenby {
namespace {

using app::chat::ChatState;
using chat_sync::testing::MemoryRelay;
using chat_sync::testing::MemoryRelays;
using messaging::ChatEvent;

constexpr const char* kPassword = "correct horse battery";
const std::string kA = "a.example:1";
const std::string kB = "b.example:2";

Hash256 fill(std::uint8_t b) {
  Hash256 h;
  h.bytes.fill(b);
  return h;
}

// A core with a new wallet, whose chat reaches the relays of `relays`.
struct TickCore : app_core_testing::LightCore {
  TickCore() {
    relays.add(kA, fill(0xa1));
    relays.add(kB, fill(0xb2));
  }
  ~TickCore() { core->session().lock_wallet(); }

  // A new wallet with its chat on the given relays (none: no relays).
  void open(const std::vector<std::string>& names) {
    ASSERT_TRUE(core->session().create_wallet(kPassword));
    chat().set_relay_opener(relays.opener());
    if (names.empty()) return;
    auto set = state<bool>([&](ChatState& s) -> MessageOr<bool> {
      SOLVENBY_TRY(app::chat::apply_relays(s, names, now()));
      return true;
    });
    ASSERT_TRUE(set);
  }

  app::Chat& chat() { return core->chat(); }
  std::uint64_t now() const { return clock.unix_seconds(); }
  void advance(std::uint64_t secs) { clock.advance(std::chrono::seconds(secs)); }
  MemoryRelay& relay(const std::string& name) { return *relays.by_name.at(name); }

  // `f` on the open chat under the chat lock.
  template <class T, class F>
  MessageOr<T> state(F&& f) {
    return app_core_testing::ChatAccess::with_open(chat(), [&](ChatState& s) -> MessageOr<T> { return f(s); });
  }
  // Where the chat's backup is kept on one relay.
  MessageOr<Hash256> backup_owner(const std::string& name) {
    MemoryRelay& r = relay(name);
    return state<Hash256>([&](ChatState& s) -> Result<Hash256, std::string> {
      chat_sync::RelayStatus st;
      st.relays = true;
      st.relay_id = r.identity;
      return chat_sync::backup_slot(s.backup_keys, st).owner;
    });
  }
  // The chunks of the chat's backup slot on one relay.
  std::size_t backup_chunks_on(const std::string& name) {
    auto owner = backup_owner(name);
    return owner ? relay(name).held_under(*owner) : 0;
  }
  bool backup_needed() {
    auto b = state<bool>([](ChatState& s) -> MessageOr<bool> { return s.backup_needed; });
    return b && *b;
  }

  MemoryRelays relays;
};

TEST(ChatTick, WithoutRelaysARoundOnlyAsksForThem) {
  TickCore c;
  c.open({});
  EXPECT_TRUE(c.chat().tick().empty());
  const app::ChatStatus s = c.chat().status();
  EXPECT_EQ(s.problems, std::vector<std::string>{std::string(contract::english_of("chat.problem.chooseRelays"))});
  EXPECT_EQ(s.problem_phrases,
            std::vector<std::optional<Phrase>>{Phrase("chat.problem.chooseRelays")});
  EXPECT_FALSE(s.backed_up.has_value());
  EXPECT_FALSE(s.last_sync.has_value());
  EXPECT_EQ(c.relay(kA).opened, 0);
}

// A group the store can't read fails the group upkeep of each round, and
// the round's problems say so.
TEST(ChatTick, AFailingGroupUpkeepHasItsLine) {
  TickCore c;
  c.open({kA, kB});
  auto broken = c.state<bool>([](ChatState& s) -> MessageOr<bool> {
    const int rc = sqlite3_exec(messaging::testing::StoreAccess::db(s.store),
                                "INSERT INTO groups (gid_tag, inbox_tag, active, record) "
                                "VALUES (x'01', x'02', 1, x'00')",
                                nullptr, nullptr, nullptr);
    return rc == SQLITE_OK;
  });
  ASSERT_TRUE(broken && *broken);
  c.chat().tick();
  const app::ChatStatus s = c.chat().status();
  // The catalog's English of chat.problem.groupUpkeepFailed before its reason.
  const std::string_view upkeep = "Chat couldn't keep your groups up to date: ";
  EXPECT_NE(std::find_if(s.problems.begin(), s.problems.end(),
                         [&](const std::string& line) { return line.starts_with(upkeep); }),
            s.problems.end())
      << testing::PrintToString(s.problems);
  // Beside each line its phrase: the group upkeep's with its reason as it
  // came, the relays' own lines none.
  ASSERT_EQ(s.problem_phrases.size(), s.problems.size());
  for (std::size_t i = 0; i < s.problems.size(); ++i) {
    const std::string& line = s.problems[i];
    if (!line.starts_with(upkeep)) continue;
    const std::string reason = line.substr(upkeep.size());
    EXPECT_EQ(s.problem_phrases[i],
              Phrase("chat.problem.groupUpkeepFailed", {PhraseValue::of_text(reason)}));
  }
}

TEST(ChatTick, ARoundReachesTheRelaysBacksUpAndComesAgainIn30Seconds) {
  TickCore c;
  c.open({kA, kB});
  const std::uint64_t start = c.now();
  EXPECT_TRUE(c.chat().tick().empty());

  app::ChatStatus s = c.chat().status();
  EXPECT_TRUE(s.problems.empty()) << s.problems.front();
  EXPECT_EQ(s.last_sync, start);
  EXPECT_EQ(s.backed_up, start);
  EXPECT_GT(c.backup_chunks_on(kA), 0u);
  EXPECT_EQ(c.backup_chunks_on(kA), c.backup_chunks_on(kB));
  EXPECT_FALSE(c.backup_needed());
  // The relays were pinned on first use; their keys are published for the
  // node information.
  using Targets = std::vector<std::pair<std::string, std::optional<Hash256>>>;
  const auto targets = c.chat().published_relay_targets();
  ASSERT_TRUE(targets && *targets);
  EXPECT_EQ(**targets, (Targets{{kA, fill(0xa1)}, {kB, fill(0xb2)}}));
  const int opened = c.relay(kA).opened;

  // Ticks in between only compare times.
  c.advance(29);
  c.chat().tick();
  EXPECT_EQ(c.relay(kA).opened, opened);
  EXPECT_EQ(c.chat().status().last_sync, start);

  // The next round syncs again; nothing changed, so no backup is posted.
  const std::size_t posts = c.relay(kA).posts.size();
  c.advance(1);
  c.chat().tick();
  EXPECT_GT(c.relay(kA).opened, opened);
  EXPECT_EQ(c.chat().status().last_sync, start + 30);
  EXPECT_EQ(c.relay(kA).posts.size(), posts);
  EXPECT_EQ(c.chat().status().backed_up, start);
}

// What a round read decides when the next comes: one that brought what
// answers or links follow on (a message, a link made, a group's change)
// comes again within seconds and keeps doing so for a while; one that
// brought nothing of the kind waits for the ordinary pause.
TEST(ChatTick, WhatARoundBroughtDecidesHowSoonTheNextComes) {
  const struct {
    const char* what;
    std::function<ChatEvent()> event;
    bool quick;
  } cases[] = {
      {"nothing", [] { return ChatEvent{ChatEvent::Nothing{}}; }, false},
      {"an invitation to a group", [] { return ChatEvent{ChatEvent::GroupInvited{1}}; }, false},
      {"a group's change", [] { return ChatEvent{ChatEvent::GroupChanged{1}}; }, true},
      {"a group member's link answered", [] { return ChatEvent{ChatEvent::GroupLinked{1}}; }, true},
      {"being taken out of a group", [] { return ChatEvent{ChatEvent::GroupRemoved{1}}; }, false},
  };
  for (const auto& c : cases) {
    TickCore core;
    core.open({kA, kB});
    const std::uint64_t now = core.now();
    auto paced = core.state<std::pair<std::uint64_t, std::uint64_t>>(
        [&](ChatState& s) -> Result<std::pair<std::uint64_t, std::uint64_t>, std::string> {
          s.next_round_at = 0;
          s.lively_until = 0;
          s.invite_until = 0;
          std::optional<app::chat::RoundWork> work = app::chat::start_round(s, now);
          if (!work) return fail(std::string("no round"));
          work->round.events.push_back(c.event());
          (void)app::chat::finish_round(s, *work);
          return std::pair(s.next_round_at, s.lively_until);
        });
    ASSERT_TRUE(paced) << c.what;
    EXPECT_EQ(paced->first, now + (c.quick ? app::chat::kLivelyRoundInterval : app::chat::kRoundInterval))
        << c.what;
    EXPECT_EQ(paced->second, c.quick ? now + app::chat::kLivelyFor : 0) << c.what;
  }
}

TEST(ChatTick, AFailingRelayIsBackedOffWithItsLineAndGetsTheBackupOnceBack) {
  TickCore c;
  c.open({kA, kB});
  c.relay(kB).up = false;
  const std::uint64_t start = c.now();
  c.chat().tick();
  app::ChatStatus s = c.chat().status();
  const std::string down = kB + ": " + std::string(chat_sync::kNoAnswerText);
  const std::string later = kB + ": " + std::string(chat_sync::kFailedRecently);
  EXPECT_NE(std::find(s.problems.begin(), s.problems.end(), down), s.problems.end());
  // The backup step finds the relay backed off and does not ask it again.
  EXPECT_NE(std::find(s.problems.begin(), s.problems.end(), later), s.problems.end());
  EXPECT_EQ(c.relay(kB).opened, 0);
  // Each line names the relay in the page's texts, the system's own words
  // kept as they came and the back-off in the chat's.
  const auto phrase_of = [&](const std::string& line) -> std::optional<Phrase> {
    const auto at = std::find(s.problems.begin(), s.problems.end(), line);
    if (at == s.problems.end()) return std::nullopt;
    return s.problem_phrases.at(static_cast<std::size_t>(at - s.problems.begin()));
  };
  EXPECT_EQ(phrase_of(down),
            Phrase("chat.problem.onRelay",
                   {PhraseValue::of_text(kB),
                    PhraseValue::of_text(std::string(chat_sync::kNoAnswerText))}));
  EXPECT_EQ(phrase_of(later),
            Phrase("chat.problem.onRelay",
                   {PhraseValue::of_text(kB),
                    PhraseValue::of_phrase(Phrase("chat.problem.relay.failedRecently"))}));
  // Kept on one relay: backed up, but still owed to the other.
  EXPECT_EQ(s.backed_up, start);
  EXPECT_GT(c.backup_chunks_on(kA), 0u);
  EXPECT_TRUE(c.backup_needed());

  // 30 s on the relay is still backed off (60 s), and says so.
  c.relay(kB).up = true;
  c.advance(30);
  c.chat().tick();
  s = c.chat().status();
  EXPECT_NE(std::find(s.problems.begin(), s.problems.end(), later), s.problems.end());
  EXPECT_EQ(c.relay(kB).opened, 0);

  // Past its back-off it answers, and the backup reaches it too.
  c.advance(30);
  c.chat().tick();
  s = c.chat().status();
  EXPECT_TRUE(s.problems.empty()) << s.problems.front();
  EXPECT_EQ(c.backup_chunks_on(kB), c.backup_chunks_on(kA));
  EXPECT_FALSE(c.backup_needed());
  EXPECT_EQ(s.backed_up, start + 60);
}

// Every line of the relays' use keeps its English and gets its phrase: a
// relay's line with the relay's name and the reason nested, a reason in
// another program's words as text.
TEST(ChatTick, TheRelayLinesAreWordedByTheirNotes) {
  using K = chat_sync::ProblemNote::Kind;
  using chat_sync::ProblemNote;
  using R = chat_sync::RelayPostResult;
  const auto on_relay = [](PhraseValue reason) {
    return Phrase("chat.problem.onRelay", {PhraseValue::of_text(kA), std::move(reason)});
  };
  const auto said = [&](std::string name) {
    return on_relay(PhraseValue::of_phrase(Phrase("chat.problem." + name)));
  };
  struct Case {
    ProblemNote note;
    std::string line;
    Phrase phrase;
  };
  const std::vector<Case> cases = {
      {ProblemNote(K::relay_failed, kA, "connection refused"), kA + ": connection refused",
       on_relay(PhraseValue::of_text("connection refused"))},
      {ProblemNote(K::failed_recently, kA), kA + ": failed recently; tried again later",
       said("relay.failedRecently")},
      {ProblemNote(K::no_chat, kA), kA + ": does not relay chat", said("relay.noChat")},
      {ProblemNote(K::too_much_work, kA), kA + ": asks for more work than allowed",
       said("relay.tooMuchWork")},
      {ProblemNote(K::other_server_key, kA), kA + ": " + std::string(chat_sync::kOtherServerKey),
       said("relay.otherServerKey")},
      {ProblemNote(K::other_identity, kA), kA + ": " + std::string(chat_sync::kOtherIdentity),
       said("relay.otherIdentity")},
      {ProblemNote(K::same_identity, kA), kA + ": " + std::string(chat_sync::kSameIdentity),
       said("relay.sameIdentity")},
      {ProblemNote(K::new_relay, kA), kA + ": " + std::string(chat_sync::kNewRelay),
       said("relay.newRelay")},
      {ProblemNote(K::stopped_relaying, kA), kA + ": stopped relaying", said("relay.stoppedRelaying")},
      {ProblemNote::refused(kA, R::MailboxFull),
       kA + ": " + std::string(chat_sync::post_refusal_text(R::MailboxFull)), said("post.mailboxFull")},
      {ProblemNote::refused(kA, R::RateLimited),
       kA + ": " + std::string(chat_sync::post_refusal_text(R::RateLimited)), said("post.rateLimited")},
      {ProblemNote::refused(kA, R::Refused),
       kA + ": " + std::string(chat_sync::post_refusal_text(R::Refused)), said("post.refused")},
      {ProblemNote::refused(kA, R::Failed),
       kA + ": " + std::string(chat_sync::post_refusal_text(R::Failed)), said("post.failed")},
      {ProblemNote::held_by(1, 2),
       "a message is held by 1 of its 2 relays; the others are tried again",
       Phrase("chat.problem.round.held", {PhraseValue::of_count(1), PhraseValue::of_count(2)})},
      {ProblemNote(K::not_read_yet, {}, "its sender is not known yet"),
       std::string(chat_sync::kNotReadYet) + "its sender is not known yet",
       Phrase("chat.problem.round.notReadYet", {PhraseValue::of_text("its sender is not known yet")})},
      {ProblemNote(K::more_to_read), std::string(chat_sync::kMoreToRead),
       Phrase("chat.problem.round.moreToRead")},
      {ProblemNote(K::no_relays_yet), std::string(chat_sync::kNoRelaysYet),
       Phrase("chat.problem.round.noRelaysYet")},
      {ProblemNote(K::refused_by_all), std::string(chat_sync::kRefusedByAll),
       Phrase("chat.problem.round.refusedByAll")},
      {ProblemNote(K::work_spent), std::string(chat_sync::kWorkSpent),
       Phrase("chat.problem.round.workSpent")},
      {ProblemNote(K::damaged_dropped), std::string(chat_sync::kDamagedDropped),
       Phrase("chat.problem.round.damagedDropped")},
  };
  chat_sync::SyncRound round;
  for (const Case& c : cases) chat_sync::add_problem(round, c.line, c.note);
  round.problems.push_back("a line made elsewhere");
  const std::vector<app::chat::ProblemLine> lines = app::chat::word_problems(round);
  ASSERT_EQ(lines.size(), cases.size() + 1);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(lines[i].text, cases[i].line);
    EXPECT_EQ(lines[i].phrase, cases[i].phrase) << cases[i].line;
  }
  EXPECT_EQ(lines.back(), app::chat::ProblemLine(std::string("a line made elsewhere")));
  EXPECT_TRUE(round.problems.empty());
}

TEST(ChatTick, TheBackOffDoublesUpToAnHour) {
  TickCore c;
  c.open({kA, kB});
  c.relay(kB).up = false;
  std::vector<std::uint64_t> delays;
  for (int i = 0; i < 8; ++i) {
    chat_sync::SyncRound round;
    auto delay = c.state<std::uint64_t>([&](ChatState& s) -> Result<std::uint64_t, std::string> {
      auto before = s.sync->backoff.find(kB);
      const std::uint64_t retry = before == s.sync->backoff.end() ? 0 : before->second.retry_at;
      c.clock.set_unix_seconds(std::max(c.now(), retry));
      if (app::chat::open_relay(s, kB, false, c.now(), round))
        return fail(std::string("the relay opened"));
      return s.sync->backoff.at(kB).retry_at - c.now();
    });
    ASSERT_TRUE(delay) << delay.error();
    delays.push_back(*delay);
  }
  EXPECT_EQ(delays, (std::vector<std::uint64_t>{60, 120, 240, 480, 960, 1920, 3600, 3600}));
}

TEST(ChatTick, ARelayAskingForMoreWorkThanAnyIsBackedOff) {
  TickCore c;
  c.open({kA, kB});
  c.relay(kB).difficulty = 25;
  c.chat().tick();
  const app::ChatStatus s = c.chat().status();
  const std::string line = kB + ": " + std::string(chat_sync::kTooMuchWork);
  EXPECT_NE(std::find(s.problems.begin(), s.problems.end(), line), s.problems.end());
  EXPECT_EQ(c.backup_chunks_on(kB), 0u);
}

// Chat number 2 of the same wallet, started on another device, keeps its
// backup on the relay `name` under the same keys; the chunks placed.
MessageOr<std::size_t> place_other_chat(TickCore& c, const std::string& name) {
  chain_testing::TempDir elsewhere;
  auto other = messaging::ChatStore::create_new(elsewhere.path() / "chat.db", Bytes(32, 7), 2);
  if (!other) return fail(other.error().message());
  auto owner = c.backup_owner(name);
  if (!owner) return fail(owner.error());
  return c.state<std::size_t>([&](ChatState& s) -> Result<std::size_t, std::string> {
    auto made = other->backups().make_backup(s.backup_keys, 0);
    if (!made) return fail(made.error().message());
    MemoryRelay& r = c.relay(name);
    for (const Bytes& chunk : made->chunks) r.items.push_back({*owner, r.next_seq++, chunk});
    return made->chunks.size();
  });
}

TEST(ChatTick, ARelayHoldingAnotherChatsBackupIsLeftAlone) {
  TickCore c;
  c.open({kA, kB});
  auto placed = place_other_chat(c, kB);
  ASSERT_TRUE(placed) << placed.error();
  const std::size_t theirs = c.backup_chunks_on(kB);

  c.chat().tick();
  const app::ChatStatus s = c.chat().status();
  EXPECT_EQ(s.problems, std::vector<std::string>{
                            kB + ": holds the backup of another chat of this wallet, started on "
                                 "another device; this device's chat isn't backed up there"});
  EXPECT_EQ(s.problem_phrases,
            std::vector<std::optional<Phrase>>{Phrase(
                "chat.problem.onRelay",
                {PhraseValue::of_text(kB),
                 PhraseValue::of_phrase(Phrase("chat.problem.backup.otherChat"))})});
  EXPECT_TRUE(s.other_chat_elsewhere);
  EXPECT_EQ(c.backup_chunks_on(kB), theirs);  // theirs, untouched
  EXPECT_GT(c.backup_chunks_on(kA), 0u);
  EXPECT_FALSE(c.backup_needed());  // the refused relay counts as done
}

TEST(ChatTick, ARelayAskingForMoreWorkAtEveryTryIsLeftForTheNextRound) {
  TickCore c;
  c.open({kA, kB});
  c.relay(kA).on_post = [](const Hash256&, ByteView)
      -> std::optional<Result<chat_sync::RelayPostResult, chat_sync::SyncError>> {
    return chat_sync::RelayPostResult::BadStamp;
  };
  c.chat().tick();
  const app::ChatStatus s = c.chat().status();
  EXPECT_TRUE(s.problems.empty()) << s.problems.front();
  EXPECT_EQ(c.relay(kA).posts.size(), app::chat::kChunkPostTries);
  EXPECT_EQ(c.backup_chunks_on(kA), 0u);
  EXPECT_GT(c.backup_chunks_on(kB), 0u);
  EXPECT_TRUE(c.backup_needed());
}

TEST(ChatTick, ABackupADayOldIsMadeAgainAndReplacesTheOldChunks) {
  TickCore c;
  c.open({kA, kB});
  c.relay(kB).up = false;
  c.chat().tick();
  ASSERT_TRUE(c.backup_needed());
  const std::vector<Bytes> before = [&] {
    std::vector<Bytes> out;
    for (const auto& i : c.relay(kA).items) out.push_back(i.envelope);
    return out;
  }();
  ASSERT_FALSE(before.empty());

  c.relay(kB).up = true;
  c.advance(app::chat::kPlanLifetime);
  c.chat().tick();
  EXPECT_FALSE(c.backup_needed());
  EXPECT_EQ(c.backup_chunks_on(kA), c.backup_chunks_on(kB));
  for (const auto& i : c.relay(kA).items)
    EXPECT_EQ(std::find(before.begin(), before.end(), i.envelope), before.end());
  EXPECT_FALSE(c.relay(kA).drops.empty());
}

// A change made while a backup is still owed to a relay is not in that
// backup: the relay that comes back gets a new one, carrying the change, and
// so does the relay that held the old one.
TEST(ChatTick, AChangeAfterTheBackupWasMadeIsBackedUpToo) {
  TickCore c;
  c.open({kA, kB});
  // The chunks in the chat's backup slot on one relay.
  const auto backup_items = [&](const std::string& name) {
    std::vector<Bytes> out;
    const auto owner = c.backup_owner(name);
    EXPECT_TRUE(owner);
    for (const auto& i : c.relay(name).items)
      if (owner && i.id == *owner) out.push_back(i.envelope);
    return out;
  };
  c.relay(kB).up = false;
  c.chat().tick();
  ASSERT_TRUE(c.backup_needed());
  const std::vector<Bytes> before = backup_items(kA);
  ASSERT_FALSE(before.empty());

  ASSERT_TRUE(c.chat().set_name("Alice"));
  c.relay(kB).up = true;
  c.advance(60);  // past the relay's back-off, well within the backup's day
  c.chat().tick();
  const app::ChatStatus s = c.chat().status();
  EXPECT_TRUE(s.problems.empty()) << s.problems.front();
  EXPECT_FALSE(c.backup_needed());
  EXPECT_EQ(s.backed_up, c.now());
  const std::vector<Bytes> on_a = backup_items(kA);
  EXPECT_EQ(on_a, backup_items(kB));
  for (const Bytes& chunk : on_a)
    EXPECT_EQ(std::find(before.begin(), before.end(), chunk), before.end());
}

TEST(ChatTick, ABackupWaitsOnARelayWhoseWorkDoesNotFitItsShare) {
  TickCore c;
  const std::string kC = "c.example:3";
  c.relays.add(kC, fill(0xc3), 24);  // 2^24 for one chunk; a third of 2^25 is less
  c.open({kA, kB, kC});
  c.chat().tick();
  const app::ChatStatus s = c.chat().status();
  EXPECT_EQ(s.problems, std::vector<std::string>{
                            kC + ": asks for more work than this round has for it; backup not kept there yet"});
  EXPECT_EQ(s.problem_phrases,
            std::vector<std::optional<Phrase>>{Phrase(
                "chat.problem.onRelay",
                {PhraseValue::of_text(kC),
                 PhraseValue::of_phrase(Phrase("chat.problem.backup.unaffordable"))})});
  EXPECT_TRUE(c.relay(kC).posts.empty());  // no work was spent on it
  EXPECT_GT(c.backup_chunks_on(kA), 0u);
  EXPECT_TRUE(c.backup_needed());
}

// A second chat, outside the core, on the same relays.
struct Peer {
  explicit Peer(MemoryRelays& relays) : sync(relays.opener()) {
    auto s = messaging::testing::make_chat(dir.path() / "bob.db", 0x42, "Bob");
    if (!s) throw std::runtime_error(s.error().message());
    store = std::move(*s);
  }
  std::vector<ChatEvent> round(std::uint64_t now) {
    chat_sync::SyncRound r;
    auto ok = chat_sync::sync_mailboxes(sync, *store, now, r);
    if (!ok) throw std::runtime_error(ok.error().text());
    return std::move(r.events);
  }
  chain_testing::TempDir dir;
  std::unique_ptr<messaging::ChatStore> store;
  chat_sync::SyncState sync;
};

std::vector<std::pair<std::string, std::string>> shown(const std::vector<Notice>& notices) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const Notice& n : notices) {
    EXPECT_EQ(n.kind, NoticeKind::chat);
    out.emplace_back(n.title, n.body);
  }
  return out;
}

// Bob accepts the core's invite and both sides' first messages pass.
void meet(TickCore& c, Peer& bob) {
  auto invite =
      c.state<messaging::Invite>([&](ChatState& s) -> Result<messaging::Invite, std::string> {
        auto i = messaging::ChatMachine(s.store).new_invite(c.now(), 86'400);
        if (!i) return fail(i.error().message());
        return *i;
      });
  if (!invite) throw std::runtime_error(invite.error().english());
  if (!messaging::ChatMachine(*bob.store).accept_invite(*invite, c.now()))
    throw std::runtime_error("accept");
  bob.round(c.now());
}

TEST(ChatTick, WhatAnotherChatSendsThroughTheRelaysBecomesNotices) {
  TickCore c;
  c.open({kA, kB});
  c.chat().tick();  // the relays are pinned and the mailboxes exposed
  Peer bob(c.relays);
  meet(c, bob);

  c.advance(30);
  EXPECT_EQ(shown(c.chat().tick()),
            (std::vector<std::pair<std::string, std::string>>{
                {"Bob connected", "You can chat now. Compare your safety code with them."}}));
  // The connection is something the backup must carry.
  EXPECT_TRUE(c.backup_needed() || c.chat().status().backed_up == c.now());

  bob.round(c.now());  // the welcome
  auto contacts = bob.store->contacts().contacts();
  ASSERT_TRUE(contacts);
  ASSERT_EQ(contacts->size(), 1u);
  for (const char* text : {"one", "two", "three"})
    ASSERT_TRUE(messaging::ChatMachine(*bob.store).send(contacts->front().id, messaging::TextBody{text}, c.now()));
  bob.round(c.now());

  c.advance(30);
  const std::vector<Notice> notices = c.chat().tick();
  EXPECT_EQ(shown(notices), (std::vector<std::pair<std::string, std::string>>{
                                {"3 new messages", "From Bob"}}));
  // They are kept in the notices list as they were shown.
  const std::vector<Notice> kept = c.core->settings().notices();
  EXPECT_NE(std::find(kept.begin(), kept.end(), notices.front()), kept.end());
}

TEST(ChatTick, NoNoticeOfARoundThatALockOvertook) {
  TickCore c;
  c.open({kA, kB});
  c.chat().tick();
  Peer bob(c.relays);
  meet(c, bob);

  // While the round reads the relay, the wallet is locked: the round's
  // notices are dropped.
  std::thread locker;
  std::atomic<bool> started{false};
  const std::uint64_t generation = c.chat().generation();
  c.relay(kA).on_list = [&](std::span<const chat_sync::MailboxRef>, std::uint64_t)
      -> std::optional<Result<chat_sync::RelayPage, chat_sync::SyncError>> {
    if (!started.exchange(true)) {
      locker = std::thread([&] { c.core->session().lock_wallet(); });
      while (c.chat().generation() == generation) std::this_thread::yield();
    }
    return std::nullopt;
  };
  c.advance(30);
  EXPECT_TRUE(c.chat().tick().empty());
  locker.join();
  c.relay(kA).on_list = nullptr;
  EXPECT_TRUE(started);
  EXPECT_FALSE(c.chat().filled());
  for (const Notice& n : c.core->settings().notices()) EXPECT_NE(n.kind, NoticeKind::chat);
}

TEST(ChatTick, ARoundThatBreaksClosesTheChatWithItsSentence) {
  constexpr std::string_view kStopped =
      "Chat stopped after an error. Lock the wallet and open it again to restart it.";
  TickCore c;
  c.open({kA, kB});
  c.relay(kA).on_list = [](std::span<const chat_sync::MailboxRef>, std::uint64_t)
      -> std::optional<Result<chat_sync::RelayPage, chat_sync::SyncError>> {
    throw std::runtime_error("broken");
  };
  EXPECT_TRUE(c.chat().tick().empty());
  EXPECT_FALSE(c.chat().filled());
  EXPECT_EQ(c.chat().status().problems,
            std::vector<std::string>{std::string(kStopped)});
  EXPECT_EQ(c.chat().status().problem_phrases,
            std::vector<std::optional<Phrase>>{Phrase("chat.problem.stopped")});
  EXPECT_EQ(c.chat().access_error().english(), kStopped);
}

TEST(ChatTick, TheStatusDoesNotWaitForARoundStalledOnARelay) {
  TickCore c;
  c.open({kA, kB});
  c.chat().tick();
  const app::ChatStatus before = c.chat().status();

  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> go = release.get_future().share();
  std::atomic<bool> once{false};
  // The relay's connection hangs at the next round's first link.
  c.chat().set_relay_opener([&, inner = c.relays.opener()](std::string_view name, bool strict) {
    if (name == kA && !once.exchange(true)) {
      entered.set_value();
      go.wait();
    }
    return inner(name, strict);
  });
  c.advance(30);
  std::thread round([&] { c.chat().tick(); });
  entered.get_future().wait();

  auto read = std::async(std::launch::async, [&] { return c.chat().status(); });
  const bool answered = read.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  release.set_value();
  round.join();
  ASSERT_TRUE(answered);
  EXPECT_EQ(read.get(), before);  // the record of the last finished round
  EXPECT_EQ(c.chat().status().last_sync, c.now());
}

// A relay call that stalls the first time it is reached until released.
struct Stall {
  // In the relay's call: waits there the first time.
  void hold() {
    if (!once.exchange(true)) {
      entered.set_value();
      go.wait();
    }
  }
  // Whether the round reached the relay; false (after releasing it) when
  // it did not within the deadline.
  bool reached() {
    if (entered.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready)
      return true;
    release();
    return false;
  }
  void release() {
    if (!released.exchange(true)) opened.set_value();
  }

  std::promise<void> entered;
  std::promise<void> opened;
  std::shared_future<void> go = opened.get_future().share();
  std::atomic<bool> once{false};
  std::atomic<bool> released{false};
};

// A relay that stalls at the next list of mailboxes until released.
struct StalledList : Stall {
  explicit StalledList(MemoryRelay& relay) {
    relay.on_list =
        [this](std::span<const chat_sync::MailboxRef>,
               std::uint64_t) -> std::optional<Result<chat_sync::RelayPage, chat_sync::SyncError>> {
      hold();
      return std::nullopt;
    };
  }
};

// A relay that stalls at the next post to the chat's backup slot there
// (`owner`) until released.
struct StalledBackupPost : Stall {
  StalledBackupPost(MemoryRelay& relay, const Hash256& owner) {
    relay.on_post = [this, owner](const Hash256& id, ByteView)
        -> std::optional<Result<chat_sync::RelayPostResult, chat_sync::SyncError>> {
      if (id == owner) hold();
      return std::nullopt;
    };
  }
};

std::vector<std::string> texts_of(const std::vector<ChatEvent>& events) {
  std::vector<std::string> out;
  for (const ChatEvent& e : events)
    if (const auto* m = std::get_if<ChatEvent::NewMessage>(&e.event))
      if (const auto* t = std::get_if<messaging::TextBody>(&m->message->payload.body))
        out.push_back(t->text);
  return out;
}

TEST(ChatTick, ASendDuringAStalledRoundReturnsAtOnceAndGoesOut) {
  TickCore c;
  c.open({kA, kB});
  c.chat().tick();
  Peer bob(c.relays);
  meet(c, bob);
  c.advance(30);
  ASSERT_FALSE(c.chat().tick().empty());  // Bob connected
  bob.round(c.now());
  auto contacts = c.core->chat().contacts();
  ASSERT_TRUE(contacts && contacts->size() == 1u);
  const std::int64_t to_bob = contacts->front().id;

  StalledList stall(c.relay(kA));
  c.advance(30);
  std::thread round([&] { c.chat().tick(); });
  ASSERT_TRUE(stall.reached());
  auto sent = std::async(std::launch::async, [&] {
    auto listed = c.core->chat().contacts();
    return listed ? c.core->chat().send_text(to_bob, "written meanwhile")
                  : MessageOr<void>(fail(listed.error()));
  });
  const bool answered = sent.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  stall.release();
  round.join();
  ASSERT_TRUE(answered);
  ASSERT_TRUE(sent.get());

  // The next round is due at once and takes the text to Bob's relays.
  const int opened = c.relay(kA).opened;
  c.chat().tick();
  EXPECT_GT(c.relay(kA).opened, opened);
  EXPECT_EQ(texts_of(bob.round(c.now())), std::vector<std::string>{"written meanwhile"});
}

TEST(ChatTick, ALockDuringAStalledRoundReturnsAtOnceAndTheRoundIsDropped) {
  TickCore c;
  c.open({kA, kB});
  c.chat().tick();
  Peer bob(c.relays);
  meet(c, bob);  // Bob's hello waits on the relays

  const std::size_t drops = c.relay(kA).drops.size();
  StalledList stall(c.relay(kA));
  c.advance(30);
  std::atomic<bool> noticed{true};
  std::thread round([&] { noticed = !c.chat().tick().empty(); });
  ASSERT_TRUE(stall.reached());
  // Locked and opened again while the round waits on the relay.
  auto relock = std::async(std::launch::async, [&] {
    c.core->session().lock_wallet();
    return c.core->session().unlock(kPassword);
  });
  const bool answered = relock.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  stall.release();
  round.join();
  ASSERT_TRUE(answered);
  ASSERT_TRUE(relock.get());
  ASSERT_TRUE(c.chat().filled());

  // Nothing of that round reached the chat opened again: no notices, no
  // contact, and the hello is still on the relays for its own first round.
  EXPECT_FALSE(noticed);
  auto contacts = c.core->chat().contacts();
  ASSERT_TRUE(contacts);
  EXPECT_TRUE(contacts->empty());
  EXPECT_EQ(c.relay(kA).drops.size(), drops);
  EXPECT_EQ(shown(c.chat().tick()),
            (std::vector<std::pair<std::string, std::string>>{
                {"Bob connected", "You can chat now. Compare your safety code with them."}}));
}

TEST(ChatTick, OperationsDuringAStalledBackupReturnAtOnceAndAChangeMeanwhileIsBackedUpNext) {
  TickCore c;
  c.open({kA, kB});
  c.chat().tick();
  Peer bob(c.relays);
  meet(c, bob);
  auto owner = c.backup_owner(kA);
  ASSERT_TRUE(owner) << owner.error();

  // Bob's hello makes the round's backup due; its first post stalls.
  StalledBackupPost stall(c.relay(kA), *owner);
  c.advance(30);
  std::vector<Notice> notices;
  std::thread round([&] { notices = c.chat().tick(); });
  ASSERT_TRUE(stall.reached());
  // The round filed Bob before its backup: he is listed, is written to,
  // and the name changes meanwhile.
  auto done = std::async(std::launch::async, [&]() -> MessageOr<void> {
    auto listed = SOLVENBY_TRY(c.chat().contacts());
    if (listed.size() != 1u) return fail(contract::Message("contacts: " + std::to_string(listed.size())));
    SOLVENBY_TRY(c.chat().send_text(listed.front().id, "written meanwhile"));
    return c.chat().set_name("Alice");
  });
  const bool answered = done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  stall.release();
  round.join();
  ASSERT_TRUE(answered);
  const MessageOr<void> went = done.get();
  ASSERT_TRUE(went) << went.error().english();

  EXPECT_EQ(shown(notices),
            (std::vector<std::pair<std::string, std::string>>{
                {"Bob connected", "You can chat now. Compare your safety code with them."}}));
  const app::ChatStatus s = c.chat().status();
  EXPECT_TRUE(s.problems.empty()) << s.problems.front();
  EXPECT_EQ(s.backed_up, c.now());
  const std::size_t kept = c.backup_chunks_on(kA);
  EXPECT_GT(kept, 0u);
  EXPECT_EQ(c.backup_chunks_on(kB), kept);
  // The backup was made before the name changed: another is still owed.
  EXPECT_TRUE(c.backup_needed());

  // The text asked for a round at once: it reaches Bob, and the backup
  // made then carries the name.
  const std::size_t posts = c.relay(kA).posts.size();
  c.chat().tick();
  EXPECT_EQ(texts_of(bob.round(c.now())), std::vector<std::string>{"written meanwhile"});
  EXPECT_GT(c.relay(kA).posts.size(), posts);
  EXPECT_FALSE(c.backup_needed());
}

TEST(ChatTick, ALockDuringAStalledBackupReturnsAtOnceAndTheStepIsDropped) {
  TickCore c;
  c.open({kA, kB});
  auto owner = c.backup_owner(kA);
  ASSERT_TRUE(owner) << owner.error();

  // The first round's backup stalls at its first post.
  StalledBackupPost stall(c.relay(kA), *owner);
  std::thread round([&] { c.chat().tick(); });
  ASSERT_TRUE(stall.reached());
  // Locked and opened again while the backup waits on the relay.
  auto relock = std::async(std::launch::async, [&] {
    c.core->session().lock_wallet();
    return c.core->session().unlock(kPassword);
  });
  const bool answered = relock.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  stall.release();
  round.join();
  ASSERT_TRUE(answered);
  ASSERT_TRUE(relock.get());
  ASSERT_TRUE(c.chat().filled());

  // Nothing of the step reached the chat opened again, which runs its own
  // round and backup.
  EXPECT_FALSE(c.chat().status().backed_up.has_value());
  c.chat().tick();
  const app::ChatStatus s = c.chat().status();
  EXPECT_TRUE(s.problems.empty()) << s.problems.front();
  EXPECT_EQ(s.last_sync, c.now());
  EXPECT_EQ(s.backed_up, c.now());
  EXPECT_EQ(c.backup_chunks_on(kB), c.backup_chunks_on(kA));
}

TEST(ChatTick, KeepingThisChatDuringAStalledBackupDropsWhatItFoundForTheOldNumber) {
  TickCore c;
  c.open({kA, kB});
  auto placed = place_other_chat(c, kB);
  ASSERT_TRUE(placed) << placed.error();
  // The first relay takes no chunk this round: the backup goes on.
  c.relay(kA).on_post =
      [](const Hash256&,
         ByteView) -> std::optional<Result<chat_sync::RelayPostResult, chat_sync::SyncError>> {
    return chat_sync::RelayPostResult::BadStamp;
  };
  c.chat().tick();
  ASSERT_TRUE(c.chat().status().other_chat_elsewhere);
  ASSERT_TRUE(c.backup_needed());
  auto owner = c.backup_owner(kA);
  ASSERT_TRUE(owner) << owner.error();

  // While the next round posts it to the first relay, this chat is kept
  // over the other one (number 3 now).
  StalledBackupPost stall(c.relay(kA), *owner);
  c.advance(30);
  std::thread round([&] { c.chat().tick(); });
  ASSERT_TRUE(stall.reached());
  auto kept = std::async(std::launch::async, [&] { return c.chat().keep_this_chat(); });
  const bool answered = kept.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  stall.release();
  round.join();
  ASSERT_TRUE(answered);
  const MessageOr<void> raised = kept.get();
  ASSERT_TRUE(raised) << raised.error().english();

  // The backup going on, and the other chat it had seen, were of the
  // number given up: none of that is kept.
  app::ChatStatus s = c.chat().status();
  EXPECT_FALSE(s.other_chat_elsewhere);
  EXPECT_TRUE(s.problems.empty()) << s.problems.front();
  EXPECT_TRUE(c.backup_needed());

  // The next round backs number 3 up on both relays.
  c.chat().tick();
  s = c.chat().status();
  EXPECT_FALSE(s.other_chat_elsewhere);
  EXPECT_TRUE(s.problems.empty()) << s.problems.front();
  EXPECT_FALSE(c.backup_needed());
  EXPECT_EQ(c.backup_chunks_on(kB), c.backup_chunks_on(kA));
}

TEST(ChatTick, NoticesComeInTheirOrderWithCounts) {
  TickCore c;
  c.open({});
  auto made = [](ChatEvent::Variant v) { return ChatEvent{std::move(v)}; };
  std::vector<ChatEvent> events;
  for (int i = 0; i < 3; ++i) events.push_back(made(ChatEvent::NewMessage{7, nullptr}));
  events.push_back(made(ChatEvent::NewMessage{3, nullptr}));
  events.push_back(made(ChatEvent::NewGroupMessage{9, nullptr}));
  events.push_back(made(ChatEvent::GroupInvited{9}));
  events.push_back(made(ChatEvent::Connected{{}, 7, true, false}));
  events.push_back(made(ChatEvent::Connected{{}, 3, true, true}));
  events.push_back(made(ChatEvent::Answered{3}));
  events.push_back(made(ChatEvent::GroupRemoved{4}));
  events.push_back(made(ChatEvent::GroupChanged{4}));
  auto notices = c.state<std::vector<NewNotice>>(
      [&](ChatState& s) -> Result<std::vector<NewNotice>, std::string> {
        return app::chat::round_notices(s, events);
      });
  ASSERT_TRUE(notices);
  std::vector<std::pair<std::string, std::string>> got;
  for (const NewNotice& n : *notices) got.emplace_back(n.title.english(), n.body.english());
  // Ids the store does not know are named by the fallbacks.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"Someone invited you to a group", "Open Chat to join, or say no."},
                     {"Someone connected", "They started a new conversation with you."},
                     {"Someone is back", "They started your chat again from a new install."},
                     {"Someone answered", "You can chat now."},
                     {"You're no longer in a group", "Its admin removed you, or closed it."},
                     {"New message", "In a group"},
                     {"New message", "From Someone"},
                     {"3 new messages", "From Someone"},
                 }));
  // The same as phrases, each id the store does not know named by the
  // tables' words for someone or a group.
  const PhraseValue someone = PhraseValue::of_phrase(notice_said("someone"));
  const PhraseValue a_group = PhraseValue::of_phrase(notice_said("someGroup"));
  std::vector<std::pair<std::optional<Phrase>, std::optional<Phrase>>> said;
  for (const NewNotice& n : *notices) said.emplace_back(n.title.phrase(), n.body.phrase());
  EXPECT_EQ(said, (std::vector<std::pair<std::optional<Phrase>, std::optional<Phrase>>>{
                      {notice_said("groupInvited", {someone, a_group}), notice_said("groupInvitedBody")},
                      {notice_said("chatConnected", {someone}), notice_said("chatConnectedAgainBody")},
                      {notice_said("chatBack", {someone}), notice_said("chatBackBody")},
                      {notice_said("chatAnswered", {someone}), notice_said("chatAnsweredBody")},
                      {notice_said("groupRemoved", {a_group}), notice_said("groupRemovedBody")},
                      {notice_said("newMessage"), notice_said("messagesIn", {a_group})},
                      {notice_said("newMessage"), notice_said("messagesFrom", {someone})},
                      {notice_said("newMessages", {PhraseValue::of_count(3)}), notice_said("messagesFrom", {someone})},
                  }));
}

TEST(ChatTick, NamesAreCleanedTrimmedAndCut) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const std::string forty(40, 'x');
  const Case cases[] = {
      {"Bob", "Bob"},
      {"  Bob \t", "Bob"},
      {"Bo\x1b[31mb", "Bo[31mb"},
      {"   ", "Someone"},
      {"\x07\x1b\u200b", "Someone"},
      {forty, std::string(31, 'x') + "\u2026"},
      {std::string(32, 'y'), std::string(32, 'y')},
      {std::string(33, 'y'), std::string(31, 'y') + "\u2026"},
      {"\u00e9" + std::string(35, 'e'), "\u00e9" + std::string(30, 'e') + "\u2026"},
      // Joiners stay (an emoji family, a Persian name); a direction
      // override goes.
      {"\U0001F469\u200d\U0001F469\u200d\U0001F467", "\U0001F469\u200d\U0001F469\u200d\U0001F467"},
      {"\u0645\u06cc\u200c\u062e\u0648\u0627\u0647\u0645", "\u0645\u06cc\u200c\u062e\u0648\u0627\u0647\u0645"},
      {"Bob\u202e", "Bob"},
  };
  for (const Case& cs : cases)
    EXPECT_EQ(app::chat::display_name(cs.name, "Someone"), cs.shown) << cs.name;
}

TEST(ChatTick, ANoticeOffInThePreferencesIsNeitherShownNorKept) {
  TickCore c;
  c.open({kA, kB});
  c.chat().tick();
  Peer bob(c.relays);
  meet(c, bob);
  app::Preferences off;
  off.notify_chat = false;
  ASSERT_TRUE(app::save_preferences(c.core->wallet_folder(), off));
  ASSERT_FALSE(app::Preferences::load(c.core->wallet_folder()).notify_chat);
  c.advance(30);
  EXPECT_TRUE(c.chat().tick().empty());
  for (const Notice& n : c.core->settings().notices()) EXPECT_NE(n.kind, NoticeKind::chat);
}

// A failed line around a reason: its English the catalog's text with the
// reason in its place, and its phrase nesting the reason's own words, or
// the reason as text.
TEST(FailedLine, NestsTheReasonsPhraseWhenItHasOne) {
  const std::string lead = "This chat file is older than the one this wallet last used, so it wasn't opened. ";
  const auto worded =
      app::chat::failed_line("olderNotSetAside", contract::Message(app::chat::kSetAsideFailedSaid));
  EXPECT_EQ(worded.text, lead + std::string(contract::english_of("refusals.chatSetAsideFailed")));
  EXPECT_EQ(worded.phrase,
            Phrase("chat.problem.olderNotSetAside",
                   {PhraseValue::of_phrase(Phrase("refusals.chatSetAsideFailed"))}));
  const auto plain = app::chat::failed_line("olderNotSetAside", contract::Message("disk full"));
  EXPECT_EQ(plain.text, lead + "disk full");
  EXPECT_EQ(plain.phrase,
            Phrase("chat.problem.olderNotSetAside", {PhraseValue::of_text("disk full")}));
}

}  // namespace
}  // namespace solvenby
