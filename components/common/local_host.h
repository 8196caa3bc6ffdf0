// Whether a host names this computer: the one rule that lets plain http
// through to a server the user runs here (the HTTP client's local policy,
// the Monero own-node check). A pure function, safe on any thread.
#pragma once

#include <string_view>

namespace solvenby {

// True for "localhost" in any letter case, for an IPv4 address in dotted
// decimal (four parts of 0 to 255 without leading zeros) whose first byte is
// 127, and for the IPv6 address ::1 in any of its spellings, bare or in the
// brackets of a URL ("[::1]"). `host` is the host alone: no user part, no
// port, no zone. Anything else is false, look-alikes included
// ("127.0.0.1.example.com", "localhost.evil", "localhost.", "127.1",
// "::ffff:127.0.0.1", a NUL inside).
bool is_local_host(std::string_view host);

// Whether a URL may name the user's own node: "https://" and something
// after it, or "http://" whose host (before any port, path, query or
// fragment; bracketed for IPv6) is_local_host, without a user part. The
// scheme in any letter case. The HTTP client checks each request again;
// this lets a caller refuse a setting before making anything of it.
bool is_own_node_url(std::string_view url);

}  // namespace solvenby
