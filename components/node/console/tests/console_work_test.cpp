// The console's mining and merged-mining methods against a node over a
// regression-test chain: their parameters and sentences, templates that
// solve into accepted blocks, merged-mining work handed back by its
// displayed hash, and blocks made in-process.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/hex.h"
#include "node/console/list_builders.h"
#include "node/testing/aux_proof.h"
#include "node/testing/console_fixture.h"

namespace solvenby {
namespace {

using rpc::Json;
using Code = ConsoleError;

// Takes block work from the console, solves it, hands it back and checks the node's tip, with
// ErrorCase tables for the refusals along the way. Every test has its own fixture, and ConsoleWork
// mines nothing in advance, so heights start from 0. Merged-mining work is remembered in the
// fixture's work object between the call that issues it and the call that returns its proof, under
// a hash the console displays byte-reversed. Refusals are often run before the successful submit,
// which then shows that they did not use up the work. The last two tests build their own fixtures,
// one on another network and one with the work source removed.
struct ErrorCase {
  const char* name;
  std::vector<Json> params;
  std::string text;
  std::int32_t code;
};

class ConsoleWork : public ::testing::Test {
 protected:
  void expect_errors(std::string_view method, const std::vector<ErrorCase>& cases) {
    for (const ErrorCase& c : cases) {
      SCOPED_TRACE(std::string(method) + ": " + c.name);
      auto r = f_.call(method, c.params);
      ASSERT_FALSE(r) << r->dump();
      EXPECT_EQ(r.error().text, c.text);
      EXPECT_EQ(r.error().code, c.code);
    }
  }
  // Goes through decode_whole, which refuses leftover bytes, so a reply with anything after the
  // block fails here as well.
  Block decode_block(const Json& hex_text) {
    auto bytes = hex::decode(hex_text.get<std::string>());
    EXPECT_TRUE(bytes);
    auto b = codec::decode_whole(*bytes, [](codec::Reader& r) { return Block::decode(r); });
    EXPECT_TRUE(b);
    return *b;
  }
  // Gives the address decoder's own message for a bad address under this network's prefix, so the
  // tables follow its wording. The text must be one that decode refuses, since the error is read
  // without a check.
  std::string address_error(const std::string& text) {
    return address::decode(f_.params().address_prefix, text).error().message();
  }
  // Reverses bytes, not hex digits: stored bytes 12 34 ... ab come out as "ab...3412". It works on
  // a copy, so the caller's hash keeps its stored order.
  static std::string reversed_hex(const Hash256& h) {
    Hash256 r = h;
    std::reverse(r.bytes.begin(), r.bytes.end());
    return hex::encode(r.view());
  }

