// A wallet's chat started fresh in one folder and brought back in another
// from real relays: two regtest test nodes with relay stores on loopback,
// reached through the lookup the app uses. The backup of the first folder's
// chat is posted into the wallet's slot on both; a second folder restored
// from the same words finds it, pins the relays by what they show, and a
// fresh start elsewhere then outranks it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app_core/chat/chat.h"
#include "app_core/chat/chat_restore.h"
#include "app_core/core/app_core.h"
#include "app_core/testing/chat_access.h"
#include "app_core/testing/light_core.h"
#include "chain/testing/temp_dir.h"
#include "chat_sync/link/backup_slots.h"
#include "chat_sync/link/resolver.h"
#include "chat_sync/testing/relay_node.h"
#include "messaging/seal/seal.h"
#include "messaging/store/chat_backups.h"
#include "messaging/store/chat_meta.h"
#include "messaging/store/chat_relays.h"
#include "wallet_core/db/wallet.h"

namespace solvenby {
namespace {

namespace chat = app::chat;
using chat::ChatState;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr int kRelayBits = 2;

struct Folder : app_core_testing::LightCore {
  Folder() {
    if (!core->session().restore_wallet(kPassword, kWords)) throw std::runtime_error("restore");
  }
  template <class T, class Fn>
  T read(Fn&& fn) {
    auto r = app_core_testing::ChatAccess::with_open(core->chat(), [&](ChatState& s) -> Result<T, std::string> { return fn(s); });
    if (!r) throw std::runtime_error(r.error().english());
    return std::move(*r);
  }
};

class ChatRestoreRelays : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 2; ++i) {
      nodes.push_back(std::make_unique<chat_sync::testing::RelayNode>(
          dir.path() / ("relay" + std::to_string(i)), kRelayBits));
      ASSERT_TRUE(nodes.back()->process.ok());
      names.push_back(nodes.back()->name());
    }
  }
  void TearDown() override {
    for (auto& n : nodes) EXPECT_TRUE(n->process.stop().has_value());
  }
  chat_sync::RelayOpener opener(const Folder& f) {
    return chat_sync::lookup_opener(chat::relay_lookup_settings(f.core->params()), resolver);
  }

  chain_testing::TempDir dir;
  chat_sync::SystemResolver resolver;
  std::vector<std::unique_ptr<chat_sync::testing::RelayNode>> nodes;
  std::vector<std::string> names;
};

TEST_F(ChatRestoreRelays, ABackupOnTheRelaysComesBackInAnotherFolder) {
  Folder first;
  ASSERT_TRUE(first.core->chat().start_fresh(names, opener(first)));
  EXPECT_EQ(first.read<std::uint64_t>([](ChatState& s) { return *s.store.meta().identity_number(); }), 2u);
  // Its backup into the slot on each relay, as the chat tick posts it.
  const messaging::Backup made = first.read<messaging::Backup>(
      [](ChatState& s) { return *s.store.backups().make_backup(s.backup_keys, 0); });
  std::optional<messaging::BackupKeys> wallet_keys;
  ASSERT_TRUE(first.core->session().with_open<>(
      [&](Wallet& w) { wallet_keys = messaging::seal::backup_keys(w.chat_keys().backup.view()); }));
  const messaging::BackupKeys& keys = *wallet_keys;
  std::vector<std::pair<std::string, Hash256>> shown;
  for (const std::string& name : names) {
    auto link = opener(first)(name, false);
    ASSERT_TRUE(link) << link.error().text();
    const chat_sync::RelayStatus st = *(*link)->status();
    shown.emplace_back(name, st.relay_id);
    auto posted = chat_sync::post_backup_chunks(**link, chat_sync::backup_slot(keys, st),
                                                st.difficulty, made.chunks);
    ASSERT_TRUE(posted) << posted.error().text();
  }

  Folder second;
  auto restored = second.core->chat().restore(names, opener(second));
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_TRUE(restored->restored);
  EXPECT_EQ(restored->problems, std::vector<std::string>{});
  ASSERT_TRUE(second.core->chat().filled());
  // One above the backup's, so that the first folder's chat gives way.
  EXPECT_EQ(second.read<std::uint64_t>([](ChatState& s) { return *s.store.meta().identity_number(); }),
            3u);
  EXPECT_EQ(second.core->chat().status().relays, names);
  const messaging::RelayPins pins =
      second.read<messaging::RelayPins>([](ChatState& s) { return *s.store.relays().relay_pins(); });
  ASSERT_EQ(pins.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(pins[i].name, shown[i].first);
    EXPECT_EQ(pins[i].key, shown[i].second);
  }
  // The connections knew each relay's server key: pinned too.
  EXPECT_EQ(
      second.read<messaging::RelayPins>([](ChatState& s) { return *s.store.relays().relay_key_pins(); })
          .size(),
      2u);

  // A third folder starting fresh over the same relays outranks that chat.
  Folder third;
  ASSERT_TRUE(third.core->chat().start_fresh(names, opener(third)));
  EXPECT_EQ(third.read<std::uint64_t>([](ChatState& s) { return *s.store.meta().identity_number(); }), 3u);
}

}  // namespace
}  // namespace solvenby
