// The chat's contact list (ChatStore::contacts) over 190 contacts with eight
// sessions each and a few messages, beside the bare floor in the same run:
// the same rows read through SQLite on the store's connection and every
// sealed value opened with libsodium's ChaCha20-Poly1305, nothing else.
#include <benchmark/benchmark.h>
#include <sodium.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_outbox.h"
#include "messaging/store/chat_relays.h"
#include "messaging/store/chat_store.h"
#include "messaging/testing/store_access.h"

#include "bench_smoke.h"

namespace solvenby {
namespace {

using namespace messaging;

// Times listing all contacts of a chat against reading and opening the stored rows directly. One
// chat, filled in a temporary folder on first use and kept until the process exits, serves both
// benchmarks, so they work on the same data. The direct reader borrows the store's own connection
// and sealing key, and so must be gone before the store is. Any failure while filling or in the
// direct reader aborts the process, so a partly filled chat is never timed.
const int kContacts = bench::sized(190, 6);
constexpr int kSessions = 8;
constexpr int kMessages = 3;
constexpr std::uint64_t kNow = 1'700'000'000;

struct BigChat {
  std::filesystem::path dir;
  std::unique_ptr<ChatStore> store;

  BigChat() {
    char tmpl[] = "/tmp/solvenby_chat_bench_XXXXXX";
    dir = ::mkdtemp(tmpl);
    NewStore start;
    start.relays = {"a.example:1", "b.example:2"};
    auto account = olm::Account::create();
    if (!account) std::abort();
    auto s = ChatStore::create(dir / "chat.db", Bytes(32, 7), *account, start);
    if (!s) std::abort();
    store = std::make_unique<ChatStore>(std::move(*s));
    fill();
  }
  ~BigChat() {
    // The store is closed before its folder is deleted; left to itself, the member would be
    // destroyed only after this body had run. The error code form of remove_all reports a failure
    // without throwing out of the destructor.
    store.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // Writes everything in one transaction, so the 190 contacts with their 2,090 session and message
  // rows need one outer commit. The steps inside abort on failure, and the check at the end
  // catches a failure of the transaction itself.
  void fill() {
    const auto filled = store->transaction([&]() -> Result<void, ChatError> {
      std::uint32_t mailbox = 1;
      for (int c = 0; c < kContacts; ++c) {
        auto peer = olm::Account::create();
        if (!peer || !peer->generate_one_time_keys(1)) std::abort();
        const Hash256 otk = peer->unpublished_one_time_keys().at(0);
        auto contact = store->contacts().upsert_contact(peer->curve25519(), peer->ed25519(), "Contact " + std::to_string(c), true, kNow);
        if (!contact || !store->relays().write_contact_relays(*contact, 3, {"r.example:1", "s.example:2"})) std::abort();
        // One session is made per contact from the peer's single one-time key, then stored eight
        // times under different mailboxes.
        auto session = olm::Session::outbound(store->account(), peer->curve25519(), otk);
        if (!session) std::abort();
        for (int i = 0; i < kSessions; ++i, ++mailbox) {
          // The mailbox number runs on across contacts, so no key repeats: the first contact gets
          // 1 to 8, the second 9 to 16. The peer's value holds the same number four bytes further
          // in, which keeps the two values of a session apart.
          Hash256 key{};
          codec::store_u32(key.bytes.data(), mailbox);
          Hash256 peer_mailbox{};
          codec::store_u32(peer_mailbox.bytes.data() + 4, mailbox);
          if (!store->contacts().insert_session(*contact, key, peer_mailbox, peer->ed25519(), *session, i != 0, false, kNow + i))
            std::abort();
        }
        for (int m = 0; m < kMessages; ++m) {
          Id16 id{};
          id[0] = static_cast<std::uint8_t>(m);
          if (!store->outbox().store_message(*contact, m == 0 ? 1 : 0, Payload(id, kNow, TextBody{"hello there"}), kNow))
            std::abort();
        }
      }
      return {};
    });
    if (!filled) std::abort();
  }
};

// The chat is built on the first call. Both benchmarks call this before their loops, so filling it
// is not timed.
BigChat& chat() {
  static BigChat c;
  return c;
}

void BM_ChatContacts(benchmark::State& state) {
  ChatStore& store = *chat().store;
  for (auto _ : state) {
    auto list = store.contacts().contacts();
    if (!list || list->size() != static_cast<std::size_t>(kContacts)) state.SkipWithError("contacts failed");
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_ChatContacts)->Unit(benchmark::kMillisecond);

// The floor: the statements the listing runs, each sealed value opened in
// a reused buffer under its label, and the counts read; no records built.
class Floor {
 public:
  // Statements are prepared once here, so the timed runs do not include parsing SQL.
  explicit Floor(ChatStore& store)
      : db_(messaging::testing::StoreAccess::db(store)), key_(messaging::testing::StoreAccess::keys(store).seal.view()) {
    prep(&sessions_,
         "SELECT s.id, s.contact, c.curve_tag, s.mailbox_tag, s.record "
         "FROM sessions s JOIN contacts c ON c.id = s.contact WHERE 1 = 1 ORDER BY s.id");
    prep(&contacts_,
         "SELECT c.id, c.curve_tag, c.record, c.name, "
         "NOT EXISTS (SELECT 1 FROM sessions s WHERE s.contact = c.id), c.relays FROM contacts c ORDER BY c.id");
    prep(&waiting_, "SELECT contact, COUNT(*) FROM outbox WHERE ready = 0 GROUP BY contact");
    prep(&marker_, "SELECT value FROM meta WHERE key = ?1");
    prep(&unread_, "SELECT COUNT(*) FROM messages WHERE contact = ?1 AND id > ?2");
  }
  ~Floor() {
    for (sqlite3_stmt* st : {sessions_, contacts_, waiting_, marker_, unread_}) sqlite3_finalize(st);
  }

  // Adds up something from each value read, so that the work has a result the caller can keep
  // alive; the sum has no other meaning. Each statement is reset after use so that the next run
  // starts again from its first row.
  std::uint64_t run() {
    std::uint64_t sum = 0;
    while (sqlite3_step(sessions_) == SQLITE_ROW) {
      // A session's label carries two tags, the contact's and then the mailbox's. It must match
      // the label used for sealing byte for byte, or opening fails.
      std::size_t n = label("session-record", column(sessions_, 2));
      n = add(n, column(sessions_, 3));
      sum += open(column(sessions_, 4), n);
      sum += static_cast<std::uint64_t>(sqlite3_column_int64(sessions_, 1));
    }
    sqlite3_reset(sessions_);
    while (sqlite3_step(waiting_) == SQLITE_ROW) sum += static_cast<std::uint64_t>(sqlite3_column_int64(waiting_, 1));
    sqlite3_reset(waiting_);
    while (sqlite3_step(contacts_) == SQLITE_ROW) {
      const std::int64_t id = sqlite3_column_int64(contacts_, 0);
      // This points into SQLite's memory and holds until contacts_ is stepped or reset, so it can
      // serve all three labels of the row. The queries below use other statements and do not
      // disturb it.
      const ByteView curve_tag = column(contacts_, 1);
      sum += open(column(contacts_, 5), label("relays", curve_tag));
      sum += open(column(contacts_, 2), label("contact", curve_tag));
      sum += open(column(contacts_, 3), label("name", curve_tag));
      const std::string key = "read/" + std::to_string(id);
      // SQLITE_STATIC means SQLite keeps the pointer without copying, so the key string must live
      // until the statement has run.
      sqlite3_bind_text(marker_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
      // Stays 0 when the marker is missing or shorter than eight bytes, and then every message
      // with a positive id counts as unread.
      std::int64_t read = 0;
      if (sqlite3_step(marker_) == SQLITE_ROW && sqlite3_column_bytes(marker_, 0) >= 8) {
        const auto* v = static_cast<const std::uint8_t*>(sqlite3_column_blob(marker_, 0));
        std::uint64_t u = 0;
        // The marker is stored lowest byte first, so reading starts at the last byte: 02 01
        // followed by six zeros gives 258. The mask below clears the top bit, so the signed value
        // is never negative.
        for (int i = 7; i >= 0; --i) u = u << 8 | v[i];
        read = static_cast<std::int64_t>(u & 0x7fffffffffffffffull);
      }
      sqlite3_reset(marker_);
      sqlite3_bind_int64(unread_, 1, id);
      sqlite3_bind_int64(unread_, 2, read);
      if (sqlite3_step(unread_) == SQLITE_ROW) sum += static_cast<std::uint64_t>(sqlite3_column_int64(unread_, 0));
      sqlite3_reset(unread_);
      sum += static_cast<std::uint64_t>(sqlite3_column_int64(contacts_, 4));
    }
    sqlite3_reset(contacts_);
    return sum;
  }

 private:
  void prep(sqlite3_stmt** st, const char* text) {
    if (sqlite3_prepare_v2(db_, text, -1, st, nullptr) != SQLITE_OK) std::abort();
  }
  static ByteView column(sqlite3_stmt* st, int col) {
    return {static_cast<const std::uint8_t*>(sqlite3_column_blob(st, col)),
            static_cast<std::size_t>(sqlite3_column_bytes(st, col))};
  }
  // Starts a new label in the shared buffer, overwriting the last one, and returns its length. For
  // "name" the text "SLVB/chat/name/" takes 15 bytes and the tag follows.
  std::size_t label(std::string_view kind, ByteView bytes) {
    std::size_t n = 0;
    for (char ch : std::string_view("SLVB/chat/")) label_[n++] = static_cast<std::uint8_t>(ch);
    for (char ch : kind) label_[n++] = static_cast<std::uint8_t>(ch);
    label_[n++] = '/';
    return add(n, bytes);
  }
  // Returns the new end, so that calls can be chained to append several tags.
  std::size_t add(std::size_t n, ByteView bytes) {
    std::copy(bytes.begin(), bytes.end(), label_.begin() + static_cast<std::ptrdiff_t>(n));
    return n + bytes.size();
  }
  // A sealed value is a 12-byte nonce, the ciphertext and a 16-byte tag, so 100 bytes hold 72 of
  // plain text. The lower bound is tested first because the subtraction would wrap around on
  // shorter input. The label is passed as associated data, so a value opened under another label
  // fails.
  std::uint64_t open(ByteView sealed, std::size_t label_size) {
    unsigned long long len = 0;
    if (sealed.size() < 28 || sealed.size() - 28 > plain_.size() ||
        crypto_aead_chacha20poly1305_ietf_decrypt(plain_.data(), &len, nullptr, sealed.data() + 12, sealed.size() - 12,
                                                  label_.data(), label_size, sealed.data(), key_.data()) != 0)
      std::abort();
    // The first byte is read before the buffer is wiped. An empty plain text gives 0, since the
    // buffer starts zeroed and is cleared after each use.
    const std::uint64_t first = plain_[0];
    sodium_memzero(plain_.data(), len);
    return first + len;
  }

  sqlite3* db_;
  ByteView key_;
  sqlite3_stmt *sessions_ = nullptr, *contacts_ = nullptr, *waiting_ = nullptr, *marker_ = nullptr,
               *unread_ = nullptr;
  std::array<std::uint8_t, 128> label_{};
  std::array<std::uint8_t, 1024> plain_{};
};

void BM_ChatContactsFloor(benchmark::State& state) {
  Floor floor(*chat().store);
  for (auto _ : state) benchmark::DoNotOptimize(floor.run());
}
BENCHMARK(BM_ChatContactsFloor)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace solvenby
