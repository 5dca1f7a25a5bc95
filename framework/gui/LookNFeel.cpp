/*
 * Supplies the fonts, text measuring, colours and the drawing of labels, tooltips and popup menus
 * for the shared look-and-feel. JUCE calls the overrides in pairs, one for a size and one for the
 * drawing, so both halves must use the same fonts and margins. Tooltips share layoutTooltipText
 * for this, while the menu methods repeat the same font limits. Other widgets build on the helpers
 * here, such as singleLineWidth, withLigatures and hasExplicitColour.
 */
#include "framework/gui/LookNFeel.h"

#include "framework/gui/FontOptions.h"

#include "EmbeddedFonts.h"

#include <cmath>

namespace hvk
{
juce::Font makeDefaultFont()
{
    return FontOptions (LookNFeel::familyName, "Regular", 15.0f).toFont();
}

juce::Font makeSmallFont()
{
    return FontOptions (LookNFeel::familyName, "Regular", 13.0f).toFont();
}

// Lays the text out on one line without a width limit and takes the box round all its glyphs.
// Whitespace counts, so trailing spaces make the result wider.
float singleLineWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

LookNFeel::LookNFeel()
{
    // Both faces come from font data built into the program, so text looks the same whether or not
    // the font is installed. If a face can't be created, getTypefaceForFont falls back to the base
    // class.
    bookTypeface = juce::Typeface::createSystemTypefaceFor (hvkfonts::DejaVuSansCondensed_ttf, (size_t) hvkfonts::DejaVuSansCondensed_ttfSize);
    boldTypeface = juce::Typeface::createSystemTypefaceFor (hvkfonts::DejaVuSansCondensedBold_ttf,
                                                            (size_t) hvkfonts::DejaVuSansCondensedBold_ttfSize);

    // These are defaults for the whole look-and-feel; a colour set on a component itself wins over
    // them. The two tooltip colours get no value here, and drawTooltip counts on their having been
    // set on this object.
    setColour (juce::TextButton::buttonColourId, juce::Colours::lightgrey.withAlpha ((juce::uint8) 0xbf));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colours::green.interpolatedWith (juce::Colours::white, 0.5f));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colours::black);
    setColour (juce::TextEditor::highlightColourId, juce::Colours::orange);
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::orange);
    setColour (calloutBackgroundColourId, juce::Colour (0xffe7e7e7));
    setColour (calloutOutlineColourId, juce::Colours::black.withAlpha ((juce::uint8) 0x40));

    setUsingNativeAlertWindows (true);
}

LookNFeel::~LookNFeel()
{
    folderImage.reset();
    boldTypeface = nullptr;
    bookTypeface = nullptr;
}

// Fonts that name the default sans-serif family are redirected too, so code that asks for no
// special typeface still gets the embedded one.
juce::Typeface::Ptr LookNFeel::getTypefaceForFont (const juce::Font& font)
{
    const juce::String& name = font.getTypefaceName();

    if (name == juce::Font::getDefaultSansSerifFontName() || name == familyName)
    {
        // Only the separate word counts: "Bold Italic" picks the bold face, "Semibold" the regular
        // one.
        const bool bold = font.getTypefaceStyle().containsWholeWordIgnoreCase ("Bold");

        if (auto face = bold ? boldTypeface : bookTypeface)
            return face;
    }

    return juce::LookAndFeel::getTypefaceForFont (font);
}

// Meant for text about to be drawn, not for text that is stored or compared, since the result
// holds other characters. The match is case-sensitive, and in "office" the first f stays while the
// following "fi" becomes one character.
juce::String LookNFeel::withLigatures (const juce::String& text)
{
    return text.replace ("fi", juce::String::charToString ((juce::juce_wchar) 0xfb01))
        .replace ("fl", juce::String::charToString ((juce::juce_wchar) 0xfb02));
}

// findColour can't tell an own colour from an inherited default, so this looks for the property
// under which JUCE stores a component's colour: the prefix and the id in hex, as in
// "jcclr_70000000". It depends on that naming staying the same in JUCE.
bool LookNFeel::hasExplicitColour (const juce::Component& component, int colourId)
{
    return component.getProperties().contains ("jcclr_" + juce::String::toHexString (colourId));
}

// The three weights add up to 1, so black gives 0 and white gives 1. Pure green comes out at about
// 0.83 and pure blue at about 0.26, which is why blue counts as dark against the 0.5 limit used by
// callers. Alpha is ignored.
float perceivedBrightness (juce::Colour c)
{
    const float r = c.getFloatRed(), g = c.getFloatGreen(), b = c.getFloatBlue();
    return std::sqrt (0.241f * r * r + 0.691f * g * g + 0.068f * b * b);
}

//==============================================================================
juce::Font LookNFeel::getLabelFont (juce::Label& label)
{
    juce::Font font = label.getFont();

    // Small bold text gets slightly wider letter spacing. A label with its own spacing keeps it,
    // and from a height of 22 nothing is added.
    if (font.getTypefaceStyle().containsWholeWordIgnoreCase ("Bold") && font.getHeight() < 22.0f && font.getExtraKerningFactor() == 0.0f)
        font.setExtraKerningFactor (0.03f);

    return font;
}

void LookNFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    if (! label.isBeingEdited())
    {
        // A disabled label is drawn at half strength, both text and outline.
        const float alpha = label.isEnabled() ? 1.0f : 0.5f;
        const juce::Font font = getLabelFont (label);
        g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
        g.setFont (font);
        const auto textArea = label.getBorderSize().subtractedFrom (label.getLocalBounds());
        // As many lines are allowed as fit at full font height, but at least one: an area 40 high
        // with a font of 15 gives two.
        g.drawFittedText (withLigatures (label.getText()), textArea, label.getJustificationType(),
                          juce::jmax (1, (int) ((float) textArea.getHeight() / font.getHeight())),
                          label.getMinimumHorizontalScale());
        g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    }
    else if (label.isEnabled())
    {
        g.setColour (label.findColour (juce::Label::outlineColourId));
    }

    g.drawRect (label.getLocalBounds());
}

//==============================================================================
juce::TextLayout layoutTooltipText (const juce::String& text, juce::Colour colour)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::centredLeft);
    s.setWordWrap (juce::AttributedString::byWord);
    s.setLineSpacing (0.0f);

    int start = 0;
    bool bold = false;
    const int length = text.length();

    // Each "**" ends a run and flips the weight. "a**b**c" gives a plain "a", a bold "b" and a
    // plain "c"; a marker without a partner leaves the rest of the text bold.
    while (start < length)
    {
        int end = text.indexOf (start, "**");

        if (end < 0)
            end = length;

        s.append (text.substring (start, end), FontOptions (bold ? "Bold" : "Regular", 13.0f).toFont(), colour);
        bold = ! bold;
        start = end + 2;
    }

    juce::TextLayout layout;
    // Lines wrap at a width of 250, and the huge height means that the text is not cut at the
    // bottom.
    layout.createLayout (s, 250.0f, 10000000.0f);
    return layout;
}

juce::Rectangle<int> LookNFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos, juce::Rectangle<int> parentArea)
{
    // The colour has no effect on the size, so any would do here.
    const juce::TextLayout layout = layoutTooltipText (tipText, juce::Colours::black);
    const int w = (int) (layout.getWidth() + 12.0f);
    const int h = (int) (layout.getHeight() + 10.0f);
    // The tip goes to the side of the pointer that has more room. In an area of 1000 by 800 at the
    // origin, with the pointer at (900, 100) and w at 112, x becomes 776 and y 106. The result is
    // then pushed back inside the area if it sticks out.
    const int x = screenPos.x > parentArea.getX() + parentArea.getWidth() / 2 ? screenPos.x - (w + 12) : screenPos.x + 24;
    const int y = screenPos.y > parentArea.getY() + parentArea.getHeight() / 2 ? screenPos.y - (h + 6) : screenPos.y + 6;
    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

void LookNFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    auto box = juce::Rectangle<float> (0.5f, 0.5f, (float) juce::jmax (width - 1, 0), (float) juce::jmax (height - 1, 0));
    const juce::Colour background = findColour (tooltipBackgroundColourId);
    g.setColour (background);
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (background.darker (0.4f));
    g.drawRoundedRectangle (box, 4.0f, 0.5f);

    // Of the 12 pixels that getTooltipBounds adds to the width, 6 are taken off here on the left
    // and the rest stays free on the right. The layout is centred vertically, which shares out the
    // extra height.
    box.removeFromLeft (juce::jmin (6.0f, box.getWidth()));
    layoutTooltipText (text, findColour (tooltipTextColourId)).draw (g, box);
}

//==============================================================================
juce::Font LookNFeel::getPopupMenuFont()
{
    return FontOptions ("Regular", 15.0f).toFont();
}

void LookNFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                           int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight / 2 : 10;
        return;
    }

    // A negative height selects the small, spaced, upper-case font that drawPopupMenuSectionHeader
    // draws with. A text 100 wide at an ideal height of 17 gives 100 + 17 + 8 = 125, less a fifth,
    // so 100.
    if (standardMenuItemHeight < 0)
    {
        juce::Font font = makeSmallFont();
        font.setExtraKerningFactor (0.03f);
        idealHeight = juce::roundToInt (font.getHeight() * 1.3f);
        int width = (int) std::ceil (singleLineWidth (font, text.toUpperCase())) + idealHeight + idealHeight / 2;
        idealWidth = width - width / 5;
        return;
    }

    juce::Font font = getPopupMenuFont();

    if (standardMenuItemHeight == 0)
    {
        idealHeight = juce::roundToInt (font.getHeight() * 1.3f);
    }
    else
    {
        idealHeight = standardMenuItemHeight;

        // The factor is 1 / 1.3, the reverse of the height rule above. An item height of 16 limits
        // the font to about 12.3; drawPopupMenuItem applies the same limit, so the measured width
        // matches the drawn text.
        if (font.getHeight() > (float) standardMenuItemHeight * 0.7692308f)
            font.setHeight ((float) standardMenuItemHeight * 0.7692308f);
    }

    // Two item heights are added for the icon column on the left and the submenu arrow and margin
    // on the right.
    idealWidth = (int) std::ceil (singleLineWidth (font, text)) + 2 * idealHeight;
}

