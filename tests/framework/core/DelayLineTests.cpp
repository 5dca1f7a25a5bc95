/*
 * Checks hvk::DelayLine, which delays a block in place through a ring buffer, for float and
 * double. The ring's size is a power of two and mask is that size less one; writePos is the next
 * slot to fill and preroll the number of silent samples still owed. setLength comes first, process
 * then runs on blocks of any size, and restart begins again with silence. Inputs count up from 1,
 * so a wrong output shows which sample it came from and silence cannot be mistaken for input.
 */
#include "framework/core/DelayLine.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace
{
template <typename Sample>
class DelayLineTest : public ::testing::Test
{
};

using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (DelayLineTest, SampleTypes);

TYPED_TEST (DelayLineTest, DelaysByLengthWithSilenceFirst)
{
    // Blocks shorter and longer than the delay and than its ring, lengths on
    // both sides of what is moved in bulk.
    for (int length : { 1, 3, 25, 64, 100, 256, 300 })
        for (size_t longest : { (size_t) 41, (size_t) 700 })
        {
            hvk::DelayLine<TypeParam> line;
            line.setLength (length);

            std::vector<TypeParam> input (3000);
            std::iota (input.begin(), input.end(), TypeParam (1));
            // process overwrites its argument, so the input is kept for comparison. The block
            // sizes below follow block * 3 % longest + 1: 7, 22, 26, 38 for 41, and 7, 22, 67,
            // 202, 607 for 700. The + 1 keeps a block from being empty, which would stop the loop
            // from advancing.
            std::vector<TypeParam> x = input;

            // Uneven block sizes across the priming boundary.
            for (size_t start = 0, block = 7; start < x.size(); start += block, block = block * 3 % longest + 1)
                line.process (x.data() + start, (int) std::min (block, x.size() - start));

            for (size_t i = 0; i < x.size(); ++i)
                EXPECT_EQ (x[i], i < (size_t) length ? TypeParam (0) : input[i - (size_t) length]) << "length " << length << " at " << i;
        }
}

TYPED_TEST (DelayLineTest, RestartGivesSilenceThenOnlyWhatCameAfter)
{
    for (int length : { 1, 25, 200 })
        for (int block : { 1, 16, 64, 512 })
        {
            hvk::DelayLine<TypeParam> line;
            line.setLength (length);
            // Fills the line with -5, a value the later input never has, so any sample left from
            // before the restart is seen at once. 700 samples are more than the longest delay of
            // 200.
            std::vector<TypeParam> before (700, TypeParam (-5));
            for (size_t start = 0; start < before.size(); start += (size_t) block)
                line.process (before.data() + start, (int) std::min ((size_t) block, before.size() - start));

            line.restart();
            std::vector<TypeParam> input (1500);
            std::iota (input.begin(), input.end(), TypeParam (1));
            std::vector<TypeParam> x = input;
            for (size_t start = 0; start < x.size(); start += (size_t) block)
                line.process (x.data() + start, (int) std::min ((size_t) block, x.size() - start));

            for (size_t i = 0; i < x.size(); ++i)
                ASSERT_EQ (x[i], i < (size_t) length ? TypeParam (0) : input[i - (size_t) length])
                    << "length " << length << " block " << block << " at " << i;
        }
}

TYPED_TEST (DelayLineTest, ZeroLengthLeavesSamplesAlone)
{
    hvk::DelayLine<TypeParam> line;
    line.setLength (5);
    // Setting a length first gives the line storage to drop. At zero there is no ring at all, so
    // process must not index into it.
    line.setLength (0);
    EXPECT_EQ (line.mask, 0);
    EXPECT_TRUE (line.samples.empty());

    std::vector<TypeParam> x { 1, 2, 3 };
    line.process (x.data(), 3);
    EXPECT_EQ (x, (std::vector<TypeParam> { 1, 2, 3 }));
}

TYPED_TEST (DelayLineTest, SameLengthKeepsPositionNewLengthRestarts)
{
    hvk::DelayLine<TypeParam> line;
    line.setLength (10);
    std::vector<TypeParam> x (4, TypeParam (1));
    line.process (x.data(), 4);
    // Four of the ten silent samples have been given out, so six are left.
    EXPECT_EQ (line.preroll, 6);
    EXPECT_EQ (line.writePos, 4);

    line.setLength (10);
    EXPECT_EQ (line.preroll, 6);
    EXPECT_EQ (line.writePos, 4);

    // A different length drops the position and owes the full 12 silent samples. The next power of
    // two is 16, hence the mask of 15.
    line.setLength (12);
    EXPECT_EQ (line.preroll, 12);
    EXPECT_EQ (line.writePos, 0);
    EXPECT_EQ (line.mask, 15);
}

TYPED_TEST (DelayLineTest, ShrinkingKeepsTheFirstSamples)
{
    hvk::DelayLine<TypeParam> line;
    line.setLength (1000);
    ASSERT_EQ (line.samples.size(), 1024u);
    // Writes the ring directly, so each slot holds its index plus one.
    std::iota (line.samples.begin(), line.samples.end(), TypeParam (1));

    line.setLength (100);
    EXPECT_EQ (line.mask, 127);
    ASSERT_EQ (line.samples.size(), 128u);

    // Slots 0 to 99 keep 1 to 100. The 28 slots from 100 to 127 must be zero, not old samples.
    for (size_t i = 0; i < 128; ++i)
        EXPECT_EQ (line.samples[i], i < 100 ? TypeParam (i + 1) : TypeParam (0)) << i;
}

TYPED_TEST (DelayLineTest, ReservedCapacityMeansNoReallocation)
{
    hvk::DelayLine<TypeParam> line;
    // A length of 4800 needs a ring of 8192 slots, more than the 5000 asked for, so reserve has to
    // allow for the rounding. An unchanged data pointer shows that no later length moved the
    // storage.
    line.reserve (5000);
    line.setLength (10);
    const auto* storage = line.samples.data();
    line.setLength (4800);
    line.setLength (3);
    EXPECT_EQ (line.samples.data(), storage);
}
} // namespace
