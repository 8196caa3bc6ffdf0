#include "common/heap_slack.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace solvenby {

void keep_heap_slack() {
#if defined(__GLIBC__)
  // M_TOP_PAD: the free memory each heap keeps at its top when it shrinks,
  // and takes beyond the request when it grows.
  static const bool set = mallopt(M_TOP_PAD, static_cast<int>(kHeapSlack)) == 1;
  (void)set;
#endif
}

}  // namespace solvenby
