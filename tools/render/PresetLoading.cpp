#include "tools/render/PresetLoading.h"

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
} // namespace

juce::ValueTree parseStateData (const juce::MemoryBlock& data)
{
    if (data.isEmpty())
        return {};
    juce::ValueTree tree;
    const auto text = data.toString().trimStart();
    if (text.startsWithChar ('<'))
    {
        if (auto xml = juce::parseXML (text))
            tree = juce::ValueTree::fromXml (*xml);
    }
    else
    {
        juce::MemoryInputStream in (data, false);
        tree = juce::ValueTree::readFromStream (in);
        if (! in.isExhausted())
            tree = {};
    }
    // Binary reading turns almost any bytes into some tree; a real one is named by an identifier.
    if (! tree.isValid() || ! juce::Identifier::isValidIdentifier (tree.getType().toString()))
        return {};
    return tree;
}

juce::String loadPresetFile (juce::AudioProcessor& processor, const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (! file.existsAsFile())
        return "preset " + path + " does not exist";

    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        return "cannot read preset " + path;
    const auto preset = parseStateData (data);
    if (! preset.isValid())
        return "preset " + path + " is not a preset file (neither XML nor binary state data)";
    if (data.getSize() > (size_t) std::numeric_limits<int>::max())
        return "preset " + path + " is too large";

    juce::MemoryBlock before, after;
    processor.getStateInformation (before);
    processor.setStateInformation (data.getData(), (int) data.getSize());
    processor.getStateInformation (after);

    // A refused state leaves the processor as it was; an unchanged state is only
    // a success when the preset holds what the processor already had.
    if (before == after && ! sameContent (parseStateData (before), preset))
        return "the plug-in refused preset " + path + " (another product's preset, or one from a newer version)";
    return {};
}

} // namespace hvk::render
