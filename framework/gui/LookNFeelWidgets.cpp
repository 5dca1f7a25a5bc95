// Widget drawing of the look-and-feel: buttons, toggles, combo boxes, slider
// text boxes, scrollbars, tabs, text editors, call-outs, tree boxes, table
// headers and the folder image. Flat shapes in scheme colours.

#include "framework/gui/ColourIds.h"
#include "framework/gui/FontOptions.h"
#include "framework/gui/LookNFeel.h"
#include "framework/gui/PluginComponent.h"

#include <cmath>

namespace hvk
{
namespace
{
juce::Colour scheme (const juce::Component& c, const juce::Identifier& id)
{
    return findSchemeColour (&c, id, {});
}

bool enabledWithParents (const juce::Component& c)
{
    return c.isEnabled(); // false when the component or any parent is disabled
}

} // namespace

//==============================================================================
void LookNFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                      bool highlighted, bool down)
{
    // The inset makes the button react to the mouse by size: it grows a little under the pointer
    // and shrinks when pressed.
    const float a = down ? 1.5f : (highlighted ? 0.5f : 1.0f);
    const bool left = button.isConnectedOnLeft(), right = button.isConnectedOnRight();
    const bool top = button.isConnectedOnTop(), bottom = button.isConnectedOnBottom();
    float ix, iy;

    // On the axis where buttons are joined the inset stays at 0.5, so the gap between neighbours
    // doesn't change with the mouse; only the other axis reacts. A left or right connection takes
    // precedence over one above or below.
    if (left || right)
    {
        ix = 0.5f;
        iy = a;
    }
    else
    {
        ix = a;
        iy = (top || bottom) ? 0.5f : a;
    }

    const float w = juce::jmax ((float) button.getWidth() - 2.0f * ix, 0.0f);
    const float h = juce::jmax ((float) button.getHeight() - 2.0f * iy, 0.0f);
    juce::Path shape;
    // A corner is rounded only if neither of its two sides is connected, so a row of joined
    // buttons has round corners just at its outer ends.
    shape.addRoundedRectangle (ix, iy, w, h, 4.0f, 4.0f, ! (left || top), ! (right || top), ! (left || bottom), ! (right || bottom));

    juce::Colour colour = backgroundColour;

    // The order matters: a disabled button that is on gets the scheme's disabled colour even if it
    // has its own "on" colour. A button that is neither pressed nor on keeps the colour passed in.
    if (down || button.getToggleState())
    {
        if (! enabledWithParents (button))
            colour = scheme (button, colourid::selectiondisabled);
        else if (hasExplicitColour (button, juce::TextButton::buttonOnColourId))
            colour = button.findColour (juce::TextButton::buttonOnColourId);
        else
            colour = scheme (button, colourid::selectionmain);
    }

    g.setColour (colour);
    g.fillPath (shape);
}

juce::Font LookNFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // A button 12 high gets 9.6 rounded to 10, and from about 16 upwards the limit of 13 holds.
    // The lower bound in the next line keeps a button without height from asking for a font of
    // size 0.
    const float height = (float) juce::roundToInt (juce::jmin (13.0f, 0.8f * (float) buttonHeight));
    return FontOptions ("Regular", juce::jlimit (0.1f, 10000.0f, height)).toFont();
}

int LookNFeel::getTextButtonWidthToFitText (juce::TextButton& button, int buttonHeight)
{
    // Uses the same font as drawButtonText, plus 8 pixels so that the text doesn't touch the
    // sides.
    return (int) (singleLineWidth (getTextButtonFont (button, buttonHeight), button.getButtonText()) + 8.0f);
}

void LookNFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool down)
{
    g.setFont (getTextButtonFont (button, button.getHeight()));
    const int id = (down || button.getToggleState()) ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId;
    // Text dims to half strength when the button or a parent is disabled.
    g.setColour (button.findColour (id).withMultipliedAlpha (enabledWithParents (button) ? 1.0f : 0.5f));

    const juce::String text = withLigatures (button.getButtonText());
    const juce::Rectangle<int> area (0, 0, button.getWidth(), button.getHeight());

    // drawText sets a single line, so a caption with line breaks needs the fitted variant. The
    // single-line case ends in an ellipsis when it is too long.
    if (text.containsChar ('\n'))
        g.drawFittedText (text, area, juce::Justification::centred, 100);
    else
        g.drawText (text, area, juce::Justification::centred, true);
}

void LookNFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const float h = (float) button.getHeight();
    // The other sizes follow from the font size. A button 24 high gives a font of 15, t 16.5, y0
    // 3.75, u about 1.24 and a circle about 14 across.
    const float fontSize = juce::jmin (0.8f * h, 15.0f);
    const float t = 1.1f * fontSize;
    const float y0 = (h - t) * 0.5f;
    const float u = 0.075f * t;
    const float boxSize = juce::jmax (t - 2.0f * u, 0.0f);

    // In the off state the circle takes the text button's colour, so both kinds of button match.
    g.setColour (button.getToggleState() ? scheme (button, colourid::selectionmain)
                                         : button.findColour (juce::TextButton::buttonColourId));
    g.fillEllipse (4.0f + u, y0 + u, boxSize, boxSize);

    if (button.getToggleState())
    {
        const juce::Colour mark = hasExplicitColour (button, juce::ToggleButton::tickColourId)
                                      ? button.findColour (juce::ToggleButton::tickColourId)
                                      : scheme (button, colourid::buttoncontent);
        // The cross is inset by 0.275 of t on each side, which keeps its arms within the circle.
        const float c = 0.275f * t;
        juce::Path cross;
        cross.addLineSegment ({ 4.0f + c, y0 + c, 4.0f + t - c, y0 + t - c }, u);
        cross.addLineSegment ({ 4.0f + c, y0 + t - c, 4.0f + t - c, y0 + c }, u);
        g.setColour (mark);
        g.fillPath (cross.createPathWithRoundedCorners (u * 0.5f));
    }

    g.setColour (button.findColour (juce::ToggleButton::textColourId));
    // Only the height of the font already set on the graphics context is changed; its typeface and
    // style stay.
    juce::Font font = g.getCurrentFont();
    font.setHeight (fontSize);
    g.setFont (font);

    // This has to follow setColour, which would otherwise bring back full opacity. The circle and
    // cross are already drawn, so only the text is dimmed.
    if (! enabledWithParents (button))
        g.setOpacity (0.5f);

    // The text starts 6 pixels after t, and the width is reduced by 8 so that it ends 2 pixels
    // before the right edge.
    g.drawFittedText (withLigatures (button.getButtonText()), (int) t + 6, 0, button.getWidth() - (int) t - 8,
                      button.getHeight(), juce::Justification::centredLeft, 10);
}

//==============================================================================
void LookNFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int buttonX, int buttonY, int buttonW,
                              int buttonH, juce::ComboBox& box)
{
    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 4.0f);

    // One triangle points up and one down. Only their relation to each other matters, since the
    // pair is stretched to the target rectangle below.
    juce::Path arrows;
    arrows.addTriangle (8.0f, 4.8f, 12.0f, 10.8f, 4.0f, 10.8f);
    arrows.addTriangle (8.0f, 19.2f, 12.0f, 13.2f, 4.0f, 13.2f);

    juce::DrawablePath drawable;
    drawable.setPath (arrows.createPathWithRoundedCorners (1.0f));
    drawable.setFill (box.findColour (juce::ComboBox::arrowColourId).withMultipliedAlpha (box.isEnabled() ? 1.0f : 0.3f));
    // The arrows fill the middle half of the button's width and the middle 60 percent of its
    // height. A button area of 20 by 24 at x 100 gives a target at (105, 4.8) of 10 by 14.4.
    drawable.drawWithin (g, juce::Rectangle<float> ((float) buttonX + 0.25f * (float) buttonW, (float) buttonY + 0.2f * (float) buttonH, 0.5f * (float) buttonW, 0.6f * (float) buttonH),
                         juce::RectanglePlacement::stretchToFit, 1.0f);
}

juce::Font LookNFeel::getComboBoxFont (juce::ComboBox& box)
{
    // Follows the height of the box up to a size of 15, and never drops to 0 for a box that has no
    // height yet.
    return FontOptions ("Regular", juce::jlimit (0.1f, 10000.0f, juce::jmin (0.9f * (float) box.getHeight(), 15.0f))).toFont();
}

