/*
 * Checks wallet key derivation against published BIP-32 and EIP-2333 vectors, and against Python
 * scripts that work out the same values on their own. Many tests turn one fixed seed into
 * WalletKeys with keys_on, derive through hd or bls, and compare the secrets as hex text through
 * hex_of. In the two Python tests the script's print order and the C++ loops must agree line for
 * line, because results are paired by a running index alone. The other tests pin the edges: seed
 * lengths, path depth, index range, chain numbers kept in databases, erased keys, random ids and
 * error sentences.
 */
#include "wallet_core/keys/key_derivation.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "common/hashes.h"
#include "common/hex.h"
#include "wallet_core/testing/run_python.h"

namespace solvenby {
namespace {

using test::run_python;
using test::split_lines;
using test::split_on;

// The decode result is dereferenced with no check, so the text must be well-formed hex.
Secret seed_of(std::string_view hex_text) {
  return Secret(*hex::decode(hex_text));
}

// Comparing text instead of bytes lets a failed expectation print both keys readably.
std::string hex_of(const Secret& s) {
  return hex::encode(s.view());
}

// A fixed 64-byte seed (the BIP-39 seed of "abandon ... about", no passphrase).
constexpr std::string_view kSeed =
    "5eb00bbddcf069084889a8ab9155568165f5c453ccb85e70811aaed6f6da5fc19a5ac40b389cd370d086206dec8aa6"
    "c4"
    "3daea6690f20ad3d8d48b2d2ce9e38e4";

// The seed is the same for each network, so keys that differ between two networks differ because
// of the network alone.
WalletKeys keys_on(Network n) {
  return WalletKeys::make(seed_of(kSeed), n);
}

// --- BIP-32 extended key texts, for the published vectors ---------------

std::string base58check(Bytes payload) {
  // Taken before the insert below, since the checksum covers the payload alone. Its first four
  // bytes are then converted to base 58 together with the payload.
  const Hash256 check = hashes::sha256d(payload);
  payload.insert(payload.end(), check.bytes.begin(), check.bytes.begin() + 4);
  static constexpr char kAlphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
  std::vector<int> digits;  // base 58, least significant first
  // Long multiplication: for each byte the number so far is multiplied by 256 and the byte added.
  // For bytes 01 00, the first leaves digits {1}; the second gives 1 * 256 = 256, so the low digit
  // becomes 24 and the carry 4 is pushed, giving {24, 4}, which is 4 * 58 + 24 = 256.
  for (std::uint8_t byte : payload) {
    int carry = byte;
    for (int& d : digits) {
      carry += d * 256;
      d = carry % 58;
      carry /= 58;
    }
    // One byte can need two new digits: a first byte of 255 pushes 23 and then 4. A leading zero
    // byte pushes none, which is why zeros are handled separately below.
    for (; carry; carry /= 58) digits.push_back(carry % 58);
  }
  std::string out;
  // Leading zero bytes don't change the number, so they would vanish in the conversion.
  // Base58Check keeps them as one '1' each, stopping at the first non-zero byte.
  for (std::uint8_t byte : payload) {
    if (byte) break;
    out += '1';
  }
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) out += kAlphabet[*it];
  return out;
}

// BIP-32 identifies a parent key by the first four bytes of RIPEMD-160 over SHA-256 of its
// compressed public key.
std::array<std::uint8_t, 4> fingerprint(const std::array<std::uint8_t, 33>& pub) {
  const Hash256 sha = hashes::sha256(pub);
  unsigned char rip[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(sha.data(), 32, rip, &len, EVP_ripemd160(), nullptr);
  return {rip[0], rip[1], rip[2], rip[3]};
}

// Lays out the 78 bytes of a BIP-32 extended key: version 4, depth 1, parent fingerprint 4, child
// number 4, chain code 32, key 33. The caller supplies the fingerprint because it has to be
// computed from the parent, which is gone once the child has been derived.
std::string serialize(const hd::ExtendedKey& k, std::array<std::uint8_t, 4> parent_fp,
                      bool is_public) {
  Bytes b = is_public ? Bytes{0x04, 0x88, 0xB2, 0x1E} : Bytes{0x04, 0x88, 0xAD, 0xE4};
  b.push_back(k.depth);
  append(b, parent_fp);
  // Big-endian, so child number 0x80000001 goes out as 80 00 00 01.
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(k.child_number >> s));
  append(b, k.chain_code.view());
  if (is_public) {
    append(b, keys::public_key_33(k.key));
  } else {
    // A private key is 32 bytes and a compressed public key 33. The zero byte in front makes both
    // forms the same length.
    b.push_back(0);
    append(b, k.key.view());
  }
  return base58check(std::move(b));
}

// Turns "m/0'/1" into {0x80000000, 1}: an apostrophe sets the hardened bit. The part before the
// first slash is skipped without being looked at, so "m" alone gives an empty path, which stands
// for the master key. Each later step must be a non-empty decimal number.
std::vector<std::uint32_t> parse_path(const std::string& text) {
  std::vector<std::uint32_t> path;
  const auto parts = split_on(text, '/');
  for (std::size_t i = 1; i < parts.size(); ++i) {
    std::string p = parts[i];
    std::uint32_t hardened = 0;
    if (p.back() == '\'') p.pop_back(), hardened = hd::kHardened;
    path.push_back(static_cast<std::uint32_t>(std::stoul(p)) | hardened);
  }
  return path;
}

// The data file has '#' comment lines, "seed <hex>" lines, and vector lines of the form
// path|public text|private text. A seed line applies to the vectors after it, up to the next seed
// line, so the order of lines in the file matters.
TEST(Bip32, PublishedVectorsOneAndTwo) {
  std::ifstream in(SOLVENBY_TEST_DATA "/bip32_vectors.txt");
  ASSERT_TRUE(in);
  Secret seed;
  int checked = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("seed ", 0) == 0) {
      seed = seed_of(line.substr(5));
      continue;
    }
    const auto f = split_on(line, '|');
    ASSERT_EQ(f.size(), 3u);
    auto key = hd::master_key(seed.view());
    ASSERT_TRUE(key);
    // Stays all zero when the path has no steps, which is the fingerprint BIP-32 prescribes for a
    // master key.
    std::array<std::uint8_t, 4> parent_fp{};
    for (std::uint32_t child : parse_path(f[0])) {
      // Must run before key is overwritten: the fingerprint belongs to the parent of the key being
      // derived. After the loop it is that of the last key's direct parent.
      parent_fp = fingerprint(keys::public_key_33(key->key));
      key = hd::derive_child(*key, child);
      ASSERT_TRUE(key) << f[0];
    }
    EXPECT_EQ(serialize(*key, parent_fp, true), f[1]) << f[0];
    EXPECT_EQ(serialize(*key, parent_fp, false), f[2]) << f[0];
    // Derives the whole path in one call, which must end at the same key as the step-by-step walk
    // above.
    const auto direct = hd::derive_path(seed.view(), parse_path(f[0]));
    ASSERT_TRUE(direct);
    EXPECT_EQ(hex_of(*direct), hex_of(key->key));
    ++checked;
  }
  // Without this count, an empty or cut-off data file would pass with nothing compared.
  EXPECT_EQ(checked, 12);
}

