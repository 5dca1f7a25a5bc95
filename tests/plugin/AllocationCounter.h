#pragma once

#include <cstdint>

namespace hvk::test
{

// Counts heap allocations and releases (every allocator entry point, see
// tests/support/AllocatorHooks.h) made on the calling thread while a scope is
// open, in this program and in every plug-in it loads: the program replaces
// the allocator's entry points.
//
// Each allocation or release is told apart by its call stack: made by this host (its own
// copy of JUCE), by the plug-in's format wrapper itself, or by the plug-in's
// processor. The wrapper is the plug-in's outermost wrapperFrames frames: an
// allocation or release with no deeper plug-in frame was made by the wrapper, not by
// anything it called. JUCE 7.0.5's VST3 wrapper copies a channel mapping every
// block (2 frames: process, processAudio), its LV2 wrapper grows a buffer in
// run (1 frame); neither is the product's doing. (With clang the helpers they
// call stay frames of their own: the caller says how many.)
class AllocationCounter
{
public:
    explicit AllocationCounter (int wrapperFrames);
    ~AllocationCounter();

    std::int64_t byProcessor() const;
    std::int64_t byWrapper() const;
    std::int64_t byHost() const;

private:
    std::int64_t start[3];
};

} // namespace hvk::test