juce::Label* LookNFeel::createComboBoxTextBox (juce::ComboBox& box)
{
    auto* label = new juce::Label ({}, {});
    label->setBorderSize (juce::BorderSize<int> (2, 2, 2, 0));
    // The label is a component of its own and would not see colours set on the box, so they are
    // copied over. Ownership of the label goes to the caller.
    box.copyAllExplicitColoursTo (*label);
    return label;
}

void LookNFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // JUCE gives the arrow button the space to the right of this label, so the width set here also
    // places the arrows. A box of 120 by 24 gets a label from 1 to 100, leaving 20 for them.
    label.setBounds (1, 0, box.getWidth() - box.getHeight() + 3, box.getHeight());
    label.setFont (getComboBoxFont (box));
}

juce::Label* LookNFeel::createSliderTextBox (juce::Slider& slider)
{
    // The base class builds and configures the label; only its font is replaced.
    auto* label = juce::LookAndFeel_V2::createSliderTextBox (slider);
    label->setFont (FontOptions ("Regular", 13.0f).toFont());
    return label;
}

//==============================================================================
void LookNFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height, bool vertical,
                               int thumbStart, int thumbSize, bool isMouseOver, bool isMouseDown)
{
    // Without a thumb there is nothing to draw, since the track itself is not painted.
    if (thumbSize <= 0)
        return;

    const float T = (float) (vertical ? width : height);
    const float i = 0.25f * T;
    const juce::Rectangle<float> thumb = vertical
                                             ? juce::Rectangle<float> ((float) x + i, (float) thumbStart + i, (float) width - 2.0f * i, (float) thumbSize - 2.0f * i)
                                             : juce::Rectangle<float> ((float) thumbStart + i, (float) y + i, (float) thumbSize - 2.0f * i, (float) height - 2.0f * i);

    // A thumb colour set on this scrollbar itself wins over the scheme's; one that is merely a
    // look-and-feel default does not.
    juce::Colour colour = hasExplicitColour (bar, juce::ScrollBar::thumbColourId) ? bar.findColour (juce::ScrollBar::thumbColourId)
                                                                                  : scheme (bar, colourid::scrollbarinternal);
    // Half as much alpha again under the mouse, capped at 255: 100 becomes 150, while an opaque
    // colour doesn't change.
    if (isMouseOver || isMouseDown)
        colour = colour.withAlpha ((juce::uint8) juce::jmin (255, (int) ((float) colour.getAlpha() * 1.5f)));

    g.setColour (colour);
    // A radius of half the drawn thickness makes the ends of the thumb fully round.
    g.fillRoundedRectangle (thumb, (T - 2.0f * i) * 0.5f);
}

//==============================================================================
int LookNFeel::getTabButtonBestWidth (juce::TabBarButton& button, int tabDepth)
{
    // Must stay in step with the font in drawTabButton, or captions would wrap or leave too much
    // space.
    const juce::Font font = FontOptions ("Regular", 0.55f * (float) tabDepth).toFont();
    int width = (int) std::ceil (singleLineWidth (font, button.getButtonText().trim())) + 2 * getTabButtonOverlap (tabDepth) + 12;

    // On a vertical bar the tab's length runs downwards, so the height of the extra component
    // counts there.
    if (auto* extra = button.getExtraComponent())
        width += button.getTabbedButtonBar().isVertical() ? extra->getHeight() : extra->getWidth();

    // At a depth of 30 a text 60.2 wide gives 61 - 2 + 12 = 71, plus 2, so 73, which lies within
    // the limits of 60 and 240.
    return juce::jlimit (tabDepth * 2, tabDepth * 8, width + 2);
}

juce::Rectangle<int> LookNFeel::getTabButtonExtraComponentBounds (const juce::TabBarButton& button, juce::Rectangle<int>& textArea,
                                                                  juce::Component& extraComp)
{
    // The base call also updates textArea, which is passed by reference, to make room for the
    // extra component. Afterwards only the component's box is made lower, by 4 pixels at the top
    // and at the bottom.
    auto r = juce::LookAndFeel_V2::getTabButtonExtraComponentBounds (button, textArea, extraComp);
    return { r.getX(), r.getY() + 4, juce::jmax (0, r.getWidth()), juce::jmax (0, r.getHeight() - 8) };
}

