// The pool client over real sockets against a pool written here, plain and
// over TLS pinned by the certificate's SHA-256. The pool recomputes the
// hash of every share it receives.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/hex.h"
#include "miner/engine/miner_engine.h"
#include "miner/pool/pool_client.h"
#include "miner/testing/fakes.h"
#include "miner/testing/test_pool.h"

namespace solvenby {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::PoolConn;
using testing::TestCert;
using testing::TestPool;

// Serves one SHA-256d job and checks every share: the job id, the nonce
// prefix and the share target against the recomputed header hash.
struct CheckingPool {
  BlockHeader header = testing::regtest_header(0);
  std::array<std::uint8_t, 32> share_target{};  // little-endian
  // Atomic because serve() counts on the pool's side while the test thread reads the totals.
  std::atomic<int> good{0};
  std::atomic<int> bad{0};

  CheckingPool() {
    header.bits = 0x1d00ffff;  // a block target no test will meet
    // Byte 31 is the most significant one, so the target is 0x10 followed by 31 zero bytes, which
    // is 2^252. A 256-bit hash falls at or below that once in 2^4 tries.
    share_target[31] = 0x10;   // about one hash in sixteen
  }

  // Answers requests in the order they arrive and returns when read_line() has nothing more to
  // give. The fixed ids matter: the client takes the reply with id 1 as the nonce prefix and the
  // one with id 2 as the authorisation.
  void serve(PoolConn& c) {
    while (auto line = c.read_line()) {
      auto msg = nlohmann::json::parse(*line);
      const auto id = msg["id"].get<std::uint64_t>();
      const std::string method = msg["method"];
      if (method == "mining.subscribe") {
        c.write_line(R"({"id":1,"result":{"nonce_prefix":"00ff"}})");
      } else if (method == "mining.authorize") {
        c.write_line(R"({"id":2,"result":true})");
        // The job follows the authorisation unasked and carries no id. Its name must have exactly
        // 8 characters, or the client ends the connection with a bad-job error.
        c.write_line(R"({"method":"mining.notify","params":{"job":"job-0001","header":")" +
                     hex::encode(header.encode()) + R"(","target":")" + hex::encode(share_target) +
                     R"(","height":12,"clean":true}})");
      } else if (method == "mining.submit") {
        const auto& p = msg["params"];
        BlockHeader h = header;
        // A share brings the nonce as hex text and no header, so the pool puts the nonce into its
        // own copy of the header and hashes that.
        h.nonce = std::stoull(p[1].get<std::string>(), nullptr, 16);
        // The two numbers have opposite byte orders: the hash is read with its first byte highest,
        // the target below with its last byte highest. Reading both the same way would compare
        // unrelated values.
        const U256 hash = U256::from_be_bytes(h.hash().bytes);
        // The shift keeps the top 16 bits of the nonce: 00ff000000000123 gives 0x00ff and passes,
        // while 0100000000000123 gives 0x0100 and counts as bad.
        const bool ok = p.size() == 3 && p[0] == "job-0001" && p[2].is_null() &&
                        p[1].get<std::string>().size() == 16 && (h.nonce >> 48) == 0x00ff &&
                        hash <= U256::from_le_bytes(share_target);
        (ok ? good : bad)++;
        c.write_line("{\"id\":" + std::to_string(id) + ",\"result\":" + (ok ? "true" : "false") +
                     "}");
      }
    }
  }
};

template <class R>
std::string err_text(const R& r) {
  return r ? std::string() : r.error();
}

// Mines through the real engine until the pool has taken 20 shares. It returns void because the
// ASSERT macros need that; a fatal failure here leaves this helper, not the calling test.
void mine_shares(const std::shared_ptr<PoolClient>& client, CheckingPool& pool) {
  MinerSettings s;
  s.threads = 2;
  s.algorithm = 0;
  s.pause_on_battery = false;
  auto engine = MinerEngine::start_cpu(client, std::make_shared<guards::NullMonitor>(), s);
  ASSERT_TRUE(engine.has_value());
  // accepted() counts the pool's answers, so each of the 20 has made the full round trip. At one
  // hash in sixteen that takes about 320 hashes.
  ASSERT_TRUE(eventually([&] { return client->accepted() >= 20; }))
      << client->last_error().value_or("") << " / " << engine->status().last_error.value_or("");
  MinerEngine::stop(std::move(*engine));
  EXPECT_EQ(pool.bad.load(), 0);
  EXPECT_EQ(client->rejected(), 0u);
  EXPECT_EQ(client->nonce_base(), 0x00ffULL << 48);
}

