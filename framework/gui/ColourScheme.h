#pragma once

// The editor's colour table: built-in colours for the framework's ids, the
// product's additions, and the colours of a scheme file read on top.

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <vector>

namespace juce
{
class ComboBox;
}

namespace hvk
{
class ColourScheme
{
public:
    explicit ColourScheme (const juce::File& schemeFolder);

    // The id's colour, else the fallback's (when its text is not empty), else 0.
    juce::Colour getColour (const juce::Identifier& id, const juce::Identifier& fallback) const;
    // Fills an id that has no colour yet; an existing colour stays.
    void setColour (const juce::Identifier& id, juce::Colour colour);
    void setColourOkhsl (const juce::Identifier& id, int hueDegrees, int saturationPercent, int lightnessPercent, int alpha);
    // The built-in selection colour with the given alpha, replacing any colour.
    void setDefaultOkhsl (const juce::Identifier& id, int alpha);

    // Overlays the colours of folder/name.xml; false when nothing was read.
    bool loadScheme (const juce::String& name);
    int listSchemeFiles (std::vector<juce::String>& names) const;
    void fillComboBox (juce::ComboBox& box) const;

    // Okhsl in degrees and percent, alpha 0..255, as an opaque-clamped colour.
    static juce::Colour okhslColour (int hueDegrees, int saturationPercent, int lightnessPercent, int alpha);

    // Scheme files are small; anything larger is not a scheme file.
    static constexpr juce::int64 maxSchemeFileBytes = 1 << 20;

    struct IdentifierTextLess
    {
        bool operator() (const juce::Identifier& a, const juce::Identifier& b) const
        {
            return a.toString().compare (b.toString()) < 0;
        }
    };

    std::map<juce::Identifier, juce::Colour, IdentifierTextLess> colours;
    juce::File folder;

private:
    void setBuiltInColours();
    void replaceColour (const juce::Identifier& id, juce::Colour colour) { colours[id] = colour; }
};
} // namespace hvk
