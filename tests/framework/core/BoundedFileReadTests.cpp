// Whole files from outside: regular files only, never more than the limit.

#include "framework/core/BoundedFileRead.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using hvk::FileReadResult;

class BoundedFileRead : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = juce::File::createTempFile ("bounded-read");
        ASSERT_TRUE (dir.createDirectory().wasOk());
    }
    void TearDown() override { dir.deleteRecursively(); }

    juce::File dir;
};

TEST_F (BoundedFileRead, ReadsRegularFilesUpToTheLimit)
{
    const auto f = dir.getChildFile ("a.txt");
    ASSERT_TRUE (f.replaceWithText ("0123456789"));
    juce::MemoryBlock out;
    EXPECT_EQ (hvk::readBoundedFile (f, 10, out), FileReadResult::ok);
    EXPECT_EQ (out.toString(), "0123456789");
    EXPECT_EQ (hvk::readBoundedFile (f, 9, out), FileReadResult::tooLarge);
    EXPECT_EQ (out.getSize(), 0u);

    // Through a link to a regular file, as a user's preset folder may hold.
    const auto link = dir.getChildFile ("link.txt");
    ASSERT_EQ (symlink (f.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ (hvk::readBoundedFile (link, 10, out), FileReadResult::ok);
    EXPECT_EQ (out.toString(), "0123456789");

    const auto empty = dir.getChildFile ("empty.txt");
    ASSERT_TRUE (empty.create().wasOk());
    EXPECT_EQ (hvk::readBoundedFile (empty, 10, out), FileReadResult::ok);
    EXPECT_EQ (out.getSize(), 0u);
}

// Sizes that pass a check of the path but whose reading never ends or never
// starts: refused on the opened file, at once.
TEST_F (BoundedFileRead, RefusesWhatIsNoRegularFile)
{
    juce::MemoryBlock out;
    const auto zero = dir.getChildFile ("zero");
    ASSERT_EQ (symlink ("/dev/zero", zero.getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ (hvk::readBoundedFile (zero, 1 << 20, out), FileReadResult::notRegular);
    EXPECT_EQ (hvk::readBoundedFile (juce::File ("/dev/urandom"), 1 << 20, out), FileReadResult::notRegular);

    const auto pipe = dir.getChildFile ("pipe");
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (hvk::readBoundedFile (pipe, 1 << 20, out), FileReadResult::notRegular);

    EXPECT_EQ (hvk::readBoundedFile (dir, 1 << 20, out), FileReadResult::notRegular);
    EXPECT_EQ (hvk::readBoundedFile (dir.getChildFile ("missing"), 1 << 20, out), FileReadResult::missing);
    EXPECT_EQ (out.getSize(), 0u);
}
} // namespace
