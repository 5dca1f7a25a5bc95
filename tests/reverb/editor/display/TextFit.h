#pragma once

// The texts that the editor's components draw, each with the font it is drawn
// in and the room it is given, measured the way the look-and-feel lays it out.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace displaytest
{
struct DrawnText
{
    juce::Component* where = nullptr;
    juce::String text;
    juce::Font font;
    juce::Rectangle<float> room; // in where's coordinates
    int maxLines = 1;
    bool inkInsideComponent = false; // graph labels: the glyphs' ink must stay inside too
    juce::Justification justification = juce::Justification::left;
};

// Every text shown under root: labels (so the texts of boxes, knob values and
// drag labels), buttons, switches, every item of a combo box, the unit in a
// knob's dial, tab texts, graph axis labels and the mouse guides' readouts
// over their whole axis.
std::vector<DrawnText> collectDrawnTexts (juce::Component& root);

// One line per text that is wider (or taller) than its room.
juce::StringArray findTextThatDoesNotFit (const std::vector<DrawnText>& texts);

// One line per character that the embedded face drawing it has no glyph for.
juce::StringArray findMissingGlyphs (const juce::StringArray& texts, bool bold);
juce::StringArray findMissingGlyphs (const std::vector<DrawnText>& texts);

// The component's name path, for messages.
juce::String describe (const juce::Component& c);
} // namespace displaytest