juce::Font LookNFeel::getTabButtonFont (juce::TabBarButton&, float)
{
    // The height passed in is not used. drawTabButton builds its own font from the tab's depth, so
    // a change here doesn't alter the captions it draws.
    juce::Font font = makeDefaultFont();
    font.setBold (true);
    return font;
}

void LookNFeel::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    const bool front = button.getToggleState();
    auto area = button.getActiveArea().toFloat();

    if (! front)
    {
        // Tabs in the back are inset by 1.5, less under the mouse and more when pressed. Limiting
        // the inset to half the size keeps very small tabs from getting a negative size.
        const float b = isMouseDown ? 2.0f : (isMouseOver ? 1.0f : 1.5f);
        area = area.reduced (juce::jmin (b, area.getWidth() * 0.5f), juce::jmin (b, area.getHeight() * 0.5f));
    }

    // Takes a strip of 1.5 off the top while the bottom edge stays where it is.
    area = area.withTrimmedTop (juce::jmin (1.5f, area.getHeight())).withHeight (juce::jmax (0.0f, area.getHeight() - 1.5f));

    g.setColour (scheme (button, front ? colourid::backgroundtop : colourid::backgroundmiddle));
    g.fillRect (area);

    const juce::Colour background = button.getTabBackgroundColour();
    // Black or white is picked for contrast with the tab's background colour, and the alpha then
    // shows the disabled, normal or mouse-over state.
    juce::Colour textColour = perceivedBrightness (background) >= 0.5f ? juce::Colours::black : juce::Colours::white;
    textColour = textColour.withAlpha ((juce::uint8) (! button.isEnabled() ? 0x4c : (isMouseOver || isMouseDown ? 0xff : 0xcc)));

    if (auto* bar = button.findParentComponentOfClass<juce::TabbedButtonBar>())
    {
        const int id = front ? juce::TabbedButtonBar::frontTextColourId : juce::TabbedButtonBar::tabTextColourId;

        // A colour set on the bar comes first, then one set on this look-and-feel. Either replaces
        // the computed colour together with its alpha, so the state no longer shows in the text.
        if (hasExplicitColour (*bar, id))
            textColour = bar->findColour (id);
        else if (isColourSpecified (id))
            textColour = findColour (id);
    }

    auto textArea = button.getTextArea().toFloat();
    const auto orientation = button.getTabbedButtonBar().getOrientation();
    const bool sideways = orientation == juce::TabbedButtonBar::TabsAtLeft || orientation == juce::TabbedButtonBar::TabsAtRight;
    // The text is laid out as if the tab were horizontal: length runs along the caption and depth
    // across it, whichever side the bar is on.
    const float length = sideways ? textArea.getHeight() : textArea.getWidth();
    const float depth = sideways ? textArea.getWidth() : textArea.getHeight();

    const juce::Font font = FontOptions ("Regular", 0.55f * depth).withUnderline (button.hasKeyboardFocus (false)).toFont();
    juce::AttributedString s;
    s.setJustification (juce::Justification::centred);
    s.setWordWrap (juce::AttributedString::byWord);
    s.append (button.getButtonText().trim(), font, textColour);
    juce::TextLayout layout;
    layout.createLayout (s, length);

    juce::AffineTransform t;

    // The rotation turns about the origin, so the text must then be moved to the corner where it
    // begins. On the left it starts at the bottom and reads upwards; on the right it starts at the
    // top and reads downwards.
    if (orientation == juce::TabbedButtonBar::TabsAtLeft)
        t = juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi).translated (textArea.getX(), textArea.getBottom());
    else if (orientation == juce::TabbedButtonBar::TabsAtRight)
        t = juce::AffineTransform::rotation (juce::MathConstants<float>::halfPi).translated (textArea.getRight(), textArea.getY());
    else
        t = juce::AffineTransform::translation (textArea.getX(), textArea.getY());

    // The transform stays on the graphics context, so anything drawn after this would be turned
    // and moved as well.
    g.addTransform (t);
    layout.draw (g, { 0.0f, 0.0f, length, depth });
}

