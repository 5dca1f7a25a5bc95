#pragma once

// A label that can paint a rounded, tinted patch behind its text and runs a
// callback when clicked (the envelope rows' names).

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace hvk
{
class LabelColoredUnderlay : public juce::Label
{
public:
    using juce::Label::Label;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void setUnderlayColour (juce::Colour colour);
    // The patch behind the text, in the label's coordinates.
    juce::Rectangle<float> getUnderlayArea() const;

    std::function<void()> onClick;
    juce::Colour underlayColour { 0x00000000 };
};
} // namespace hvk
