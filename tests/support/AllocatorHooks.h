#pragma once

#include <cstddef>

// The test programs that count allocations replace every way to the heap
// (operator new and delete in all their forms, malloc, calloc, realloc,
// memalign, aligned_alloc, posix_memalign, valloc, free) with ones that report
// to the program first. Each such program defines the two reports, or links
// the thread counter in AllocationCount.h, which defines them.
//
// In a build with AddressSanitizer the sanitizer owns the allocator: the
// reports come from its allocation hooks instead.

namespace hvk::test
{
// Called on the allocating thread before every allocation; must not allocate.
void noteAllocation() noexcept;
// Called on the releasing thread before every release of a block (never for
// a null pointer); must not allocate.
void noteRelease() noexcept;

// While alive, the calling thread's next `succeeding` allocations go through
// and every one after them fails as when memory runs out (null, ENOMEM, or
// std::bad_alloc from operator new). A failed allocation is not reported.
// Without a replaceable allocator (a sanitizer build) nothing fails:
// allocationsCanFail() says which.
class FailAllocations
{
public:
    explicit FailAllocations (std::size_t succeeding) noexcept;
    ~FailAllocations();
    FailAllocations (const FailAllocations&) = delete;
    FailAllocations& operator= (const FailAllocations&) = delete;

    // How many allocations were refused so far.
    std::size_t failed() const noexcept;

private:
    std::size_t failedAtStart;
};

bool allocationsCanFail() noexcept;
} // namespace hvk::test
