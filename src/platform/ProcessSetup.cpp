/*
 * Sets glibc's mmap threshold to a fixed 256 KiB, ending its dynamic adjustment.
 */
#include "platform/ProcessSetup.h"

#include <malloc.h>

namespace vorenta {

void useFixedMmapThreshold() {
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
}

}  // namespace vorenta
