// main() for the checks on a real display: a private home folder and a
// virtual X server, the one ctest shares among the cases or else one of the
// program's own, started before JUCE opens the display and stopped at the
// end. Listing the tests needs no display.

#include "PrivateHome.h"
#include "VirtualDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>

int main (int argc, char** argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strncmp (argv[i], "--gtest_list_tests", 18) == 0;

    const std::string home = hvktest::makePrivateHome (argv[0]);
    if (home.empty())
        return 2;

    displaytest::VirtualDisplay display;
    if (std::string error; ! listing && ! display.useShared() && ! display.start (error))
    {
        std::cerr << error << "\n";
        hvktest::removePrivateHome (home);
        return 1;
    }

    ::testing::InitGoogleTest (&argc, argv);
    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    display.stop();
    hvktest::removePrivateHome (home);
    return result;
}
