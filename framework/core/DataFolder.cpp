#include "framework/core/DataFolder.h"

#include "framework/core/ProductInfo.h"

namespace hvk
{
juce::File getApplicationSupportFolder()
{
    const juce::File base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

    // An empty base would put every child path at the file-system root.
    if (base.getFullPathName().isEmpty() || base == base.getParentDirectory())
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
