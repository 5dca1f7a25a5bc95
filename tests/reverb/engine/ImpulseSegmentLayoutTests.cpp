/*
 * Checks how an impulse response is cut into overlapping segments and how each segment then gets a
 * partition size and phase. Each test fills a table with computeSegmentLayout, and those that look
 * at partitions pass the same table on to assignPartitions, which builds on the starts already
 * there. One test pins an entire table by value; the others sweep rates, tails, lengths and block
 * sizes and check rules that must hold for whatever table results. The shared helper carries the
 * chaining rules, so the sweeps add only what is particular to them.
 */
#include "reverb/engine/ImpulseSegmentLayout.h"

#include <gtest/gtest.h>

#include <vector>

using namespace hvk;

namespace
{
// Layout invariants: entries chain, the first starts at 0, the last ends at
// the total, fades are within their segments.
void expectWellFormed (const ImpulseLayoutTable& t, int total)
{
    // A fatal failure here leaves only this helper, not the calling test, but it keeps the
    // indexing below inside the filled entries.
    ASSERT_GE (t.count, 2);
    ASSERT_LE (t.count, ImpulseLayoutTable::capacity);
    EXPECT_EQ (t.entries[0].start, 0);
    for (std::size_t i = 0; i < (std::size_t) t.count; ++i)
    {
        const auto& e = t.entries[i];
        EXPECT_LE (e.start, e.fadeInEnd) << i;
        EXPECT_LE (e.fadeInEnd, e.fadeOutStart) << i;
        EXPECT_LE (e.fadeOutStart, e.end) << i;
        if (i > 0)
        {
            // Neighbours overlap in exactly one crossfade: an entry begins where the previous one
            // starts fading out and is fully in when that one ends. In the worked table, entry 1
            // fades out from 1536 to 2560 and entry 2 fades in over the same samples.
            EXPECT_EQ (e.start, t.entries[i - 1].fadeOutStart) << i;
            EXPECT_EQ (e.fadeInEnd, t.entries[i - 1].end) << i;
        }
    }
    EXPECT_EQ (t.entries[(std::size_t) t.count - 1].end, total);
}
} // namespace

TEST (ImpulseSegmentLayout, WorkedExampleOneSecondAt48k)
{
    ImpulseLayoutTable t;
    computeSegmentLayout (512, 48000, t, 48000.0, 1.0);
    assignPartitions (t, 512);
    // Columns are start, fadeInEnd, middle, fadeOutStart, end, partitionSize, phase. From the
    // sixth row on, the phase advances by 1024 and wraps at the partition size: 7936 + 1024 =
    // 8960, less 8192, gives 768. The last row is only the closing fade, so its fadeInEnd already
    // equals its end.
    const std::vector<ImpulseSegmentLayout> expected = {
        { 0, 0, 0, 512, 1024, 0, 0 },
        { 512, 1024, 1280, 1536, 2560, 512, 0 },
        { 1536, 2560, 3072, 3584, 5632, 1024, 256 },
        { 3584, 5632, 6656, 7680, 11776, 2048, 768 },
        { 7680, 11776, 12458, 13141, 18602, 4096, 1792 },
        { 13141, 18602, 18602, 18602, 24063, 8192, 3840 },
        { 18602, 24063, 24063, 24063, 29524, 8192, 4864 },
        { 24063, 29524, 29524, 29524, 34985, 8192, 5888 },
        { 29524, 34985, 34985, 34985, 40446, 8192, 6912 },
        { 34985, 40446, 40446, 40446, 45907, 8192, 7936 },
        { 40446, 45907, 45907, 45907, 48000, 8192, 768 },
        { 45907, 48000, 48000, 48000, 48000, 8192, 1792 },
    };
    ASSERT_EQ (t.count, (int) expected.size());
    for (std::size_t i = 0; i < (std::size_t) t.count; ++i)
    {
        const auto& e = t.entries[i];
        const auto& x = expected[i];
        EXPECT_EQ (e, x) << "entry " << i << ": (" << e.start << ", " << e.fadeInEnd << ", " << e.middle
                         << ", " << e.fadeOutStart << ", " << e.end << ", " << e.partitionSize << ", "
                         << e.phase << ")";
    }
    // For example, the entry from 7680 to 18602 spans 10922 samples, and the steady ones start
    // half of that, 5461, apart.
    EXPECT_EQ (longestSegment (t), 10922);
}

