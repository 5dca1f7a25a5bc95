/*
 * Keeps totals for each thread that grow only while a switch is on: the allocator hooks add to
 * them, a counting scope reports their growth since it opened, and each scope puts back the switch
 * it found, so scopes nest.
 */
#include "tests/support/AllocationCount.h"

#include "tests/support/AllocatorHooks.h"

namespace
{
// Initial-exec TLS in the executable: reading it never allocates.
thread_local bool counting = false;
thread_local std::size_t allocationsSoFar = 0;
thread_local std::size_t releasesSoFar = 0;
} // namespace

void hvk::test::noteAllocation() noexcept
{
    if (counting)
        ++allocationsSoFar;
}

void hvk::test::noteRelease() noexcept
{
    if (counting)
        ++releasesSoFar;
}

namespace hvk::test
{
CountAllocations::CountAllocations() noexcept
    : allocationsAtStart (allocationsSoFar), releasesAtStart (releasesSoFar), wasCounting (counting)
{
    counting = true;
}

CountAllocations::~CountAllocations() { counting = wasCounting; }

// Totals are never reset, so what an inner scope counts also shows in the outer one.
std::size_t CountAllocations::allocations() const noexcept { return allocationsSoFar - allocationsAtStart; }
std::size_t CountAllocations::releases() const noexcept { return releasesSoFar - releasesAtStart; }

PauseCounting::PauseCounting() noexcept : wasCounting (counting) { counting = false; }
PauseCounting::~PauseCounting() { counting = wasCounting; }
} // namespace hvk::test
