/*
 * Builds a menu row with three preset buttons above a weight slider, and ordinary items that run a
 * stored function. Slider edits go into a small tree owned by the row, whose property callback
 * hands the new weight to onWeightChanged while the menu stays open. The mouse handlers keep one
 * hovered index, which decides both the button that paint() highlights and the preset that a
 * release picks.
 */
#include "framework/gui/PopupMenuControlPointWeight.h"
#include "framework/gui/ColourIds.h"

#include "framework/core/Identifiers.h"
#include "framework/gui/FontOptions.h"

namespace hvk
{
namespace
{
const char* const presetNames[] = { "smooth", "tight", "break" };
} // namespace

void addCallbackMenuItem (juce::PopupMenu& menu, const juce::String& text, std::function<void()> action, bool ticked,
                          const juce::String& shortcutText)
{
    juce::PopupMenu::Item item (text);
    // JUCE reserves ID 0 for a menu dismissed without a choice; the action runs through the
    // callback, so the ID need not be unique.
    item.itemID = -1;
    item.isEnabled = true;
    item.isTicked = ticked;
    item.shortcutKeyDescription = shortcutText;
    // The callback is reference-counted, so the item and its copies keep it alive.
    item.customCallback = new PopupMenuCallback (std::move (action));
    menu.addItem (std::move (item));
}

// False stops the menu from triggering this item on a click by itself; mouseUp() does so
// explicitly when a preset is picked.
PopupMenuControlPointWeight::PopupMenuControlPointWeight (PluginEditor* e, const ParameterRange* weightRange, float weight)
    : juce::PopupMenu::CustomComponent (false)
{
    PluginComponent::editor = e;
    // The menu grabs the mouse; a global listener still sees moves and releases.
    juce::Desktop::getInstance().addGlobalMouseListener (this);

    slider = std::make_unique<hvSlider2VT> ("weight slider");
    slider->vertical = false;
    slider->repaint();
    slider->wheelEitherAxis = true;
    addAndMakeVisible (slider.get());
    slider->setBounds (0, 15, 120, 20);

    // Stored before the callback is registered, so the starting weight is not reported as a
    // change.
    weightData.tree.setProperty (id::weight, weight, nullptr);
    weightData.addPropertyCallback (id::weight, [this] (const juce::var& v)
                                    {
                                        if (onWeightChanged)
                                            onWeightChanged ((float) (double) v);
                                    });
    slider->attachWithParamRange (weightData.tree, id::weight, weightRange, nullptr);
}

PopupMenuControlPointWeight::~PopupMenuControlPointWeight()
{
    // The desktop keeps a raw pointer, which must not outlive this item.
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
}

void PopupMenuControlPointWeight::getIdealSize (int& idealWidth, int& idealHeight)
{
    // The buttons end at 10 + 3 x 48 = 154, leaving a margin of 10 on the right; two strips of 18
    // make up the height.
    idealWidth = 164;
    idealHeight = 36;
}

void PopupMenuControlPointWeight::resized() { slider->setBounds (20, 18, getWidth() - 40, 18); }

juce::Rectangle<int> PopupMenuControlPointWeight::presetArea (int preset) { return { 10 + 48 * preset, 0, 48, 18 }; }

juce::String PopupMenuControlPointWeight::presetName (int preset) { return presetNames[preset]; }

int PopupMenuControlPointWeight::presetAt (juce::Point<int> p)
{
    // Neighbouring buttons share no pixel, as the right edge is exclusive: x = 57 is preset 0 and
    // x = 58 is preset 1.
    for (int i = 0; i < 3; ++i)
        if (presetArea (i).contains (p))
            return i;
    return -1;
}

void PopupMenuControlPointWeight::paint (juce::Graphics& g)
{
    g.setFont (makeDefaultFont());
    for (int i = 0; i < 3; ++i)
    {
        const auto button = presetArea (i).toFloat();
        if (i == hoveredPreset)
        {
            g.setColour (getColour (colourid::selectionlist, {}));
            g.fillRoundedRectangle (button, 2.0f);
        }
        g.setColour (getColour (colourid::popuptext, {}));
        g.drawText (presetNames[i], button, juce::Justification::centred, true);
    }
}

void PopupMenuControlPointWeight::trackHover (const juce::MouseEvent& e)
{
    // Global events may come from another component, so the position is converted to this item's
    // coordinates first.
    const int preset = presetAt (e.getEventRelativeTo (this).getPosition());
    if (preset != hoveredPreset)
    {
        hoveredPreset = preset;
        repaint();
    }
}

void PopupMenuControlPointWeight::mouseMove (const juce::MouseEvent& e) { trackHover (e); }
void PopupMenuControlPointWeight::mouseDrag (const juce::MouseEvent& e) { trackHover (e); }

void PopupMenuControlPointWeight::mouseExit (const juce::MouseEvent&)
{
    if (hoveredPreset != -1)
    {
        hoveredPreset = -1;
        repaint();
    }
}

void PopupMenuControlPointWeight::mouseUp (const juce::MouseEvent& e)
{
    // Releasing over the slider ends a drag there and must not close the menu.
    if (slider->getBounds().contains (e.getEventRelativeTo (this).getPosition()))
        return;
    if (hoveredPreset != -1)
    {
        // The preset's index is itself the weight: 0, 1 or 2. It is reported before the menu is
        // told to close, while this item still exists.
        if (onWeightChanged)
            onWeightChanged ((float) hoveredPreset);
        triggerMenuItem();
    }
}
} // namespace hvk
