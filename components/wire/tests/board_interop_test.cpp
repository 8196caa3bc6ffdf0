// Ed25519 and the post layout against PyNaCl (/usr/bin/python3): Python
// builds and signs a channel post from its fields, which must verify here;
// a swap-board message signed here must verify in Python.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/hex.h"
#include "wire/room_posts.h"
#include "wire/swap_board.h"

namespace solvenby {
namespace {

// Returns all that the script prints, or an empty string if the shell can't be started. The script
// sits in single quotes, so double quotes and backslashes reach Python untouched, but a single
// quote inside it would end the argument early.
std::string run_python(const std::string& script) {
  std::string cmd = "/usr/bin/python3 -c '" + script + "'";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // A Python exception, such as a refused signature, gives a non-zero exit status. The failure is
  // recorded, and the output is still returned.
  EXPECT_EQ(pclose(p), 0);
  return out;
}

TEST(BoardInterop, Ed25519AgainstPyNaCl) {
  // The same bytes as bytes(range(32)) in the script, so both sides hold one key.
  Bytes seed(32);
  for (int i = 0; i < 32; ++i) seed[i] = static_cast<std::uint8_t>(i);
  auto key = *ed25519::SigningKey::from_seed(seed);
  SwapBoardMessage m;
  m.network = Network::testnet;
  m.time = 1'800'000'000;
  // The two room ids merely serve as distinct hashes to fill the fields.
  m.body = SwapBoardMessage::Confirm{room::room_id(Network::testnet, Channel::ideas),
                                     swap_board::room_id(Network::testnet, 0)};
  m = m.sign(key);

  const std::string script =
      "import struct, nacl.signing\n"
      "k = nacl.signing.SigningKey(bytes(range(32)))\n"
      "text = \"grüße\\nfrom python\".encode()\n"
      "sb = struct.pack(\"<BBBBQI\", 1, 2, 3, 1, 1800000000, len(text)) + text\n"
      "sb += k.verify_key.encode()\n"
      "print((sb + k.sign(b\"SLVB/channel-post/v1\" + sb).signature).hex())\n"
      "enc = bytes.fromhex(\"" +
      hex::encode(m.encode()) +
      "\")\n"
      "nacl.signing.VerifyKey(enc[-96:-64]).verify(b\"SLVB/swap-board/v1\" + enc[:-64], "
      "enc[-64:])\n"
      "print(\"ok\")\n";
  std::string out = run_python(script);
  auto nl = out.find('\n');
  // Without a newline the substr calls below would split nothing, so the test stops here and shows
  // the output.
  ASSERT_NE(nl, std::string::npos) << out;
  auto post_bytes = hex::decode(out.substr(0, nl));
  ASSERT_TRUE(post_bytes);
  auto post = room::verify_post(*post_bytes, Network::testnet, Channel::ideas, 1'800'000'000, {});
  ASSERT_TRUE(post) << post.error().message();
  EXPECT_EQ(post->text, "grüße\nfrom python");
  EXPECT_EQ(post->author, key.public_key());
  // Encoding the decoded post must reproduce Python's bytes exactly, signature included.
  EXPECT_EQ(post->encode(), *post_bytes);
  EXPECT_EQ(out.substr(nl + 1), "ok\n");
}

}  // namespace
}  // namespace solvenby
