// Receiving 1,000 text envelopes through ChatMachine::receive, beside the
// bare floor in the same run: 1,000 libolm decryptions of messages already
// in the library's base64 form on a session kept in memory, and 1,000
// SQLite transactions on the store's connection (so with its journal and
// sync settings) writing rows of the same sizes as a received message
// writes: the session row, the message, the seen mark. As in the store,
// the session row's bytes differ on every write (SQLite leaves a row
// rewritten with the same bytes untouched, so a constant one would cost no
// page) and the messages carry an index by contact beside the one by tag.
// On a machine whose disk others share, compare the two with
// --benchmark_repetitions=4 --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>
#include <olm/olm.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/base64.h"
#include "messaging/machine/chat_machine.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_outbox.h"
#include "messaging/store/chat_store.h"
#include "messaging/testing/store_access.h"
#include "messaging/testing/two_stores.h"

#include "bench_smoke.h"

namespace solvenby {
namespace {

using namespace messaging;

const int kEnvelopes = bench::sized(1000, 20);
constexpr std::uint64_t kNow = 1'700'000'000;
const std::string kText = "See you at the station at half past four, by the clock.";

struct Pair {
  std::filesystem::path dir;
  std::unique_ptr<ChatStore> alice, bob;
  std::int64_t alice_at_bob = 0;

