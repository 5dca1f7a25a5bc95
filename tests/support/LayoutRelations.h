#pragma once

// Layout as a user sees it, for editor tests: what lies inside what, which
// controls cover each other, what lines up, and how big a click target is.
// Positions are compared with each other, never with pixel numbers.

#include "framework/gui/LabelColoredUnderlay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <typeinfo>
#include <vector>

namespace hvk::test
{
// A name for messages: a label's or button's text, else the tooltip, else the
// component's name or type.
inline juce::String nameOf (const juce::Component& c)
{
    if (auto* label = dynamic_cast<const juce::Label*> (&c); label != nullptr && label->getText().isNotEmpty())
        return "label \"" + label->getText() + "\"";
    if (auto* button = dynamic_cast<const juce::Button*> (&c); button != nullptr && button->getButtonText().isNotEmpty())
        return "button \"" + button->getButtonText() + "\"";
    if (auto* client = dynamic_cast<juce::SettableTooltipClient*> (const_cast<juce::Component*> (&c));
        client != nullptr && client->getTooltip().isNotEmpty())
        return "\"" + client->getTooltip().upToFirstOccurrenceOf ("\n", false, false) + "\"";
    if (c.getName().isNotEmpty())
        return c.getName();
    return typeid (c).name();
}

// The component's bounds in root's coordinates (through any transform between).
inline juce::Rectangle<int> areaIn (const juce::Component& root, const juce::Component& c)
{
    return root.getLocalArea (&c, c.getLocalBounds());
}

// Something a user clicks, drags or turns.
inline bool isClickTarget (const juce::Component& c)
{
    return dynamic_cast<const juce::Button*> (&c) != nullptr || dynamic_cast<const juce::Slider*> (&c) != nullptr
           || dynamic_cast<const juce::ComboBox*> (&c) != nullptr;
}

// One message per component not wholly inside area (in root's coordinates).
inline juce::StringArray outside (const juce::Component& root, const std::vector<juce::Component*>& components,
                                  juce::Rectangle<int> area, const juce::String& areaName)
{
    juce::StringArray problems;
    for (auto* c : components)
        if (! area.contains (areaIn (root, *c)))
            problems.add (nameOf (*c) + " " + areaIn (root, *c).toString() + " is not inside " + areaName + " "
                          + area.toString());
    return problems;
}

// The area a label's text takes in the label's coordinates, laid out as the
// label lays it out (one line, in its look-and-feel's font, inside its
// border, justified).
inline juce::Rectangle<int> textArea (juce::Label& label)
{
    const auto room = label.getBorderSize().subtractedFrom (label.getLocalBounds());
    const auto font = label.getLookAndFeel().getLabelFont (label);
    const int w = juce::roundToInt (std::ceil (font.getStringWidthFloat (label.getText())));
    const int h = juce::jmin (room.getHeight(), juce::roundToInt (std::ceil (font.getHeight())));
    return label.getJustificationType().appliedToRectangle (juce::Rectangle<int> (w, h), room);
}

// What a user sees of a component, in root's coordinates: a label's text (or
// the coloured patch behind it), anything else its bounds.
inline juce::Rectangle<int> shownArea (const juce::Component& root, juce::Component& c)
{
    if (auto* underlay = dynamic_cast<hvk::LabelColoredUnderlay*> (&c); underlay != nullptr && ! underlay->underlayColour.isTransparent())
        return root.getLocalArea (&c, underlay->getUnderlayArea().getSmallestIntegerContainer());
    if (auto* label = dynamic_cast<juce::Label*> (&c))
        return root.getLocalArea (&c, textArea (*label));
    return areaIn (root, c);
}

// One message per pair of the components of which a user sees one on top of
// the other.
inline juce::StringArray overlapsAmong (const juce::Component& root, const std::vector<juce::Component*>& components)
{
    juce::StringArray problems;
    for (size_t i = 0; i < components.size(); ++i)
        for (size_t j = i + 1; j < components.size(); ++j)
        {
            const auto a = shownArea (root, *components[i]), b = shownArea (root, *components[j]);
            if (a.intersects (b))
                problems.add (nameOf (*components[i]) + " " + a.toString() + " overlaps " + nameOf (*components[j]) + " "
                              + b.toString());
        }
    return problems;
}

} // namespace hvk::test
