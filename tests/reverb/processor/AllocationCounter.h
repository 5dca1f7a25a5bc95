#pragma once

// Counts heap allocations (operator new and the C allocator alike) made by
// the current thread while a scope is open, to check that audio-thread code
// allocates nothing.

#include <cstddef>

namespace testing_alloc
{
struct CountAllocations
{
    CountAllocations();
    ~CountAllocations();
    std::size_t count() const;
};
} // namespace testing_alloc
