/*
 * Checks that a build picked by name reaches the shared isaSelector, where a result of 0 reports
 * success and 1 an unknown name, and that creating a second processor leaves the current choice
 * alone.
 */
#include "framework/core/VectorLibraryBuild.h"

#include "TestProcessor.h"

#include "vector/hvvl.h"

namespace
{
TEST (VectorLibraryBuild, ForwardsNamesAndEmptyMeansAutomatic)
{
    EXPECT_EQ (hvk::selectVectorLibraryBuild ("no such build"), 1);
    EXPECT_EQ (hvk::selectVectorLibraryBuild ("sse2"), 0);
    EXPECT_EQ (hvvl::isaSelector.chosen.load(), 1);
    EXPECT_EQ (hvk::selectVectorLibraryBuild (""), 0);
    EXPECT_GE (hvvl::isaSelector.chosen.load(), 1);
}

using hvktest::ProcessorTest;

TEST_F (ProcessorTest, BuildIsChosenOncePerProcess)
{
    {
        hvktest::TestProcessor first;
    }

    // Set by hand between the two instances, so a repeated automatic choice could show up below.
    hvk::selectVectorLibraryBuild ("sse2");
    hvktest::TestProcessor second;
    EXPECT_EQ (hvvl::isaSelector.chosen.load(), 1); // the second instance chose nothing
}
} // namespace
