/*
 * Splits a response into overlapping segments, then gives each a partition size and a phase.
 * computeSegmentLayout has to run first, since assignPartitions works from the count, starts and
 * ends it leaves in the table. A segment starts where the one before begins to fade out and is
 * fully faded in where that one ends, so an edge moved in one entry has to move in its neighbour
 * too.
 */
#include "reverb/engine/ImpulseSegmentLayout.h"

#include <algorithm>
#include <cmath>

namespace hvk
{

namespace
{
int segmentCap (double tailSeconds, double sampleRate)
{
    int cap;
    if (tailSeconds <= 2.5)
        cap = 10922;
    else if (tailSeconds <= (double) 6.4f)
        cap = 21845;
    else if (tailSeconds <= 11.5)
        cap = 43690;
    else
        cap = 87381;

    if (sampleRate > 0.0 && std::isfinite (sampleRate))
    {
        // Halves round away from zero; the cap stays well inside int32.
        const long shift = std::lround (std::log2 (sampleRate * (1.0 / 48000.0)));
        // 96000 Hz gives a shift of 1 and doubles the cap, 44100 Hz rounds to 0; lower rates never
        // shrink it.
        if (shift > 0)
            cap <<= std::min (shift, 8L);
    }
    return cap;
}

// Entries of steady size m that still end within the total, from a start.
std::int64_t regularEntriesNeeded (std::int64_t start, std::int64_t m, std::int64_t total)
{
    const std::int64_t firstEnd = start + m;
    if (firstEnd > total)
        return 0;
    // Each further entry ends m - m / 2 later. Start 1000, m 2048 and total 6000 give ends at
    // 3048, 4072 and 5096, so 3.
    return (total - firstEnd) / (m - m / 2) + 1;
}

std::int32_t nextPowerOfTwo (std::int64_t x)
{
    std::int64_t p = 1;
    while (p < x && p < (std::int64_t (1) << 30))
        p <<= 1;
    return (std::int32_t) p;
}

std::int32_t powerOfTwoBelow (std::int64_t x)
{
    if (x < 1)
        return 0;
    std::int64_t p = 1;
    while (p * 2 <= x)
        p <<= 1;
    return (std::int32_t) p;
}
} // namespace

void computeSegmentLayout (int blockSize, int totalLength, ImpulseLayoutTable& table, double sampleRate,
                           double tailSeconds)
{
    auto& e = table.entries;
    int count = 0;

    int first = std::max (blockSize, 1024);
    if (first > totalLength)
        first = 512;
    const int cap = segmentCap (tailSeconds, sampleRate);
    const int total = std::max (totalLength, first);

    e[count++] = { 0, 0, 0, first - first / 2, first, 0, 0 };

    // Room for the final and the closing entry is always kept.
    constexpr int lastRegular = ImpulseLayoutTable::capacity - 2;
    int m = std::min (2 * first, cap);
    ImpulseSegmentLayout candidate;
    bool forcedClose = false;
    for (;;)
    {
        const ImpulseSegmentLayout& prev = e[count - 1];
        // Only a layout that would overflow the table (very long pre-delays)
        // lets its segments grow past the cap, so that it still fits.
        while (m < (1 << 28) && count + regularEntriesNeeded (prev.fadeOutStart, m, total) > lastRegular)
            m *= 2;
        // With first 1024, cap 10922 and total 10000, the regular entries run from 512 to 2560 and
        // from 1536 to 5632. The next would run from 3584 to 11776, past the total, so the loop
        // ends and it is cut to 10000 as the final entry.
        candidate.start = prev.fadeOutStart;
        candidate.fadeInEnd = prev.end;
        candidate.end = candidate.start + m;
        candidate.fadeOutStart = candidate.end - m / 2;
        candidate.middle = (candidate.fadeInEnd + candidate.fadeOutStart) / 2;
        candidate.partitionSize = candidate.phase = 0;
        if (candidate.end > total)
            break;
        if (count >= lastRegular)
        {
            forcedClose = true;
            break;
        }
        e[count++] = candidate;
        m = std::max (m, std::min (2 * m, cap));
    }

    ImpulseSegmentLayout fin;
    fin.start = candidate.start;
    fin.fadeInEnd = std::min (candidate.fadeInEnd, total);
    fin.fadeOutStart = std::min (candidate.fadeOutStart, total);
    if (forcedClose)
        fin.fadeOutStart = std::max (candidate.fadeOutStart, total - m / 2);
    fin.middle = (fin.fadeInEnd + fin.fadeOutStart) / 2;
    fin.end = total;
    e[count++] = fin;

    // The closing entry only fades in, over the final one's fade-out, so the two still sum to 1 up
    // to the end. A final entry that reaches the total before its fade-out needs none.
    if (fin.fadeOutStart < total)
        e[count++] = { fin.fadeOutStart, total, total, total, total, 0, 0 };

    table.count = count;
}

void assignPartitions (ImpulseLayoutTable& table, int blockSize)
{
    auto& e = table.entries;
    const int count = table.count;
    if (count <= 0)
        return;

    std::int32_t largest = nextPowerOfTwo ((std::int64_t) std::max (blockSize, 1) * count);
    largest = std::max<std::int32_t> (std::min<std::int32_t> (largest, 32768), 32);

    e[0].partitionSize = 0;
    e[0].phase = 0;
    for (int k = 1; k < count; ++k)
    {
        // A partition is at most as long as the stretch before its segment, but never smaller than
        // its predecessor's. A segment from 1536 to 5632 spans 4096 samples, yet its start limits
        // it to 1024.
        std::int32_t p = std::min (nextPowerOfTwo (e[k].end - e[k].start), powerOfTwoBelow (e[k].start));
        p = std::max (p, e[k - 1].partitionSize);
        if (p <= 32)
            p = 32;
        if (p >= largest)
            p = largest;
        e[k].partitionSize = p;
    }

    // Equal partitions get phases spread evenly over their period; the running
    // sum carries over from one run to the next.
    std::int64_t sum = 0;
    int k = 1;
    while (k < count)
    {
        const std::int32_t P = e[k].partitionSize;
        int n = 0;
        while (k + n < count && e[k + n].partitionSize == P)
            ++n;
        // Dividing by n + 1 leaves one share over, which offsets the next run from this one: three
        // entries of 1024 starting at sum 0 get phases 0, 256 and 512, and 768 carries on.
        const std::int64_t step = P / (n + 1);
        for (int j = 0; j < n; ++j)
        {
            e[k + j].phase = (std::int32_t) (sum % P);
            sum += step;
        }
        k += n;
    }
}

int longestSegment (const ImpulseLayoutTable& table)
{
    int longest = 0;
    for (int i = 0; i < table.count; ++i)
        longest = std::max (longest, table.entries[i].end - table.entries[i].start);
    return longest;
}

} // namespace hvk
