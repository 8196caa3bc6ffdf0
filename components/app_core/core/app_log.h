// Moved to the context floor; kept so older includes still build.
#pragma once
#include "app_core/context/app_log.h"
