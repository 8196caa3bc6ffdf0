// TxRelayPort: the chain door's relay of a transaction the source already
// took, for the own payments on their way: a pool's older entries are not
// announced to a peer that connects later, so the wallet hands them to the
// source's peers again itself. Both chain doors (the full node's and the
// light client's) offer it beside ChainDoorPort; callers find it on the
// door they hold. May be called from any thread.
#pragma once

#include "consensus/primitives/transaction.h"

namespace solvenby::ports {

class TxRelayPort {
 public:
  virtual ~TxRelayPort() = default;

  // Hands `tx` to the source's peers again, as a newly submitted one goes:
  // a full node relays it to its current full-node peers when its pool
  // holds it (nothing otherwise); the light client sends it to every open
  // node. Nothing is answered: the chain settles it.
  virtual void relay_again(const Transaction& tx) = 0;
};

}  // namespace solvenby::ports
