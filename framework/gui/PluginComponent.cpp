/*
 * Gives a component access to its enclosing editor by walking up the parent chain, and reads
 * state-tree children and scheme colours through it. A lookup made before an editor sits above the
 * component gives an invalid tree or transparent black, so early calls need no guard. The free
 * function does the same for a plain component through the nearest ancestor able to answer.
 */
#include "framework/gui/PluginComponent.h"

#include "framework/gui/ColourScheme.h"
#include "framework/gui/PluginEditor.h"

namespace hvk
{
PluginEditor* PluginComponent::findEditor()
{
    // A failed walk caches nothing, so the next call tries again once the component has been added
    // to a parent.
    if (editor != nullptr)
        return editor;

    if (auto* self = dynamic_cast<juce::Component*> (this))
        for (auto* c = self->getParentComponent(); c != nullptr; c = c->getParentComponent())
            if (auto* e = dynamic_cast<PluginEditor*> (c))
                return editor = e;

    return nullptr;
}

juce::ValueTree PluginComponent::getPluginDataChild (const juce::Identifier& type)
{
    if (auto* e = findEditor())
        return e->pluginData.getChildWithName (type);

    return {};
}

juce::ValueTree PluginComponent::getPluginDataGrandChild (const juce::Identifier& type, const juce::Identifier& childType)
{
    if (auto* e = findEditor())
        return e->getPluginDataGrandChild (type, childType);

    return {};
}

juce::Colour PluginComponent::getColour (const juce::Identifier& id, const juce::Identifier& fallback)
{
    if (auto* e = findEditor(); e != nullptr && e->colourScheme != nullptr)
        return e->colourScheme->getColour (id, fallback);

    return juce::Colour (0u);
}

juce::Colour findSchemeColour (const juce::Component* component, const juce::Identifier& id, const juce::Identifier& fallback)
{
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
    {
        auto* mutableComponent = const_cast<juce::Component*> (c);

        // The first mix-in ends the walk, even if it has no editor and answers transparent black.
        if (auto* mixin = dynamic_cast<PluginComponent*> (mutableComponent))
            return mixin->getColour (id, fallback);

        if (auto* e = dynamic_cast<PluginEditor*> (mutableComponent))
            return e->colourScheme != nullptr ? e->colourScheme->getColour (id, fallback) : juce::Colour (0u);
    }

    return juce::Colour (0u);
}
} // namespace hvk
