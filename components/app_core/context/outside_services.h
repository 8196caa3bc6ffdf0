// OutsideServices: the outside hosts and keys the app core talks to or
// checks against, as one record handed to AppCore when it is built.
//
// The program fills it with its own values (the shell, from the build's
// settings); tests hand their own, pointing at loopback. Nothing here has
// a built-in value: an empty text means the service is not set, and the
// feature that needs it stays off (an update check without a release key
// or host, an announcement feed without its key, and so on).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace solvenby {

// One price service: the name shown when it gives no price, and the base
// address (scheme and host) its request paths are joined to.
struct PriceService {
  std::string name;
  std::string base_url;
  bool operator==(const PriceService&) const = default;
};

// The price services, each asked for the coins it serves.
struct PriceServices {
  PriceService spot;          // spot prices of Bitcoin, Litecoin, SOL, ETH, USDC
  PriceService ticker;        // ticker pairs of every coin, Monero included
  PriceService last_price;    // last prices of Bitcoin, Litecoin, SOL, ETH, USDC
  PriceService array_ticker;  // Monero's array ticker
  PriceService order_book;    // Monero's order book
  bool operator==(const PriceServices&) const = default;
};

// The test network's built-in mining pool.
struct OfficialPoolService {
  std::string stats_url;  // HTTPS base of the pool's statistics
  std::string host;       // the pool server's IPv4 address as text
  std::string address;    // the pool's payout address on the test network
  // 64 hexadecimal digits of the pool's TLS key fingerprint, when known.
  std::optional<std::string> key_fingerprint;
  bool operator==(const OfficialPoolService&) const = default;
};

struct OutsideServices {
  // Host of the test network's update manifest and announcement feed.
  std::string update_host;
  // The updater's minisign public key (Base64 of the key file) for the test
  // network; empty: updates are off.
  std::string release_key;
  // The Ed25519 announcement keys, 64 hexadecimal digits each, of the test
  // and the regression-test network.
  std::string testnet_announcement_key;
  std::string regtest_announcement_key;
  PriceServices prices;
  // HTTPS base of the network statistics service.
  std::string stats_base;
  OfficialPoolService official_pool;
  // The test network's built-in chat relays, at most two "host:port"
  // texts; none: a new chat on the test network starts without relays and
  // chat traffic outside the chat has no fallback.
  std::vector<std::string> testnet_chat_relays;
  // Host of the maker's download page ("/download" on it).
  std::string download_host;
  // The roots the app core's HTTPS requests trust: the PEM file's
  // certificates only; none: the system's (tests hand their own CA).
  std::optional<std::string> ca_file;
  bool operator==(const OutsideServices&) const = default;
};

}  // namespace solvenby
