/*
 * Supplies the constants and starting points of each Bitcoin network to the shared light-client
 * layers. The tables are switches whose default branch is the main network, so callers check
 * followed() first when another network must be refused. The genesis block is the root of the
 * rest: the start record and the scan starts outside the main network are computed from it.
 */
#include "btc_sync/bitcoin/bitcoin_network.h"

#include "btc_sync/filters/basic_filter.h"
#include "btc_sync/headers/retarget.h"
#include "common/hex.h"

namespace solvenby::btc_chain {

namespace {

using btc::BtcNetwork;

// Block ids are written with the most significant byte first but held in computed order, so byte 0
// comes from the last two digits. The text must be 64 valid hex digits, as the decoded bytes are
// used without a check.
Hash256 display_hash(std::string_view text) {
  Hash256 h;
  const Bytes b = *hex::decode(text);
  for (std::size_t i = 0; i < 32; ++i) h.bytes[i] = b[31 - i];
  return h;
}

}  // namespace

bool followed(BtcNetwork network) {
  return network == BtcNetwork::Bitcoin || network == BtcNetwork::Signet ||
         network == BtcNetwork::Regtest;
}

LtcPowParams pow_params(BtcNetwork network) {
  LtcPowParams p;
  p.pow_hash = PowHash::Sha256d;
  p.bitcoin_retarget = true;
  // In seconds, 20 minutes. It is set for every network, though only regtest turns
  // min_difficulty_allowed on.
  p.min_difficulty_gap = 1200;
  p.min_version = 4;
  p.network = static_cast<std::uint8_t>(network);
  switch (network) {
    case BtcNetwork::Signet:
      p.pow_limit = *ltc_rules::decode_compact(0x1e0377ae);
      break;
    case BtcNetwork::Regtest:
      p.pow_limit = *ltc_rules::decode_compact(0x207fffff);
      p.min_difficulty_allowed = true;
      p.no_retargeting = true;
      break;
    default:
      p.pow_limit = (U256(1) << 224) - U256(1);
      break;
  }
  return p;
}

p2p::NetworkTable network_table(BtcNetwork network) {
  switch (network) {
    case BtcNetwork::Signet:
      return {{0x0a, 0x03, 0xcf, 0x40}, 38333, {"seed.signet.bitcoin.sprovoost.nl"}};
    case BtcNetwork::Regtest:
      return {{0xfa, 0xbf, 0xb5, 0xda}, 18444, {}};
    default:
      return {{0xf9, 0xbe, 0xb4, 0xd9},
              8333,
              {"seed.bitcoin.sipa.be", "dnsseed.bluematt.me", "seed.bitcoinstats.com",
               "seed.bitcoin.jonasschnelli.ch", "seed.btc.petertodd.net",
               "seed.bitcoin.sprovoost.nl", "dnsseed.emzy.de", "seed.bitcoin.wiz.biz"}};
  }
}

// The networks share the coinbase text and script; the time, the bits and the nonce set their
// genesis blocks apart.
BtcBlock genesis_block(BtcNetwork network) {
  static constexpr std::string_view kText =
      "The Times 03/Jan/2009 Chancellor on brink of second bailout for banks";
  static constexpr std::string_view kScript =
      "4104678afdb0fe5548271967f1a67130b7105cd6a828e03909a67962e0ea1f61deb649f6bc3f4cef38c4f355"
      "04e51ec112de5c384df7ba0b8d578a4c702b6bf11d5fac";
  switch (network) {
    case BtcNetwork::Signet:
      return genesis_block_of(kText, kScript, 1'598'918'400, 0x1e0377ae, 52'613'770);
    case BtcNetwork::Regtest:
      return genesis_block_of(kText, kScript, 1'296'688'602, 0x207fffff, 2);
    default:
      return genesis_block_of(kText, kScript, 1'231'006'505, 0x1d00ffff, 2'083'236'893);
  }
}

LtcCheckpoint start_record(BtcNetwork network) {
  const BtcBlock genesis = genesis_block(network);
  LtcCheckpoint c;
  c.header = genesis.header;
  c.height = 0;
  c.bits = genesis.header.bits;
  const Bytes filter = basic_filter::build(basic_filter::block_items(genesis, {}), genesis.hash());
  // Each filter header hashes its filter's hash with the header before it. Genesis has no
  // predecessor, so a default hash takes that place.
  c.filter_header = basic_filter::filter_header(basic_filter::filter_hash(filter), Hash256{});
  return c;
}

ScanStart new_wallet_start(BtcNetwork network) {
  // Scanning covers the blocks after the start height, so a new main-network wallet reads block
  // 709,632 first.
  if (network == BtcNetwork::Bitcoin)
    return {709'631,
            display_hash("000000000000000000013712fc242ee6dd28476d0e9c931c75f83e6974c6bccc")};
  return {0, genesis_block(network).hash()};
}

ScanStart recovery_start(BtcNetwork network) {
  if (network == BtcNetwork::Bitcoin)
    return {481'823,
            display_hash("000000000000000000cbeff0b533f8e1189cf09dfbebf57a8ebe349362811b80")};
  return {0, genesis_block(network).hash()};
}

}  // namespace solvenby::btc_chain