TEST(PoolLink, PlainSharesPassThePoolsCheck) {
  // Declared before the pool because the pool's lambda refers to it. Locals are destroyed in
  // reverse order, so the client goes first, then the pool, then the checker.
  CheckingPool checker;
  TestPool pool([&](PoolConn& c) { checker.serve(c); });
  auto client = PoolClient::start_plain(pool.address(), "slvbrt1payout", "rig1", PowAlgo::sha256d);
  ASSERT_TRUE(client.has_value());
  mine_shares(*client, checker);
}

TEST(PoolLink, PinnedTlsAcceptsTheExpiredCertificateItPins) {
  TestCert cert;
  CheckingPool checker;
  TestPool pool([&](PoolConn& c) { checker.serve(c); }, &cert);
  auto client =
      PoolClient::start_pinned(pool.address(), cert.pin, "slvbrt1payout", "rig1", PowAlgo::sha256d);
  ASSERT_TRUE(client.has_value());
  mine_shares(*client, checker);
}

TEST(PoolLink, PinnedTlsRefusesAnotherCertificate) {
  TestCert cert;
  TestPool pool([](PoolConn&) {}, &cert);
  tls::Pin wrong = cert.pin;
  // One flipped bit is enough to make the pin name a different certificate.
  wrong[0] ^= 1;
  auto client =
      PoolClient::start_pinned(pool.address(), wrong, "slvbrt1payout", "rig1", PowAlgo::sha256d);
  ASSERT_TRUE(client.has_value());
  ASSERT_TRUE(eventually([&] { return (*client)->last_error().has_value(); }));
  EXPECT_EQ((*client)->last_error(),
            "the pool: couldn't connect securely: the pool's key isn't the expected one");
  // With no job queued, tip_id() returns the stored connection error in place of the general
  // "waiting for work" text.
  EXPECT_EQ(err_text((*client)->tip_id()), *(*client)->last_error());
}

// The pool says something, then the client's stored error is checked.
std::string error_after(const std::function<void(PoolConn&)>& pool_side, bool tls = false) {
  TestCert cert;
  TestPool pool(
      [&](PoolConn& c) {
        // Both requests are read before pool_side runs. Closing a TCP socket with unread input can
        // send a reset, and the client would then report that instead of the end of stream.
        c.read_line();
        c.read_line();  // subscription and authorisation
        pool_side(c);
      },
      tls ? &cert : nullptr);
  auto client = tls ? PoolClient::start_pinned(pool.address(), cert.pin, "a", "w", PowAlgo::sha256d)
                    : PoolClient::start_plain(pool.address(), "a", "w", PowAlgo::sha256d);
  // EXPECT with an explicit return, since ASSERT can't be used in a function that returns a
  // string.
  EXPECT_TRUE(client.has_value());
  if (!client) return "";
  EXPECT_TRUE(eventually([&] { return (*client)->last_error().has_value(); }));
  return (*client)->last_error().value_or("");
}

// `chars` must be at least 2, or the subtraction wraps. For 16,384 it gives 16,382 x's, two quotes
// and the line feed: 16,385 bytes, exactly kPoolLineLimit.
std::string json_text_line(std::size_t chars) {
  // A JSON string of `chars` characters with its quotes, then a line feed.
  return "\"" + std::string(chars - 2, 'x') + "\"\n";
}

TEST(PoolLink, LineLimitsAndEndings) {
  const std::string job = R"({"method":"mining.notify","params":{"job":"bad"}})";
  // 16,384 characters and the line feed are read: the next line's bad job is reached.
  EXPECT_EQ(error_after([&](PoolConn& c) { c.write(json_text_line(16384) + job + "\n"); }),
            "the pool: it sent a bad job: its id");
  // One character more makes 16,386 bytes with the line feed, one past the limit.
  EXPECT_EQ(error_after([&](PoolConn& c) { c.write(json_text_line(16385)); }),
            "the pool: it sent a line too long");
  // Eight bytes and then the end of the stream: a line cut off before its line feed gets the same
  // text as an overlong one, unlike a close with no bytes pending.
  EXPECT_EQ(error_after([&](PoolConn& c) { c.write("{\"id\":0}"); }),
            "the pool: it sent a line too long");
  EXPECT_EQ(error_after([](PoolConn&) {}), "the pool: it closed the connection");
  EXPECT_EQ(error_after([](PoolConn& c) { c.write("not json\n"); }),
            "the pool: it sent something that isn't JSON");
  EXPECT_EQ(error_after([](PoolConn& c) { c.write("{\"id\":2,\"result\":false}\n"); }),
            "the pool: it refused the payout address");
  // Over TLS, the pool closing its side reaches the client as an end of stream.
  EXPECT_EQ(error_after([](PoolConn&) {}, /*tls=*/true), "the pool: it closed the connection");
}

