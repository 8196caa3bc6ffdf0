/*
 * Cuts an address down to its leading network bytes, after unmapping, so that addresses of one
 * network give equal keys.
 */
#include "node/peer/addresses.h"

#include <cstring>

namespace solvenby {

PeerIp PeerIp::of(const IpAddress& address) {
  const IpAddress ip = address.unmapped();
  PeerIp out;
  if (ip.is_v4()) {
    std::memcpy(out.bytes.data(), ip.bytes.data(), 4);
  } else {
    // The tag keeps an IPv6 key from equalling an IPv4 one with the same bytes.
    out.tag = AddressTag::v6;
    std::memcpy(out.bytes.data(), ip.bytes.data(), 8);
  }
  return out;
}

ConnectionGroup ConnectionGroup::of(const IpAddress& address) {
  const IpAddress ip = address.unmapped();
  ConnectionGroup out;
  if (ip.is_v4()) {
    std::memcpy(out.bytes.data(), ip.bytes.data(), 2);
  } else {
    out.tag = AddressTag::v6;
    std::memcpy(out.bytes.data(), ip.bytes.data(), 6);
  }
  return out;
}

}  // namespace solvenby
