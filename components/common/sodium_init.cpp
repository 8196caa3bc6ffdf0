#include "common/sodium_init.h"

#include <sodium.h>

namespace solvenby {

bool sodium_ready() {
  // sodium_init returns 1 when already initialised, which is success too.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

}  // namespace solvenby
