#pragma once

// Where the per-user files live: the data folder (presets and other
// sub-folders) and, inside it, the shared settings file.

#include <juce_core/juce_core.h>

namespace hvk
{
// The user's application-support folder ("Application Support" in the
// Library folder on macOS, the configuration folder elsewhere); an empty
// File when the system gives none.
juce::File getApplicationSupportFolder();

// <application support>/<maker>/<bundle identifier>, not created here; an
// empty File when there is no application-support folder.
juce::File getDataFolderPath();

// The settings file inside the data folder; an empty File without one.
juce::File getGlobalSettingsFilePath();
} // namespace hvk
