#pragma once

// The test programs that count allocations replace the C allocator's entry
// points (malloc and kin, and so operator new's way to the heap) with ones
// that report every allocation to the program first. Each such program
// defines what the report does.

namespace hvk::test
{
// Called on the allocating thread before every allocation; must not allocate.
void noteAllocation() noexcept;
} // namespace hvk::test
