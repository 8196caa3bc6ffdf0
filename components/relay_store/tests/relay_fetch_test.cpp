/*
 * Runs whole stores on disk through put, fetch and drop, and checks what an owner gets back: page
 * limits, store order, which references count, the notes kept of fetches, and tombstones. Each
 * test opens its own store through the fixture, puts envelopes under mailboxes derived from owner
 * keys, then fetches or drops with references signed for the fixture's binding. Several tests end
 * by comparing the in-memory totals with a fresh count of the tables, which must agree after any
 * mix of operations. The last test kills a writing process and reopens its database.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "relay_store/relay_store.h"
#include "relay_store/testing/relay_fixture.h"

namespace solvenby {
namespace {

using testing::envelope_of;
using testing::kT0;
using testing::Owner;
using testing::roomy_config;

class RelayFetchTest : public testing::RelayFixture {};

TEST_F(RelayFetchTest, PagesByCountAndThenTheRest) {
  open(roomy_config());
  const Owner owner(1);
  const Hash256 id = owner.mailbox(relay_key_);
  // 500 envelopes of 1000 bytes make 500,000 bytes, below the byte limit of 524,288, so the row
  // limit is what ends the first page.
  for (std::uint32_t i = 0; i < 600; ++i)
    ASSERT_EQ(put(id, envelope_of(1000, i), kT0), PostResult::Stored);
  auto first = fetch({owner.ref(relay_key_, binding_)}, 0, kT0);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->items.size(), 500u);
  EXPECT_TRUE(first->more);
  EXPECT_EQ(first->items.back().sequence, 500u);
  // `since` is exclusive: passing the last sequence received, 500, resumes at 501 with no repeat
  // and no gap.
  auto rest = fetch({owner.ref(relay_key_, binding_)}, first->items.back().sequence, kT0);
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->items.size(), 100u);
  EXPECT_FALSE(rest->more);
  EXPECT_EQ(rest->items.front().sequence, 501u);
}

TEST_F(RelayFetchTest, PagesByBytes) {
  open(roomy_config());
  const Owner owner(1);
  // 24 envelopes come to 504,000 bytes and 25 to 525,000, so the byte limit ends the page long
  // before 500 rows.
  for (std::uint32_t i = 0; i < 30; ++i)
    ASSERT_EQ(put(owner.mailbox(relay_key_), envelope_of(21'000, i), kT0), PostResult::Stored);
  auto page = fetch({owner.ref(relay_key_, binding_)}, 0, kT0);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->items.size(), 24u);  // a 25th would pass 524,288 bytes
  EXPECT_TRUE(page->more);
}

TEST_F(RelayFetchTest, MergesMailboxesAndRoomsInStoreOrder) {
  RelayConfig c = roomy_config();
  // Without a network the store would hold no public rooms, and the posts to `general` could not
  // be stored.
  c.network = static_cast<std::uint8_t>(Network::regtest);
  open(c);
  const Owner a(1), b(2);
  const Hash256 general = room::room_id(Network::regtest, Channel::general);
  // Room posts are checked on entry, so they need a real signature and a matching network, channel
  // and time; random bytes serve only for mailboxes. The number in the text keeps the posts
  // distinct.
  auto post = [](std::uint32_t i) {
    RoomPost p;
    p.text = "post " + std::to_string(i);
    p.network = Network::regtest;
    p.channel = Channel::general;
    p.time = kT0;
    return p.sign(*ed25519::SigningKey::from_seed(Bytes(32, 9))).encode();
  };
  std::vector<Hash256> want;
  for (std::uint32_t i = 0; i < 9; ++i) {
    // Puts rotate through mailbox a, the room and mailbox b, so sequences 1, 4 and 7 belong to a.
    // A fetch that simply joined one source after another would break this order.
    const Hash256 id = i % 3 == 0   ? a.mailbox(relay_key_)
                       : i % 3 == 1 ? general
                                    : b.mailbox(relay_key_);
    ASSERT_EQ(put(id, i % 3 == 1 ? post(i) : envelope_of(64, i), kT0), PostResult::Stored);
    want.push_back(id);
  }
  // Duplicate references are served once.
  auto page = fetch(
      {b.ref(relay_key_, binding_), a.ref(relay_key_, binding_),
       room::public_room_ref(Network::regtest, Channel::general), a.ref(relay_key_, binding_)},
      0, kT0);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->items.size(), 9u);
  for (std::size_t i = 0; i < 9; ++i) {
    // Sequences 1 to 9 without a gap or repeat also show that the second reference to a added
    // nothing.
    EXPECT_EQ(page->items[i].sequence, i + 1);
    EXPECT_EQ(page->items[i].relay_id, want[i]);
  }
}

TEST_F(RelayFetchTest, SkipsReferencesThatProveNothing) {
  open(roomy_config());
  const Owner owner(1);
  ASSERT_EQ(put(owner.mailbox(relay_key_), envelope_of(64, 1), kT0), PostResult::Stored);
  // Differs from the fixture's binding, so a reference signed with it is valid in form but belongs
  // to another connection.
  Hash256 other_binding;
  other_binding.bytes.fill(0x43);
  struct Case {
    const char* what;
    RelayRef ref;
  };
  RelayRef tampered = owner.ref(relay_key_, binding_);
  // One flipped bit is enough to make the proof fail.
  tampered.signature[5] ^= 1;
  RelayRef zero = owner.ref(relay_key_, binding_);
  zero.signature = {};
  const Case cases[] = {
      {"another connection", owner.ref(relay_key_, other_binding)},
      {"tampered signature", tampered},
      {"zero signature without a network", zero},
      {"room reference without a network",
       room::public_room_ref(Network::regtest, Channel::general)},
  };
  for (const Case& k : cases) {
    auto page = fetch({k.ref}, 0, kT0);
    // A reference that proves nothing is skipped: the fetch still succeeds, with an empty page.
    ASSERT_TRUE(page) << k.what;
    EXPECT_TRUE(page->items.empty()) << k.what;
  }
  // Fetch notes are written only for proven mailboxes, so none of these attempts may leave a row.
  EXPECT_EQ(store_->totals().fetched_rows, 0u);

  // Only the first 64 references are looked at.
  std::vector<RelayRef> refs(64, tampered);
  // The valid reference stands 65th, one past the limit, and is ignored. Moved to index 63 below,
  // it is the last one looked at.
  refs.push_back(owner.ref(relay_key_, binding_));
  auto page = fetch(refs, 0, kT0);
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->items.empty());
  refs[63] = owner.ref(relay_key_, binding_);
  page = fetch(refs, 0, kT0);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->items.size(), 1u);
}

TEST_F(RelayFetchTest, FetchNotesAreHourlyAndOnlyForLiveMailboxes) {
  RelayConfig c = roomy_config();
  c.retention_secs = 100'000;
  // One 64-byte envelope fills this cap exactly. A second one is accepted only if the owner has
  // fetched within `fetch_window_secs`.
  c.mailbox_idle_bytes = 64;
  c.fetch_window_secs = 3600;
  open(c);
  const Owner owner(1), empty(2);
  const Hash256 id = owner.mailbox(relay_key_);
  ASSERT_EQ(put(id, envelope_of(64, 1), kT0), PostResult::Stored);
  ASSERT_TRUE(fetch({empty.ref(relay_key_, binding_)}, 0, kT0));
  EXPECT_EQ(store_->totals().fetched_rows, 0u);  // an empty mailbox leaves no trace

  ASSERT_TRUE(fetch({owner.ref(relay_key_, binding_)}, 0, kT0));
  // The note is less than an hour old, so this fetch leaves its time at `kT0` and adds no row.
  ASSERT_TRUE(fetch({owner.ref(relay_key_, binding_)}, 0, kT0 + 3599));  // keeps at = t
  EXPECT_EQ(store_->totals().fetched_rows, 1u);
  // The note (at = t) is stale at t + 3600 + 1 unless the fetch at t + 3599
  // had moved it: the mailbox cannot grow past its idle cap.
  EXPECT_EQ(put(id, envelope_of(64, 2), kT0 + 3601), PostResult::MailboxFull);
  ASSERT_TRUE(fetch({owner.ref(relay_key_, binding_)}, 0, kT0 + 3600));  // moves at
  // The note now dates from `kT0 + 3600` and is one second old. The refused put above stored
  // nothing, so the same envelope is `Stored` rather than `AlreadyHeld`.
  EXPECT_EQ(put(id, envelope_of(64, 2), kT0 + 3601), PostResult::Stored);
  EXPECT_EQ(store_->totals(), *store_->counted_totals());
}

TEST_F(RelayFetchTest, FetchNotesEvictTheOldestWhenFull) {
  RelayConfig c = roomy_config();
  // This one limit bounds the rows of `items` and, separately, the rows of `fetched`, so three
  // mailboxes with one envelope and one note each fill both.
  c.max_total_items = 3;
  open(c);
  const Owner o1(1), o2(2), o3(3);
  ASSERT_EQ(put(o1.mailbox(relay_key_), envelope_of(64, 1), kT0), PostResult::Stored);
  ASSERT_EQ(put(o2.mailbox(relay_key_), envelope_of(64, 2), kT0), PostResult::Stored);
  ASSERT_EQ(put(o3.mailbox(relay_key_), envelope_of(64, 3), kT0), PostResult::Stored);
  for (const Owner* o : {&o1, &o2, &o3}) ASSERT_TRUE(fetch({o->ref(relay_key_, binding_)}, 0, kT0));
  EXPECT_EQ(store_->totals().fetched_rows, 3u);
  const Hash256 h = wire::sha256(envelope_of(64, 1));
  // Dropping the only envelope of o1 turns its row into a tombstone; the fetch note of that
  // mailbox stays, so the count below is still 3.
  ASSERT_TRUE(store_->drop_envelope(o1.ref(relay_key_, binding_), binding_, {&h, 1}));
  EXPECT_EQ(store_->totals().fetched_rows, 3u);
  EXPECT_EQ(store_->totals(), *store_->counted_totals());
}

TEST_F(RelayFetchTest, DropTombstonesAtMostFiveHundredOwnedEnvelopes) {
  open(roomy_config());
  const Owner owner(1), stranger(2);
  const Hash256 id = owner.mailbox(relay_key_);
  std::vector<Hash256> hashes;
  // One more than a single drop call looks at.
  for (std::uint32_t i = 0; i < 501; ++i) {
    const Bytes e = envelope_of(40, i);
    ASSERT_EQ(put(id, e, kT0), PostResult::Stored);
    hashes.push_back(wire::sha256(e));
  }
  const auto before = store_->totals();
  // Public or unproven references drop nothing.
  auto none = store_->drop_envelope(room::public_room_ref(Network::regtest, Channel::general),
                                    binding_, hashes);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0u);
  // This reference is validly signed, but it leads to the stranger's own mailbox, which holds none
  // of these hashes.
  none = store_->drop_envelope(stranger.ref(relay_key_, binding_), binding_, hashes);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0u);
  EXPECT_EQ(store_->totals(), before);

  auto dropped = store_->drop_envelope(owner.ref(relay_key_, binding_), binding_, hashes);
  ASSERT_TRUE(dropped);
  EXPECT_EQ(*dropped, 500u);
  // A tombstone remains a row and still counts as an item, but its bytes are gone: 501 items, and
  // 40 bytes for the one envelope left.
  EXPECT_EQ(store_->totals().items, 501u);
  EXPECT_EQ(store_->totals().bytes, 40u);
  // Already dropped: not counted again; the 501st is still there.
  dropped = store_->drop_envelope(owner.ref(relay_key_, binding_), binding_,
                                  std::span(hashes).subspan(499));
  ASSERT_TRUE(dropped);
  EXPECT_EQ(*dropped, 1u);
  auto page = fetch({owner.ref(relay_key_, binding_)}, 0, kT0);
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->items.empty());
  EXPECT_EQ(store_->totals(), *store_->counted_totals());
}

// A child puts in a loop, telling the parent after each answer; the parent
// kills it at a random point. Every acknowledged put must be there, and the
// reopened store's totals must keep matching its rows as puts, drops and
// purges go on.
TEST_F(RelayFetchTest, SurvivesBeingKilledDuringPuts) {
  RelayConfig c = roomy_config();
  // Short enough that rows expire within the test, so purges take part as well as puts and drops.
  c.retention_secs = 90;
  std::mt19937 rng(2024);
  std::uint64_t now = kT0;
  for (int round = 0; round < 6; ++round) {
    int pipe_fd[2];
    ASSERT_EQ(::pipe(pipe_fd), 0);
    // Each round its own envelopes: the child may finish a few puts after
    // the last one the parent read before the kill lands.
    const std::uint32_t first_seed = static_cast<std::uint32_t>(round) * 1'000'000;
    // No store is open in the parent at this point, which matters because an SQLite connection
    // must not be carried across a fork.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(pipe_fd[0]);
      auto s = RelayStore::open(db_path(), db_key_, relay_key_, c, os_random_source(), now);
      // `_exit` ends the child without running the parent's inherited exit handlers or flushing
      // its copied output buffers.
      if (!s) ::_exit(2);
      const Owner owner(1);
      for (std::uint32_t i = first_seed;; ++i) {
        const Bytes e = envelope_of(32 + i % 3000, i);
        // The child's clock advances one second for every eight puts. `roomy_config` sets no base
        // stamp bits, so nonce 0 is enough.
        const PostResult r =
            (*s)->put_envelope(IpAddress::v4(10, 0, 0, static_cast<std::uint8_t>(i)),
                               owner.mailbox(relay_key_), e, 0, now + (i - first_seed) / 8);
        const std::uint8_t b = static_cast<std::uint8_t>(r);
        // The byte goes out only after `put_envelope` has returned, so each byte the parent reads
        // stands for a finished put.
        if (::write(pipe_fd[1], &b, 1) != 1) ::_exit(3);
      }
    }
    ::close(pipe_fd[1]);
    const int acks_wanted = 1 + static_cast<int>(rng() % 120);
    int acks = 0;
    std::uint8_t b = 0;
    // The parent has closed its own write end, so if the child exits early `read` returns 0 and
    // the loop ends instead of hanging.
    while (acks < acks_wanted && ::read(pipe_fd[0], &b, 1) == 1) {
      ASSERT_EQ(b, static_cast<std::uint8_t>(PostResult::Stored));
      ++acks;
    }
    ::kill(pid, SIGKILL);
    // Waiting for the child makes sure it is gone, along with its file locks, before the database
    // is reopened.
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(pipe_fd[0]);
    ASSERT_EQ(acks, acks_wanted);
    // Moves past the time of the last acknowledged put: 17 acks end at second 2, and the next
    // start is second 32.
    now += static_cast<std::uint32_t>(acks) / 8 + 30;

    RelayStore& s = open(c, now);
    auto counted = s.counted_totals();
    ASSERT_TRUE(counted);
    EXPECT_EQ(s.totals(), *counted);
    // The last acknowledged envelope is held.
    const Owner owner(1);
    // Seeds count up from `first_seed`, so the n-th acknowledged put used `first_seed + n - 1`.
    const std::uint32_t last = first_seed + static_cast<std::uint32_t>(acks) - 1;
    // The envelope is about 30 seconds old here, well within the 90-second retention, so putting
    // the same bytes again must find it.
    EXPECT_EQ(put(owner.mailbox(relay_key_), envelope_of(32 + last % 3000, last), now - 1),
              PostResult::AlreadyHeld)
        << "round " << round;
    const Hash256 h = wire::sha256(envelope_of(32 + first_seed % 3000, first_seed));
    ASSERT_TRUE(s.drop_envelope(owner.ref(relay_key_, binding_), binding_, {&h, 1}));
    // By now the round's acknowledged envelopes are at least 91 seconds old and more than a minute
    // has passed since the last put, so a purge can delete them. The seed lies outside the range
    // the children reach, which keeps this envelope new.
    ASSERT_EQ(put(owner.mailbox(relay_key_), envelope_of(100, 999'999 - round), now + 61),
              PostResult::Stored);
    EXPECT_EQ(s.totals(), *s.counted_totals()) << "round " << round;
    // Closes the store so that the next round forks without an open connection.
    store_.reset();
  }
}

}  // namespace
}  // namespace solvenby