  Pair() {
    char tmpl[] = "/tmp/solvenby_chat_receive_bench_XXXXXX";
    dir = ::mkdtemp(tmpl);
    auto a = testing::make_chat(dir / "alice.db", 1, "Alice");
    auto b = testing::make_chat(dir / "bob.db", 2, "Bob");
    if (!a || !b) std::abort();
    alice = std::move(*a);
    bob = std::move(*b);
    const auto ids = testing::connect(*alice, *bob, kNow);
    if (!ids) std::abort();
    alice_at_bob = ids->bob_sees_alice;
  }
  ~Pair() {
    alice.reset();
    bob.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // Bob's next texts to Alice, taken off his outbox.
  std::vector<Delivery> texts(int n, std::uint64_t now) {
    std::vector<Delivery> out;
    out.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      auto sent = ChatMachine(*bob).send(alice_at_bob, TextBody{kText}, now);
      if (!sent || sent->size() != 1 || !bob->outbox().delete_outbox_item(sent->front().id)) std::abort();
      out.push_back(std::move(sent->front()));
    }
    return out;
  }
};

Pair& pair() {
  static Pair p;
  return p;
}

void BM_ChatReceiveTexts(benchmark::State& state) {
  Pair& p = pair();
  std::uint64_t now = kNow + 10;
  for (auto _ : state) {
    state.PauseTiming();
    const std::vector<Delivery> batch = p.texts(kEnvelopes, ++now);
    state.ResumeTiming();
    for (const Delivery& d : batch) {
      auto r = ChatMachine(*p.alice).receive(d.address, d.envelope, now);
      if (!r || !std::holds_alternative<ChatEvent::NewMessage>(r->event)) {
        state.SkipWithError("receive failed");
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kEnvelopes);
}
BENCHMARK(BM_ChatReceiveTexts)->Unit(benchmark::kMillisecond)->Iterations(bench::sized(5, 1));

// The floor's two halves on their own and together.
class Floor {
 public:
  Floor() : db_(messaging::testing::StoreAccess::db(*pair().alice)) {
    // A session pair of its own, the receiving end kept in memory.
    ours_ = std::make_unique<olm::Account>(*olm::Account::create());
    theirs_ = std::make_unique<olm::Account>(*olm::Account::create());
    if (!ours_->generate_one_time_keys(1)) std::abort();
    out_ = std::make_unique<olm::Session>(
        *olm::Session::outbound(*theirs_, ours_->curve25519(), ours_->unpublished_one_time_keys().at(0)));
    const olm::Message first = *out_->encrypt(as_bytes("first"));
    in_ = std::make_unique<olm::Session>(*olm::Session::inbound(*ours_, theirs_->curve25519(), first.body));
    if (!in_->decrypt(first)) std::abort();
    // Make the sender see an answer, so that its messages are normal ones.
    const olm::Message reply = *in_->encrypt(as_bytes("reply"));
    if (!out_->decrypt(reply)) std::abort();

    // Rows as large as the store's.
    session_blob_.assign(static_cast<std::size_t>(column_length("SELECT length(session) FROM sessions LIMIT 1")), 7);
    record_blob_.assign(static_cast<std::size_t>(column_length("SELECT length(record) FROM sessions LIMIT 1")), 8);
    if (!pair().alice->outbox().store_message(**pair().alice->contacts().contact_by_id(1), 0, Payload(Id16{1}, kNow, TextBody{kText}), kNow))
      std::abort();
    message_blob_.assign(static_cast<std::size_t>(column_length("SELECT length(body) FROM messages LIMIT 1")), 9);
    exec("CREATE TABLE IF NOT EXISTS floor_sessions (id INTEGER PRIMARY KEY, record BLOB, session BLOB);"
         "CREATE TABLE IF NOT EXISTS floor_messages (id INTEGER PRIMARY KEY, contact INTEGER, tag BLOB UNIQUE,"
         " body BLOB);"
         "CREATE INDEX IF NOT EXISTS floor_messages_by_contact ON floor_messages (contact, id);"
         "CREATE TABLE IF NOT EXISTS floor_seen (tag BLOB PRIMARY KEY, expires INTEGER);"
         "INSERT OR REPLACE INTO floor_sessions VALUES (1, x'00', x'00')");
    prep(&begin_, "BEGIN IMMEDIATE");
    prep(&commit_, "COMMIT");
    prep(&session_, "UPDATE floor_sessions SET record = ?1, session = ?2 WHERE id = 1");
    prep(&message_, "INSERT OR IGNORE INTO floor_messages (contact, tag, body) VALUES (1, ?1, ?2)");
    prep(&seen_, "INSERT OR IGNORE INTO floor_seen (tag, expires) VALUES (?1, ?2)");
  }
  ~Floor() {
    for (sqlite3_stmt* st : {begin_, commit_, session_, message_, seen_}) sqlite3_finalize(st);
  }

  // The next messages in the library's base64 form.
  std::vector<std::string> messages(int n) {
    std::vector<std::string> out;
    Bytes plain = Payload(Id16{}, kNow, TextBody{kText}).to_vec();
    for (int i = 0; i < n; ++i) {
      std::string text = base64::encode(out_->encrypt(plain)->body);
      while (!text.empty() && text.back() == '=') text.pop_back();  // the library's form has no padding
      out.push_back(std::move(text));
    }
    return out;
  }
  std::size_t decrypt(const std::string& message) {
    buffer_.assign(message.begin(), message.end());
    const std::size_t n = olm_decrypt(in_->raw(), 1, buffer_.data(), buffer_.size(), plain_.data(), plain_.size());
    if (n == olm_error()) std::abort();
    return n;
  }
  void transaction() {
    ++counter_;
    std::array<std::uint8_t, 32> tag{};
    for (int i = 0; i < 8; ++i) tag[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(counter_ >> (8 * i));
    step(begin_);
    // The session row changes as the store's does: its sealed values are new
    // on every write.
    for (Bytes* blob : {&record_blob_, &session_blob_})
      std::copy_n(tag.begin(), std::min<std::size_t>(8, blob->size()), blob->begin());
    sqlite3_bind_blob(session_, 1, record_blob_.data(), static_cast<int>(record_blob_.size()), SQLITE_STATIC);
    sqlite3_bind_blob(session_, 2, session_blob_.data(), static_cast<int>(session_blob_.size()), SQLITE_STATIC);
    step(session_);
    sqlite3_bind_blob(message_, 1, tag.data(), 32, SQLITE_TRANSIENT);
    sqlite3_bind_blob(message_, 2, message_blob_.data(), static_cast<int>(message_blob_.size()), SQLITE_STATIC);
    step(message_);
    sqlite3_bind_blob(seen_, 1, tag.data(), 32, SQLITE_TRANSIENT);
    sqlite3_bind_int64(seen_, 2, 1);
    step(seen_);
    step(commit_);
  }

 private:
  void exec(const char* text) {
    if (sqlite3_exec(db_, text, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  }
  void prep(sqlite3_stmt** st, const char* text) {
    if (sqlite3_prepare_v2(db_, text, -1, st, nullptr) != SQLITE_OK) std::abort();
  }
  static void step(sqlite3_stmt* st) {
    if (sqlite3_step(st) != SQLITE_DONE) std::abort();
    sqlite3_reset(st);
  }
  std::int64_t column_length(const char* query) {
    sqlite3_stmt* st = nullptr;
    prep(&st, query);
    std::int64_t n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
    sqlite3_finalize(st);
    if (n <= 0) std::abort();
    return n;
  }

  sqlite3* db_;
  std::unique_ptr<olm::Account> ours_, theirs_;
  std::unique_ptr<olm::Session> out_, in_;
  Bytes session_blob_, record_blob_, message_blob_;
  std::string buffer_;
  std::array<std::uint8_t, 65536> plain_{};
  sqlite3_stmt *begin_ = nullptr, *commit_ = nullptr, *session_ = nullptr, *message_ = nullptr, *seen_ = nullptr;
  std::uint64_t counter_ = 0;
};

Floor& floor_of() {
  static Floor f;
  return f;
}

void BM_ChatReceiveFloor(benchmark::State& state) {
  Floor& f = floor_of();
  for (auto _ : state) {
    state.PauseTiming();
    const std::vector<std::string> batch = f.messages(kEnvelopes);
    state.ResumeTiming();
    std::size_t sum = 0;
    for (const std::string& m : batch) {
      sum += f.decrypt(m);
      f.transaction();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kEnvelopes);
}
BENCHMARK(BM_ChatReceiveFloor)->Unit(benchmark::kMillisecond)->Iterations(bench::sized(5, 1));

void BM_ChatReceiveFloorDecryptOnly(benchmark::State& state) {
  Floor& f = floor_of();
  for (auto _ : state) {
    state.PauseTiming();
    const std::vector<std::string> batch = f.messages(kEnvelopes);
    state.ResumeTiming();
    std::size_t sum = 0;
    for (const std::string& m : batch) sum += f.decrypt(m);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_ChatReceiveFloorDecryptOnly)->Unit(benchmark::kMillisecond)->Iterations(bench::sized(5, 1));

void BM_ChatReceiveFloorTransactionsOnly(benchmark::State& state) {
  Floor& f = floor_of();
  for (auto _ : state)
    for (int i = 0; i < kEnvelopes; ++i) f.transaction();
}
BENCHMARK(BM_ChatReceiveFloorTransactionsOnly)->Unit(benchmark::kMillisecond)->Iterations(bench::sized(5, 1));

}  // namespace
}  // namespace solvenby
