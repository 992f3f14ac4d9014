// Zero-filled memory for large buffers (decoded images, bitmap pixels).
//
// On Linux, fresh 4 KiB pages cost a page fault each, and on a virtual
// machine that makes first touch of a large buffer run at about 1 GB/s; the
// same buffer in 2 MiB pages faults 512 times less often. Blocks of 2 MiB and
// more are therefore their own mappings, aligned to 2 MiB and advised as huge
// pages (transparent huge pages are often in "madvise" mode) for as long as
// the kernel hands them out cheaply: a step whose first huge page was slow to
// fault in, and the rest of the block, stay in small pages. On Windows they
// are committed pages of their own from VirtualAlloc. Smaller blocks, and
// builds under AddressSanitizer (whose allocator must see every block to find
// leaks and overruns), use calloc.
#pragma once

#include <cstddef>

// `bytes` zero bytes, or null when there is not that much memory.
void* AllocateZeroedMemory(std::size_t bytes);
// Releases a block of AllocateZeroedMemory, given the same size; null is allowed.
void ReleaseZeroedMemory(void* block, std::size_t bytes);
