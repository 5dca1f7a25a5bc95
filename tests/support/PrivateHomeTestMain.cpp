// main() for test programs that need JUCE's GUI layer (rendered off-screen, no
// display) and a private home folder, so that settings, presets and colour
// schemes never touch the real user's files. The folder is named after the
// program: /tmp/hvk_<program>_XXXXXX.

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

int main (int argc, char** argv)
{
    const std::string program = juce::File (juce::String (argv[0])).getFileName().toStdString();
    std::string pattern = "/tmp/hvk_" + program + "_XXXXXX";
    std::vector<char> folder (pattern.begin(), pattern.end());
    folder.push_back ('\0');

    if (mkdtemp (folder.data()) == nullptr)
        return 2;

    const std::string home (folder.data());
    setenv ("HOME", home.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    // Font caches are written at exit, after the home folder is gone: keep
    // them in one shared place rather than leaving a folder behind per run.
    setenv ("XDG_CACHE_HOME", "/tmp/hvk_tests_cache", 1);

    ::testing::InitGoogleTest (&argc, argv);
    int result = 0;

    {
        const juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    juce::File (home).deleteRecursively();
    return result;
}
