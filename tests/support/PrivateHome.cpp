#include "PrivateHome.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <vector>

namespace hvktest
{
std::string makePrivateHome (const char* argv0)
{
    const std::string program = juce::File (juce::String (argv0)).getFileName().toStdString();
    std::string pattern = "/tmp/hvk_" + program + "_XXXXXX";
    std::vector<char> folder (pattern.begin(), pattern.end());
    folder.push_back ('\0');

    if (mkdtemp (folder.data()) == nullptr)
        return {};

    const std::string home (folder.data());
    setenv ("HOME", home.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    // Font caches are written at exit, after the home folder is gone: keep
    // them in one shared place rather than leaving a folder behind per run.
    setenv ("XDG_CACHE_HOME", "/tmp/hvk_tests_cache", 1);
    return home;
}

void removePrivateHome (const std::string& home)
{
    if (! home.empty())
        juce::File (home).deleteRecursively();
}
} // namespace hvktest
