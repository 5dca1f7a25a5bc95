#pragma once

// Power-of-two ring-buffer delay line with a priming count: after a restart
// the first `length` outputs are silence without the ring being cleared.

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace hvk
{
template <typename Sample>
struct DelayLine
{
    int32_t length = 0;   // delay in samples
    int32_t mask = 0;     // ring size - 1; 0 when length is 0
    int32_t preroll = 0;  // samples still to be taken in before output is valid
    int32_t writePos = 0; // next write index
    std::vector<Sample> samples;

    // Sets the delay. Keeps the ring's contents; restarts when the length
    // changes. Allocates only beyond the capacity given to reserve().
    void setLength (int n)
    {
        if (n == length)
            return;

        length = n;

        if (n <= 0)
        {
            length = 0;
            mask = 0;
            samples.clear();
        }
        else
        {
            samples.resize ((std::size_t) n);
            const std::size_t ring = ringSizeFor (n);
            mask = (int32_t) ring - 1;
            samples.resize (ring);
        }

        restart();
    }

    // Grows the capacity so that setLength up to maxLength never allocates.
    void reserve (int maxLength)
    {
        if (maxLength > 0)
            samples.reserve (ringSizeFor (maxLength));
    }

    void restart()
    {
        preroll = length;
        writePos = 0;
    }

    // Audio thread. Delays n samples in place by `length` samples.
    void process (Sample* x, int n)
    {
        if (length == 0 || n <= 0)
            return;

        int i = 0;
        const int primed = preroll < n ? preroll : n;

        for (; i < primed; ++i)
        {
            samples[(std::size_t) writePos] = x[i];
            writePos = (writePos + 1) & mask;
            x[i] = Sample (0);
        }

        preroll -= primed;

        // Whole runs: the delay's contents come out first, the run's own
        // samples follow shifted by the length, and its last ring's worth
        // stays in the ring; the same values as a sample at a time, moved in
        // bulk instead of through the ring.
        const int m = n - i;
        if (m >= length && length <= maxBulkLength)
        {
            Sample* run = x + i;
            Sample held[maxBulkLength];
            for (int j = 0; j < length; ++j)
                held[j] = samples[(std::size_t) ((writePos - length + j) & mask)];
            const int ring = mask + 1;
            const int kept = m < ring ? m : ring;
            int pos = (writePos + (m - kept)) & mask;
            for (int j = m - kept; j < m; ++j)
            {
                samples[(std::size_t) pos] = run[j];
                pos = (pos + 1) & mask;
            }
            std::memmove (run + length, run, sizeof (Sample) * (std::size_t) (m - length));
            std::copy (held, held + length, run);
            writePos = (int32_t) ((writePos + (int64_t) m) & mask);
            return;
        }

        for (; i < n; ++i)
        {
            const Sample y = samples[(std::size_t) ((writePos - length) & mask)];
            samples[(std::size_t) writePos] = x[i];
            writePos = (writePos + 1) & mask;
            x[i] = y;
        }
    }

    // Audio thread. What process does to the line with n samples of v, without
    // reading its output: only the last ring's worth of them is written.
    void take (Sample v, int n)
    {
        if (length == 0 || n <= 0)
            return;
        const int ring = mask + 1;
        const int written = n < ring ? n : ring;
        int pos = (writePos + (n - written)) & mask;
        for (int i = 0; i < written; ++i)
        {
            samples[(std::size_t) pos] = v;
            pos = (pos + 1) & mask;
        }
        writePos = (int32_t) ((writePos + (int64_t) n) & mask);
        preroll -= preroll < n ? preroll : n;
    }

    // Longest delay that process moves in bulk (held on the stack).
    static constexpr int maxBulkLength = 256;

    static std::size_t ringSizeFor (int n)
    {
        std::size_t p = 1;

        while (p < (std::size_t) n)
            p <<= 1;

        return p;
    }
};

extern template struct DelayLine<float>;
extern template struct DelayLine<double>;
} // namespace hvk