TEST(Bip32, SeedLengthsAndDepth) {
  for (std::size_t n : {16u, 32u, 64u}) EXPECT_TRUE(hd::master_key(Bytes(n, 7))) << n;
  // Lengths one byte off an accepted size are refused, and so is 48, which lies between two
  // accepted sizes.
  for (std::size_t n : {0u, 1u, 15u, 17u, 31u, 33u, 48u, 63u, 65u, 128u}) {
    auto r = hd::master_key(Bytes(n, 7));
    ASSERT_FALSE(r) << n;
    EXPECT_EQ(r.error().kind, KeyError::Kind::Derivation);
  }
  // Depth is one byte: 255 steps derive, the 256th cannot be serialised.
  const std::vector<std::uint32_t> deep(255, 1);
  EXPECT_TRUE(hd::derive_path(Bytes(32, 9), deep));
  const std::vector<std::uint32_t> too_deep(256, 1);
  auto r = hd::derive_path(Bytes(32, 9), too_deep);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, KeyError::Kind::Derivation);
}

// The six chains at their paths, against an independent BIP-32 in Python
// (its own secp256k1 arithmetic) given the paths as text.
TEST(KeyDerivation, ChainsMatchIndependentBip32) {
  struct Case {
    KeyKind kind;
    std::uint32_t index;
    std::string path;  // C stands for the coin type
  };
  // Stake paths use account 1' and have no chain step. Stake and Swap end in a hardened index, the
  // others in a plain one. 2147483647 is 2^31 - 1, the largest index that leaves the hardened bit
  // clear.
  const std::vector<Case> cases = {
      {KeyKind::Receive, 0, "m/44'/C'/0'/0/0"},
      {KeyKind::Receive, 7, "m/44'/C'/0'/0/7"},
      {KeyKind::Change, 0, "m/44'/C'/0'/1/0"},
      {KeyKind::Change, 2147483647, "m/44'/C'/0'/1/2147483647"},
      {KeyKind::Stake, 0, "m/44'/C'/1'/0'"},
      {KeyKind::Stake, 3, "m/44'/C'/1'/3'"},
      {KeyKind::Claim, 1, "m/44'/C'/0'/3/1"},
      {KeyKind::Heir, 5, "m/44'/C'/0'/4/5"},
      {KeyKind::Swap, 0, "m/44'/C'/0'/6'/0'"},
      {KeyKind::Swap, 9, "m/44'/C'/0'/6'/9'"},
  };
  // The script does its own point addition and doubling, so an error in the C++ curve code can't
  // cancel out. A hardened step hashes a zero byte and the private key, a plain step the
  // compressed public key. Its outer loop runs over the coin types and its inner one over the
  // paths.
  std::string script = R"(
import hmac, hashlib
P = 2**256 - 2**32 - 977
N = 0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141
G = (0x79BE667EF9DCBBAC55A06295CE870B07029BFCDB2DCE28D959F2815B16F81798,
     0x483ADA7726A3C4655DA4FBFC0E1108A8FD17B448A68554199C47D08FFB10D4B8)
def add(a, b):
    if a is None: return b
    if b is None: return a
    if a[0] == b[0] and (a[1] + b[1]) % P == 0: return None
    if a == b: l = 3 * a[0] * a[0] * pow(2 * a[1], -1, P) % P
    else: l = (b[1] - a[1]) * pow(b[0] - a[0], -1, P) % P
    x = (l * l - a[0] - b[0]) % P
    return (x, (l * (a[0] - x) - a[1]) % P)
def mul(k):
    r, q = None, G
    while k:
        if k & 1: r = add(r, q)
        q = add(q, q); k >>= 1
    return r
def ser_p(k):
    x, y = mul(k)
    return bytes([2 + (y & 1)]) + x.to_bytes(32, "big")
def derive(seed, path):
    i = hmac.new(b"Bitcoin seed", seed, hashlib.sha512).digest()
    k, c = int.from_bytes(i[:32], "big"), i[32:]
    for step in path.split("/")[1:]:
        h = step.endswith("'")
        n = int(step.rstrip("'")) + (2**31 if h else 0)
        data = (b"\0" + k.to_bytes(32, "big") if h else ser_p(k)) + n.to_bytes(4, "big")
        i = hmac.new(c, data, hashlib.sha512).digest()
        k, c = (int.from_bytes(i[:32], "big") + k) % N, i[32:]
    return k.to_bytes(32, "big").hex()
seed = bytes.fromhex(")" +
                       std::string(kSeed) + R"(")
for coin in (1397511746, 1):
    for path in [)";
  // Paths contain apostrophes, so they go in double quotes. Python accepts a comma after the last
  // list item, so the last path needs no special case.
  for (const auto& c : cases) script += "\"" + c.path + "\",";
  script += R"(]:
        print(derive(seed, path.replace("C", str(coin))))
)";
  const auto lines = split_lines(run_python(script));
  // Two coin types times ten paths makes 20 lines. Stopping here on a mismatch keeps lines[at++]
  // within range below.
  ASSERT_EQ(lines.size(), 2 * cases.size());
  std::size_t at = 0;
  // The network order must match the script's coin order: 1397511746 for mainnet first, then 1 for
  // testnet.
  for (Network net : {Network::mainnet, Network::testnet}) {
    const WalletKeys keys = keys_on(net);
    for (const auto& c : cases) {
      auto key = hd::derive_key(keys, c.kind, c.index);
      ASSERT_TRUE(key) << c.path;
      EXPECT_EQ(hex_of(*key), lines[at++]) << network_name(net) << " " << c.path;
    }
  }
}

