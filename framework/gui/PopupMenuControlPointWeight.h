#pragma once

// Menu helpers of the envelope editor: an item that runs a stored action, and
// the weight item with a slider and the three shape presets.

#include "framework/core/Identifiers.h"
#include "framework/core/DataTree.h"
#include "framework/gui/HvSlider2.h"
#include "framework/gui/PluginComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace hvk
{
class ParameterRange;
class PluginEditor;

class PopupMenuCallback : public juce::PopupMenu::CustomCallback
{
public:
    explicit PopupMenuCallback (std::function<void()> a) : action (std::move (a)) {}

    // Runs the action; the menu then reports no result.
    bool menuItemTriggered() override
    {
        if (action)
            action();
        return false;
    }

    std::function<void()> action;
};

void addCallbackMenuItem (juce::PopupMenu& menu, const juce::String& text, std::function<void()> action, bool ticked,
                          const juce::String& shortcutText);

class PopupMenuControlPointWeight : public juce::PopupMenu::CustomComponent, public PluginComponent
{
public:
    PopupMenuControlPointWeight (PluginEditor* editor, const ParameterRange* weightRange, float weight);
    ~PopupMenuControlPointWeight() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void getIdealSize (int& idealWidth, int& idealHeight) override;

    // The preset under a point of the item: 0, 1, 2, or -1 for none.
    static int presetAt (juce::Point<int> p);
    // The button of preset 0, 1 or 2 in the item's top strip, and its name.
    static juce::Rectangle<int> presetArea (int preset);
    static juce::String presetName (int preset);

    std::function<void (float)> onWeightChanged;
    std::unique_ptr<hvSlider2VT> slider;
    DataTree weightData { id::dat, nullptr };
    int hoveredPreset = -1;

private:
    void trackHover (const juce::MouseEvent& e);
};
} // namespace hvk
