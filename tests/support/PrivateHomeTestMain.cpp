// main() for test programs that need JUCE's GUI layer (rendered off-screen, no
// display) and a private home folder.

#include "PrivateHome.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    const std::string home = hvktest::makePrivateHome (argv[0]);
    if (home.empty())
        return 2;

    ::testing::InitGoogleTest (&argc, argv);
    int result = 0;

    {
        const juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    hvktest::removePrivateHome (home);
    return result;
}
