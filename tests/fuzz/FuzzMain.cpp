// libFuzzer's entry points around one of the targets in FuzzTargets.h,
// chosen when the program is built (TARVEX_FUZZ_TARGET).

#include "FuzzTargets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <string>
#include <vector>

// libFuzzer declares these itself; clang wants a prototype before each.
extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // A private home folder, so settings, presets and schemes never touch the
    // user's files, and JUCE's GUI layer with this thread as message thread.
    std::string pattern = "/tmp/hvk_fuzz_XXXXXX";
    std::vector<char> folder (pattern.begin(), pattern.end());
    folder.push_back ('\0');

    if (mkdtemp (folder.data()) == nullptr)
        std::abort();

    const std::string home (folder.data());
    setenv ("HOME", home.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv ("XDG_CACHE_HOME", "/tmp/hvk_tests_cache", 1);

    // Lives as long as the process: libFuzzer ends it with exit().
    new juce::ScopedJuceInitialiser_GUI();
    hvk::fuzz::warmUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    hvk::fuzz::TARVEX_FUZZ_TARGET (data, size);
    return 0;
}
