// Debian's monero-wallet-rpc as the judge of our keys, seed words and
// addresses: run offline on stagenet in a temporary folder, it restores a
// wallet from our spend and view keys (it checks the address we give against
// them) and, separately, from our 25 seed words, and shows the primary
// address, the subaddresses of account 0 and the first address of account 1,
// which must equal ours character for character.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/hex.h"
#include "common/testing/child_process.h"
#include "common/testing/eventually.h"
#include "common/testing/outside_program.h"
#include "common/testing/owned_port.h"
#include "xmr/address.h"
#include "xmr/monero_keys.h"
#include "xmr/seed_words.h"
#include "common/testing/temp_template.h"

namespace solvenby::xmr {
namespace {

using nlohmann::json;
constexpr const char* kWalletRpc = "/usr/bin/monero-wallet-rpc";

// One JSON-RPC call over a fresh connection; nothing when the peer is not
// listening yet or the answer is no JSON object.
std::optional<json> call(int port, const std::string& method, const json& params) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return std::nullopt;
  timeval limit{120, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  const std::string body =
      json{{"jsonrpc", "2.0"}, {"id", "0"}, {"method", method}, {"params", params}}.dump();
  const std::string request = "POST /json_rpc HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                              "Content-Type: application/json\r\nConnection: close\r\n"
                              "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  std::size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string answer;
  char buf[8192];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  const std::size_t head_end = answer.find("\r\n\r\n");
  if (head_end == std::string::npos) return std::nullopt;
  json out = json::parse(answer.substr(head_end + 4), nullptr, false);
  if (!out.is_object()) return std::nullopt;
  return out;
}

class WalletRpc : public ::testing::Test {
 protected:
  void SetUp() override {
    SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(::access(kWalletRpc, X_OK) == 0,
                                     kWalletRpc << " is missing (Debian's monero package)");
    std::string tmpl = solvenby::test_folders::temp_template("solvenby_xmr_rpc_");
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    const std::string ringdb = dir_ + "/ringdb";
    const std::string log = dir_ + "/wallet-rpc.log";
    using process_testing::ChildPlan;
    std::vector<int> ports;
    const port_testing::Started started = port_testing::start_owning(
        {.count = 1,
         .limit = std::chrono::seconds(60),
         .start = [&](const std::vector<int>& p) -> pid_t {
           port_ = p[0];
           std::vector<std::string> args = {kWalletRpc,       "--stagenet",          "--offline",
                                            "--rpc-bind-ip",  "127.0.0.1",           "--rpc-bind-port",
                                            std::to_string(port_), "--disable-rpc-login", "--wallet-dir",
                                            dir_,             "--non-interactive",   "--log-file",
                                            log,              "--shared-ringdb-dir", ringdb};
           wallet_rpc_ = process_testing::TiedChild(ChildPlan{
               .argv = args,
               .env = process_testing::environment_with({}, {"HOME=" + dir_}),
               .files = {ChildPlan::Open{1, dir_ + "/stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600},
                         ChildPlan::Dup{1, 2}}});
           return wallet_rpc_.started() ? wallet_rpc_.pid() : 0;
         },
         .running = [&] { return !exited(); },
         .ready = [&] { return call(port_, "get_version", json::object()).has_value(); },
         .stop = [&] { (void)wallet_rpc_.stop(SIGTERM, std::chrono::seconds(20)); },
         .bind_failed = [&] {
           std::ifstream in(log);
           const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
           return text.find("Failed to bind") != std::string::npos;
         }},
        ports);
    ASSERT_EQ(started, port_testing::Started::up)
        << "monero-wallet-rpc: " << port_testing::describe(started) << "; see " << dir_;
  }

  void TearDown() override {
    (void)wallet_rpc_.stop(SIGTERM, std::chrono::seconds(20));
    if (!dir_.empty() && !HasFailure()) std::filesystem::remove_all(dir_);
  }

  bool exited() { return !wallet_rpc_.running(); }

  // The result of a call that must succeed.
  json result(const std::string& method, const json& params) {
    const std::optional<json> answer = call(port_, method, params);
    if (!answer) {
      ADD_FAILURE() << method << ": no answer";
      return json::object();
    }
    if (!answer->contains("result")) {
      ADD_FAILURE() << method << ": " << answer->dump();
      return json::object();
    }
    return (*answer)["result"];
  }

  // The open wallet's primary address, subaddresses 1..5 of account 0 and
  // the first address of account 1 equal ours (the subaddresses and the
  // account are made on the peer, which adds them to the open wallet).
  void expect_our_addresses(const XmrViewPair& pair) {
    constexpr std::uint32_t kSubaddresses = 5;
    for (std::uint32_t i = 1; i <= kSubaddresses; ++i) result("create_address", {{"account_index", 0}});
    std::vector<std::uint32_t> indices;
    for (std::uint32_t i = 0; i <= kSubaddresses; ++i) indices.push_back(i);
    const json shown = result("get_address", {{"account_index", 0}, {"address_index", indices}});
    EXPECT_EQ(shown.value("address", ""), *primary_address_string(pair, MoneroNetwork::Stagenet));
    ASSERT_TRUE(shown.contains("addresses"));
    ASSERT_EQ(shown["addresses"].size(), kSubaddresses + 1);
    for (const json& row : shown["addresses"]) {
      const std::uint32_t index = row.value("address_index", 0u);
      const std::string ours = *address_string(pair, MoneroNetwork::Stagenet, 0, index);
      EXPECT_EQ(row.value("address", ""), ours) << "0/" << index;
      EXPECT_TRUE(parse_address(ours, MoneroNetwork::Stagenet).has_value());
    }

    const json account = result("create_account", json::object());
    EXPECT_EQ(account.value("account_index", 0u), 1u);
    EXPECT_EQ(account.value("address", ""), *address_string(pair, MoneroNetwork::Stagenet, 1, 0));
  }

  std::string dir_;
  int port_ = 0;
  process_testing::TiedChild wallet_rpc_;
};

TEST_F(WalletRpc, RestoresOurKeysAndShowsOurAddresses) {
  // The derived key as it comes from BIP-32 (little-endian): two below l,
  // and one far above it, so that its spend key is a reduction.
  const char* bip32_keys[] = {
      "3b9c0d8e1f20a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f607182900",
      "f7e6d5c4b3a291807f6e5d4c3b2a1908f7e6d5c4b3a291807f6e5d4c3b2a1908",
      "f7e6d5c4b3a291807f6e5d4c3b2a1908f7e6d5c4b3a291807f6e5d4c3b2a19f8",
  };
  int n = 0;
  for (const char* key_hex : bip32_keys) {
    SCOPED_TRACE(key_hex);
    const MoneroKeys keys = *keys_from_bip32_key(Secret{*hex::decode(key_hex)});
    const XmrViewPair pair = *view_pair_from_keys(keys);
    const std::string primary = *primary_address_string(pair, MoneroNetwork::Stagenet);
    const auto hex = *seed_pair_encode(keys);
    const json restored = result(
        "generate_from_keys", {{"restore_height", 0},
                               {"filename", "keys" + std::to_string(n++)},
                               {"address", primary},
                               {"spendkey", std::string(hex.first.text())},
                               {"viewkey", std::string(hex.second.text())},
                               {"password", ""},
                               {"autosave_current", false}});
    EXPECT_EQ(restored.value("address", ""), primary);

    // Its view key is ours: Keccak-256 of the spend key, reduced.
    EXPECT_EQ(result("query_key", {{"key_type", "view_key"}}).value("key", ""),
              std::string(hex.second.text()));

    expect_our_addresses(pair);
    result("close_wallet", json::object());
  }
}

TEST_F(WalletRpc, RestoresOurSeedWordsAndShowsOurAddresses) {
  // The same two derived keys, the spend keys 1 and l - 1 (the largest
  // canonical one), and one whose every group has both carries of the word
  // rule (x div n and x div n div n) non-zero.
  const char* bip32_keys[] = {
      "3b9c0d8e1f20a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f607182900",
      "f7e6d5c4b3a291807f6e5d4c3b2a1908f7e6d5c4b3a291807f6e5d4c3b2a1908",
      "0100000000000000000000000000000000000000000000000000000000000000",
      "ecd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010",
      "ffffffeeffffffeeffffffeeffffffeeffffffeeffffffeeffffffeeffffff0e",
  };
  int n = 0;
  for (const char* key_hex : bip32_keys) {
    SCOPED_TRACE(key_hex);
    const MoneroKeys keys = *keys_from_bip32_key(Secret{*hex::decode(key_hex)});
    const XmrViewPair pair = *view_pair_from_keys(keys);
    const std::string primary = *primary_address_string(pair, MoneroNetwork::Stagenet);
    const std::optional<Secret> words = keys_to_backup_words(keys.spend.clone());
    ASSERT_TRUE(words.has_value());
    const json restored = result("restore_deterministic_wallet",
                                 {{"restore_height", 0},
                                  {"filename", "words" + std::to_string(n++)},
                                  {"seed", std::string(words->text())},
                                  {"password", ""},
                                  {"language", "English"},
                                  {"autosave_current", false}});
    EXPECT_EQ(restored.value("address", ""), primary);
    // The words carry our spend key, and the peer writes them back as we do.
    const auto hex = *seed_pair_encode(keys);
    EXPECT_EQ(result("query_key", {{"key_type", "spend_key"}}).value("key", ""),
              std::string(hex.first.text()));
    EXPECT_EQ(result("query_key", {{"key_type", "view_key"}}).value("key", ""),
              std::string(hex.second.text()));
    EXPECT_TRUE(result("query_key", {{"key_type", "mnemonic"}}).value("key", "") == words->text())
        << "the peer's words differ from ours";

    expect_our_addresses(pair);
    result("close_wallet", json::object());
  }
}

}  // namespace
}  // namespace solvenby::xmr