// Testnet and regtest share coin type 1, so the same seed gives them identical BIP-32 keys. The
// purpose keys further down do differ between those two.
TEST(KeyDerivation, CoinTypePerNetwork) {
  EXPECT_EQ(hd::coin_type_of(Network::mainnet), 1397511746u);
  EXPECT_EQ(hd::coin_type_of(Network::testnet), 1u);
  EXPECT_EQ(hd::coin_type_of(Network::regtest), 1u);
  const auto main = hd::derive_key(keys_on(Network::mainnet), KeyKind::Receive, 0);
  const auto test = hd::derive_key(keys_on(Network::testnet), KeyKind::Receive, 0);
  const auto reg = hd::derive_key(keys_on(Network::regtest), KeyKind::Receive, 0);
  ASSERT_TRUE(main && test && reg);
  EXPECT_NE(hex_of(*main), hex_of(*test));
  EXPECT_EQ(hex_of(*test), hex_of(*reg));
  // This is m/44'/1'/0'/0/0 built by hand; kHardened alone is the step 0'.
  const std::vector<std::uint32_t> path = {44 | hd::kHardened, 1 | hd::kHardened, hd::kHardened, 0,
                                           0};
  EXPECT_EQ(hex_of(*hd::derive_path(seed_of(kSeed).view(), path)), hex_of(*test));
}

