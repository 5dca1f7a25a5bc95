#pragma once

// Binds a group of buttons to one integer tree property, each button standing
// for one value.

#include <juce_gui_basics/juce_gui_basics.h>

namespace hvk
{
class RadioButtonsEnumHelperVT : public juce::ValueTree::Listener, public juce::Button::Listener
{
public:
    ~RadioButtonsEnumHelperVT() override;

    void addButton (juce::Button* button, int value);
    void updateButtons();
    // Binds the property (after all buttons were added).
    void attach (const juce::ValueTree& tree, const juce::Identifier& property, juce::UndoManager* um);

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void buttonClicked (juce::Button* button) override;

    bool buttonsVisible = true;
    bool buttonsEnabled = true;
    juce::UndoManager* undoManager = nullptr; // not owned
    juce::Colour buttonColour;
    juce::ValueTree boundTree;
    juce::Identifier propertyId;
    juce::Array<juce::Button*> buttons; // not owned
    juce::Array<int> values;
};
} // namespace hvk
