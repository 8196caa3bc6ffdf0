// Moved to the context floor; kept so older includes still build.
#pragma once
#include "app_core/context/approval_gate.h"
