// NodeProcess: one solvenby_test_node process for the process tests, its
// console on two pipes, with bounded waits on every reply and on its exit
// (common/testing/console_process.h, shared with the light client's tests).
#pragma once

#include "common/testing/console_process.h"

namespace solvenby::node_testing {

using process_testing::NodeProcess;
using process_testing::reaches;

}  // namespace solvenby::node_testing
