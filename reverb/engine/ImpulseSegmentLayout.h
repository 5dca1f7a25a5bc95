#pragma once

#include <array>
#include <cstdint>

namespace hvk
{

// One segment of the impulse response, in samples from the response's start
// (partition size and phase excepted). Neighbours overlap: the fade-out of one
// and the fade-in of the next cover the same samples and sum to 1.
struct ImpulseSegmentLayout
{
    std::int32_t start = 0;     // equals the previous segment's fadeOutStart
    std::int32_t fadeInEnd = 0; // equals the previous segment's end
    std::int32_t middle = 0;    // where the segment's effect values are taken
    std::int32_t fadeOutStart = 0;
    std::int32_t end = 0;           // one past the last sample
    std::int32_t partitionSize = 0; // FFT partition of the segment's convolution; 0 for the first
    std::int32_t phase = 0;         // render phase offset, below partitionSize

    bool operator== (const ImpulseSegmentLayout&) const = default;
};

struct ImpulseLayoutTable
{
    static constexpr int capacity = 128;
    std::array<ImpulseSegmentLayout, capacity> entries {};
    int count = 0;
};

// Lays out a response of totalLength samples into segments that double from
// the first (max(blockSize, 1024)) up to a cap set by the tail length and the
// rate. A layout that would need more entries than the table holds is closed
// early: its final entry runs to the end of the response. Audio thread.
void computeSegmentLayout (int blockSize, int totalLength, ImpulseLayoutTable& table, double sampleRate,
                           double tailSeconds);

// Fills the partition sizes and phases of a layout (entry 0 keeps 0, 0).
// Audio thread.
void assignPartitions (ImpulseLayoutTable& table, int blockSize);

// Largest end - start of the table's entries.
int longestSegment (const ImpulseLayoutTable& table);

} // namespace hvk
