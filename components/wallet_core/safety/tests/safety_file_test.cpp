// The sealed safety file and its pin.
#include "wallet_core/safety/safety_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>

#include "common/files.h"
#include "common/hex.h"
#include "wallet_core/keys/key_derivation.h"
#include "wallet_core/vault/aead.h"
#include "common/testing/temp_template.h"

namespace solvenby {
namespace {

namespace fs = std::filesystem;

// Each test gets a directory of its own and the same 64-byte seed. text() and write() go straight
// to safety.json, past SafetyFile, so a test can compare the sealed text or put something else in
// its place.
class SafetyFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the end of the template in place, hence data() of a string that is not
    // const.
    std::string tmpl = solvenby::test_folders::temp_template("solvenby_h20_");
    dir_ = ::mkdtemp(tmpl.data());
    seed_ = Bytes(64, 0x42);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Both networks share one path and one seed here, so file("mainnet") reads what file() wrote for
  // testnet.
  SafetyFile file(std::string_view net = "testnet") { return *SafetyFile::make(dir_, seed_, net); }
  std::string text() {
    std::ifstream in(dir_ / "safety.json");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // next read.
  void write(const std::string& t) { std::ofstream(dir_ / "safety.json") << t; }
  fs::path dir_;
  Bytes seed_;
};

TEST_F(SafetyFileTest, RoundTripAndFreshNonces) {
  SafetyFile f = file();
  EXPECT_FALSE(*f.read_state());  // no file: nothing, not an error
  SafetyState s;
  s.generation = 7;
  s.ended_plans = {1, 4};
  s.paused_until = 99;
  ASSERT_TRUE(f.write_state(s));
  const std::string first = text();
  // Sealing an unchanged state again must still give other text: a nonce used twice under one key
  // lets two ciphertexts be combined to expose their plaintexts.
  ASSERT_TRUE(f.write_state(s));
  EXPECT_NE(text(), first);
  auto back = f.read_state();
  ASSERT_TRUE(back && *back);
  EXPECT_EQ((*back)->generation, 7u);
  EXPECT_EQ((*back)->ended_plans, (std::vector<std::uint32_t>{1, 4}));
  EXPECT_EQ((*back)->paused_until, 99u);
}

// Temporaries left by writers that died are cleared by a later write once
// they are old; a recent one may belong to a write in progress and stays.
TEST_F(SafetyFileTest, OldTemporariesOfDeadWritersAreCleared) {
  const fs::path old_tmp = dir_ / files::temp_file_name("safety.json", ".tmp");
  const fs::path new_tmp = dir_ / files::temp_file_name("safety.json", ".tmp");
  std::ofstream(old_tmp) << "torn";
  std::ofstream(new_tmp) << "in progress";
  fs::last_write_time(old_tmp, fs::file_time_type::clock::now() - std::chrono::hours(1));
  SafetyFile f = file();
  ASSERT_TRUE(f.write_state(SafetyState{}));
  EXPECT_FALSE(fs::exists(old_tmp));
  EXPECT_TRUE(fs::exists(new_tmp));
  EXPECT_TRUE(*f.read_state());
}

TEST_F(SafetyFileTest, EveryEnvelopeFaultReadsAsDamaged) {
  SafetyFile f = file();
  ASSERT_TRUE(f.write_state(SafetyState{}));
  const auto env = nlohmann::json::parse(text());
  const std::string nonce = env["nonce"], sealed = env["ciphertext"];
  auto with = [&](nlohmann::json j) { return j.dump(); };
  // substr(1) cuts half a hex byte from the nonce and substr(2) a whole one, so both broken hex
  // and a wrong length are tried. "00" is a single byte, less than the 16-byte tag alone.
  const std::string cases[] = {
      with({{"version", 1}, {"nonce", nonce}, {"ciphertext", sealed}}),
      with({{"version", 2}, {"nonce", nonce.substr(1)}, {"ciphertext", sealed}}),
      with({{"version", 2}, {"nonce", nonce.substr(2)}, {"ciphertext", sealed}}),
      with({{"version", 2}, {"nonce", nonce}, {"ciphertext", sealed.substr(2)}}),
      with({{"version", 2}, {"nonce", nonce}, {"ciphertext", "00"}}),
      with({{"version", 2}, {"nonce", nonce}}),
      "not json",
      "",
  };
  for (const auto& c : cases) {
    write(c);
    auto r = f.read_state();
    ASSERT_FALSE(r) << c;
    EXPECT_EQ(r.error().kind, SafetyError::Kind::FileDamaged) << c;
  }
  // The same seed on another network cannot open it either.
  ASSERT_TRUE(f.write_state(SafetyState{}));
  // A good file was written just before, so the refusal comes from the network and not from the
  // last damaged case.
  EXPECT_EQ(file("mainnet").read_state().error().kind, SafetyError::Kind::FileDamaged);
  ASSERT_TRUE(f.remove_leftover());
  // Removing a file that is already gone counts as success.
  ASSERT_TRUE(f.remove_leftover());
  EXPECT_FALSE(fs::exists(dir_ / "safety.json"));
}

// The plaintext the early releases wrote still opens, with what it held.
TEST_F(SafetyFileTest, AnEarlyReleaseFileOpens) {
  // The large-send limit stands under a longer name than to_json writes: large_send_threshold, not
  // large_send.
  const std::string plain =
      R"({"chain_time":77,"ended_plans":[4],"generation":900,"note":1,"pause_from_sync":true,)"
      R"("paused_until":5,"settings":{"daily_limit":7,"large_send_threshold":8,)"
      R"("usd_daily_limit":9,"usd_large_send_threshold":10}})";
  // Key, nonce and associated data are built by hand, not by SafetyFile, so a change to the label,
  // the nonce length or the network suffix shows up here as a file that no longer opens.
  Secret key = hd::purpose_key(seed_, "solvenby/wallet-safety/v1", 32);
  const std::array<std::uint8_t, 24> nonce{3};
  const std::string aad = "solvenby-safety-v2|testnet";
  auto sealed = aead::xchacha_seal(key.view(), nonce, as_bytes(plain), as_bytes(aad));
  ASSERT_TRUE(sealed);
  write(R"({"version":2,"nonce":")" + hex::encode(nonce) + R"(","ciphertext":")" +
        hex::encode(*sealed) + "\"}");
  auto back = file().read_state();
  ASSERT_TRUE(back && *back);
  // Fields the plaintext lacks, such as the spends, are expected at their initial values.
  SafetyState want = SafetyState::initial();
  want.chain_time = 77;
  want.ended_plans = {4};
  want.generation = 900;
  want.pause_from_sync = true;
  want.paused_until = 5;
  want.settings = {7, 8};
  want.usd.settings = {9, 10};
  EXPECT_EQ(**back, want);
}

TEST_F(SafetyFileTest, Pin) {
  SafetyFile f = file();
  const Bytes pin = f.pin_value(5);
  ASSERT_EQ(pin.size(), 40u);
  // The generation comes first, as eight bytes with the lowest one in front; 32 more bytes follow.
  EXPECT_EQ(Bytes(pin.begin(), pin.begin() + 8), (Bytes{5, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(f.check_pin(pin), std::make_pair(true, std::uint64_t{5}));
  Bytes changed = pin;
  changed[39] ^= 1;
  EXPECT_FALSE(f.check_pin(changed).first);
  // The length must be exact: 39 bytes are refused, and so are 41 with the first 40 intact.
  EXPECT_FALSE(f.check_pin(ByteView(pin).first(39)).first);
  Bytes longer = pin;
  longer.push_back(0);
  EXPECT_FALSE(f.check_pin(longer).first);
  EXPECT_FALSE(file("mainnet").check_pin(pin).first);
}

}  // namespace
}  // namespace solvenby
