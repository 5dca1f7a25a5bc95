/*
 * Keeps a per-thread count that rises only while a CountAllocations scope is open; scopes must not
 * nest, since each one resets and stops the same counter.
 */
#include "AllocationCounter.h"

#include "tests/support/AllocatorHooks.h"

namespace
{
thread_local bool counting = false;
thread_local std::size_t allocations = 0;
} // namespace

void hvk::test::noteAllocation() noexcept
{
    if (counting)
        ++allocations;
}

namespace testing_alloc
{
CountAllocations::CountAllocations()
{
    allocations = 0;
    counting = true;
}

CountAllocations::~CountAllocations() { counting = false; }

std::size_t CountAllocations::count() const { return allocations; }
} // namespace testing_alloc
