#pragma once

// A drawable (icon) button that can be bound to a boolean tree property as a
// toggle: the toggle follows the property, a change of the toggle writes it.

#include "framework/core/DataTree.h"
#include "framework/gui/PluginComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace hvk
{
class IconButtonVT : public juce::DrawableButton, public PluginComponent, public juce::Button::Listener
{
public:
    IconButtonVT();
    explicit IconButtonVT (const juce::String& name);
    ~IconButtonVT() override;

    // The button's own state hook stays reachable beside the listener's.
    using juce::DrawableButton::buttonStateChanged;
    void buttonStateChanged (juce::Button*) override;
    void buttonClicked (juce::Button*) override {}
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    juce::Rectangle<float> getImageBounds() const override;

    void attachToProperty (const juce::ValueTree& tree, const juce::Identifier& property, juce::UndoManager* undoManager);

    float imageIndent = 0.0f;
    juce::Point<float> imageOffset;
    DataTree dataTree { nullptr };
    juce::String propertyId;
};
} // namespace hvk
