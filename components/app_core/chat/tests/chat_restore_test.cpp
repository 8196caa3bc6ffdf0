// Restoring a wallet's chat from its relays' backup, starting fresh and
// keeping this chat, in light-mode AppCores restored from the same words
// in folders of their own, over relays kept in memory: what each finds and
// refuses, the identity numbers and generations that come out, and a wallet
// locked while the relays were being searched.
#include "app_core/chat/chat_restore.h"
#include "app_core/chat/group_ops.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app_core/chat/chat.h"
#include "app_core/chat/chat_files.h"
#include "app_core/chat/chat_tick.h"
#include "app_core/core/app_core.h"
#include "app_core/testing/chat_access.h"
#include "app_core/testing/light_core.h"
#include "chain/testing/temp_dir.h"
#include "chat_sync/link/backup_slots.h"
#include "chat_sync/testing/memory_relay.h"
#include "contract/catalog.h"
#include "messaging/seal/seal.h"
#include "messaging/store/chat_backups.h"
#include "messaging/store/chat_groups.h"
#include "messaging/store/chat_meta.h"
#include "messaging/store/chat_outbox.h"
#include "messaging/store/chat_relays.h"
#include "messaging/testing/two_stores.h"

namespace solvenby {
namespace {

namespace fs = std::filesystem;
namespace chat = app::chat;
using chat::ChatState;
using chat_sync::testing::MemoryRelays;

constexpr const char* kPassword = "correct horse battery";
// Every Folder is restored from these words, so all of them derive the same chat keys. That is
// what lets one folder find and open a backup posted by another.
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
// Names under which the in-memory relays are registered; a name not added there has no relay
// behind it.
const std::string kR1 = "r1.example:1", kR2 = "r2.example:2", kR3 = "r3.example:3";

Hash256 fill(std::uint8_t b) {
  return Hash256::from(Bytes(32, b));
}

template <class T, class E>
std::string text_of(const Result<T, E>& r) {
  // A success gives only "ok" and drops the value; an error of either kind becomes its English
  // text, so a failed comparison prints the refusal itself.
  return r ? std::string("ok") : contract::Message(r.error()).english();
}

// A core with the wallet of kWords open and no chat yet.
struct Folder : app_core_testing::LightCore {
  // Restoring makes no chat, unlike creating a wallet, so each test starts with the chat still to
  // be set up. It throws because gtest's ASSERT macros can't be used in a constructor.
  Folder() {
    if (!core->session().restore_wallet(kPassword, kWords)) throw std::runtime_error("restore");
  }
  app::Chat& chat() { return core->chat(); }
  // Call it with the wallet open: only the callback fills k, and it is dereferenced afterwards.
  // backup_keys() and db() rest on this too.
  ChatKeys keys() {
    std::optional<ChatKeys> k;
    (void)core->session().with_open<>([&](Wallet& w) { k = w.chat_keys(); });
    return std::move(*k);
  }
  messaging::BackupKeys backup_keys() { return messaging::seal::backup_keys(keys().backup.view()); }
  fs::path db() { return chat::chat_db_path(core->data_folder(), keys()); }
  // Empty both when the wallet is locked and when it has no generation recorded.
  std::optional<std::uint64_t> wallet_generation() {
    std::optional<std::uint64_t> g;
    (void)core->session().with_open<>([&](Wallet& w) { g = *w.safety().chat_generation(); });
    return g;
  }
  void set_wallet_generation(std::uint64_t g) {
    (void)core->session().with_open<>([&](Wallet& w) { (void)w.safety().set_chat_generation(g); });
  }
  // A read-out of the open chat.
  template <class T>
  T read(const std::function<T(ChatState&)>& fn) {
    // Throws when the wallet is locked or no chat is open, so a test can't go on with a value that
    // was never read. T can't be deduced from a lambda passed as a std::function, so callers name
    // it.
    auto r = app_core_testing::ChatAccess::with_open(chat(), [&](ChatState& s) -> Result<T, std::string> { return fn(s); });
    if (!r) throw std::runtime_error(r.error().english());
    return std::move(*r);
  }
  std::uint64_t identity_number() {
    return read<std::uint64_t>([](ChatState& s) { return *s.store.meta().identity_number(); });
  }
};

// The members are public because the case tables' lambdas reach them through a plain ChatRestore&,
// which protected access would not allow even inside a test body.
class ChatRestore : public ::testing::Test {
 public:
  void SetUp() override {
    // The hash is the id the relay shows in its status, the value a restore later pins for that
    // name. The table tests call SetUp again for each case, to start from relays holding nothing.
    relays.add(kR1, fill(0xa1));
    relays.add(kR2, fill(0xb2));
    relays.add(kR3, fill(0xc3));
  }
  // Posts the chunks into the wallet's slot on each relay named.
  void post(const std::vector<Bytes>& chunks, const messaging::BackupKeys& keys,
            const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      auto link = std::move(*relays.opener()(name, false));
      const chat_sync::RelayStatus st = *link->status();
      // The slot comes from the wallet's backup keys and this relay's own status, so it has to be
      // worked out per relay. A folder with the same words arrives at the same slot.
      auto posted = chat_sync::post_backup_chunks(*link, chat_sync::backup_slot(keys, st),
                                                  st.difficulty, chunks);
      // A failed ASSERT leaves only this helper; the calling test carries on.
      ASSERT_TRUE(posted) << posted.error().text();
    }
  }
  // The backup of the open chat of `f`, posted to `names`.
  void back_up(Folder& f, const std::vector<std::string>& names) {
    // Makes the backup inside with_open, so the folder needs a chat set up, not just an open
    // wallet. The store's error is turned into the text that with_open passes on.
    auto made = app_core_testing::ChatAccess::with_open(f.chat(), [&](ChatState& s) -> Result<messaging::Backup, std::string> {
      auto b = s.store.backups().make_backup(s.backup_keys, 0);
      if (!b) return fail(b.error().message());
      return std::move(*b);
    });
    ASSERT_TRUE(made) << made.error();
    post(made->chunks, f.backup_keys(), names);
  }
  // A backup of another chat of the wallet with this identity number.
  void other_backup(Folder& f, std::uint64_t identity_number,
                    const std::vector<std::string>& names) {
    // The store key only protects this local file and is arbitrary. What makes the backup one of
    // the wallet's is that it is sealed with f's backup keys, so f needs its wallet open but no
    // chat. The number in the file name keeps several such chats apart in one folder.
    auto store = messaging::ChatStore::create_new(
        dir.path() / ("other" + std::to_string(identity_number)), Bytes(32, 9), identity_number);
    ASSERT_TRUE(store);
    auto made = store->backups().make_backup(f.backup_keys(), 0);
    ASSERT_TRUE(made);
    post(made->chunks, f.backup_keys(), names);
  }