// The chain numbers are stored in wallet databases, so they may never move;
// each kind needs its own chain, chain 5 stays free for inheritance claim
// addresses, and a kind with a chain step in its path stores its addresses
// under that step's number.
TEST(KeyDerivation, AddressChains) {
  struct Case {
    KeyKind kind;
    std::uint8_t chain;
    bool path_has_chain_step;  // m/44'/C'/0'/<chain>/i
  };
  // Stake is stored under chain 2 although its path has no chain step, so its number can't be
  // checked against the path.
  const Case cases[] = {
      {KeyKind::Receive, 0, true}, {KeyKind::Change, 1, true}, {KeyKind::Stake, 2, false},
      {KeyKind::Claim, 3, true},   {KeyKind::Heir, 4, true},   {KeyKind::Swap, 6, true},
  };
  std::set<std::uint8_t> seen;
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    const std::uint8_t chain = address_chain_of(c.kind);
    EXPECT_EQ(chain, c.chain);
    EXPECT_NE(chain, 5) << "chain 5 holds inheritance claim addresses";
    // insert reports false in second when the number is already in the set, which exposes two
    // kinds sharing a chain.
    EXPECT_TRUE(seen.insert(chain).second) << "two kinds share chain " << int{chain};
    if (!c.path_has_chain_step) continue;
    const auto path = hd::path_of(c.kind, 1, 7);
    ASSERT_TRUE(path);
    ASSERT_EQ(path->size(), 5u);
    EXPECT_EQ((*path)[2], hd::kHardened) << "account 0'";
    // Clearing the hardened bit lets one check serve both styles: Swap's step 6' is 0x80000006 and
    // becomes 6, while Claim's plain 3 is unchanged.
    EXPECT_EQ((*path)[3] & ~hd::kHardened, chain);
  }
}

