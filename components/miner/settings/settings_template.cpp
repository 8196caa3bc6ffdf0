/*
 * Builds the text of a settings file from a handful of input values. write_template appends fixed
 * lines one after another to a single string and splices the inputs in between. Text inputs pass
 * through quote, which walks them one code point at a time using code_point and escapes what a
 * quoted string can't hold raw.
 */
#include "miner/settings/settings_template.h"

#include <fmt/format.h>

namespace solvenby::miner_settings {

namespace {

// The code point starting at s[i] and its length in bytes; a byte that does
// not start valid UTF-8 stands for itself.
std::pair<char32_t, std::size_t> code_point(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {b, 1};
  // The lead byte gives the length and the shift below drops its marker bits. For C2 85, len is 2
  // and the mask 0x1F, leaving 2; the next byte makes (2 << 6) | 5 = 0x85.
  std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  // Every fallback returns length 1, never 0, so the loop in quote always moves forward and ends.
  if (len == 0 || i + len > s.size()) return {b, 1};
  char32_t cp = b & (0x3F >> (len - 1));
  for (std::size_t k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return {b, 1};
    cp = (cp << 6) | (c & 0x3F);
  }
  return {cp, len};
}

}  // namespace

std::string quote(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    auto [cp, len] = code_point(text, i);
    if (cp == '"') {
      out += "\\\"";
    } else if (cp == '\\') {
      out += "\\\\";
    } else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
      out += fmt::format("\\u{:04X}", static_cast<unsigned>(cp));
    } else {
      // Copies the original bytes, not cp, so a multi-byte character comes through unchanged.
      out.append(text.substr(i, len));
    }
    i += len;
  }
  out += '"';
  return out;
}

std::string write_template(const SettingsTemplateInput& in) {
  std::string t;
  auto line = [&t](std::string_view s) {
    t.append(s);
    t += '\n';
  };
  line("# slvb-miner settings.");
  line("# Order of precedence: this file, then environment variables (SLVB_...),");
  line("# then command-line flags. Flags win.");
  line("");
  line("# Where your mining rewards are paid. Required. The miner never needs your");
  line("# private keys or wallet file, only this address.");
  // Without an address the key is still written, as an empty string, for the user to fill in.
  line("address = " + quote(in.address.value_or("")));
  line("");
  line("# mainnet, testnet, or regtest");
  line("network = " + quote(in.network));
  line("");
  line("# The node to mine against (solo mining). Leave rpc_url out to use");
  line("# 127.0.0.1 and the network's standard RPC port.");
  line("# rpc_url = \"http://127.0.0.1:39332/\"");
  line("");
  line("# The node's RPC token. Leave out to read it from the node's data directory");
  line("# (by default the node's own: this account's application data folder).");
  line("# rpc_token = \"\"");
  line("# datadir = \"/path/to/node/data\"");
  line("");
  line("# Processor threads to mine with: a number, or \"cores\" for one per");
  line("# physical core (best on a machine given over to mining). Leave out for");
  line("# half of what you have.");
  if (in.threads) {
    line("");
    line(fmt::format("threads = {}", *in.threads));
  } else {
    line("# threads = 4");
  }
  line("");
  line("# Safety. Mining pauses on battery power and above this temperature (C).");
  line(std::string("pause_on_battery = ") + (in.pause_on_battery ? "true" : "false"));
  // One decimal, with a point whatever the locale: 85 gives 85.0.
  line(fmt::format("max_temperature = {:.1f}", in.max_temperature));
  line("");
  line("# \"text\" or \"json\"");
  line("log_format = \"text\"");
  line("");
  line("# Read-only status for rig watchdogs, on this computer only. Pause and");
  line("# resume need api_token (at least 16 characters).");
  line("# api = \"127.0.0.1:4068\"");
  line("# api_token = \"\"");
  return t;
}

}  // namespace solvenby::miner_settings
