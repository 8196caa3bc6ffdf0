// ChainPorts: the narrow doors through which the app core holds its chain
// source, the built-in full node (node/api/node_ports.h) or the light
// client (light/source/light_ports.h), without naming either.
//
// Every pointer is owned by the implementation that handed it out and
// lives as long as it does. votes and stake_chain are null in light mode,
// light_choices in full-node mode; mining is never null, but its
// work_source() is none in light mode. A core built over doubles may leave
// reads, light_choices, door, explorer and stake_chain null: the views that
// need them answer that the chain can't be read.
#pragma once

#include "app_ports/chain_control.h"
#include "app_ports/chain_door.h"
#include "app_ports/chain_reads.h"
#include "app_ports/chain_status.h"
#include "app_ports/console_port.h"
#include "app_ports/explorer_port.h"
#include "app_ports/light_choices.h"
#include "app_ports/mining_port.h"
#include "app_ports/stake_chain.h"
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
  ChainReadsPort* reads = nullptr;
  LightChoicesPort* light_choices = nullptr;  // none in full-node mode
  ChainDoorPort* door = nullptr;
  ExplorerPort* explorer = nullptr;
  StakeChainPort* stake_chain = nullptr;  // none in light mode
};

}  // namespace solvenby::ports