// The top bit of a step marks it as hardened, so an index that already has it set is ambiguous:
// 0x80000000 | kHardened equals 0 | kHardened, which would give a Stake or Swap index of 2^31 the
// key of index 0.
TEST(KeyDerivation, IndexOfTwoToThe31IsRefusedForEveryKind) {
  const WalletKeys keys = keys_on(Network::mainnet);
  for (KeyKind kind : {KeyKind::Receive, KeyKind::Change, KeyKind::Stake, KeyKind::Claim,
                       KeyKind::Heir, KeyKind::Swap}) {
    for (std::uint32_t index : {hd::kHardened, hd::kHardened + 1, 0xFFFFFFFFu}) {
      auto r = hd::derive_key(keys, kind, index);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, KeyError::Kind::Derivation);
      EXPECT_EQ(r.error().message(), "could not derive a key from the recovery phrase");
    }
    // 2^31 - 1 is the last index accepted, which puts the boundary exactly at kHardened.
    EXPECT_TRUE(hd::derive_key(keys, kind, hd::kHardened - 1));
  }
}

TEST(KeyDerivation, KeysDifferAcrossChainsAndIndices) {
  const WalletKeys keys = keys_on(Network::testnet);
  // Equal keys collapse into one set entry, so six kinds times three indices give 18 entries only
  // if no two keys match.
  std::set<std::string> seen;
  for (KeyKind kind : {KeyKind::Receive, KeyKind::Change, KeyKind::Stake, KeyKind::Claim,
                       KeyKind::Heir, KeyKind::Swap})
    for (std::uint32_t i = 0; i < 3; ++i) seen.insert(hex_of(*hd::derive_key(keys, kind, i)));
  EXPECT_EQ(seen.size(), 18u);
}

// --- EIP-2333 ------------------------------------------------------------

// A decimal integer below 2^256 as 32 big-endian bytes.
std::string decimal_to_hex32(const std::string& dec) {
  std::array<std::uint32_t, 32> b{};
  for (char ch : dec) {
    std::uint32_t carry = static_cast<std::uint32_t>(ch - '0');
    // Multiplies the 32-byte number by 10 and adds the digit, from the last byte up. For "256",
    // the bytes hold 25 before the final digit; 25 * 10 + 6 = 256 leaves 0 in the last byte and
    // carries 1 into the one before. A carry out of the first byte is dropped, hence the 2^256
    // limit.
    for (int i = 31; i >= 0; --i) {
      const std::uint32_t v = b[i] * 10 + carry;
      b[i] = v & 0xFF;
      carry = v >> 8;
    }
  }
  Bytes out(b.begin(), b.end());
  return hex::encode(out);
}

