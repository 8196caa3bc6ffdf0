// Whether an address may serve as a contact's relay: a public unicast
// address, judged through the IPv4 address that IPv4-mapped, IPv4-compatible,
// NAT64 and 6to4 IPv6 addresses carry.
#pragma once

#include "common/ip_address.h"

namespace solvenby::chat_sync {

bool is_public_address(const IpAddress& ip);

}  // namespace solvenby::chat_sync
