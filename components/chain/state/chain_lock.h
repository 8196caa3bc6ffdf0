// ChainLock: the chain lock as the chain state's writing operations name it
// in their lock annotations (ChainState::chain_lock()).
//
// The lock itself belongs to whoever shares the state: the node's chain lock
// (node/net/node.h), taken for writing. A ChainLock holds nothing and costs
// nothing; it lets Clang's -Wthread-safety check that every call of an
// operation that accepts a block, moves the tip or changes the finality
// record is made by code that said it holds that lock. Code states it with
// assert_held() right where it holds it: the node's member functions once
// they took the lock, a with_chain callback (run under it, out of the
// analysis' sight), or the owner of a state not yet shared (loading, tests),
// which needs no lock at all. Other compilers see an empty class.
//
// The chain names one ChainLock (ChainRecord::chain_lock_), which every
// state's face and the floors it forwards to require alike: Clang compares
// lock expressions, not objects, so one name is what lets it follow a call
// from the face down through the floors. No code holds two states' locks.
#pragma once

#include "common/thread_annotations.h"

namespace solvenby {

class CAPABILITY("chain lock") ChainLock {
 public:
  // The chain lock is held for writing, or the state is not shared yet,
  // from here to the end of the caller's scope.
  void assert_held() const ASSERT_CAPABILITY(this) {}
};

}  // namespace solvenby
