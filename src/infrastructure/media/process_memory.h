#pragma once
// Decoders free their frame pools when a player closes, but glibc keeps freed heap
// pages in the process: left alone, every opened and closed video would add to the
// resident size for good.

// Large allocations (frame buffers) get pages of their own, which go back to the
// system when freed. Called once at start, before the first player.
void returnLargeAllocationsToSystem();

// Hands the free pages of the heap back to the system; after a player was disposed.
void trimFreedMemory();
