// Desktop notifications through libnotify: each notice as one
// notification with its title and body, shown on the calling thread (a
// loop's, never the main one); every failure (no notification service on
// the session bus) is ignored.
#pragma once

#include <functional>

#include "app_core/records/notices.h"

namespace solvenby::shell {

std::function<void(const Notice&)> desktop_notifier();

}  // namespace solvenby::shell