  MemoryRelays relays;
  chain_testing::TempDir dir;
};

TEST_F(ChatRestore, AChatBackedUpByOneFolderComesBackInAnother) {
  Folder first;
  // The space before the second name is trimmed: a relay that could not be reached would make a
  // fresh start refuse.
  ASSERT_EQ(text_of(first.core->chat().start_fresh({kR1, " " + kR2}, relays.opener())), "ok");
  // A fresh start takes 2 even when no relay shows an earlier chat, which still puts it above a
  // chat of number 1.
  EXPECT_EQ(first.identity_number(), 2u);
  // A contact, so the backup carries one.
  auto bob = messaging::testing::make_chat(dir.path() / "bob.db", 0x51, "Bob");
  ASSERT_TRUE(bob);
  ASSERT_TRUE(first.read<bool>([&](ChatState& s) {
    return messaging::testing::connect(s.store, **bob, first.clock.unix_seconds()).has_value();
  }));
  back_up(first, {kR1, kR2});

  Folder second;
  // As if this wallet had used a chat of generation 7 before. The restored file must come out
  // above that, or the next unlock would take it for an old copy and set it aside.
  second.set_wallet_generation(7);
  // The empty entry is dropped, as the two relays in the status below show.
  auto restored = second.core->chat().restore({kR1, kR2, ""}, relays.opener());
  ASSERT_TRUE(restored) << restored.error();
  // Restored, with the one contact, and neither problems nor phrases.
  EXPECT_EQ(*restored, (chat::ChatRestoreResult{true, 1, {}, {}}));
  ASSERT_TRUE(second.chat().filled());
  // One above the backup's: the first folder's chat is the older one now.
  EXPECT_EQ(second.identity_number(), 3u);
  const std::uint64_t g =
      second.read<std::uint64_t>([](ChatState& s) { return *s.store.meta().generation(); });
  // At least one above the wallet's 7. The wallet is then brought to the same number as the file,
  // not left behind.
  EXPECT_GE(g, 8u);
  EXPECT_EQ(second.wallet_generation(), g);
  EXPECT_EQ(second.chat().status().relays, (std::vector<std::string>{kR1, kR2}));
  // The relays that answered are pinned by what they showed.
  auto pins = second.read<messaging::RelayPins>([](ChatState& s) { return *s.store.relays().relay_pins(); });
  EXPECT_EQ(pins, (messaging::RelayPins{{kR1, fill(0xa1)}, {kR2, fill(0xb2)}}));
  // Bob has no session in the new folder: a first message to him waits,
  // and the next tick sends it.
  EXPECT_EQ(second.read<std::uint64_t>([](ChatState& s) { return s.next_round_at; }),
            second.clock.unix_seconds());
  EXPECT_FALSE(second.read<bool>([](ChatState& s) { return s.store.outbox().ready_outbox()->empty(); }));

  // Now set up, neither runs again.
  EXPECT_EQ(text_of(second.core->chat().restore({kR1}, relays.opener())),
            contract::english_of("refusals.chatAlreadySetUp"));
  EXPECT_EQ(text_of(second.core->chat().start_fresh({}, relays.opener())),
            contract::english_of("refusals.chatAlreadySetUp"));

  // Locked and opened again, the restored file is the chat.
  second.core->session().lock_wallet();
  ASSERT_TRUE(second.core->session().unlock(kPassword));
  // This also proves the generations: a file below the wallet's number would have been set aside
  // here and no chat opened.
  EXPECT_TRUE(second.chat().filled());
}

// A group of ours comes back to be checked before it is written to again.
TEST_F(ChatRestore, ARestoredGroupIsConfirmedBeforeItTakesTexts) {
  Folder first;
  ASSERT_EQ(text_of(first.core->chat().start_fresh({kR1}, relays.opener())), "ok");
  auto bob = messaging::testing::make_chat(dir.path() / "bob.db", 0x51, "Bob");
  ASSERT_TRUE(bob);
  // Bob's id as a contact in the first folder's own store, which is what create_group takes for a
  // member.
  const std::int64_t bob_id = first.read<std::int64_t>([&](ChatState& s) {
    return messaging::testing::connect(s.store, **bob, first.clock.unix_seconds())->alice_sees_bob;
  });
  ASSERT_EQ(text_of(first.core->chat().create_group("Friends", {bob_id})), "ok");
  back_up(first, {kR1});

  Folder second;
  ASSERT_TRUE(second.core->chat().restore({kR1}, relays.opener()));
  auto groups = second.core->chat().groups();
  ASSERT_TRUE(groups) << groups.error();
  ASSERT_EQ(groups->size(), 1u);
  EXPECT_TRUE(groups->front().needs_check);
  // The id is read from the second folder's list and not carried over from the first.
  const std::int64_t g = groups->front().id;
  EXPECT_EQ(text_of(second.core->chat().group_send_text(g, "hi")),
            messaging::ChatError::of(messaging::ChatError::Kind::RestoredGroup).message());

  // Puts both fields at values the confirmation can be told apart from: a round time of 1 must
  // become the present, while backup_needed must stay false.
  second.read<int>([](ChatState& s) {
    s.next_round_at = 1;
    s.backup_needed = false;
    return 0;
  });
  ASSERT_EQ(text_of(second.core->chat().group_confirm(g)), "ok");
  EXPECT_EQ(second.read<std::uint64_t>([](ChatState& s) { return s.next_round_at; }),
            second.clock.unix_seconds());
  // Confirming asks for a round at once but does not by itself call for a new backup.
  EXPECT_FALSE(second.read<bool>([](ChatState& s) { return s.backup_needed; }));
  EXPECT_FALSE(second.core->chat().groups()->front().needs_check);
  EXPECT_EQ(text_of(second.core->chat().group_send_text(g, "hi")), "ok");
}

TEST_F(ChatRestore, WhatTheSearchFindsDecidesTheAnswer) {
  struct Case {
    const char* what;
    // Sets the scene on the fresh relays and folder; nullptr leaves them as they are.
    std::function<void(ChatRestore&, Folder&)> prepare;
    std::vector<std::string> relays;
    // An error stands for a refusal and holds its English sentence. A search that ran but brought
    // nothing back is a value with restored false and the reason among its problems.
    Result<chat::ChatRestoreResult, std::string> answer;
  };
  // The form of a single relay's problem line: its name, a colon and the reason.
  const std::string down = kR2 + ": " + std::string(chat_sync::kNoAnswerText);
  // Each line comes with its phrase in the page's chat texts; a relay's own
  // answer inside it as it came.
  const auto restore_said = [](std::string_view name) {
    return std::optional<Phrase>(Phrase("chat.problem.restore." + std::string(name)));
  };
  const std::optional<Phrase> down_said = Phrase(
      "chat.problem.onRelay",
      {PhraseValue::of_text(kR2), PhraseValue::of_text(std::string(chat_sync::kNoAnswerText))});
  // The first four rows are faults in the list itself and share one sentence: no name left after
  // trimming, more than three names, a space inside a name, and two names equal once trimmed. From
  // the fifth row on, the relays are searched and the result is a value.
  const Case cases[] = {
      {"entries all blank", nullptr, {" ", "", "\t"}, fail(std::string(contract::english_of("refusals.chatRestoreRelayFormat")))},
      {"four relays",
       nullptr,
       {kR1, kR2, kR3, "r4.example:4"},
       fail(std::string(contract::english_of("refusals.chatRestoreRelayFormat")))},
      {"a name with a space inside",
       nullptr,
       {"r1 .example:1"},
       fail(std::string(contract::english_of("refusals.chatRestoreRelayFormat")))},
      {"the same relay twice",
       nullptr,
       {kR1, " " + kR1},
       fail(std::string(contract::english_of("refusals.chatRestoreRelayFormat")))},
      {"relays holding nothing",
       nullptr,
       {kR1, kR2},
       chat::ChatRestoreResult{
           false, 0, {std::string("No chat backup was found on those relays.")}, {restore_said("noBackup")}}},
      {"one relay not answering",
       [](ChatRestore& t, Folder&) { t.relays.by_name[kR2]->up = false; },
       {kR1, kR2},
       chat::ChatRestoreResult{false,
                               0,
                               {down, std::string(chat_sync::kNotAllAnsweredText)},
                               {down_said, restore_said("notAllAnswered")}}},
      {"backups of chats 1 and 2",
       [](ChatRestore& t, Folder& f) {
         // Chat 1 is on the first relay and chat 2 on the second. The higher number wins whatever
         // the order of the relays, and the other is only mentioned in the problems. The restored
         // chat then takes 2 + 1 = 3.
         t.other_backup(f, 1, {kR1});
         t.other_backup(f, 2, {kR2});
       },
       {kR1, kR2},
       chat::ChatRestoreResult{true,
                               0,
                               {std::string("Your relays also hold a backup of another chat of this wallet, one replaced by starting "
                                           "fresh. The latest one was brought back.")},
                               {restore_said("anotherChatReplaced")}}},
  };
  for (const Case& cs : cases) {
    SetUp();  // fresh relays
    // A new folder for each case, since a chat restored by one case would make the next restore
    // refuse.
    Folder f;
    if (cs.prepare) cs.prepare(*this, f);
    auto r = f.core->chat().restore(cs.relays, relays.opener());
    // Both sides must be of one kind before either is dereferenced below.
    ASSERT_EQ(r.has_value(), cs.answer.has_value()) << cs.what << ": " << text_of(r);
    if (r) {
      EXPECT_EQ(*r, *cs.answer) << cs.what;
      // A chat is open exactly when the result says so; a search without a find leaves none half
      // made.
      EXPECT_EQ(f.chat().filled(), r->restored) << cs.what;
      if (r->restored) {
        EXPECT_EQ(f.identity_number(), 3u) << cs.what;  // above the chat of number 2
      }
    } else {
      EXPECT_EQ(r.error().english(), cs.answer.error()) << cs.what;
      EXPECT_TRUE(r.error().phrase()) << cs.what;  // the page words it
      EXPECT_FALSE(f.chat().filled()) << cs.what;
    }
  }
}

TEST_F(ChatRestore, AFreshStartOutranksTheChatsItFinds) {
  struct Case {
    const char* what;
    std::function<void(ChatRestore&, Folder&)> prepare;
    std::vector<std::string> relays;
    // One above the highest number found: a backup of chat 5 gives 6. With nothing found, or
    // nothing to search, it is 2.
    std::uint64_t identity_number;
    bool searched;
  };
  const Case cases[] = {
      {"a backup of chat 5",
       [](ChatRestore& t, Folder& f) { t.other_backup(f, 5, {kR1}); },
       {kR1, kR2},
       6,
       true},
      {"nothing found", nullptr, {kR1}, 2, true},
      {"no relays and no nodes", nullptr, {}, 2, false},
  };
  for (const Case& cs : cases) {
    SetUp();
    Folder f;
    if (cs.prepare) cs.prepare(*this, f);
    int opened = 0;
    // Wraps the real opener to see whether relays were reached at all. Only zero or more than zero
    // is compared, so a relay may be opened more than once.
    const chat_sync::RelayOpener counting = [&](std::string_view name, bool strict) {
      ++opened;
      return relays.opener()(name, strict);
    };
    ASSERT_EQ(text_of(f.core->chat().start_fresh(cs.relays, counting)), "ok") << cs.what;
    ASSERT_TRUE(f.chat().filled()) << cs.what;
    EXPECT_EQ(f.identity_number(), cs.identity_number) << cs.what;
    EXPECT_EQ(opened > 0, cs.searched) << cs.what;
    EXPECT_EQ(f.chat().status().relays, cs.relays) << cs.what;
    const std::uint64_t g =
        f.read<std::uint64_t>([](ChatState& s) { return *s.store.meta().generation(); });
    // The wallet must know the new file's generation from the start, since later unlocks compare
    // the two.
    EXPECT_EQ(f.wallet_generation(), g) << cs.what;
  }
}

TEST_F(ChatRestore, AFreshStartThatCannotCheckEveryRelayMakesNothing) {
  Folder f;
  // This relay does not answer at all. The second one, below, answers but offers no chat relay,
  // which gives a different reason.
  relays.by_name[kR3]->up = false;
  relays.by_name[kR2]->relays = false;
  // The relays' notes stand in the order of the list, joined by "; ", and the general note comes
  // last. The first relay answered and adds none.
  const std::string notes = kR2 + ": " + std::string(chat_sync::kNoChatRelayText) + "; " + kR3 +
                            ": " + std::string(chat_sync::kNoAnswerText) + "; " +
                            std::string(chat_sync::kNotAllAnsweredText);
  // A restore reports such relays as problems and returns a value, but a fresh start refuses: a
  // relay that wasn't read could hold a chat whose number the new one would fail to outrank.
  auto unchecked = f.core->chat().start_fresh({kR1, kR2, kR3}, relays.opener());
  ASSERT_FALSE(unchecked);
  EXPECT_EQ(unchecked.error().english(),
            "Chat couldn't check your relays for your earlier chat, so it didn't start fresh. Try again when they "
            "answer, or leave out one you no longer use. (" + notes + ")");
  // Each note reaches the page in its own words, the relay's reason as it came.
  const auto said = [](Phrase p) { return PhraseValue::of_phrase(std::move(p)); };
  // Joins two notes into one phrase, so three notes nest from the left: the first two together,
  // then that pair with the third.
  const auto both = [&](Phrase first, Phrase second) {
    return Phrase("refusals.chatNotesJoined", {said(std::move(first)), said(std::move(second))});
  };
  // The missing chat relay has a phrase of its own, nested here, while the reason for no answer is
  // passed along as plain text.
  const Phrase no_chat("chat.problem.onRelay",
                       {PhraseValue::of_text(kR2), said(Phrase("chat.problem.relay.noChat"))});
  const Phrase no_answer("chat.problem.onRelay", {PhraseValue::of_text(kR3),
                                                  PhraseValue::of_text(std::string(chat_sync::kNoAnswerText))});
  EXPECT_EQ(unchecked.error().phrase(),
            Phrase("refusals.chatFreshUnchecked",
                   {said(both(both(no_chat, no_answer),
                              Phrase("chat.problem.restore.notAllAnswered")))}));
  EXPECT_FALSE(f.chat().filled());
  // The refusal comes before any file is written, so the folder can still be set up later.
  EXPECT_FALSE(fs::exists(f.db()));
  EXPECT_EQ(
      text_of(f.core->chat().start_fresh({kR1, kR2, kR3, "r4.example:4"}, relays.opener())),
      contract::english_of("refusals.chatFreshRelayFormat"));
}

TEST_F(ChatRestore, AWalletLockedDuringTheSearchStopsBothAndWritesNothing) {
  Folder holder;
  // Gives the restore something to bring back; otherwise it could end without a chat merely
  // because nothing was found.
  other_backup(holder, 1, {kR1});
  struct Case {
    const char* what;
    std::function<std::string(AppCore&, const chat_sync::RelayOpener&)> run;
    // Each operation has its own sentence for the same event.
    std::string_view sentence;
  };
  const Case cases[] = {
      {"restore",
       [&](AppCore& core, const chat_sync::RelayOpener& open) {
         return text_of(core.chat().restore({kR1}, open));
       },
       contract::english_of("refusals.chatLockedWhileLooking")},
      {"fresh start",
       [&](AppCore& core, const chat_sync::RelayOpener& open) {
         return text_of(core.chat().start_fresh({kR1}, open));
       },
       contract::english_of("refusals.chatLockedMeanwhile")},
  };
  // The wallet locked and opened again while the relay is being reached.
  const std::function<void(Folder&)> meanwhile[] = {
      [](Folder& f) {
        // The wallet is open again by the time the search goes on, so asking whether a wallet is
        // open would not notice. The operation has to recognise that it is no longer the same
        // opening it began with.
        f.core->session().lock_wallet();
        ASSERT_TRUE(f.core->session().unlock(kPassword));
      },
  };
  for (const Case& cs : cases) {
    for (const auto& change : meanwhile) {
      Folder f;
      // Taken before the lock and asked for again at the end, so neither path may hold a file.
      const fs::path db = f.db();
      // The change runs inside the opener, the one point where the test gets control while the
      // search is under way.
      const chat_sync::RelayOpener changing = [&](std::string_view name, bool strict) {
        change(f);
        return relays.opener()(name, strict);
      };
      EXPECT_EQ(cs.run(*f.core, changing), cs.sentence) << cs.what;
      EXPECT_FALSE(f.chat().filled()) << cs.what;
      EXPECT_FALSE(fs::exists(db)) << cs.what;
      EXPECT_FALSE(fs::exists(f.db())) << cs.what;
    }
  }
}

TEST_F(ChatRestore, AChatFileAlreadyHereIsLeftAloneByBoth) {
  Folder holder;
  other_backup(holder, 1, {kR1});
  Folder f;
  // Restoring the wallet made no chat folder, so it is created here before the file is put in.
  fs::create_directories(f.db().parent_path());
  { std::ofstream(f.db()) << "not a chat"; }
  EXPECT_EQ(text_of(f.core->chat().restore({kR1}, relays.opener())),
            contract::english_of("refusals.chatOnDeviceNotOpened"));
  EXPECT_EQ(text_of(f.core->chat().start_fresh({kR1}, relays.opener())),
            contract::english_of("refusals.chatOnDeviceNotOpened"));
  // The same bytes under the same name: the file was neither overwritten nor set aside, although
  // it can't be opened as a chat.
  std::ifstream in(f.db());
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "not a chat");
  EXPECT_FALSE(f.chat().filled());
}

