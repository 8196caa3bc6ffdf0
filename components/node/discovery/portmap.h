// UPnP port mapping on the home router: SSDP discovery of an Internet
// Gateway Device, its description, and the SOAP actions AddPortMapping,
// AddAnyPortMapping and DeletePortMapping over plain HTTP (libcurl, 5 s per
// request, no redirects, no proxy, http only).
//
// Everything read from the router is bounded: SSDP datagrams to 2,048
// bytes, descriptions to 65,536 and SOAP answers to 16,384; only replies
// from a private IPv4 sender naming its own address are followed, and an
// absolute control URL must stay on the description's host.
//
// PortMapper owns the thread "portmap": it maps the node's listening port,
// renews the lease, publishes the mapped port as the node's announced port
// and removes the mapping when stopped. PortMapState is shared with the
// shell, which removes the mapping at program exit; its mutex is never held
// across a request.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/mutex.h"
#include "common/random.h"
#include "common/result.h"
#include "node/peer/addresses.h"

namespace solvenby {

class DiscoveryNode;

struct PortMapError {
  enum class Kind : std::uint8_t { NoRouter, NoService, Refused, Transport };
  Kind kind = Kind::NoRouter;
  std::string detail;  // Refused: the code; Transport: the failure

  static PortMapError no_router() { return {Kind::NoRouter, {}}; }
  static PortMapError no_service() { return {Kind::NoService, {}}; }
  static PortMapError refused(std::string code) { return {Kind::Refused, std::move(code)}; }
  static PortMapError transport(std::string what) { return {Kind::Transport, std::move(what)}; }
  // "no UPnP router answered", "the router's description has no
  // port-mapping service", "the router refused the mapping: {code}",
  // "talking to the router failed: {what}".
  std::string fmt() const;
  bool operator==(const PortMapError&) const = default;
};

struct GatewayService {
  std::string control_url;
  std::string service_type;
  bool operator==(const GatewayService&) const = default;
};

struct PortMapping {
  std::string control_url;
  std::string service_type;
  std::uint32_t lease = 0;  // seconds; 0: no expiry
  std::uint16_t external_port = 0;
  IpAddress internal_client;
  std::uint16_t internal_port = 0;
  bool operator==(const PortMapping&) const = default;
};

struct PortMapState {
  Mutex mutex;
  std::optional<PortMapping> mapping GUARDED_BY(mutex);
};

// Where SSDP searches go and how long discovery listens; tests point them at
// their own responder.
struct SsdpSettings {
  SocketAddress destination = SocketAddress::v4(IpAddress::v4(239, 255, 255, 250), 1900);
  std::chrono::milliseconds window{3'000};
  std::chrono::milliseconds read_timeout{300};
};

namespace portmap {

inline constexpr std::string_view kDescription = "Solvenby node";
inline constexpr std::uint32_t kLease = 3'600;
inline constexpr std::size_t kDescriptionLimit = 65'536;
inline constexpr std::size_t kSoapLimit = 16'384;
inline constexpr std::size_t kDatagramLimit = 2'048;

// The address of the interface that carries outgoing IPv4 traffic.
std::optional<IpAddress> local_address();
bool is_private_v4(const IpAddress& ip);

// "http://a.b.c.d[:port][/...]" -> (address, "http://a.b.c.d:port").
std::optional<std::pair<SocketAddress, std::string>> split_http_url(std::string_view url);
// The Location of an SSDP "200" reply from a private sender naming itself.
std::optional<std::string> parse_ssdp_reply(ByteView datagram, const SocketAddress& sender);
// The text of the first element named `tag` (namespace prefix ignored).
std::optional<std::string> find_text(std::string_view text, std::string_view tag);
Result<GatewayService, PortMapError> find_control_url(std::string_view description_url,
                                                      std::string_view description);
// The M-SEARCH datagram for one search target.
std::string search_request(std::string_view target);
// The SOAP envelope of one action.
std::string soap_body(std::string_view service_type, std::string_view action,
                      const std::vector<std::pair<std::string, std::string>>& args);

// The body of an HTTP GET, at most `limit` bytes, as UTF-8 text.
Result<std::string, PortMapError> http_get(const std::string& url, std::size_t limit);
Result<std::string, PortMapError> soap_call(
    const GatewayService& service, std::string_view action,
    const std::vector<std::pair<std::string, std::string>>& args);

Result<GatewayService, PortMapError> discover_gateway(const IpAddress& internal,
                                                      const SsdpSettings& ssdp = {});
Result<void, PortMapError> add_port_mapping(const GatewayService& service,
                                            std::uint16_t external_port,
                                            const SocketAddress& internal, std::uint32_t lease);
// The internal port, AddAnyPortMapping on a ":2" service, then four random
// ports; a 725 refusal repeats the request with lease 0 and keeps lease 0.
Result<PortMapping, PortMapError> map_with_fallback(
    const GatewayService& service, const SocketAddress& internal,
    const RandomSource& random = os_random_source());

std::optional<PortMapping> current_mapping(PortMapState& state);
// Takes the mapping out of the state and deletes it on the router (the
// answer is ignored); nothing is sent when there is none.
void remove_mapping(PortMapState& state);

// One round of the thread: renew or make the mapping, publish the port,
// report a change on stdout or a new run of failures on stderr. Returns
// the seconds to wait before the next round.
std::uint64_t run_round(DiscoveryNode& node, const SocketAddress& internal, PortMapState& state,
                        bool& last_failed, const SsdpSettings& ssdp = {});

}  // namespace portmap

class PortMapper {
 public:
  // Starts "portmap" for the node's listening address `internal`; without
  // a thread it prints "port mapping: couldn't start its thread" and the
  // node runs unmapped.
  PortMapper(std::shared_ptr<DiscoveryNode> node, SocketAddress internal, SsdpSettings ssdp = {});
  // Stops the thread, which removes the mapping on its way out.
  ~PortMapper();
  PortMapper(const PortMapper&) = delete;
  PortMapper& operator=(const PortMapper&) = delete;

  const std::shared_ptr<PortMapState>& state() const { return state_; }

 private:
  std::shared_ptr<PortMapState> state_ = std::make_shared<PortMapState>();
  std::jthread thread_;
};

}  // namespace solvenby
