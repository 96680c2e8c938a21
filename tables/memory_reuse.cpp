#include "tables/memory_reuse.h"

#include <malloc.h>

namespace qtc {

void keepFreedMemoryForReuse() {
    // Refused values leave the library's own: only speed depends on them.
    static_cast<void>(::mallopt(M_MMAP_THRESHOLD, 32 << 20));
    static_cast<void>(::mallopt(M_TRIM_THRESHOLD, 64 << 20));
}

}  // namespace qtc