TEST_F(ChatRestore, KeepingThisChatRaisesItAboveTheOtherAndAsksForABackup) {
  Folder f;
  // The refusals depend on the state: no chat set up, then a chat but no other one seen, and at
  // the end of the test a locked wallet.
  EXPECT_EQ(text_of(f.core->chat().keep_this_chat()), contract::english_of("refusals.chatNotSetUp"));
  ASSERT_EQ(text_of(f.core->chat().start_fresh({kR1}, relays.opener())), "ok");
  EXPECT_EQ(text_of(f.core->chat().keep_this_chat()), contract::english_of("refusals.chatNoOtherChat"));

  // Another folder started fresh over this chat; a tick saw its backup.
  f.read<int>([](ChatState& s) {
    // The other chat's number. This chat has 2, so keeping it must lift it over 4, to at least 5.
    s.other_chat = 4;
    s.backup_plan.emplace();  // a backup planned for the old identity number
    // Set to false and, below, to a round time of 1, so that the changes made by keep_this_chat
    // can be seen.
    s.backup_needed = false;
    s.next_round_at = 1;
    return 0;
  });
  ASSERT_EQ(text_of(f.core->chat().keep_this_chat()), "ok");
  EXPECT_GE(f.identity_number(), 5u);
  EXPECT_FALSE(f.read<bool>([](ChatState& s) { return s.other_chat.has_value(); }));
  EXPECT_FALSE(f.read<bool>([](ChatState& s) { return s.backup_plan.has_value(); }));
  // The raised number counts for other folders only once a backup carrying it is on the relays,
  // hence the new backup and a round due at once.
  EXPECT_TRUE(f.read<bool>([](ChatState& s) { return s.backup_needed; }));
  EXPECT_EQ(f.read<std::uint64_t>([](ChatState& s) { return s.next_round_at; }),
            f.clock.unix_seconds());
  // The first call cleared the other chat, so a second one finds nothing to rise above.
  EXPECT_EQ(text_of(f.core->chat().keep_this_chat()), contract::english_of("refusals.chatNoOtherChat"));

  f.core->session().lock_wallet();
  EXPECT_EQ(text_of(f.core->chat().keep_this_chat()), contract::english_of("refusals.walletLocked"));
}

