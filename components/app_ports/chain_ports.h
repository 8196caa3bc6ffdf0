// ChainPorts: the narrow doors through which the app core holds its chain
// source, the built-in full node (node/api/node_ports.h) or the light
// client (light/source/light_ports.h), without naming either.
//
// Every pointer is owned by the implementation that handed it out and
// lives as long as it does. votes is null in light mode; mining is never
// null, but its work_source() is none in light mode.
#pragma once

#include "app_ports/chain_control.h"
#include "app_ports/chain_status.h"
#include "app_ports/console_port.h"
#include "app_ports/mining_port.h"
#include "app_ports/tip_signal.h"
#include "app_ports/vote_port.h"

namespace solvenby::ports {

struct ChainPorts {
  ChainStatusPort* status = nullptr;
  ChainControlPort* control = nullptr;
  ConsolePort* console = nullptr;
  TipSignalPort* tip_signal = nullptr;
  MiningPort* mining = nullptr;
  VotePort* votes = nullptr;  // none in light mode
};

}  // namespace solvenby::ports
