#pragma once

// Drop-down choosers: a combo box whose list opens inside the plug-in window
// with slightly taller rows (optionally upwards), and its binding to one
// integer tree property whose items come from the property's range.

#include "framework/core/ParameterRange.h"
#include "framework/gui/PluginComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>

namespace hvk
{
class ComboBoxLargeItems : public juce::ComboBox
{
public:
    using juce::ComboBox::ComboBox;

    void showPopup() override;
    // The options the list opens with (without the preferred direction).
    juce::PopupMenu::Options makePopupOptions();
    // Ticks exactly the selected item of the box's own menu, sub-menus included.
    void tickSelectedItem();

    std::unique_ptr<juce::PopupMenu::Options> popupOptions;
    bool popupUpwards = false;

protected:
    void popupFinished (int result);
};

class ComboBoxVT : public ComboBoxLargeItems, public PluginComponent, public juce::ComboBox::Listener
{
public:
    explicit ComboBoxVT (const juce::String& name = {});
    ~ComboBoxVT() override;

    void attachWithParamRange (const juce::ValueTree& tree, const juce::Identifier& property, const ParameterRange* range,
                               juce::UndoManager* undoManager);
    void addValueItem (const juce::String& text, int value, const juce::String& displayText);

    void comboBoxChanged (juce::ComboBox*) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    static constexpr int itemIdOffset = 1000;

    int currentValue = -1;
    juce::UndoManager* undoManager = nullptr; // not owned
    juce::ValueTree boundTree;
    juce::Identifier propertyId;
    std::map<int, juce::String> itemTexts;
};
} // namespace hvk
