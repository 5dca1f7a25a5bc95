#pragma once

// A small font description in the style of later JUCE versions: typeface name,
// style, height in pixels, extra kerning and horizontal scale, turned into a
// juce::Font. An empty name means JUCE's default sans-serif placeholder, which
// the look-and-feel resolves to the embedded family.

#include <juce_graphics/juce_graphics.h>

namespace hvk
{
struct FontOptions
{
    FontOptions() = default;
    FontOptions (const juce::String& typefaceName, const juce::String& typefaceStyle, float heightInPixels)
        : name (typefaceName), style (typefaceStyle), height (heightInPixels) {}
    FontOptions (const juce::String& typefaceStyle, float heightInPixels)
        : style (typefaceStyle), height (heightInPixels) {}

    FontOptions withName (const juce::String& n) const
    {
        auto o = *this;
        o.name = n;
        return o;
    }
    FontOptions withStyle (const juce::String& s) const
    {
        auto o = *this;
        o.style = s;
        return o;
    }
    FontOptions withHeight (float h) const
    {
        auto o = *this;
        o.height = h;
        return o;
    }
    FontOptions withKerningFactor (float k) const
    {
        auto o = *this;
        o.kerning = k;
        return o;
    }
    FontOptions withHorizontalScale (float s) const
    {
        auto o = *this;
        o.horizontalScale = s;
        return o;
    }
    FontOptions withUnderline (bool u) const
    {
        auto o = *this;
        o.underline = u;
        return o;
    }

    juce::Font toFont() const
    {
        juce::Font font (name, style.isEmpty() ? juce::String ("Regular") : style, height);
        font.setExtraKerningFactor (kerning);
        font.setHorizontalScale (horizontalScale);
        font.setUnderline (underline);
        return font;
    }

    operator juce::Font() const { return toFont(); }

    juce::String name;
    juce::String style { "Regular" };
    float height = 14.0f;
    float kerning = 0.0f;
    float horizontalScale = 1.0f;
    bool underline = false;
};

// The framework's 15-pixel text font and its 13-pixel sibling.
juce::Font makeDefaultFont();
juce::Font makeSmallFont();

// The width of a text laid out on one line (its glyphs' box, spaces included).
float singleLineWidth (const juce::Font& font, const juce::String& text);
} // namespace hvk
