// Feeds fuzzer bytes to ChatMachine::receive over a small store that knows
// one contact and holds one open invite: as a whole envelope or as the body
// of a pre-key or normal one, on the invite's mailbox, the contact's
// session mailbox or a mailbox it does not hold. Nothing may crash, and an
// envelope that is refused leaves no seen mark and no message behind.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/fuzz_check.h"
#include "messaging/machine/chat_machine.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_invites.h"
#include "messaging/testing/db_probe.h"
#include "messaging/testing/store_access.h"
#include "messaging/testing/two_stores.h"

using namespace solvenby;
using namespace solvenby::messaging;

namespace {

constexpr std::uint64_t kNow = 1'700'000'000;

struct Chat {
  std::unique_ptr<ChatStore> alice, bob;
  Hash256 invite_mailbox, session_mailbox;
};

std::filesystem::path& folder_made() {
  static std::filesystem::path folder;
  return folder;
}

void remove_folder() {
  std::error_code ec;
  if (!folder_made().empty()) std::filesystem::remove_all(folder_made(), ec);
}

Chat make_chat() {
  // Under the test launcher the home is a folder of the run's own, removed
  // afterwards even when the fuzzer ends without running exit handlers.
  const char* home = std::getenv("HOME");
  std::string tmpl = (home != nullptr && home[0] == '/' ? std::filesystem::path(home)
                                                         : std::filesystem::temp_directory_path()) /
                     "chat-receive-fuzz-XXXXXX";
  const char* dir = ::mkdtemp(tmpl.data());
  if (dir == nullptr) std::abort();
  const std::filesystem::path folder(dir);
  folder_made() = folder;
  std::atexit(remove_folder);
  auto a = testing::make_chat(folder / "alice.db", 1, "Alice");
  auto b = testing::make_chat(folder / "bob.db", 2, "Bob");
  if (!a || !b) std::abort();
  Chat c{std::move(*a), std::move(*b), {}, {}};
  const auto ids = testing::connect(*c.alice, *c.bob, kNow);
  if (!ids) std::abort();
  const auto invite = ChatMachine(*c.alice).new_invite(kNow, 86400);
  if (!invite) std::abort();
  c.invite_mailbox = invite->mailbox;
  const auto sessions = c.alice->contacts().sessions_of(ids->alice_sees_bob);
  if (!sessions || sessions->empty()) std::abort();
  c.session_mailbox = seal::seed_mailbox_address(sessions->back().mailbox_key.view());
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Chat chat = make_chat();
  FuzzedDataProvider fdp(data, size);
  const std::uint8_t where = fdp.ConsumeIntegralInRange<std::uint8_t>(0, 2);
  const std::uint8_t form = fdp.ConsumeIntegralInRange<std::uint8_t>(0, 2);
  std::vector<std::uint8_t> bytes = fdp.ConsumeRemainingBytes<std::uint8_t>();
  if (form != 0) {
    if (bytes.size() > kMaxEnvelopeBody) bytes.resize(kMaxEnvelopeBody);
    bytes = Envelope{form == 1 ? Envelope::Kind::PreKey : Envelope::Kind::Normal, bytes}.to_vec();
  }
  const Hash256 mailbox = where == 0   ? chat.invite_mailbox
                          : where == 1 ? chat.session_mailbox
                                       : Hash256::from(Bytes(32, 0x5a));

  sqlite3* db = testing::StoreAccess::db(*chat.alice);
  const std::int64_t seen = testing::count_rows(db, "SELECT COUNT(*) FROM seen");
  const std::int64_t messages = testing::count_rows(db, "SELECT COUNT(*) FROM messages");
  auto r = ChatMachine(*chat.alice).receive(mailbox, bytes, kNow + 1);
  if (!r) {
    FUZZ_CHECK(testing::count_rows(db, "SELECT COUNT(*) FROM seen") == seen);
    FUZZ_CHECK(testing::count_rows(db, "SELECT COUNT(*) FROM messages") == messages);
  }
  return 0;
}