TEST(Eip2333, PublishedVectors) {
  struct Vector {
    std::string seed, master;
    std::uint32_t index;
    std::string child;
  };
  // Two of the indices, 3141592653 and 4294967295, are above 2^31. EIP-2333 has no hardened bit,
  // so the whole 32-bit range is valid, unlike the BIP-32 indices above.
  const std::vector<Vector> vectors = {
      {"c55257c360c07c72029aebc1b53c05ed0362ada38ead3e3e9efa3708e53495531f09a6987599d18264c1e1c92f2"
       "cf14"
       "1630c7a3c4ab7c81b2f001698e7463b04",
       "6083874454709270928345386274498605044986640685124978867557563392430687146096", 0,
       "20397789859736650942317412262472558107875392172444076792671091975210932703118"},
      {"3141592653589793238462643383279502884197169399375105820974944592",
       "29757020647961307431480504535336562678282505419141012933316116377660817309383", 3141592653u,
       "25457201688850691947727629385191704516744796114925897962676248250929345014287"},
      {"0099FF991111002299DD7744EE3355BBDD8844115566CC55663355668888CC00",
       "27580842291869792442942448775674722299803720648445448686099262467207037398656", 4294967295u,
       "29358610794459428860402234341874281240803786294062035874021252734817515685787"},
      {"d4e56740f876aef8c010b86a40d5f56745a118d0906a34e69aec8c0db1cb8fa3",
       "19022158461524446591288038168518313374041767046816487870552872741050760015818", 42,
       "31372231650479070279774297061823572166496564838472787488249775572789064611981"},
  };
  for (const auto& v : vectors) {
    const Secret seed = seed_of(v.seed);
    const auto master = bls::eip2333_master(seed.view());
    ASSERT_TRUE(master);
    EXPECT_EQ(hex_of(*master), decimal_to_hex32(v.master));
    // Deriving a child returns the key itself with nothing to check, while the master step can
    // fail and is asserted first.
    EXPECT_EQ(hex_of(bls::eip2333_child(*master, v.index)), decimal_to_hex32(v.child));
  }
}

TEST(Eip2333, PathKeyAndFinalityKey) {
  const Secret seed = seed_of(kSeed);
  for (Network net : {Network::mainnet, Network::testnet}) {
    const WalletKeys keys = keys_on(net);
    Secret expected = *bls::eip2333_master(seed.view());
    // Walks m/12381/coin/0/0/0 one child at a time, so that both the path function and the
    // wallet-level function are compared with the plain steps.
    for (std::uint32_t step : {12381u, keys.coin_type, 0u, 0u, 0u})
      expected = bls::eip2333_child(expected, step);
    EXPECT_EQ(hex_of(*bls::eip2333_path_key(seed.view(), keys.coin_type, 0)), hex_of(expected));
    EXPECT_EQ(hex_of(hd::bls_stake_key(keys, 0)), hex_of(expected));
  }
  // The coin type is a step in the path, so one seed gives different stake keys on mainnet and
  // testnet.
  EXPECT_NE(hex_of(hd::bls_stake_key(keys_on(Network::mainnet), 0)),
            hex_of(hd::bls_stake_key(keys_on(Network::testnet), 0)));
  EXPECT_NE(hex_of(*bls::eip2333_path_key(seed.view(), 1, 0)),
            hex_of(*bls::eip2333_path_key(seed.view(), 1, 1)));
  // EIP-2333 needs at least 32 bytes of seed.
  EXPECT_FALSE(bls::eip2333_path_key(Bytes(31, 1), 1, 0));
  EXPECT_FALSE(bls::eip2333_master(Bytes{}));
  EXPECT_TRUE(bls::eip2333_path_key(Bytes(32, 1), 1, 0));
}

// --- Purpose keys --------------------------------------------------------

