// The router exchange against responders written here, on loopback: the
// SSDP and SOAP bytes, the parsing of what a router sends, the mapping's
// fallbacks and one round of the "portmap" thread.
#include "node/discovery/portmap.h"

#include <gtest/gtest.h>

#include "node/testing/http_responder.h"
#include "node/testing/node_harness.h"

namespace solvenby {
namespace {

using node_testing::HttpReply;
using node_testing::HttpRequest;
using node_testing::HttpResponder;

// The range constructor copies exactly the characters of the view, so no terminating zero ends up
// in the datagram.
Bytes as_bytes(std::string_view s) {
  return Bytes(s.begin(), s.end());
}
SocketAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint16_t p) {
  return SocketAddress::v4(IpAddress::v4(a, b, c, d), p);
}
constexpr std::string_view kV2 = "urn:schemas-upnp-org:service:WANIPConnection:2";
constexpr std::string_view kV1 = "urn:schemas-upnp-org:service:WANIPConnection:1";

TEST(PortmapParse, SplitHttpUrl) {
  struct Case {
    std::string_view url;
    std::optional<std::pair<SocketAddress, std::string>> want;
  };
  // A missing port becomes 80 and is written into the returned base, and "+81" is read as 81 and
  // loses its sign there. A bare "+", a negative number and 65536, one more than 16 bits can hold,
  // give no result, and neither do user info, https or a host name.
  const Case cases[] = {
      {"http://192.168.1.1:5000/rootDesc.xml",
       {{v4(192, 168, 1, 1, 5000), "http://192.168.1.1:5000"}}},
      {"http://10.0.0.1", {{v4(10, 0, 0, 1, 80), "http://10.0.0.1:80"}}},
      {"http://10.0.0.1:+81/x", {{v4(10, 0, 0, 1, 81), "http://10.0.0.1:81"}}},
      {"http://10.0.0.1:+/x", std::nullopt},
      {"http://10.0.0.1:-1/x", std::nullopt},
      {"http://10.0.0.1:65536/x", std::nullopt},
      {"http://user@10.0.0.1/x", std::nullopt},
      {"https://10.0.0.1/x", std::nullopt},
      {"http://router.local/x", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(portmap::split_http_url(c.url), c.want) << c.url;
}

TEST(PortmapParse, SsdpReplyIsFollowedOnlyFromItsOwnPrivateHost) {
  // Puts one line between an ST header and the blank line that ends the headers, so the cases
  // built with it differ in that line alone.
  const auto reply = [](std::string_view location) {
    return as_bytes("HTTP/1.1 200 OK\r\nST: x\r\n" + std::string(location) + "\r\n\r\n");
  };
  // The sender's port is 1900 while the accepted locations name port 5000 or none, so what has to
  // agree is the host and not the port.
  const SocketAddress router = v4(192, 168, 1, 1, 1900);
  struct Case {
    const char* name;
    Bytes datagram;
    SocketAddress sender;
    std::optional<std::string> want;
  };
  // In the "public host" case sender and location agree, which leaves the kind of address as the
  // ground for dropping the reply. The "other sender" case is the reverse: the location is
  // private, but the datagram comes from a neighbour of that host. The HTTP/1.0 case also ends its
  // lines with a bare newline.
  const Case cases[] = {
      {"plain", reply("LOCATION: http://192.168.1.1:5000/d.xml"), router,
       "http://192.168.1.1:5000/d.xml"},
      {"any case, spaces", reply(" location :  http://192.168.1.1/d.xml "), router,
       "http://192.168.1.1/d.xml"},
      {"http/1.0", as_bytes("HTTP/1.0 200 OK\nLocation: http://192.168.1.1/d\n"), router,
       "http://192.168.1.1/d"},
      {"other sender", reply("Location: http://192.168.1.1/d.xml"), v4(192, 168, 1, 2, 1900),
       std::nullopt},
      {"public host", reply("Location: http://8.8.8.8/d.xml"), v4(8, 8, 8, 8, 1900), std::nullopt},
      {"not 200", as_bytes("HTTP/1.1 404 No\r\nLocation: http://192.168.1.1/d\r\n"), router,
       std::nullopt},
      {"no location", reply("Server: x"), router, std::nullopt},
      {"short", as_bytes("HTTP/1.1 200"), router, std::nullopt},
      {"not utf-8", Bytes{'H', 'T', 'T', 'P', '/', '1', '.', '1', ' ', '2', '0', '0', 0xff}, router,
       std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(portmap::parse_ssdp_reply(c.datagram, c.sender), c.want) << c.name;
}

TEST(PortmapParse, FindText) {
  // The element is found in spite of its "m:" prefix, and the spaces around the number are
  // trimmed.
  EXPECT_EQ(
      portmap::find_text("<a><m:NewReservedPort> 4100 </m:NewReservedPort></a>", "NewReservedPort"),
      "4100");
  // Without a closing tag the text runs to the end of the input.
  EXPECT_EQ(portmap::find_text("<x/><errorCode>725", "errorCode"), "725");
  // An opening tag that carries an attribute does not match, so there is no value even though the
  // name is right.
  EXPECT_EQ(portmap::find_text("<errorCode a=\"1\">725</errorCode>", "errorCode"), std::nullopt);
  // The closing tag in front must not pass for an opening one, which would give "1".
  EXPECT_EQ(portmap::find_text("</errorCode>1<errorCode>2</errorCode>", "errorCode"), "2");
  EXPECT_EQ(portmap::find_text("<errorCode", "errorCode"), std::nullopt);
}

// Blocks can be joined with + to make a description that offers several services in a chosen
// order; there is no enclosing root element.
std::string service_block(std::string_view type, std::string_view url) {
  return "<service><serviceType>" + std::string(type) + "</serviceType><controlURL>" +
         std::string(url) + "</controlURL></service>";
}

TEST(PortmapParse, ControlUrlPrefersVersion2AndStaysOnTheRouter) {
  // Scheme, host and port for a relative control URL come from here. "ctl/IPConn" has no leading
  // slash, and the result gets one between the port and the path.
  const std::string desc_url = "http://192.168.1.1:5000/rootDesc.xml";
  struct Case {
    const char* name;
    std::string description;
    std::optional<GatewayService> want;
  };
  // Version 2 wins although it is listed second, but with a control URL on another host it is
  // passed over and version 1 is taken. A different port on the same host is accepted. A service
  // type that maps no ports counts as no service at all.
  const Case cases[] = {
      {"v2 after v1", service_block(kV1, "/one") + service_block(kV2, "/two"),
       GatewayService{"http://192.168.1.1:5000/two", std::string(kV2)}},
      {"relative", service_block(kV1, "ctl/IPConn"),
       GatewayService{"http://192.168.1.1:5000/ctl/IPConn", std::string(kV1)}},
      {"absolute other port", service_block(kV1, "http://192.168.1.1:6000/c"),
       GatewayService{"http://192.168.1.1:6000/c", std::string(kV1)}},
      {"absolute other host skipped",
       service_block(kV2, "http://192.168.1.9/c") + service_block(kV1, "/c"),
       GatewayService{"http://192.168.1.1:5000/c", std::string(kV1)}},
      {"ppp", service_block("urn:schemas-upnp-org:service:WANPPPConnection:1", "/p"),
       GatewayService{"http://192.168.1.1:5000/p",
                      "urn:schemas-upnp-org:service:WANPPPConnection:1"}},
      {"none", service_block("urn:schemas-upnp-org:service:Layer3Forwarding:1", "/l"),
       std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = portmap::find_control_url(desc_url, c.description);
    if (c.want) {
      EXPECT_EQ(got, *c.want) << c.name;
    } else {
      EXPECT_EQ(got.error(), PortMapError::no_service()) << c.name;
    }
  }
}

TEST(PortmapParse, ErrorTexts) {
  EXPECT_EQ(PortMapError::no_router().fmt(), "no UPnP router answered");
  EXPECT_EQ(PortMapError::refused("725").fmt(), "the router refused the mapping: 725");
  EXPECT_EQ(PortMapError::transport("x").fmt(), "talking to the router failed: x");
}

TEST(PortmapSoap, RequestBytesAndAnswers) {
  std::string answer_body = "<r>ok</r>";
  int status = 200;
  // Both variables are captured by reference, so the assignments further down change what the next
  // call is answered with, without a new responder.
  HttpResponder router([&](const HttpRequest&) { return HttpReply{status, answer_body}; });
  const GatewayService svc{router.base() + "/ctl", std::string(kV1)};

  // The empty argument matters: it still has to appear in the body as an element with nothing in
  // it, after NewProtocol, in the order given here.
  auto ok =
      portmap::soap_call(svc, "AddPortMapping", {{"NewProtocol", "TCP"}, {"NewRemoteHost", ""}});
  ASSERT_TRUE(ok) << ok.error().fmt();
  EXPECT_EQ(*ok, "<r>ok</r>");
  const HttpRequest r = router.requests().at(0);
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/ctl");
  EXPECT_NE(r.headers.find("Content-Type: text/xml; charset=\"utf-8\""), std::string::npos);
  EXPECT_NE(r.headers.find("SOAPAction: \"" + std::string(kV1) + "#AddPortMapping\""),
            std::string::npos);
  // The body is compared whole, so a change in spacing, attributes or argument order shows up
  // here. The service type appears both in the SOAPAction header and as the namespace of the
  // action element.
  EXPECT_EQ(
      r.body,
      "<?xml version=\"1.0\"?>\r\n<s:Envelope "
      "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:AddPortMapping "
      "xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\"><NewProtocol>TCP</"
      "NewProtocol><NewRemoteHost></NewRemoteHost></u:AddPortMapping></s:Body></s:Envelope>");

  // An error status is reported by the errorCode in the body, kept as text. When the body has
  // none, as in the second answer, the code becomes "unknown" and the error is still a refusal,
  // not a transport failure.
  status = 500;
  answer_body = "<s:Fault><UPnPError><errorCode>718</errorCode></UPnPError></s:Fault>";
  EXPECT_EQ(portmap::soap_call(svc, "X", {}).error(), PortMapError::refused("718"));
  answer_body = "<nothing/>";
  EXPECT_EQ(portmap::soap_call(svc, "X", {}).error(), PortMapError::refused("unknown"));

  status = 200;
  answer_body = std::string(100'000, 'a');  // read up to the limit, no further
  // This holds only while kSoapLimit is at most 100,000. A longer body is cut at the limit and
  // still counts as a successful answer.
  EXPECT_EQ(portmap::soap_call(svc, "X", {}).value().size(), portmap::kSoapLimit);
  // Neither byte can occur in UTF-8, so a body that is not text turns even a 200 into a transport
  // error.
  answer_body = "\xff\xfe";
  EXPECT_EQ(portmap::soap_call(svc, "X", {}).error().kind, PortMapError::Kind::Transport);

  // Nothing is expected to listen on this loopback port, so here the connection itself fails and
  // no HTTP status exists.
  const GatewayService nobody{"http://127.0.0.1:1/ctl", std::string(kV1)};
  EXPECT_EQ(portmap::soap_call(nobody, "X", {}).error().kind, PortMapError::Kind::Transport);
}

// A router that answers each action from a script and records what it got.
struct ScriptedRouter {
  // Looked up at each request, so a test must assign it before the first one; calling an empty
  // std::function throws.
  std::function<HttpReply(const std::string& action, const std::string& body)> script;
  // Declared after script, so it is destroyed first and the handler does not outlive the function
  // it calls. The handler holds this, so the router must stay where it was built.
  HttpResponder http{[this](const HttpRequest& r) {
    // The three searches build on each other: from the header name to the '#' after the service
    // type, then to the closing quote. A header ending in "...:1#AddPortMapping" followed by a
    // quote yields "AddPortMapping".
    const auto at = r.headers.find("SOAPAction: \"");
    const auto hash = r.headers.find('#', at);
    const auto end = r.headers.find('"', hash);
    return script(r.headers.substr(hash + 1, end - hash - 1), r.body);
  }};
  // Rebuilds the list from the recorded requests in their order, as the action and "port/lease",
  // for example "29333/3600". An element the body lacks leaves its side of the slash empty.
  std::vector<std::pair<std::string, std::string>> calls() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const HttpRequest& r : http.requests()) {
      const auto hash = r.headers.find('#', r.headers.find("SOAPAction"));
      const auto end = r.headers.find('"', hash);
      out.emplace_back(r.headers.substr(hash + 1, end - hash - 1),
                       portmap::find_text(r.body, "NewExternalPort").value_or("") + "/" +
                           portmap::find_text(r.body, "NewLeaseDuration").value_or(""));
    }
    return out;
  }
};

// Shaped so that soap_call turns it into PortMapError::refused with the same code.
HttpReply refuse(std::string_view code) {
  return {500, "<UPnPError><errorCode>" + std::string(code) + "</errorCode></UPnPError>"};
}

TEST(PortmapFallback, Version2OrderThenRandomPorts) {
  ScriptedRouter router;
  // Refusing every action makes map_with_fallback run through its whole list before it gives up.
  router.script = [](const std::string&, const std::string&) { return refuse("718"); };
  const GatewayService svc{router.http.base() + "/ctl", std::string(kV2)};
  const SocketAddress internal = v4(192, 168, 1, 20, 29333);
  auto r = portmap::map_with_fallback(svc, internal);
  EXPECT_EQ(r.error(), PortMapError::refused("718"));
  const auto calls = router.calls();
  // One request for the node's own port, one AddAnyPortMapping because the service is version 2,
  // and four with random ports make six.
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[0], (std::pair<std::string, std::string>{"AddPortMapping", "29333/3600"}));
  EXPECT_EQ(calls[1], (std::pair<std::string, std::string>{"AddAnyPortMapping", "29333/3600"}));
  for (std::size_t i = 2; i < 6; ++i) {
    EXPECT_EQ(calls[i].first, "AddPortMapping");
    // std::stoi stops at the slash, so "4100/3600" gives the port 4100.
    const int port = std::stoi(calls[i].second);
    EXPECT_GE(port, 1024);
    EXPECT_LE(port, 65534);
  }
  EXPECT_NE(
      router.http.requests()[0].body.find("<NewInternalClient>192.168.1.20</NewInternalClient>"),
      std::string::npos);
  EXPECT_NE(router.http.requests()[0].body.find(
                "<NewPortMappingDescription>Solvenby node</NewPortMappingDescription>"),
            std::string::npos);
}

TEST(PortmapFallback, PermanentLeaseRouterAndReservedPorts) {
  const SocketAddress internal = v4(192, 168, 1, 20, 29333);
  {
    // 725: the same request again with lease 0, which then succeeds.
    ScriptedRouter router;
    // The pattern reaches from the opening tag to the '<' after the zero, so a lease of 3600,
    // which also ends in 0, does not match.
    router.script = [](const std::string&, const std::string& body) {
      return body.find("<NewLeaseDuration>0<") != std::string::npos ? HttpReply{200, "<ok/>"}
                                                                    : refuse("725");
    };
    auto m = portmap::map_with_fallback({router.http.base() + "/c", std::string(kV1)}, internal);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->lease, 0u);
    EXPECT_EQ(m->external_port, 29333);
    // The repeat keeps the port and changes the lease alone, so there is no third request; the
    // mapping reports the lease that was granted, not the one first asked for.
    EXPECT_EQ(router.calls().size(), 2u);
  }
  {
    // AddAnyPortMapping names the port it reserved.
    ScriptedRouter router;
    // The plain request is refused first, which is what makes the fallback go on to
    // AddAnyPortMapping. The mapping must then carry the router's port instead of the 29333 that
    // was asked for.
    router.script = [](const std::string& action, const std::string&) {
      return action == "AddAnyPortMapping"
                 ? HttpReply{200, "<u:r><NewReservedPort>40000</NewReservedPort></u:r>"}
                 : refuse("718");
    };
    auto m = portmap::map_with_fallback({router.http.base() + "/c", std::string(kV2)}, internal);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->external_port, 40000);
    EXPECT_EQ(m->lease, portmap::kLease);
  }
  // A success without the element and one that names port 0 are treated alike: neither gives a
  // port that could be announced.
  for (const char* answer : {"<u:r/>", "<u:r><NewReservedPort>0</NewReservedPort></u:r>"}) {
    // Without a usable reserved port the random ports follow; the first works.
    ScriptedRouter router;
    int adds = 0;
    router.script = [&](const std::string& action, const std::string&) {
      if (action == "AddAnyPortMapping") return HttpReply{200, answer};
      // Only AddPortMapping requests are counted, as the other action returns earlier. The first
      // is the try with 29333, the second the first random port, so with AddAnyPortMapping in
      // between the router sees three calls.
      return ++adds == 2 ? HttpReply{200, "<ok/>"} : refuse("718");
    };
    auto m = portmap::map_with_fallback({router.http.base() + "/c", std::string(kV2)}, internal);
    ASSERT_TRUE(m) << answer;
    EXPECT_NE(m->external_port, 29333);
    EXPECT_EQ(router.calls().size(), 3u);
  }
}

// A UDP socket on loopback that records datagrams and answers each with a
// reply naming a router on its own (non-private) address.
class SsdpResponder {
 public:
  SsdpResponder() {
    fd_ = UniqueFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_storage at{};
    // Port 0 lets the system pick a free port; getsockname then reads back which one, and
    // address() hands it to the tests.
    const socklen_t len = v4(127, 0, 0, 1, 0).to_sockaddr(at);
    ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&at), len);
    sockaddr_storage got{};
    socklen_t gl = sizeof got;
    ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&got), &gl);
    address_ = *SocketAddress::from_sockaddr(reinterpret_cast<sockaddr*>(&got), gl);
    // Started last, when the socket is bound and its address known, since the loop uses the socket
    // at once.
    thread_ = std::jthread([this](std::stop_token st) {
      char buf[2048];
      while (!st.stop_requested()) {
        pollfd p{fd_.get(), POLLIN, 0};
        // The wait is limited to 10 ms so that a stop request is noticed soon; a bare recvfrom on
        // this blocking socket could hold up the join for ever.
        if (::poll(&p, 1, 10) <= 0) continue;
        sockaddr_storage from{};
        socklen_t fl = sizeof from;
        const ssize_t n =
            ::recvfrom(fd_.get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
        if (n <= 0) continue;
        {
          // The datagram is recorded before the reply goes out, so whoever has the reply can
          // already find the datagram in seen(). The lock is not held while sending.
          std::lock_guard lock(mutex_);
          seen_.emplace_back(buf, static_cast<std::size_t>(n));
        }
        const std::string reply = "HTTP/1.1 200 OK\r\nLOCATION: http://127.0.0.1:9/d.xml\r\n\r\n";
        ::sendto(fd_.get(), reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fl);
      }
    });
  }
  // Stops and joins while the socket, the mutex and the list still exist, as the thread uses all
  // three.
  ~SsdpResponder() {
    thread_.request_stop();
    thread_.join();
  }
  const SocketAddress& address() const { return address_; }
  // Returns a copy made under the lock, because the thread may append while the caller reads.
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  UniqueFd fd_;
  SocketAddress address_;
  std::mutex mutex_;  // guards seen_
  std::vector<std::string> seen_;
  std::jthread thread_;
};

