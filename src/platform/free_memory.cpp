/*
 * Trims free heap pages back to the system on glibc; elsewhere it does nothing.
 */
#include "platform/free_memory.h"

#include <malloc.h>

namespace qmk::platform {

void ReturnFreedMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace qmk::platform
