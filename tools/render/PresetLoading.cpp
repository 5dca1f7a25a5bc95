#include "tools/render/PresetLoading.h"

#include "framework/core/BoundedFileRead.h"
#include "framework/core/PluginProcessor.h"
#include "framework/core/StateTree.h"

namespace hvk::render
{
namespace
{
// Whole trees, stamps on the root included: a refused preset from another
// product or a newer version differs at least there. (A preset from an older
// version that upgrades to exactly the current state is reported as refused.)
bool sameContent (const juce::ValueTree& a, const juce::ValueTree& b)
{
    return a.isValid() && b.isValid() && a.isEquivalentTo (b);
}

// The framework's parser, with its checks: a preset is outside input.
juce::ValueTree parse (const juce::MemoryBlock& data)
{
    return parseStateData (data.getData(), data.getSize());
}
} // namespace

juce::String loadPresetFile (juce::AudioProcessor& processor, const juce::File& file, juce::StringArray& warnings)
{
    const auto path = file.getFullPathName();
    juce::MemoryBlock data;
    switch (readBoundedFile (file, maximumStateBytes, data))
    {
        case FileReadResult::ok: break;
        case FileReadResult::missing: return "preset " + path + " does not exist or cannot be opened";
        case FileReadResult::notRegular: return "preset " + path + " is not a regular file (a folder, device or pipe)";
        case FileReadResult::tooLarge: return "preset " + path + " is larger than 16 MB";
        case FileReadResult::unreadable: return "cannot read preset " + path;
    }
    const auto preset = parse (data);
    if (! preset.isValid())
        return "preset " + path + " is not a preset file (neither XML nor binary state data)";

    juce::MemoryBlock before, after;
    processor.getStateInformation (before);
    processor.setStateInformation (data.getData(), (int) data.getSize());
    processor.getStateInformation (after);

    // A refused state leaves the processor as it was; an unchanged state is only
    // a success when the preset holds what the processor already had.
    if (before == after && ! sameContent (parse (before), preset))
        return "the plug-in refused preset " + path + " (another product's preset, or one from a newer version)";

    // What the load limited, said as the processor says it.
    if (const auto* p = dynamic_cast<const PluginProcessor*> (&processor))
        for (const auto& correction : p->loadCorrections)
            warnings.add ("preset " + path + ": " + correction);
    return {};
}

} // namespace hvk::render
