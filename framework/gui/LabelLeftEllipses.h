#pragma once

// A label that, when its text is too long, drops characters from the start and
// shows ".." in their place, so that the end of the text stays visible.

#include <juce_gui_basics/juce_gui_basics.h>

namespace hvk
{
class LabelLeftEllipses : public juce::Label
{
public:
    using juce::Label::Label;

    void paint (juce::Graphics&) override;

    // The text as drawn in the given width, and whether it was shortened.
    static juce::String elideLeft (const juce::String& text, const juce::Font& font, float availableWidth, bool& shortened);

protected:
    // The edit field is hardly taller than the font: it gets no border and no
    // top indent, so descenders stay inside at every scale, and it takes the
    // keyboard at once.
    void editorShown (juce::TextEditor* editor) override;
};
} // namespace hvk
