#include "framework/core/DataFolder.h"

#include "framework/core/ProductInfo.h"

namespace hvk
{
namespace
{
// An empty or root folder would put every child path at the file-system root.
bool isUsable (const juce::File& folder)
{
    return folder.getFullPathName().isNotEmpty() && folder != folder.getParentDirectory();
}
} // namespace

juce::File getApplicationSupportFolder()
{
    // Without a home folder "~/.config" would resolve to "/.config".
    if (! isUsable (juce::File::getSpecialLocation (juce::File::userHomeDirectory)))
        return {};

    const juce::File base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

    if (! isUsable (base))
        return {};

#if JUCE_MAC
    return base.getChildFile ("Application Support");
#else
    return base;
#endif
}

juce::File getDataFolderPath()
{
    const juce::File support = getApplicationSupportFolder();

    if (support == juce::File())
        return {};

    return support.getChildFile (product::maker).getChildFile (product::bundleIdentifier);
}

juce::File getGlobalSettingsFilePath()
{
    const juce::File folder = getDataFolderPath();

    if (folder == juce::File())
        return {};

    return folder.getChildFile (juce::String (product::name) + ".settings");
}
} // namespace hvk