void LookNFeel::drawPopupMenuBackground (juce::Graphics& g, int, int)
{
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
}

void LookNFeel::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height, const juce::PopupMenu::Options& options)
{
    // A menu without a parent component is filled right into its corners; only one placed inside
    // another component gets rounded corners and a frame.
    if (options.getParentComponent() == nullptr)
    {
        drawPopupMenuBackground (g, width, height);
        return;
    }

    g.setColour (findColour (juce::PopupMenu::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 4.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x99));
    // The inset is half the line thickness, which keeps the whole stroke inside the menu.
    g.drawRoundedRectangle (0.21f, 0.21f, juce::jmax ((float) width - 0.42f, 0.0f), juce::jmax ((float) height - 0.42f, 0.0f), 4.0f, 0.42f);
}

void LookNFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                                   bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                                   const juce::String& shortcutKeyText, const juce::Drawable* icon, const juce::Colour* textColourPtr)
{
    if (isSeparator)
    {
        g.setColour (findColour (juce::PopupMenu::textColourId).withAlpha ((juce::uint8) 0x4c));
        const float y = (float) (area.getY() + area.getHeight() / 2);
        g.drawLine (10.0f, y, (float) area.getWidth() - 10.0f, y, 0.57f);
        return;
    }

    const juce::Colour textColour = textColourPtr != nullptr ? *textColourPtr : findColour (juce::PopupMenu::textColourId);
    auto r = area.reduced (1);

    // An inactive item is not highlighted even under the mouse. The colour chosen in either branch
    // stays set for the tick, the arrow, the text and the shortcut below.
    if (isActive && isHighlighted)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRoundedRectangle (r.toFloat(), 3.0f);
        g.setColour (findColour (juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        g.setColour (textColour.withMultipliedAlpha (isActive ? 1.0f : 0.5f));
    }

    juce::Font font = getPopupMenuFont();
    const float maxFontHeight = (float) area.getHeight() * 0.7692308f;

    if (font.getHeight() > maxFontHeight)
        font.setHeight (maxFontHeight);

    g.setFont (font);

    // The icon column is reserved even when there is no icon or tick, so the texts of all items
    // line up. An area of 200 by 22 gives r 198 by 20 and e 25, leaving 173 for the text and an
    // icon box of 19 by 14.
    const int e = juce::jmin (r.getWidth(), (r.getHeight() * 5) / 4);
    const juce::Rectangle<float> iconArea ((float) area.getX() + 4.0f, (float) area.getY() + 4.0f,
                                           (float) (juce::jmax (e, 6) - 6), (float) (juce::jmax (r.getHeight(), 6) - 6));

    if (icon != nullptr)
    {
        icon->drawWithin (g, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
    }
    else if (isTicked)
    {
        const juce::Path tick = getTickShape (1.0f);
        g.fillPath (tick, tick.getTransformToScaleToFit (iconArea, true));
    }

    int w = r.getWidth() - e;
    const int x = r.getX() + e;

    if (hasSubMenu)
    {
        // The arrow is sized from the full menu font, not from the one shrunk to the item, and its
        // width is taken from the text so that they don't meet.
        const juce::Font menuFont = getPopupMenuFont();
        const float a = 0.6f * menuFont.getAscent();
        const int s = juce::jmin (w, (int) a);
        const float ax = (float) (r.getX() + r.getWidth() - s);
        const float cy = (float) (r.getY() + r.getHeight() / 2);
        juce::Path arrow;
        arrow.addTriangle (ax, cy - a * 0.5f, ax, cy + a * 0.5f, ax + 0.6f * a, cy);
        g.fillPath (arrow);
        w -= s;
    }

    // Leaves a gap of up to 3 pixels on the right without making the width negative.
    w -= juce::jmin (w, 3);
    const juce::Rectangle<int> textArea (x, r.getY(), w, r.getHeight());
    g.drawFittedText (text, textArea, juce::Justification::centredLeft, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        // The shortcut shares the text's rectangle but sits at its right end, in a smaller and
        // slightly narrower copy of the item's font.
        juce::Font f2 = font;
        f2.setHeight (f2.getHeight() * 0.75f);
        f2.setHorizontalScale (0.95f);
        g.setFont (f2);
        g.drawText (shortcutKeyText, textArea, juce::Justification::centredRight, true);
    }
}

void LookNFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area, const juce::String& sectionName)
{
    juce::Font font = makeSmallFont();
    font.setExtraKerningFactor (0.03f);
    g.setFont (font);
    g.setColour (findColour (juce::PopupMenu::headerTextColourId));
    // Only the upper four fifths of the height are used, with the text at their bottom, so a gap
    // remains above the first item.
    g.drawFittedText (sectionName.toUpperCase(), area.getX() + 12, area.getY(), area.getWidth() - 16,
                      (int) ((float) area.getHeight() * 0.8f), juce::Justification::bottomLeft, 1);
}
} // namespace hvk
