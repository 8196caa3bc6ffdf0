// NodeEndpoint: the socket address of a node the light client talks to.
#pragma once

#include "common/socket_address.h"

namespace solvenby {

using NodeEndpoint = SocketAddress;

}  // namespace solvenby