// The tail picks a cap that roughly doubles from step to step, and the rate then multiplies it by
// a whole factor. That is why 192 kHz with a short tail gives 4 * 10922 = 43688, while a longer
// tail at 48 kHz gives 43690.
TEST (ImpulseSegmentLayout, CapByTailLengthAndRate)
{
    // The steady segment size is the cap.
    const struct
    {
        double tail;
        double rate;
        int cap;
    } cases[] = {
        { 1.0, 48000.0, 10922 },
        { 2.5, 48000.0, 10922 },
        { 6.4, 48000.0, 21845 }, // double 6.4 lies below the float 6.4
        { (double) 6.4f, 48000.0, 21845 },
        { 6.41, 48000.0, 43690 },
        { 11.5, 48000.0, 43690 },
        { 11.6, 48000.0, 87381 },
        { 20.0, 48000.0, 87381 },
        { 2.0, 44100.0, 10922 },
        { 2.0, 32000.0, 10922 },
        { 2.0, 96000.0, 21844 },
        { 2.0, 88200.0, 21844 },
        { 2.0, 192000.0, 43688 },
        { 20.0, 176400.0, 349524 },
    };
    for (const auto& c : cases)
    {
        ImpulseLayoutTable t;
        // Ten seconds whatever the tail, so the cap is seen to follow the tail argument and not
        // the response length, and there is room for full-size segments.
        const int total = (int) (c.rate * 10.0);
        computeSegmentLayout (512, total, t, c.rate, c.tail);
        expectWellFormed (t, total);
        EXPECT_EQ (longestSegment (t), c.cap) << c.tail << " s at " << c.rate;
    }
}

TEST (ImpulseSegmentLayout, ShortResponses)
{
    for (int total : { 1, 100, 512, 513, 1023, 1024, 1025, 1536, 3000 })
    {
        ImpulseLayoutTable t;
        computeSegmentLayout (512, total, t, 48000.0, 0.1);
        // Responses below one block are laid out as a full 512 samples, so totals 1 and 100 end at
        // 512; from there on the end is the total itself, as 513 for 513.
        expectWellFormed (t, std::max (total, total < 1024 ? 512 : 1024));
    }
    // A response of 512 samples is a single segment plus its closing entry.
    ImpulseLayoutTable t;
    computeSegmentLayout (512, 512, t, 48000.0, 0.1);
    EXPECT_EQ (t.entries[0].end, 512);
}

TEST (ImpulseSegmentLayout, BlockSizesAboveTheFirstSegment)
{
    for (int block : { 64, 1024, 2048, 4096 })
    {
        ImpulseLayoutTable t;
        computeSegmentLayout (block, 96000, t, 48000.0, 2.0);
        expectWellFormed (t, 96000);
        // The first segment covers at least 1024 samples and never less than a block: 64 gives
        // 1024, 4096 gives 4096.
        EXPECT_EQ (t.entries[0].end, std::max (block, 1024));
    }
}

TEST (ImpulseSegmentLayout, LongLayoutsCloseAtTheTableEnd)
{
    // A 12 s pre-delay with a 2.5 s tail needs about 131 entries at 48 kHz.
    const int total = 48000 * 12 + 120000;
    ImpulseLayoutTable t;
    computeSegmentLayout (512, total, t, 48000.0, 2.5);
    expectWellFormed (t, total);
    // The steady segments grow past the cap just enough to fit the table.
    EXPECT_LE (t.count, ImpulseLayoutTable::capacity);
    EXPECT_GT (longestSegment (t), 10922);
    EXPECT_LE (longestSegment (t), 4 * 10922);

    // Far longer responses still fit.
    computeSegmentLayout (512, 48000 * 600, t, 48000.0, 2.5);
    expectWellFormed (t, 48000 * 600);
    assignPartitions (t, 512);
    for (std::size_t i = 1; i < (std::size_t) t.count; ++i)
    {
        EXPECT_GE (t.entries[i].partitionSize, 32);
        EXPECT_LE (t.entries[i].partitionSize, 32768);
        EXPECT_LT (t.entries[i].phase, t.entries[i].partitionSize);
        EXPECT_GE (t.entries[i].partitionSize, t.entries[i - 1].partitionSize);
    }
}

TEST (ImpulseSegmentLayout, PartitionsGrowAndStayBelowTheLargest)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        ImpulseLayoutTable t;
        const int total = (int) (rate * 20.5);
        computeSegmentLayout (1024, total, t, rate, 20.0);
        assignPartitions (t, 1024);
        // Smallest power of two, from 32 up, that reaches block size times entry count, held at
        // 32768. Twenty entries of 1024 make 20480, so the limit is 32768.
        int largest = 32;
        while (largest < 1024 * t.count && largest < 32768)
            largest *= 2;
        // Entry 0 is left out because it starts at 0, where the bound on the start below would
        // allow no more than 32.
        for (std::size_t i = 1; i < (std::size_t) t.count; ++i)
        {
            const auto& e = t.entries[i];
            EXPECT_LE (e.partitionSize, largest);
            // A partition must be filled with input before it can be transformed, so it may not be
            // longer than the delay at which its segment begins. A start of 1536 allows 1024 but
            // not 2048.
            EXPECT_LE (e.partitionSize, std::max (32, e.start)) << i;
            EXPECT_GE (e.phase, 0);
            EXPECT_LT (e.phase, e.partitionSize);
        }
    }
}