// Directs the search to a test's own responder and keeps the waits short, since the tests that use
// it expect no router to be found.
SsdpSettings quick(const SocketAddress& to) {
  SsdpSettings s;
  s.destination = to;
  s.window = std::chrono::milliseconds(300);
  s.read_timeout = std::chrono::milliseconds(50);
  return s;
}

TEST(PortmapDiscovery, SearchBytesAndPublicRepliesIgnored) {
  SsdpResponder ssdp;
  auto r = portmap::discover_gateway(IpAddress::v4(127, 0, 0, 1), quick(ssdp.address()));
  // The responder does answer, so this result shows that its replies were dropped and not that
  // none arrived.
  EXPECT_EQ(r.error(), PortMapError::no_router());
  const auto seen = ssdp.seen();
  ASSERT_EQ(seen.size(), 2u);
  // HOST names the multicast address although the datagram went to the loopback responder: the
  // text does not follow the destination in the settings. Version 2 of the device is searched for
  // first, then version 1.
  EXPECT_EQ(
      seen[0],
      "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 2\r\n"
      "ST: urn:schemas-upnp-org:device:InternetGatewayDevice:2\r\n\r\n");
  EXPECT_EQ(seen[1],
            portmap::search_request("urn:schemas-upnp-org:device:InternetGatewayDevice:1"));
}