//==============================================================================
void LookNFeel::fillTextEditorBackground (juce::Graphics& g, int, int, juce::TextEditor& editor)
{
    const juce::Colour selection = scheme (editor, colourid::selectionmain);
    // Both colours are written onto the editor at each background paint, so they follow the scheme
    // and overwrite values set elsewhere, including the orange defaults from the constructor.
    // drawTextEditorOutline reads the outline colour back.
    editor.setColour (juce::TextEditor::focusedOutlineColourId, selection);
    editor.setColour (juce::TextEditor::highlightColourId, selection);
    g.fillAll (editor.findColour (juce::TextEditor::backgroundColourId));
}

void LookNFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // The fields are barely taller than their font: a one-pixel frame, without
    // the inner shadow, keeps descenders and capitals clear of it.
    if (! editor.isEnabled() || editor.isReadOnly() || ! editor.hasKeyboardFocus (true))
    {
        juce::LookAndFeel_V3::drawTextEditorOutline (g, width, height, editor);
        return;
    }

    g.setColour (editor.findColour (juce::TextEditor::focusedOutlineColourId));
    g.drawRect (0, 0, width, height, 1);
}

void LookNFeel::drawCallOutBoxBackground (juce::CallOutBox& box, juce::Graphics& g, const juce::Path& path, juce::Image&)
{
    g.setColour (box.findColour (calloutBackgroundColourId));
    g.fillPath (path);
    // The alpha is replaced rather than scaled, so the one given with the default outline colour
    // has no effect here.
    g.setColour (box.findColour (calloutOutlineColourId).withAlpha ((juce::uint8) 0x99));
    g.strokePath (path, juce::PathStrokeType (0.8f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void LookNFeel::drawTreeviewPlusMinusBox (juce::Graphics& g, const juce::Rectangle<float>& area, juce::Colour backgroundColour,
                                          bool isOpen, bool isMouseOver)
{
    juce::Path p;

    // Triangles in a unit square: pointing down for an open item, to the right for a closed one.
    // The scaling at the end gives them their size.
    if (isOpen)
        p.addTriangle (0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 1.0f);
    else
        p.addTriangle (0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f);

    // Draws translucent black on light backgrounds and white on dark ones, stronger under the
    // mouse.
    if (perceivedBrightness (backgroundColour) >= 0.5f)
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) (isMouseOver ? 0x99 : 0x66)));
    else
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (isMouseOver ? 0xcc : 0x99)));

    const float w = juce::jmax (area.getWidth(), 0.0f);
    const float d = juce::jmin (w, 2.0f);
    // A box of 20 by 20 at the origin gives a target at (2, 5) of 18 by 10, in which the triangle
    // keeps its proportions.
    const juce::Rectangle<float> target (area.getX() + d, area.getY() + 0.25f * area.getHeight(), w - d,
                                         juce::jmax (0.5f * area.getHeight(), 0.0f));
    g.fillPath (p, p.getTransformToScaleToFit (target, true));
}

void LookNFeel::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
{
    g.fillAll (scheme (header, colourid::backgroundtop));
    // Left set on purpose for what follows: drawTableHeaderColumn sets no colour of its own and
    // draws its text with this one.
    g.setColour (scheme (header, colourid::textmain));
}

void LookNFeel::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent&, const juce::String& columnName, int,
                                       int width, int height, bool, bool, int)
{
    g.setFont (FontOptions ("Bold", 13.0f).toFont());
    // The text begins 4 pixels in and its box ends 4 before the column's right edge, so
    // neighbouring captions stay apart.
    g.drawText (withLigatures (columnName), 4, 0, width - 8, height, juce::Justification::centredLeft, true);
}

const juce::Drawable* LookNFeel::getDefaultFolderImage()
{
    // Built once, at the first request; later calls return the same object.
    if (folderImage == nullptr)
    {
        juce::Path p;
        // A folder outline 20 wide and 16 high: the tab spans the first 6 units of the top edge
        // and slopes down to the body at 8.
        p.startNewSubPath (0.0f, 0.0f);
        p.lineTo (6.0f, 0.0f);
        p.lineTo (8.0f, 2.0f);
        p.lineTo (20.0f, 2.0f);
        p.lineTo (20.0f, 16.0f);
        p.lineTo (0.0f, 16.0f);
        p.closeSubPath();

        auto drawable = std::make_unique<juce::DrawablePath>();
        drawable->setPath (p.createPathWithRoundedCorners (1.0f));
        drawable->setFill (juce::Colours::black);
        folderImage = std::move (drawable);
    }

    return folderImage.get();
}
} // namespace hvk