// The folder a chat was brought back from learns it moved: the new folder's
// backup outranks its own, which it leaves in place, and it is told once.
TEST_F(ChatRestore, TheFolderAChatCameFromIsToldItMoved) {
  Folder first;
  ASSERT_EQ(text_of(first.core->chat().start_fresh({kR1, kR2}, relays.opener())), "ok");
  // A tick reaches the relays through the opener kept in the chat, not through an argument as
  // start_fresh and restore do.
  first.chat().set_relay_opener(relays.opener());
  (void)first.chat().tick();  // its backup, number 2, on both relays
  ASSERT_FALSE(first.chat().status().other_chat_elsewhere);

  Folder second;
  auto restored = second.core->chat().restore({kR1, kR2}, relays.opener());
  ASSERT_TRUE(restored && restored->restored) << text_of(restored);
  second.chat().set_relay_opener(relays.opener());
  (void)second.chat().tick();  // its own backup, number 3, in place of the first's
  EXPECT_FALSE(second.chat().status().other_chat_elsewhere);

  // Nothing changed on the first folder, so no backup is due; the look at
  // the relays between backups finds the chat gone elsewhere.
  const auto titles = [](const std::vector<Notice>& notices) {
    std::vector<std::string> out;
    for (const Notice& n : notices) out.push_back(n.title);
    return out;
  };
  // Each folder has a clock of its own, so this moves only the first. It stops 30 seconds short of
  // the interval; the next step of 30 lands exactly on it, and the look must then happen.
  first.clock.advance(std::chrono::seconds(chat::kOtherChatCheckEvery - 30));
  EXPECT_EQ(titles(first.chat().tick()), std::vector<std::string>{});
  EXPECT_FALSE(first.chat().status().other_chat_elsewhere) << "looked before its time";
  first.clock.advance(std::chrono::seconds(30));
  EXPECT_EQ(titles(first.chat().tick()),
            std::vector<std::string>{"Your chat is now on another device"});
  app::ChatStatus s = first.chat().status();
  // Both flags are set: there is a chat elsewhere, and it is this same chat brought back. The
  // second flag stays false for a chat started fresh.
  EXPECT_TRUE(s.other_chat_elsewhere);
  EXPECT_TRUE(s.other_chat_moved);

  // Told once; its backups stay off the relays the new chat holds.
  first.read<int>([](ChatState& st) {
    // Makes a backup due, so that the next tick has one to hold back; with none due, the check on
    // the relays would prove nothing.
    st.backup_needed = true;
    return 0;
  });
  first.clock.advance(std::chrono::seconds(chat::kOtherChatCheckEvery));
  // A full interval has passed and the other chat is still there, but the notice is not given
  // again.
  EXPECT_EQ(titles(first.chat().tick()), std::vector<std::string>{});
  s = first.chat().status();
  EXPECT_TRUE(s.other_chat_moved);
  ASSERT_FALSE(s.problems.empty());
  // Every line has to be this one, so a tick that met some other trouble fails here as well.
  for (const std::string& line : s.problems)
    EXPECT_NE(line.find("holds the backup of this chat as it was brought back on another device"),
              std::string::npos)
        << line;
  // The second folder now makes its own look at the relays. If the first had posted over the slot,
  // it would report another chat here.
  second.clock.advance(std::chrono::seconds(chat::kOtherChatCheckEvery));
  (void)second.chat().tick();
  EXPECT_FALSE(second.chat().status().other_chat_elsewhere) << "the first folder wrote over it";
}

