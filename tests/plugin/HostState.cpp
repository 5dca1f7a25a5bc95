/*
 * Reads and replaces the plug-in's bytes inside a host's saved state, working on an XML element
 * for VST3 and on a quoted literal in text for LV2. Both directions find the bytes by the same
 * lookup, so what one reads the other overwrites, leaving the rest of the host's wrapper in place.
 * The last function chains them: save the instance, extract, edit the XML, put it back, load.
 */
#include "HostState.h"

namespace hvk::test
{
namespace
{
// JUCE's base64 form ("<size>.<chars>") as the LV2 client stores it: the one
// quoted literal of that shape in the Turtle text.
juce::Range<int> lv2StateLiteral (const juce::String& ttl)
{
    for (int start = ttl.indexOfChar ('"'); start >= 0; start = ttl.indexOfChar (start + 1, '"'))
    {
        const int end = ttl.indexOfChar (start + 1, '"');
        if (end < 0)
            break;
        const auto literal = ttl.substring (start + 1, end);
        const int dot = literal.indexOfChar ('.');
        // The first match wins, and the range leaves out both quotes: for x "12.AB" the quotes sit
        // at 2 and 8, giving 3 to 8.
        if (dot > 0 && literal.substring (0, dot).containsOnly ("0123456789"))
            return { start + 1, end };
        // Continuing after the closing quote keeps quotes paired, so text between two literals is
        // not taken for one.
        start = end;
    }
    return {};
}
} // namespace

juce::MemoryBlock pluginStateIn (PluginFormat format, const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock result;
    if (format == PluginFormat::vst3)
    {
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
            if (auto* component = xml->getChildByName ("IComponent"))
                result.fromBase64Encoding (component->getAllSubText());
        return result;
    }
    const auto ttl = hostState.toString();
    const auto range = lv2StateLiteral (ttl);
    if (! range.isEmpty())
        result.fromBase64Encoding (ttl.substring (range.getStart(), range.getEnd()));
    return result;
}

juce::MemoryBlock withPluginState (PluginFormat format, const juce::MemoryBlock& hostState,
                                   const juce::MemoryBlock& pluginState)
{
    juce::MemoryBlock result;
    if (format == PluginFormat::vst3)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr)
            return result;
        auto* component = xml->getChildByName ("IComponent");
        // Adding text appends, so old base64 left here would run together with the new when read
        // back.
        component->deleteAllTextElements();
        component->addTextElement (pluginState.toBase64Encoding());
        juce::AudioProcessor::copyXmlToBinary (*xml, result);
        return result;
    }
    const auto ttl = hostState.toString();
    const auto range = lv2StateLiteral (ttl);
    if (range.isEmpty())
        return result;
    const auto replaced = ttl.replaceSection (range.getStart(), range.getLength(), pluginState.toBase64Encoding());
    result.append (replaced.toRawUTF8(), replaced.getNumBytesAsUTF8());
    return result;
}

bool restoreWithParams (PluginFormat format, juce::AudioPluginInstance& instance, const juce::NamedValueSet& changed)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);
    auto xml = juce::parseXML (pluginStateIn (format, hostState).toString());
    auto* params = xml != nullptr ? xml->getChildByName ("params") : nullptr;
    // Bytes that are missing or don't parse as XML also end here, before the instance is changed.
    if (params == nullptr)
        return false;
    // A name "params" lacks is added as a new attribute.
    for (const auto& property : changed)
        if (property.value.isDouble())
            params->setAttribute (property.name, (double) property.value);
        else
            params->setAttribute (property.name, property.value.toString());
    const auto text = xml->toString();
    // Not empty here: reading "params" above already proved that hostState has the place to fill.
    const auto state = withPluginState (format, hostState, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    instance.setStateInformation (state.getData(), (int) state.getSize());
    return true;
}

} // namespace hvk::test