  node_testing::ConsoleFixture f_;
};

TEST_F(ConsoleWork, GetBlockTemplateParameters) {
  const std::string addr = f_.finder_address();
  expect_errors(
      "getblocktemplate",
      {
          {"no address", {}, "parameter 0 (address) must be a string", Code::kBadParameter},
          {"address a number", {7}, "parameter 0 (address) must be a string", Code::kBadParameter},
          {"not an address", {"slvb1nothing"}, address_error("slvb1nothing"), Code::kBadParameter},
          {"algorithm in capitals",
           {addr, "SHA256D"},
           "parameter 1 (algorithm) must be sha256d, scrypt, randomx or kawpow",
           Code::kBadParameter},
          {"unknown algorithm",
           {addr, "x11"},
           "parameter 1 (algorithm) must be sha256d, scrypt, randomx or kawpow",
           Code::kBadParameter},
      });
  // A second parameter that is null or not a string counts as absent and gives lane 0, while a
  // string that is not one of the four names is refused above. The row passing 3 shows that a
  // number is not taken as a lane, since it gives lane 0 and not lane 3.
  const struct {
    const char* name;
    std::vector<Json> params;
    std::uint8_t lane;
  } lanes[] = {
      {"no algorithm", {addr}, 0},
      {"null algorithm", {addr, nullptr}, 0},
      {"algorithm not a string", {addr, 3}, 0},
      {"sha256d", {addr, "sha256d"}, 0},
      {"scrypt", {addr, "scrypt"}, 1},
      {"randomx", {addr, "randomx"}, 2},
      {"kawpow", {addr, "kawpow"}, 3},
  };
  for (const auto& c : lanes) {
    SCOPED_TRACE(c.name);
    auto r = f_.call("getblocktemplate", c.params);
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(decode_block((*r)["hex"]).header.algo, c.lane);
  }
}

TEST_F(ConsoleWork, TemplateSolvesIntoTheNextBlock) {
  f_.mine(3);
  auto r = f_.call("getblocktemplate", {f_.finder_address()});
  ASSERT_TRUE(r) << r.error().text;
  Block b = decode_block((*r)["hex"]);
  // Three blocks are mined, so the template is for height 4. The first transaction carries that
  // same height as its lock time.
  EXPECT_EQ((*r)["height"], 4u);
  EXPECT_EQ(b.transactions.front().lock_time, 4u);
  EXPECT_EQ((*r)["previous_block_hash"], rpc::hash_text(f_.tip()));
  EXPECT_EQ((*r)["transactions"], b.transactions.size());
  const std::string bits = (*r)["bits"];
  // The bits travel as exactly eight hex digits, so they have to be parsed in base 16 to match the
  // header's number.
  EXPECT_EQ(bits.size(), 8u);
  EXPECT_EQ(std::stoul(bits, nullptr, 16), b.header.bits);

  // The template comes without a solved nonce. The search has to run before the block is encoded
  // and its id is taken, since both depend on the header.
  ASSERT_TRUE(pow::grind_nonce(b.header, f_.params(), 1'000'000));
  const std::string hex_text = hex::encode(b.encode());
  auto sent = f_.call("submitblock", {hex_text});
  ASSERT_TRUE(sent) << sent.error().text;
  EXPECT_EQ(*sent, rpc::hash_text(b.id()));
  EXPECT_EQ(f_.tip(), b.id());
  EXPECT_EQ(f_.tip_height(), 4u);
  expect_errors(
      "submitblock",
      {{"the same block again", {hex_text}, "block was already submitted", Code::kFailed}});
}

TEST_F(ConsoleWork, SubmitBlockRefusals) {
  auto r = f_.call("getblocktemplate", {f_.finder_address()});
  ASSERT_TRUE(r);
  Block first = decode_block((*r)["hex"]);
  Block second = first;
  // One second later is enough to make a different block on the same parent. The change must come
  // before the nonce search, because the nonce is only good for the exact header it was found for.
  second.header.time += 1;
  ASSERT_TRUE(pow::grind_nonce(first.header, f_.params(), 1'000'000));
  ASSERT_TRUE(pow::grind_nonce(second.header, f_.params(), 1'000'000));
  // The first block takes height 1 here, which is what makes the second, equally solved, a late
  // rival in the last row below.
  ASSERT_TRUE(f_.call("submitblock", {hex::encode(first.encode())}));
  const std::string whole = hex::encode(second.encode());
  const auto trailing = codec::decode_whole(*hex::decode(whole + "00"),
                                            [](codec::Reader& rd) { return Block::decode(rd); });
  ASSERT_FALSE(trailing);
  // Forty hex digits are 20 whole bytes, so the text passes the hex check and fails only when the
  // block is decoded. Like the trailing byte above, it is decoded directly to get the codec's
  // message.
  const auto cut = codec::decode_whole(*hex::decode(whole.substr(0, 40)),
                                       [](codec::Reader& rd) { return Block::decode(rd); });
  ASSERT_FALSE(cut);
  expect_errors(
      "submitblock",
      {
          {"no block", {}, "parameter 0 (block hex) must be a string", Code::kBadParameter},
          {"not hex", {"zz"}, "block is not valid hex", Code::kBadParameter},
          {"odd length", {"abc"}, "block is not valid hex", Code::kBadParameter},
          {"a byte after the block",
           {whole + "00"},
           trailing.error().message(),
           Code::kBadParameter},
          {"cut short", {whole.substr(0, 40)}, cut.error().message(), Code::kBadParameter},
          {"a rival at the same height",
           {whole},
           "another block got there first; this one is not on the main chain",
           Code::kFailed},
      });
  // None of the refusals moved the tip, not even the well-formed rival.
  EXPECT_EQ(f_.tip(), first.id());
}

// The steps build on one another: no setting, then a setting with a lane but no payout, then one
// with both. The console reads the setting at each call, so replacing it between calls takes
// effect at once.
TEST_F(ConsoleWork, AuxParametersAndSetting) {
  const std::string addr = f_.finder_address();
  const std::string no_address =
      "no payout address for getauxblock: start the node with --aux-address, or call "
      "createauxblock <address>";
  expect_errors("getauxblock", {{"no setting", {}, no_address, Code::kFailed}});
  // A lane without a payout is still not enough for getauxblock, which gives the same sentence as
  // with no setting at all. The scrypt lane set here is the default that createauxblock picks up
  // further down.
  f_.console->aux = AuxSetting{PowAlgo::scrypt, std::nullopt};
  // No parameters ask for work and two hand it back; one or three fit neither form and are refused
  // by their count.
  expect_errors("getauxblock", {
                                   {"setting without payout", {}, no_address, Code::kFailed},
                                   {"one parameter",
                                    {std::string(64, '0')},
                                    "getauxblock takes no parameters, or a hash and an auxpow",
                                    Code::kBadParameter},
                                   {"three parameters",
                                    {std::string(64, '0'), "00", "00"},
                                    "getauxblock takes no parameters, or a hash and an auxpow",
                                    Code::kBadParameter},
                               });
  // randomx is a valid name for getblocktemplate but not here: merged mining takes only the two
  // lanes named in the sentence.
  expect_errors(
      "createauxblock",
      {
          {"no address", {}, "parameter 0 (address) must be a string", Code::kBadParameter},
          {"randomx",
           {addr, "randomx"},
           "parameter 1 (algorithm) must be \"sha256d\" or \"scrypt\"",
           Code::kBadParameter},
          {"capitals",
           {addr, "SCRYPT"},
           "parameter 1 (algorithm) must be \"sha256d\" or \"scrypt\"",
           Code::kBadParameter},
      });
  // The setting's lane is createauxblock's default; its payout pays
  // getauxblock's work.
  auto created = f_.call("createauxblock", {addr});
  ASSERT_TRUE(created) << created.error().text;
  EXPECT_EQ((*created)["algo"], "scrypt");
  // A named algorithm wins over the setting, which still says scrypt at this point.
  auto sha = f_.call("createauxblock", {addr, "sha256d"});
  ASSERT_TRUE(sha);
  EXPECT_EQ((*sha)["algo"], "sha256d");
  // A payout unlike the finder's, so that the work paid to it can be counted below.
  Hash256 other;
  other.bytes.fill(0x61);
  f_.console->aux = AuxSetting{PowAlgo::sha256d, other};
  auto got = f_.call("getauxblock");
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ((*got)["algo"], "sha256d");
  EXPECT_GT((*got)["coinbasevalue"].get<std::uint64_t>(), 0u);
  // Each work object was recorded with its payout.
  auto issued = f_.work->issued();
  // Two createauxblock calls and one getauxblock call succeeded, and the refused calls before them
  // recorded nothing. Exactly one entry pays the setting's payout: the one from getauxblock.
  ASSERT_EQ(issued.size(), 3u);
  EXPECT_EQ(
      std::count_if(issued.begin(), issued.end(), [&](const auto& e) { return e.second == other; }),
      1);
}

// Each pass ends with an accepted block, so the second starts from a tip one higher: the work is
// for height 3 with sha256d and for height 4 with scrypt.
TEST_F(ConsoleWork, AuxWorkObjectAndItsProof) {
  f_.mine(2);
  for (const char* algo : {"sha256d", "scrypt"}) {
    SCOPED_TRACE(algo);
    const std::uint8_t lane = std::string_view(algo) == "scrypt" ? 1 : 0;
    auto r = f_.call("createauxblock", {f_.finder_address(), algo});
    ASSERT_TRUE(r) << r.error().text;
    const Json& o = *r;
    // The issued template, found by the stored-order hash.
    auto issued = f_.work->issued();
    // The reply shows the hash reversed, while the recorded work is keyed by the stored order.
    // Finding the entry gives the test the stored form, which the proof has to be built on.
    auto it = std::find_if(issued.begin(), issued.end(), [&](const auto& e) {
      return reversed_hex(e.first) == o["hash"].get<std::string>();
    });
    ASSERT_NE(it, issued.end());
    const Hash256 hash = it->first;
    EXPECT_EQ(o["algo"], algo);
    EXPECT_EQ(o["chainid"], 21324u);
    EXPECT_EQ(o["height"], f_.tip_height() + 1);
    EXPECT_EQ(o["previousblockhash"], reversed_hex(f_.tip()));
    // The same target is given under two names, and they must agree.
    EXPECT_EQ(o["_target"], o["target"]);
    // Expands the compact bits into the full 256-bit target. The reply writes it least significant
    // byte first, so a target of 1 would read "01" followed by 62 zeros.
    const U256 target = *pow::bits_to_target(std::stoul(o["bits"].get<std::string>(), nullptr, 16));
    const auto le = target.to_le_bytes();
    EXPECT_EQ(o["target"], hex::encode(ByteView(le.data(), le.size())));
    const std::uint64_t subsidy = o["coinbasevalue"];
    EXPECT_GT(subsidy, 0u);

    // The proof is built against the lane's target, worked out from the bits, the lane and the
    // chain's parameters, not against the plain expansion of the bits checked above.
    const U256 lane_target =
        *pow::lane_target(std::stoul(o["bits"].get<std::string>(), nullptr, 16), lane, f_.params());
    const Bytes proof =
        node_testing::bitcoin_form(node_testing::aux_proof_for(hash, lane, lane_target));
    const std::string proof_hex = hex::encode(proof);
    // These rows must run before the successful submit, because an accepted proof uses up the
    // work. The last row sends the right hash with its bytes not reversed, which is looked up as a
    // different hash and so is unknown.
    expect_errors(
        "submitauxblock",
        {
            {"no hash", {}, "parameter 0 (hash) must be a string", Code::kBadParameter},
            {"short hash",
             {std::string(63, 'a'), proof_hex},
             "parameter 0 (hash) must be 64 hex characters",
             Code::kBadParameter},
            {"no proof",
             {o["hash"]},
             "parameter 1 (auxpow hex) must be a string",
             Code::kBadParameter},
            {"proof of odd length",
             {o["hash"], "abc"},
             "auxpow is not valid hex",
             Code::kBadParameter},
            {"proof not hex", {o["hash"], "zz"}, "auxpow is not valid hex", Code::kBadParameter},
            {"a byte after the proof",
             {o["hash"], proof_hex + "00"},
             "bytes after the auxpow",
             Code::kBadParameter},
            {"hash in stored order",
             {hex::encode(hash.view()), proof_hex},
             "unknown or expired merged-mining block",
             Code::kFailed},
        });
    {
      // Ten bytes here match the 20 hex digits sent to the console below, so both decoders stop at
      // the same place and give the same message.
      codec::Reader rd{ByteView(proof.data(), 10)};
      auto cut = AuxPow::decode(rd);
      ASSERT_FALSE(cut);
      expect_errors("submitauxblock", {{"proof cut short",
                                        {o["hash"], proof_hex.substr(0, 20)},
                                        cut.error().message(),
                                        Code::kBadParameter}});
    }
    // The displayed hash given back unchanged finds the template; through
    // getauxblock with two parameters as well as submitauxblock.
    const char* method = lane == 0 ? "submitauxblock" : "getauxblock";
    auto sent = f_.call(method, {o["hash"], proof_hex});
    ASSERT_TRUE(sent) << sent.error().text;
    EXPECT_EQ(*sent, true);
    // Compares the tip's header hash, the value the work was issued under, in stored order. A
    // match shows that the block now on the chain is the issued template.
    EXPECT_EQ(f_.node->with_chain(
                  [](ChainState& cs) { return cs.block_index().at(cs.tip()).header.hash(); }),
              hash);
    // Once its block is accepted the work is forgotten, so a second submit gets the same answer as
    // a hash that was never issued.
    expect_errors("submitauxblock", {{"again",
                                      {o["hash"], proof_hex},
                                      "unknown or expired merged-mining block",
                                      Code::kFailed}});
  }
}

// Only whole numbers from 0 up count as a number here, so "5", -1 and 1.5 all get the same
// sentence. The limit of 1000 has its own.
TEST_F(ConsoleWork, GenerateToAddress) {
  const std::string addr = f_.finder_address();
  expect_errors(
      "generatetoaddress",
      {
          {"no count", {}, "parameter 0 (block count) must be a number", Code::kBadParameter},
          {"count as text",
           {"5", addr},
           "parameter 0 (block count) must be a number",
           Code::kBadParameter},
          {"negative count",
           {-1, addr},
           "parameter 0 (block count) must be a number",
           Code::kBadParameter},
          {"fraction",
           {1.5, addr},
           "parameter 0 (block count) must be a number",
           Code::kBadParameter},
          {"1,001 blocks", {1001, addr}, "at most 1000 blocks per call", Code::kBadParameter},
          {"no address", {1}, "parameter 1 (address) must be a string", Code::kBadParameter},
          {"bad address", {1, "slvb1nothing"}, address_error("slvb1nothing"), Code::kBadParameter},
      });
  // No refused call mined a block before failing, including those with a valid count and a bad or
  // absent address.
  EXPECT_EQ(f_.tip_height(), 0u);

  // Zero is a valid count: it succeeds with an empty list and mines nothing, which is why the five
  // blocks below end at height 5.
  auto none = f_.call("generatetoaddress", {0, addr});
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, Json::array());
  auto made = f_.call("generatetoaddress", {5, addr});
  ASSERT_TRUE(made) << made.error().text;
  ASSERT_EQ(made->size(), 5u);
  EXPECT_EQ(f_.tip_height(), 5u);
  // The ids come back in mining order, lowest height first. The list counts from 0 and the heights
  // from 1, so block 1 is at index 0 and block 5 at index 4.
  for (std::uint64_t h = 1; h <= 5; ++h) {
    EXPECT_EQ(
        (*made)[h - 1],
        rpc::hash_text(f_.node->with_chain([h](ChainState& cs) { return cs.active_id_at(h); })));
  }
}

// The network is checked before the parameters: the call with none at all gets the regtest
// sentence too, not the one about a missing block count.
TEST(ConsoleWorkOffRegtest, GenerateIsRegtestOnly) {
  node_testing::ConsoleFixture f(Network::testnet);
  for (const std::vector<Json>& params :
       {std::vector<Json>{1, f.finder_address()}, std::vector<Json>{}}) {
    auto r = f.call("generatetoaddress", params);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "in-process block generation is only available on regtest");
    EXPECT_EQ(r.error().code, ConsoleError::kFailed);
  }
  EXPECT_EQ(f.tip_height(), 0u);
}

TEST(ConsoleWorkWithoutWork, MiningMethodsSayTheNodeHandsOutNoWork) {
  node_testing::ConsoleFixture f;
  // Takes away the console's source of block work. The address passed below is valid, so the
  // missing source is the only reason left for the refusal.
  f.console->work = nullptr;
  for (const char* method : {"getblocktemplate", "createauxblock"}) {
    auto r = f.call(method, {f.finder_address()});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "this node hands out no block work");
  }
}

}  // namespace
}  // namespace solvenby
