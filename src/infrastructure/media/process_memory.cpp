#include "infrastructure/media/process_memory.h"

#include <malloc.h>

namespace {
// glibc's default threshold grows up to 32 MB as buffers are freed, after which whole
// frame pools live on the heap; 128 KiB keeps every frame buffer in its own mapping.
constexpr int kMmapThreshold = 128 * 1024;
}  // namespace

void returnLargeAllocationsToSystem() { mallopt(M_MMAP_THRESHOLD, kMmapThreshold); }

void trimFreedMemory() { malloc_trim(0); }
