#pragma once

// The mix-in of every framework component that needs its editor: the editor's
// colours and the processor's state tree, found through the parent chain.

#include <juce_gui_basics/juce_gui_basics.h>

namespace hvk
{
class PluginEditor;

class PluginComponent : public juce::ValueTree::Listener
{
public:
    ~PluginComponent() override {}

    juce::ValueTree getPluginDataChild (const juce::Identifier& type);
    juce::ValueTree getPluginDataGrandChild (const juce::Identifier& type, const juce::Identifier& childType);
    juce::Colour getColour (const juce::Identifier& id, const juce::Identifier& fallback);

    // The enclosing editor, cached after the first successful lookup.
    PluginEditor* findEditor();

    PluginEditor* editor = nullptr; // not owned
};

// The scheme colour for a component: walks up from the component itself to the
// first mix-in or editor; transparent black when there is none.
juce::Colour findSchemeColour (const juce::Component* component, const juce::Identifier& id, const juce::Identifier& fallback);
} // namespace hvk