// A chat started fresh elsewhere, another identity, is told in its own words.
TEST_F(ChatRestore, AChatStartedFreshElsewhereIsToldAsSuch) {
  Folder first;
  ASSERT_EQ(text_of(first.core->chat().start_fresh({kR1}, relays.opener())), "ok");
  first.chat().set_relay_opener(relays.opener());
  (void)first.chat().tick();
  // Sealed with the same wallet keys but made from a separate store, so it is a different identity
  // in the same slot. Its number 5 is above the 2 of the first folder's chat.
  other_backup(first, 5, {kR1});
  first.clock.advance(std::chrono::seconds(chat::kOtherChatCheckEvery));
  const std::vector<Notice> told = first.chat().tick();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].title, "Another chat of this wallet started");
  EXPECT_EQ(told[0].title_phrase, Phrase("tools.notices.said.otherChat"));
  EXPECT_EQ(told[0].body_phrase, Phrase("tools.notices.said.otherChatBody"));
  const app::ChatStatus s = first.chat().status();
  EXPECT_TRUE(s.other_chat_elsewhere);
  // This flag tells the two cases apart: the chat found is not a copy of this one.
  EXPECT_FALSE(s.other_chat_moved);
}

TEST(ChatRestoreNoWallet, BothAnswerTheLockedSentence) {
  // No wallet was ever made or restored here, and the relays hold no entry, so the answer must
  // come from the wallet check alone. Having no wallet is answered like a locked one.
  app_core_testing::LightCore c;
  MemoryRelays relays;
  EXPECT_EQ(text_of(c.core->chat().restore({kR1}, relays.opener())), contract::english_of("refusals.walletLocked"));
  EXPECT_EQ(text_of(c.core->chat().start_fresh({kR1}, relays.opener())), contract::english_of("refusals.walletLocked"));
}

TEST(ChatRestoreResultJson, KeysInOrder) {
  // A problem without a phrase is written as null and not left out, so problem_phrases keeps the
  // same length as problems and the two match by position.
  EXPECT_EQ(*json::write(chat::ChatRestoreResult{true, 2, {"a: b"}, {std::nullopt}},
                         json::Layout::Compact),
            R"({"restored":true,"contacts":2,"problems":["a: b"],"problem_phrases":[null]})");
}

}  // namespace
}  // namespace solvenby