TEST(PurposeKeys, MatchPythonHkdf) {
  // HKDF with SHA-256: one HMAC condenses the seed into prk, then each round hashes the previous
  // block, the label and a counter. A 32-byte key takes one round, the 64-byte backup key two. The
  // label holds the purpose, a version and the network name, so changing a character of it changes
  // the key.
  const std::string script = R"(
import hmac, hashlib
seed = bytes.fromhex(")" + std::string(kSeed) +
                             R"(")
def hkdf(info, n):
    prk = hmac.new(b"\0" * 32, seed, hashlib.sha256).digest()
    out, t, i = b"", b"", 1
    while len(out) < n:
        t = hmac.new(prk, t + info.encode() + bytes([i]), hashlib.sha256).digest()
        out += t; i += 1
    return out[:n].hex()
for net in ("mainnet", "testnet", "regtest"):
    for n in (0, 1, 4294967295):
        print(hkdf("solvenby/swap-secret/v1/%s/%d" % (net, n), 32))
    print(hkdf("solvenby/swap-note-rows/v1/" + net, 32))
    print(hkdf("solvenby/plan-note/v1/" + net, 32))
    print(hkdf("solvenby/chat-store/v1/" + net, 32))
    print(hkdf("solvenby/chat-backup/v1/" + net, 64))
    print(hkdf("solvenby/chat-room/v1/" + net, 32))
    for c in (0, 12):
        print(hkdf("solvenby/swap-note/v1/%s/%d" % (net, c), 32))
)";
  const auto lines = split_lines(run_python(script));
  // Ten lines per network: three swap secrets, five single keys and two swap notes.
  ASSERT_EQ(lines.size(), 3u * 10u);
  std::size_t at = 0;
  // The calls below must stay in the script's print order, because at is the only link between a
  // key and its expected line.
  for (Network net : {Network::mainnet, Network::testnet, Network::regtest}) {
    const WalletKeys keys = keys_on(net);
    for (std::uint32_t n : {0u, 1u, 4294967295u})
      EXPECT_EQ(hex_of(hd::swap_secret_key(keys, n)), lines[at++]);
    EXPECT_EQ(hex_of(hd::swap_note_rows_key(keys)), lines[at++]);
    EXPECT_EQ(hex_of(hd::plan_note_key(keys)), lines[at++]);
    const ChatKeys chat = hd::chat_keys(keys);
    EXPECT_EQ(chat.store.size(), 32u);
    EXPECT_EQ(chat.backup.size(), 64u);
    EXPECT_EQ(chat.room.size(), 32u);
    EXPECT_EQ(hex_of(chat.store), lines[at++]);
    EXPECT_EQ(hex_of(chat.backup), lines[at++]);
    EXPECT_EQ(hex_of(chat.room), lines[at++]);
    // note_key takes the seed and network directly instead of a WalletKeys, and must still follow
    // the same labelled scheme.
    for (std::uint32_t c : {0u, 12u})
      EXPECT_EQ(hex_of(swap_note::note_key(keys.seed.view(), net, c)), lines[at++]);
  }
}

TEST(PurposeKeys, SwapSecretIsStablePerNetwork) {
  const WalletKeys main = keys_on(Network::mainnet);
  const WalletKeys test = keys_on(Network::testnet);
  const WalletKeys reg = keys_on(Network::regtest);
  EXPECT_EQ(hex_of(hd::swap_secret_key(main, 3)), hex_of(hd::swap_secret_key(main, 3)));
  EXPECT_NE(hex_of(hd::swap_secret_key(main, 3)), hex_of(hd::swap_secret_key(test, 3)));
  // Testnet and regtest share a coin type, but these keys are labelled with the network name, so
  // they differ here even though the BIP-32 keys of the two are equal.
  EXPECT_NE(hex_of(hd::swap_secret_key(test, 3)), hex_of(hd::swap_secret_key(reg, 3)));
  EXPECT_NE(hex_of(hd::swap_secret_key(main, 3)), hex_of(hd::swap_secret_key(main, 4)));
}

// --- Secret keys and identifiers -----------------------------------------

