#pragma once

// Memory in mappings of its own, for the engine's large buffers: it goes back
// to the system the moment it is freed. From the heap, a block below the
// allocator's mmap threshold (which rises each time a large block is freed)
// stays resident in a free list after it is freed, and one freed on another
// thread's arena goes back only from the arena's top.

#include <cstddef>
#include <memory>

namespace hvk
{

// At least `bytes`, starting on a multiple of `align` (a power of two), not
// yet touched; null when memory ran out. `mappedBytes` receives what
// unmapPages needs.
char* mapPages (std::size_t bytes, std::size_t align, std::size_t& mappedBytes) noexcept;
void unmapPages (void* begin, std::size_t mappedBytes) noexcept;

struct PageFloatsDeleter
{
    std::size_t mappedBytes = 0;
    void operator() (float* p) const noexcept { unmapPages (p, mappedBytes); }
};
using PageFloats = std::unique_ptr<float[], PageFloatsDeleter>;

// `count` zeros, every page touched (so the audio thread never meets a fresh
// one); null when memory ran out.
PageFloats makePageFloats (std::size_t count) noexcept;

// Hands the heap's free pages back to the system (where the allocator can):
// what a long response's segments and slots held stays resident otherwise.
// Never on the audio thread: it holds the heap's locks while it works.
void returnFreeHeap() noexcept;

} // namespace hvk
