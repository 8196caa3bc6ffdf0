// The outside services the installed program talks to.
//
// Only the public price services are set: the coins' US-dollar prices (and
// with them every coin's sending limit) come from them. The program has no
// update host, announcement keys, statistics service, official pool or
// download page of its own to name, so those stay unset and their features
// stay off.
#pragma once

#include "app_core/context/outside_services.h"

namespace solvenby::shell {

OutsideServices shipped_services();

}  // namespace solvenby::shell
