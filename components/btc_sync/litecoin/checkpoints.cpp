/*
 * Supplies the block records a header chain can start from, without the headers below them. Main,
 * test and segwit records are hex text and numbers compiled in, which one helper decodes into a
 * checkpoint. The regtest record is instead computed on each call from the genesis block,
 * including its filter header.
 */
#include "btc_sync/litecoin/checkpoints.h"

#include <algorithm>
#include <array>
#include <string>

#include "btc_sync/filters/basic_filter.h"
#include "common/hex.h"

namespace solvenby::ltc_chain {

namespace {

struct Stored {
  const char* header;
  const char* filter_header;  // display order
  // Each stored height is one below a multiple of 2,016 (3,201,407 + 1 = 1,588 * 2,016), so the
  // next header opens a retarget window and needs the window start time at once.
  std::uint32_t height;
  // Oldest first, ending with the direct parent. With the header's own time they make the eleven
  // times whose median the next header must exceed.
  std::array<std::uint32_t, 10> prev_times;
  std::uint32_t window_start_time;
};

constexpr Stored kMain{
    "000000205c16ca52be682f7b28500d8c15dba22a0cd2c1f5a4b1ffd07006da76cd560ca50047c926aef379cf3a"
    "a9721821b272c7edd5d3d9dc8cef3b080493939aa4d03fde0cde6a2fd12e19ce54c693",
    "6916cdb79ab79fd5b7bc763e59460d5d2822f21c5c83c7ef7494c45ce5e3e3bd",
    3'201'407,
    {1'792'936'585, 1'792'936'626, 1'792'936'674, 1'792'936'697, 1'792'936'713, 1'792'936'743,
     1'792'936'790, 1'792'936'825, 1'792'936'943, 1'792'937'103},
    1'792'635'808};

constexpr Stored kTest{
    "00000020ac9a85e07de09dce6019defc8a5c4fdd1b775abcf73698ae66203c4a4a509115cffd4c454b7552b2c6"
    "e86511a130d9a762efc76bedcdda5a4e9877a69eaa4c5c50eae16afcff031d8240fd46",
    "c15ced20b6d1607a8a6d45b9cfacb3cec9aca3b99a8599c54f9ed5c2f5823c16",
    4'943'231,
    {1'793'190'456, 1'793'190'459, 1'793'190'461, 1'793'190'462, 1'793'190'464, 1'793'190'464,
     1'793'190'467, 1'793'190'470, 1'793'190'471, 1'793'190'478},
    1'793'185'246};

constexpr Stored kSegwit{
    "03000020180b50daa4cd89d13a82dcfff882ade697b95fbc8030ffb18a16bc876cb202f0cd12d8b81fca6e63b5"
    "a72358669c14f056ab4739ffc28d9756a210016307189c69391359abb25d1a59087118",
    "2ff4cea67ac6cf5b8aa8aea8bc2a2b6c3dcb7a23a0197a81eb2425449b2394af",
    1'201'535,
    {1'494'431'371, 1'494'431'399, 1'494'431'609, 1'494'431'646, 1'494'431'647, 1'494'431'652,
     1'494'431'656, 1'494'431'766, 1'494'431'914, 1'494'432'081},
    1'494'147'095};

// The stored values are compiled in and checked by the tests, so a decode
// failure here is a build fault.
LtcCheckpoint from_stored(const Stored& s) {
  LtcCheckpoint c;
  c.header = *parse_checkpoint_header(s.header);
  std::array<std::uint8_t, 32> shown;
  hex::decode_into(s.filter_header, shown);
  // Hashes are displayed with their bytes reversed, so the text is turned round into the order
  // Hash256 holds.
  std::reverse_copy(shown.begin(), shown.end(), c.filter_header.bytes.begin());
  c.height = s.height;
  c.prev_times = s.prev_times;
  c.window_start_time = s.window_start_time;
  // Copied from the decoded header, so the two cannot disagree.
  c.bits = c.header.bits;
  return c;
}

}  // namespace

std::optional<BtcBlockHeader> parse_checkpoint_header(std::string_view text) {
  std::array<std::uint8_t, BtcBlockHeader::kSize> raw;
  // The length is compared first, so the decoder only sees text that fills the buffer exactly, two
  // digits a byte.
  if (text.size() != 2 * raw.size() || !hex::decode_into(text, raw)) return std::nullopt;
  return BtcBlockHeader::from_bytes(raw);
}

// The text, key, time, bits and last number all feed the genesis hash, so changing one byte gives
// a different chain. The escapes spell a UTF-8 apostrophe and must stay as bytes.
BtcBlock genesis_block() {
  return genesis_block_of(
      "NY Times 05/Oct/2011 Steve Jobs, Apple\xe2\x80\x99s Visionary, Dies at 56",
      "41040184710fa689ad5023690c80f3a49c8f13f8d45b8c857fbcbc8bc4a8e4d3eb4b10f4d4604fa08dce601a"
      "af0f470216fe1b51850b4acf21b179c45070ac7b03a9ac",
      1'296'688'602, 0x207fffff, 0);
}

LtcCheckpoint segwit_checkpoint() {
  return from_stored(kSegwit);
}

LtcCheckpoint checkpoints(LtcNetwork network) {
  switch (network) {
    case LtcNetwork::Main:
      return from_stored(kMain);
    case LtcNetwork::Test:
      return from_stored(kTest);
    case LtcNetwork::Regtest:
      // Leaves the switch for the computed record below, whose earlier times and window start are
      // not set because no block precedes genesis.
      break;
  }
  const BtcBlock genesis = genesis_block();
  LtcCheckpoint c;
  c.header = genesis.header;
  c.height = 0;
  c.bits = genesis.header.bits;
  const Bytes filter = basic_filter::build(basic_filter::block_items(genesis, {}), genesis.hash());
  // Filter headers form a chain, each hashing in the one before it; genesis has no predecessor, so
  // a default Hash256 takes that place.
  c.filter_header = basic_filter::filter_header(basic_filter::filter_hash(filter), Hash256{});
  return c;
}

}  // namespace solvenby::ltc_chain