TEST(Keys, PublicKeyAndErase) {
  // The big-endian number 1. Its public key is the curve's generator point, whose x coordinate is
  // the text below after the 02 that marks an even y.
  Secret one(32);
  one.data()[31] = 1;
  EXPECT_EQ(hex::encode(keys::public_key_33(one)),
            "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");
  // Not valid keys: zero, the group order, a wrong length.
  const std::array<std::uint8_t, 33> zeros{};
  // An invalid secret is reported as 33 zero bytes, not as an error. That can't be confused with a
  // real result, because a compressed public key starts with 02 or 03.
  EXPECT_EQ(keys::public_key_33(Secret(32)), zeros);
  EXPECT_EQ(keys::public_key_33(
                seed_of("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141")),
            zeros);
  EXPECT_EQ(keys::public_key_33(Secret(31)), zeros);
  EXPECT_FALSE(keys::is_valid_secret(Secret(32).view()));
  EXPECT_TRUE(keys::is_valid_secret(one.view()));

  Secret key = *hd::derive_key(keys_on(Network::mainnet), KeyKind::Receive, 0);
  // Erasing overwrites the key in place with 32 bytes of 0x01 and keeps its length.
  keys::erase_secret(key);
  std::string ones;
  for (int i = 0; i < 32; ++i) ones += "01";
  EXPECT_EQ(hex_of(key), ones);
  // The erased value is itself a valid key, never mistaken for "no key".
  EXPECT_TRUE(keys::is_valid_secret(key.view()));
}

TEST(RandomId, Shape) {
  std::set<std::string> ids;
  for (int i = 0; i < 20; ++i) {
    auto id = hex::new_random_id();
    ASSERT_TRUE(id) << id.error();
    EXPECT_TRUE(hex::is_random_id(*id)) << *id;
    ids.insert(*id);
  }
  // A repeated id would collapse in the set and leave fewer than 20.
  EXPECT_EQ(ids.size(), 20u);
  struct Case {
    std::string text;
    bool ok;
  };
  // An id is exactly 32 lower-case hex digits. The last three texts have the right length, so each
  // fails on its characters alone: upper case, a 'g', and a trailing space.
  for (const Case& c : std::vector<Case>{{std::string(32, 'a'), true},
                                         {"0123456789abcdef0123456789abcdef", true},
                                         {std::string(31, 'a'), false},
                                         {std::string(33, 'a'), false},
                                         {"", false},
                                         {"0123456789ABCDEF0123456789abcdef", false},
                                         {"0123456789abcdeg0123456789abcdef", false},
                                         {std::string(31, 'a') + " ", false}})
    EXPECT_EQ(hex::is_random_id(c.text), c.ok) << c.text;
}

TEST(KeyError, Sentences) {
  using K = KeyError::Kind;
  // The rows must stay in the order of the Kind enum, because the loop compares each row's
  // position with its numeric kind. Reordering the enum, or inserting a kind before the last one,
  // breaks the test until the table follows.
  const std::vector<std::pair<KeyError, std::string>> cases = {
      {KeyError::of(K::RandomFailed), "the operating system's random number generator failed"},
      {KeyError::of(K::InvalidSecretKey), "not a valid secret key"},
      {KeyError::of(K::Derivation), "could not derive a key from the recovery phrase"},
      {KeyError::input_index(7), "input index 7 is out of range"},
      {KeyError::missing_keys(1, 3), "have 1 of the 3 keys needed to sign"},
      {KeyError::of(K::ConditionMismatch), "spend condition does not match the coin being spent"},
      {KeyError::of(K::NoSuchBranch), "a policy has no such branch, or isn't well formed"},
      {KeyError::of(K::NeedsVersion3), "spending through a policy needs a version 3 transaction"},
      {KeyError::of(K::UnspendableHashLock),
       "a hash lock nobody could ever spend: a malformed condition, or too many keys"},
      {KeyError::of(K::WrongSecret), "that secret doesn't match the hash lock"},
      {KeyError::of(K::FeeTooLarge), "the fee is as large as the coin"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Pins the numbers as well as the sentences: RandomFailed is 0, input_index gives 3,
    // missing_keys 4 and FeeTooLarge 10.
    EXPECT_EQ(static_cast<std::size_t>(cases[i].first.kind), i);
    EXPECT_EQ(cases[i].first.message(), cases[i].second);
  }
}

}  // namespace
}  // namespace solvenby
