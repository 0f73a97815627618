/*
 * Caps glibc's malloc at two arenas; elsewhere it does nothing.
 */
#include "engine/core/Allocator.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace engine {

void ConfigureAllocatorForClient() {
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 2);
#endif
}

}  // namespace engine
