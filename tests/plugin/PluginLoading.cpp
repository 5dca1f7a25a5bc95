#include "PluginLoading.h"

namespace hvk::test
{
namespace
{
// Lives to the end of the process: the formats keep the loaded modules open.
juce::AudioPluginFormatManager& formatManager()
{
    static auto* manager = []
    {
        auto* m = new juce::AudioPluginFormatManager();
        m->addFormat (new juce::VST3PluginFormat());
        m->addFormat (new juce::LV2PluginFormat());
        return m;
    }();
    return *manager;
}

// On Linux the VST3 binary sits in <bundle>.vst3/Contents/x86_64-linux/.
juce::File vst3Bundle()
{
    return juce::File (TARVEX_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
}
} // namespace

const char* formatName (PluginFormat format)
{
    return format == PluginFormat::vst3 ? "VST3" : "LV2";
}

juce::File tarvexLibrary (PluginFormat format)
{
    if (format == PluginFormat::vst3)
        return juce::File (TARVEX_VST3_BINARY_DIR).getChildFile ("Tarvex.so");
    return juce::File (TARVEX_LV2_BUNDLE).getChildFile ("libTarvex.so");
}

juce::String describeTarvex (juce::AudioPluginFormatManager& formats, PluginFormat format, juce::PluginDescription& description)
{
    juce::AudioPluginFormat* f = nullptr;
    for (auto* candidate : formats.getFormats())
        if (candidate->getName() == formatName (format))
            f = candidate;
    if (f == nullptr)
        return "JUCE was built without this plug-in format";

    juce::String identifier;
    if (format == PluginFormat::vst3)
        identifier = vst3Bundle().getFullPathName();
    else
    {
        // LV2 hosts find bundles by URI, after scanning the bundle's parent folder.
        const auto folder = juce::File (TARVEX_LV2_BUNDLE).getParentDirectory();
        f->searchPathsForPlugins (juce::FileSearchPath (folder.getFullPathName()), true, false);
        identifier = TARVEX_LV2_URI;
    }

    juce::OwnedArray<juce::PluginDescription> types;
    f->findAllTypesForFile (types, identifier);
    if (types.size() != 1)
        return "expected one plug-in in " + identifier + ", found " + juce::String (types.size());
    description = *types[0];
    return {};
}

std::unique_ptr<juce::AudioPluginInstance> loadTarvex (PluginFormat format, double sampleRate, int blockSize,
                                                       juce::String& error)
{
    static juce::PluginDescription descriptions[2];
    static juce::String describeErrors[2];
    static bool described[2] = {};
    const int i = format == PluginFormat::vst3 ? 0 : 1;
    if (! described[i])
    {
        describeErrors[i] = describeTarvex (formatManager(), format, descriptions[i]);
        described[i] = true;
    }
    if (describeErrors[i].isNotEmpty())
    {
        error = describeErrors[i];
        return nullptr;
    }
    return formatManager().createPluginInstance (descriptions[i], sampleRate, blockSize, error);
}

} // namespace hvk::test
