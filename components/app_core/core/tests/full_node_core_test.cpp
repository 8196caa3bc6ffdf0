// AppCore in full-node mode, over a regtest node on loopback.
#include "app_core/testing/full_node_core.h"

#include <gtest/gtest.h>

#include "app_core/testing/fresh_core.h"

namespace solvenby {
namespace {

using app_core_testing::FullNodeCore;

TEST(FullNodeCoreTest, AFreshFullNodeCoreIsLockedWithEverythingAtItsStart) {
  FullNodeCore f;
  app_core_testing::expect_fresh(f, AppMode::full_node);
  // Opened over a running node: start() has nothing to do.
  EXPECT_TRUE(f.core->chain().control->start());
  EXPECT_EQ(&f.core->params(), &f.node.node->params());
}

}  // namespace
}  // namespace solvenby
