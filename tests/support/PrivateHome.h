#pragma once

// A private home folder for a test program, so that settings, presets and
// colour schemes never touch the real user's files. The folder is named after
// the program: /tmp/hvk_<program>_XXXXXX. Set before JUCE starts.

#include <string>

namespace hvktest
{
// Creates the folder and points HOME and XDG_CONFIG_HOME at it; returns its
// path, or an empty string when it could not be made.
std::string makePrivateHome (const char* argv0);
void removePrivateHome (const std::string& home);
} // namespace hvktest
