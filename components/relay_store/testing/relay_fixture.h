// A relay store in a fresh temporary folder, with owners that sign fetch and
// drop references and helpers that put envelopes with a sufficient stamp.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "relay_store/relay_store.h"
#include "wire/ed25519.h"
#include "wire/room_posts.h"
#include "wire/swap_board.h"
#include "common/testing/temp_template.h"

namespace solvenby::testing {

// A multiple of 60, so time in these tests starts on a whole minute.
inline constexpr std::uint64_t kT0 = 1'800'000'000;

// Limits wide enough that a test can narrow just the one it studies. The idle cap equals the full
// mailbox cap, so a missing owner fetch changes nothing until a test lowers `mailbox_idle_bytes`,
// and `kNoNetwork` leaves the store without public rooms.
inline RelayConfig roomy_config() {
  RelayConfig c;
  c.retention_secs = 86'400;
  c.max_total_bytes = 64 << 20;
  c.max_total_items = 100'000;
  c.mailbox_max_items = 10'000;
  c.mailbox_max_bytes = 32 << 20;
  c.mailbox_idle_bytes = 32 << 20;
  c.fetch_window_secs = 3600;
  c.load_floor = 1'000'000;  // never busy: no load steps
  c.room_max_items = 10'000;
  c.room_max_bytes = 8 << 20;
  c.base_stamp_bits = 0;
  c.source_limit = 1'000'000;
  c.public_source_limit = 1'000'000;
  c.network = kNoNetwork;
  return c;
}

// Deterministic envelope bytes; the first byte 2 keeps it from being a first
// contact.
inline Bytes envelope_of(std::size_t size, std::uint32_t seed) {
  Bytes b(size);
  // The odd multiplier maps distinct seeds to distinct 32-bit starting states. Adding 1 keeps seed
  // 0 from starting at 0, a state xorshift can never leave.
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& v : b) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v = static_cast<std::uint8_t>(x);
  }
  if (!b.empty()) b[0] = 2;
  return b;
}

struct Owner {
  ed25519::SigningKey key;
  // The key depends on `fill` alone, so `Owner(1)` is the same identity in another process or
  // after a reopen.
  explicit Owner(std::uint8_t fill) : key(*ed25519::SigningKey::from_seed(Bytes(32, fill))) {}
  Hash256 mailbox(const Hash256& relay_key) const {
    return chat_relay::relay_id(relay_key, chat_relay::mailbox_address(key.public_key()));
  }
  // The signature covers the relay key, the connection's binding and the public key, so a
  // reference made for one binding proves nothing under another.
  RelayRef ref(const Hash256& relay_key, const Hash256& binding) const {
    RelayRef r;
    r.key = key.public_key();
    r.signature =
        key.sign("", chat_relay::open_request_bytes(relay_key, binding, key.public_key()));
    return r;
  }
};

class RelayFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = solvenby::test_folders::temp_template("relay-store-test-");
    // mkdtemp fills in the template in place, so `tmpl` names the real folder only after this
    // call.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    relay_key_.bytes.fill(0x5a);
    db_key_.assign(32, 0x33);
    binding_.bytes.fill(0x42);
  }
  void TearDown() override {
    // Closes the database before its files are removed.
    store_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::filesystem::path db_path() const { return dir_ / "relay.db"; }

  RelayStore& open(const RelayConfig& config, std::uint64_t now = kT0) {
    // The earlier store must close before the same path is opened again; a reference returned by
    // an earlier `open` dangles from here on.
    store_.reset();
    auto s = RelayStore::open(db_path(), db_key_, relay_key_, config, os_random_source(), now);
    EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().message());
    store_ = std::move(*s);
    return *store_;
  }

  // A put whose stamp meets what the store asks now.
  PostResult put(const Hash256& relay_id, ByteView envelope, std::uint64_t now,
                 IpAddress source = IpAddress::v4(10, 0, 0, 1)) {
    // Asked anew for each put, since the bits depend on how full and how busy the store is at that
    // moment.
    const std::uint32_t d = store_->hello(binding_).difficulty;
    // The network is tested first because 255 names no network whose rooms could be looked up.
    const bool is_public =
        store_->config().network != kNoNetwork &&
        (room::channel_of_room(static_cast<Network>(store_->config().network), relay_id) ||
         swap_board::kind_of_room(static_cast<Network>(store_->config().network), relay_id));
    const std::uint32_t need =
        is_public ? room::required_stamp_bits(d) : chat_relay::required_stamp_bits(d, envelope);
    return store_->put_envelope(source, relay_id, envelope,
                                *chat_relay::mint_stamp(relay_id, envelope, need), now);
  }

  Result<RelayFetchResult, SqliteError> fetch(std::vector<RelayRef> refs, std::uint64_t since,
                                              std::uint64_t now) {
    return store_->fetch(refs, binding_, since, now);
  }

  std::filesystem::path dir_;
  Hash256 relay_key_;
  Bytes db_key_;
  Hash256 binding_;
  std::unique_ptr<RelayStore> store_;
};

}  // namespace solvenby::testing
