#pragma once

// Counts the heap allocations and releases made on the calling thread while
// a scope is open, to check that audio-thread code touches the heap not at all
// (a release can take the allocator's lock as well as an allocation can).
// Every allocator entry point reports here (AllocatorHooks.h).

#include <cstddef>

namespace hvk::test
{
class CountAllocations
{
public:
    CountAllocations() noexcept;
    ~CountAllocations();
    CountAllocations (const CountAllocations&) = delete;
    CountAllocations& operator= (const CountAllocations&) = delete;

    std::size_t allocations() const noexcept;
    std::size_t releases() const noexcept;

private:
    std::size_t allocationsAtStart, releasesAtStart;
    bool wasCounting;
};

// Stops counting on this thread while alive: work a test does between the
// calls it counts (what belongs to the message thread).
class PauseCounting
{
public:
    PauseCounting() noexcept;
    ~PauseCounting();
    PauseCounting (const PauseCounting&) = delete;
    PauseCounting& operator= (const PauseCounting&) = delete;

private:
    bool wasCounting;
};
} // namespace hvk::test