TEST(PortmapRound, RenewsPublishesAndFallsBack) {
  node_testing::TestNode test_node;
  Node& node = *test_node.node;
  ScriptedRouter router;
  bool refuse_all = false;
  // refuse_all is captured by reference, so setting it later turns the same router from granting
  // renewals to refusing them.
  router.script = [&](const std::string&, const std::string&) {
    return refuse_all ? refuse("718") : HttpReply{200, "<ok/>"};
  };
  // The SSDP socket binds to the internal address, so it must be local here.
  const SocketAddress internal = v4(127, 0, 0, 1, 29333);
  PortMapState state;
  struct Case {
    std::uint32_t lease;
    std::uint64_t delay;
  };
  bool last_failed = false;
  // The delay to the next round is half the lease, 1800 for 3600, but at least 60: a lease of 100
  // would give 50 and is raised. A permanent mapping, with lease 0, is looked at again after 1800.
  for (const Case c : {Case{3600, 1800}, Case{100, 60}, Case{0, 1800}}) {
    {
      // The state is filled under its mutex, and the block ends before run_round is given the same
      // state.
      MutexLock lock(state.mutex);
      state.mapping = PortMapping{
          router.http.base() + "/c", std::string(kV1), c.lease, 40001, internal.ip, internal.port};
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(portmap::run_round(node, internal, state, last_failed), c.delay);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // the same mapping
    // The router's external port is announced, not the 29333 the node listens on.
    EXPECT_EQ(node.announced_port(), 40001);
  }

  // A failed renewal rediscovers at once; with no router the mapping goes,
  // the listening port is announced and the failure is told once.
  refuse_all = true;
  // It answers searches, but with a location that is not accepted, so rediscovery ends without a
  // router.
  SsdpResponder nobody_private;
  testing::internal::CaptureStderr();
  EXPECT_EQ(portmap::run_round(node, internal, state, last_failed, quick(nobody_private.address())),
            600u);
  EXPECT_EQ(portmap::run_round(node, internal, state, last_failed, quick(nobody_private.address())),
            600u);
  // One capture spans both failing rounds, so a second message from the second round would break
  // the comparison.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "port mapping: none (no UPnP router answered); this node dials out only\n");
  EXPECT_FALSE(portmap::current_mapping(state));
  EXPECT_EQ(node.announced_port(), 29333);
}

TEST(PortmapRemove, DeletesOnceAndOnlyWithAMapping) {
  ScriptedRouter router;
  router.script = [](const std::string&, const std::string&) { return HttpReply{200, "<ok/>"}; };
  PortMapState state;
  // With no mapping in the state there is nothing to delete, and no request may go out.
  portmap::remove_mapping(state);
  EXPECT_TRUE(router.calls().empty());
  {
    MutexLock lock(state.mutex);
    state.mapping = PortMapping{router.http.base() + "/c", std::string(kV1), 0, 40001,
                                IpAddress::v4(192, 168, 1, 20), 29333};
  }
  // The first call takes the mapping out of the state, so the second finds none and sends nothing.
  portmap::remove_mapping(state);
  portmap::remove_mapping(state);
  ASSERT_EQ(router.calls().size(), 1u);
  EXPECT_EQ(router.calls()[0].first, "DeletePortMapping");
  // The deletion is keyed by the external port, 40001, and not by the internal 29333.
  EXPECT_NE(router.http.requests()[0].body.find("<NewExternalPort>40001</NewExternalPort>"),
            std::string::npos);
}

}  // namespace
}  // namespace solvenby
