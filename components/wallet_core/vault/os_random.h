// The operating system's random generator now lives in common/random.h
// (os_random, os_random_source); this header only forwards to it for the
// files that still include it here.
#pragma once

#include "common/random.h"
