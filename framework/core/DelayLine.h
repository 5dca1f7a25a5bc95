#pragma once

// Power-of-two ring-buffer delay line with a priming count: after a restart
// the first `length` outputs are silence without the ring being cleared.

#include <algorithm>
#include <cstddef>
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

    // Longest delay that process moves in bulk (held on the stack).
    static constexpr int maxBulkLength = 256;

    // Audio thread. Delays n samples in place by `length` samples.
    void process (Sample* x, int n)
    {
        if (length == 0 || n <= 0)
            return;

        const int primed = preroll < n ? preroll : n;
        writeRing (x, primed);
        std::fill_n (x, primed, Sample (0));
        preroll -= primed;

        // A short delay and a longer block: the delay's contents come out
        // first and the block's own samples follow shifted by the length, its
        // last ring's worth kept in the ring.
        const int rest = n - primed;
        if (rest >= length && length <= maxBulkLength)
        {
            Sample* run = x + primed;
            Sample held[maxBulkLength];
            const int from = (writePos - length) & mask;
            const int first = length < mask + 1 - from ? length : mask + 1 - from;
            std::copy_n (samples.data() + from, first, held);
            std::copy_n (samples.data(), length - first, held + first);
            const int ring = mask + 1;
            const int kept = rest < ring ? rest : ring;
            writePos = (int32_t) ((writePos + (int64_t) (rest - kept)) & mask);
            writeRing (run + (rest - kept), kept);
            std::memmove (run + length, run, sizeof (Sample) * (std::size_t) (rest - length));
            std::copy_n (held, length, run);
            return;
        }

        // In runs of at most `length` samples: a sample a run reads that the
        // same run writes is read first one sample at a time too, so each run
        // reads its outputs whole before it writes its inputs.
        constexpr int maxRun = 64;
        for (int i = primed; i < n;)
        {
            int m = n - i < length ? n - i : length;
            m = m < maxRun ? m : maxRun;
            Sample held[maxRun];
            const int from = (writePos - length) & mask;
            const int first = m < mask + 1 - from ? m : mask + 1 - from;
            std::copy_n (samples.data() + from, first, held);
            std::copy_n (samples.data(), m - first, held + first);
            writeRing (x + i, m);
            std::copy_n (held, m, x + i);
            i += m;
        }
    }

    // Writes m samples at the write position (the ring wraps at most once
    // for m up to its size) and moves it on.
    void writeRing (const Sample* x, int m)
    {
        int done = 0;
        while (done < m)
        {
            const int room = mask + 1 - writePos;
            const int run = m - done < room ? m - done : room;
            std::copy_n (x + done, run, samples.data() + writePos);
            writePos = (writePos + run) & mask;
            done += run;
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