TEST(PoolLink, RefusedConnectionAndUnresolvableAddress) {
  TestPool pool([](PoolConn&) {});
  const std::string address = pool.address();
  auto port = address.substr(address.rfind(':'));
  {
    auto client = PoolClient::start_plain("no-port-here", "a", "w", PowAlgo::sha256d);
    // Starting succeeds even with an unusable address, because resolving happens on the I/O thread
    // and its failure shows up only in last_error().
    ASSERT_TRUE(client.has_value());
    ASSERT_TRUE(eventually([&] { return (*client)->last_error().has_value(); }));
    EXPECT_EQ((*client)->last_error(), "the pool: its address doesn't resolve");
  }
  // Stopping during the reconnect pause returns at once.
  auto client = PoolClient::start_plain("127.0.0.1:1", "a", "w", PowAlgo::sha256d);
  ASSERT_TRUE(client.has_value());
  ASSERT_TRUE(eventually([&] { return (*client)->last_error().has_value(); }));
  EXPECT_EQ((*client)->last_error(), "the pool: couldn't connect: Connection refused");
  // The first pause lasts 2 s, so finishing in under 1 s shows that stop() woke the wait and
  // didn't sit it out.
  const auto t0 = std::chrono::steady_clock::now();
  (*client)->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
}

TEST(PoolLink, ReconnectsAfterThePauseOnItsClock) {
  // The client keeps a reference to this clock and its I/O thread waits on it, so the clock must
  // be declared first to outlive the client.
  ManualClock clock;
  std::atomic<int> served{0};
  TestPool pool([&](PoolConn& c) {
    ++served;
    c.read_line();
  });
  auto client = PoolClient::start_plain(pool.address(), "a", "w", PowAlgo::sha256d, clock);
  ASSERT_TRUE(client.has_value());
  ASSERT_TRUE(eventually([&] { return (*client)->last_error().has_value(); }));
  EXPECT_EQ(pool.connections(), 1);
  // The two steps add up to exactly 2,000 ms, so a pause counts as over when the clock equals its
  // deadline.
  clock.advance(1999ms);
  clock.advance(1ms);  // the first pause is 2 s
  ASSERT_TRUE(eventually([&] { return pool.connections() == 2; }));
}

TEST(PinnedTls, HandshakeLimitsAndNames) {
  // A server that accepts and never answers.
  TestPool silent([](PoolConn& c) {
    // Keeps the connection open without a reply until the client gives up, so only the client's
    // own time limit can end the handshake.
    while (c.read_line()) {
    }
  });
  auto addr = [&] {
    tls::Address a;
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is whatever follows the last colon of the pool's address, put into network byte
    // order.
    in.sin_port = htons(static_cast<std::uint16_t>(
        std::stoi(silent.address().substr(silent.address().rfind(':') + 1))));
    std::memcpy(&a.storage, &in, sizeof in);
    a.length = sizeof in;
    return a;
  }();
  tls::Pin pin{};
  auto r = tls::connect_pinned(addr, "127.0.0.1", pin, 300ms);
  ASSERT_FALSE(r.has_value());
  // The text depends on which limit fires first: the handshake's own deadline or a socket time-out
  // reported through errno.
  EXPECT_TRUE(r.error() == "the handshake took too long" || r.error() == "Connection timed out" ||
              r.error() == "Resource temporarily unavailable")
      << r.error();
  // The silent server is still the target, so getting this error and not a time-out shows that the
  // name itself was refused.
  EXPECT_EQ(tls::connect_pinned(addr, "[::1]", pin, 300ms).error(), "not a host name");
  EXPECT_EQ(tls::connect_pinned(addr, "", pin, 300ms).error(), "not a host name");
}

TEST(LoopbackPair, Connected) {
  auto p = relay::loopback_pair();
  ASSERT_TRUE(p.has_value());
  ASSERT_EQ(::send(p->first.get(), "hi", 2, MSG_NOSIGNAL), 2);
  char buf[2];
  // TCP may deliver the two bytes separately; MSG_WAITALL waits for both.
  ASSERT_EQ(::recv(p->second.get(), buf, 2, MSG_WAITALL), 2);
  EXPECT_EQ(std::string(buf, 2), "hi");
}

}  // namespace
}  // namespace solvenby
