#pragma once

// A label that shows its text as paragraphs (split at blank lines), one child
// label per paragraph, stacked from the top.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace hvk
{
class LabelParagraphSplit : public juce::Label
{
public:
    using juce::Label::Label;

    void paint (juce::Graphics&) override {}
    void resized() override;
    void colourChanged() override;
    void textWasChanged() override;

    void layoutParagraphs();
    // The paragraphs of a text: pieces between two line feeds in a row, empty ones dropped.
    static juce::StringArray splitParagraphs (const juce::String& text);

    std::vector<std::unique_ptr<juce::Label>> paragraphLabels;
    float paragraphSpacing = 0.5f;
};
} // namespace hvk
