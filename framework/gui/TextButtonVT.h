#pragma once

// A text button with a toggle binding to a boolean tree property.

#include "framework/gui/PluginComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace hvk
{
class TextButtonVT : public juce::TextButton, public PluginComponent, public juce::Button::Listener
{
public:
    explicit TextButtonVT (const juce::String& name);
    ~TextButtonVT() override;

    // The button's own state hook stays reachable beside the listener's.
    using juce::Button::buttonStateChanged;
    void buttonStateChanged (juce::Button*) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void buttonClicked (juce::Button*) override {}

    juce::UndoManager* undoManager = nullptr; // not owned
    juce::ValueTree boundTree;
    juce::Identifier propertyId;
};
} // namespace hvk
