#include "common/keccak.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/hex.h"

namespace solvenby {
namespace {

// Bytes i % 251: the message of the tables below.
Bytes pattern(std::size_t n) {
  Bytes data;
  for (std::size_t i = 0; i < n; ++i) data.push_back(static_cast<std::uint8_t>(i % 251));
  return data;
}

TEST(Keccak, EmptyInputDigests) {
  EXPECT_EQ(hex::encode(keccak::keccak256({})),
            "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470");
  EXPECT_EQ(hex::encode(keccak::keccak512({})),
            "0eab42de4c3ceb9235fc91acffe746b29c29a8c366b7c60e4e67c466f36a4304"
            "c00fa9caf9d87976ba469bcbe06713b435f091ef2769fb160cdab33d3670680e");
}

TEST(Keccak, KnownDigest) {
  EXPECT_EQ(hex::encode(keccak::keccak256(as_bytes("hello world"))),
            "47173285a8d7341e5e972fc677286384f802f8ef42a5ec5f03bbfa254cb01fad");
}

TEST(Keccak, MatchesOriginalKeccak256Vectors) {
  // Independent values from pycryptodome's keccak (digest_bits=256); the
  // input is the pattern except for "abc". 135, 136 and 137 bytes straddle
  // the 136-byte rate, where the padding byte and the final bit share a block
  // or need one of their own.
  const std::pair<std::size_t, const char*> cases[] = {
      {0, "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470"},
      {3, "4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45"},
      {135, "cbdfd9dee5faad3818d6b06f95a219fd290b0e1706f6a82e5a595b9ce9faca62"},
      {136, "7ce759f1ab7f9ce437719970c26b0a66ff11fe3e38e17df89cf5d29c7d7f807e"},
      {137, "ac73d4fae68b8453f764007c1a20ce95994187861f0c3227a3a8e99a73a3b1db"},
      {300, "4699841dafd5e26cca72b05a41d38c96b4b468e5a6cbf694cbebe77dacdf6528"},
  };
  for (auto [n, want] : cases) {
    const Bytes data = n == 3 ? to_bytes("abc") : pattern(n);
    EXPECT_EQ(hex::encode(keccak::keccak256(data)), want) << n;
  }
}

// SHA-3 is the same sponge over the same permutation with the padding byte
// 0x06, so a SHA-3 built on keccak_f1600 checks the permutation against an
// independent implementation (Python's hashlib) at both rates.
template <std::size_t Out>
std::string sha3_via_f1600(ByteView data) {
  constexpr std::size_t rate = 200 - 2 * Out;
  Bytes padded(data.begin(), data.end());
  padded.push_back(0x06);
  while (padded.size() % rate != 0) padded.push_back(0);
  padded.back() |= 0x80;
  std::array<std::uint64_t, 25> st{};
  for (std::size_t off = 0; off < padded.size(); off += rate) {
    for (std::size_t i = 0; i < rate / 8; ++i) {
      std::uint64_t lane = 0;
      for (int b = 7; b >= 0; --b) lane = lane << 8 | padded[off + 8 * i + b];
      st[i] ^= lane;
    }
    keccak::keccak_f1600(st);
  }
  Bytes out(Out);
  for (std::size_t i = 0; i < Out; ++i)
    out[i] = static_cast<std::uint8_t>(st[i / 8] >> (8 * (i % 8)));
  return hex::encode(out);
}

TEST(Keccak, PermutationGivesSha3OfHashlib) {
  struct Case {
    std::size_t len;
    const char* sha3_256;
    const char* sha3_512;
  };
  // /usr/bin/python3: hashlib.sha3_256/sha3_512(pattern(len)).hexdigest().
  // The lengths sit on both sides of the 72- and 136-byte rates.
  const Case cases[] = {
      {0, "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a",
       "a69f73cca23a9ac5c8b567dc185a756e97c982164fe25859e0d1dcc1475c80a6"
       "15b2123af1f5f94c11e3e9402c3ac558f500199d95b6d3e301758586281dcd26"},
      {71, "881ad9ffbd7f090efa51cbdfe93da23a0401f4446f7adf150d1c226851cbfff2",
       "3ccc850d53a1287af7b4560b2ef0d43eb5d9a80d62a0e9cf1dbc040135921104"
       "d4395168e90bfc871773ebb34bca1bd67056e1cc7dc7a48ff7c3167d389f117c"},
      {72, "fe58866b2893c6c40ee832ce40fb6eb4c70ff7c4794380d95c2ebeec62decd31",
       "5d63f2bbe971a983ac6847480106e4e1264ee3a0befd79954914e1d86e795b2e"
       "18238f12fc5e46cb9cc78efdec610a93647cc04e1c23d8caaa6a58c21dd26c07"},
      {135, "fded8fd9d6551c601eeb3b7c6bc5e5cfd8aad1d015b7e9aaa9c9b9475231d5e2",
       "d942df0df09ac042cd3b641144c98d8fda0980bb037fc5c0e7f2e9a073b073dc"
       "4bb8a8c1f4cb5b45f5805c6523741ed0571d6779b15829b2faa280fc60b50645"},
      {136, "cf3ccff92480a29160c2d38317c430e14749bfee1788106957dfe73f8c4930e5",
       "ad8edff4f1b7aa1c63bbe49728ab9b165f7245b3d7102e6f99c261fc15d2d0bf"
       "6afef6a491720454a1349fbf5d848854875ac83a1156fd7f6e2a37af26c07fb2"},
      {200, "5f728f63bf5ee48c77f453c0490398fa645b8d4c4e56be9a41cfec344d6ca899",
       "ea5d05f19348dd589793354793a15f37a73b4c0bb4e750b9a00757dfce2f8b65"
       "a64191bb9b137de00feef6474cfd47abf7880efbc51614a5715df12cfe0caee3"},
  };
  for (const Case& c : cases) {
    const Bytes data = pattern(c.len);
    EXPECT_EQ(sha3_via_f1600<32>(data), c.sha3_256) << c.len;
    EXPECT_EQ(sha3_via_f1600<64>(data), c.sha3_512) << c.len;
  }
}

}  // namespace
}  // namespace solvenby
