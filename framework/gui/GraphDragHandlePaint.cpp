/*
 * Draws the handle according to its style and builds the text of the guide readouts. Painting
 * relies on what updatePosition left behind, namely position, inRange, readoutFlipped and the
 * bounds, so a changed value needs that call first. position is in the parent's coordinates, and
 * the painters subtract the component's corner to get their own. getReadoutText and
 * getReadoutTextArea also feed the placement of the guides, so changing the text or its box can
 * change the side on which a readout appears.
 */
#include "framework/gui/GraphDragHandle.h"

#include "framework/gui/ColourIds.h"

#include "framework/core/Identifiers.h"
#include "framework/core/ParameterRange.h"
#include "framework/core/ValueText.h"
#include "framework/gui/DrawnIcons.h"
#include "framework/gui/GraphDisplay.h"
#include "framework/gui/GraphHandleShapes.h"

#include <cmath>
#include <cstdio>

namespace hvk
{
namespace
{
juce::String fixed (double v, int decimals)
{
    char buffer[64];
    // snprintf writes at most 64 bytes including the terminator, so the text of a huge value is
    // cut short.
    std::snprintf (buffer, sizeof (buffer), "%.*f", decimals, v);
    return buffer;
}

void strokeDashedLine (juce::Graphics& g, juce::Line<float> line)
{
    const float dashes[] = { 2.8f, 1.4f };
    g.drawDashedLine (line, dashes, 2, 0.5f);
}
} // namespace

juce::String GraphDragHandle::getReadoutText() const
{
    double v = style == horizontalGuide ? value.y : value.x;
    // With a readoutRange, value is taken as a 0 to 1 position and converted; without one it is
    // shown as it stands. The sign is dropped either way, so -6 reads 6.00.
    v = readoutRange != nullptr ? std::abs ((double) readoutRange->convertFrom0to1 ((float) std::abs (v))) : std::abs (v);

    juce::String first;
    // Decimals shrink as the number grows, which keeps the text short: 4.5 gives 4.50, 45.67 gives
    // 45.7, 440 stays 440 and 1234 gives 1.23k.
    if (v < 10.0)
        first = fixed (v, 2);
    else if (v < 100.0)
        first = fixed (v, 1);
    else if (v < 1000.0)
        first = fixed (v, 0);
    else
        first = fixed (v / 1000.0, 2) + "k";

    // A tall time-axis readout of a frequency adds the note and its cents.
    if (style != verticalGuide || getHeight() < 20)
        return first;
    // Counts semitones so that a value whose log2 equals tuningLog2 gets MIDI note 69; value.x
    // must be above zero for the logarithm. With a tuning of 440, 450 gives about 69.39, which is
    // note 69 and +39 cents.
    const double n = 12.0 * (std::log2 (value.x) - tuningLog2.load()) + 69.0;
    const double note = std::round (n);
    const int cents = (int) std::round (100.0 * (n - note));
    return first + "hz\n" + juce::String (formatNoteName ((int) note, 4)) + " " + (cents >= 0 ? "+" : "-")
           + juce::String (std::abs (cents)) + "c";
}

void GraphDragHandle::paint (juce::Graphics& g)
{
    // The bounds sit on whole pixels but position does not, so the fraction is kept for drawing: a
    // dot at 100.3 has its box at 93 and is drawn at 7.3.
    const auto p = position - getPosition().toFloat();

    switch (style)
    {
        case dot:
            paintDot (g);
            break;
        case selectableDot:
            paintDot (g);
            if (selected)
                paintSelectionMarks (g, 5.0f);
            break;
        case horizontalLine:
            g.setColour (colour);
            g.drawLine (0.0f, p.y, (float) getWidth(), p.y, hovered ? 0.75f : 1.25f);
            break;
        case verticalLine:
            g.setColour (colour);
            g.drawLine (p.x, 0.0f, p.x, (float) getHeight(), hovered ? 0.75f : 1.25f);
            break;
        case flag:
            paintFlag (g, false);
            break;
        case pin:
            paintFlag (g, true);
            break;
        case horizontalGuide:
        case verticalGuide:
            paintGuideReadout (g);
            break;
        case levelFlagAbove:
        case levelFlagBelow:
            paintLevelFlag (g);
            break;
        case ring:
            g.setColour (colour);
            g.drawEllipse (juce::Rectangle<float> (5.0f, 5.0f).withCentre (p), 0.5f);
            break;
        case selectionCorner:
            g.setColour (colour);
            g.fillRect (juce::Rectangle<float> (5.0f, 5.0f).withCentre (p));
            break;
        case valueBox:
            drawValueBox (g, text, textColour, p, 5.5f, 0.75f);
            break;
        case selectableValueBox:
            drawValueBox (g, text, textColour, p, 5.5f, 0.75f);
            if (selected)
                paintSelectionMarks (g, 7.5f);
            break;
        case wideRing:
            g.setColour (colour);
            g.drawEllipse (juce::Rectangle<float> (8.0f, 8.0f).withCentre (p), 0.87f);
            break;
        case arcPair:
            g.setColour (colour);
            drawArcPair (g, p, angle, 4.0f, 0.85f);
            break;
        // selectionArea and hiddenLine end up here: they have bounds but draw nothing.
        default:
            break;
    }
}

void GraphDragHandle::paintDot (juce::Graphics& g)
{
    const auto p = position - getPosition().toFloat();
    const float size = isMouseButtonDown() ? 7.0f : 6.0f;
    const auto area = juce::Rectangle<float> (size, size).withCentre (p);
    g.setColour (colour);
    // A hollow dot tells that the value lies off an axis and the dot is held at its edge. With
    // clampToRange off, inRange is true and the dot stays filled.
    if (inRange)
        g.fillEllipse (area);
    else
        g.drawEllipse (area, 0.75f);
}

void GraphDragHandle::paintSelectionMarks (juce::Graphics& g, float reach)
{
    // Four corner brackets around the point.
    const auto p = position - getPosition().toFloat();
    const float arm = reach * 0.5f;
    juce::Path marks;
    for (int i = 0; i < 4; ++i)
    {
        // The two low bits of i pick the corner: 0 is top left, 1 top right, 2 bottom left and 3
        // bottom right. The signs also turn both arms back toward the point.
        const float sx = (i & 1) ? 1.0f : -1.0f, sy = (i & 2) ? 1.0f : -1.0f;
        const juce::Point<float> corner (p.x + sx * reach, p.y + sy * reach);
        marks.startNewSubPath (corner.x - sx * arm, corner.y);
        marks.lineTo (corner);
        marks.lineTo (corner.x, corner.y - sy * arm);
    }
    g.setColour (colour);
    g.strokePath (marks, juce::PathStrokeType (0.7f));
}

// updatePosition does not store which way an automatic flag ended up pointing, so this reads it
// from the bounds. With position.x at 100, a flag pointing left has its box at 88, below the limit
// of 94, and one pointing right has it at 100.
void GraphDragHandle::paintFlag (juce::Graphics& g, bool pinShape)
{
    // A value before the start of the axis would be drawn clamped to the start, as if it belonged
    // there, so the flag is left out. The text "S" is exempt, and so are pins.
    if (! pinShape && text != "S" && xAxis != nullptr && value.x < xAxis->valueStart)
        return;

    const auto p = position - getPosition().toFloat();
    auto fill = schemeColour (colourid::selectionmain).withAlpha ((juce::uint8) (hovered ? 0xff : 0x99));
    g.setColour (fill);

    juce::Path shape;
    juce::Rectangle<float> textArea;
    if (pinShape)
    {
        shape.startNewSubPath (p.x, 1.0f);
        shape.lineTo (p.x - 5.0f, 6.0f);
        shape.lineTo (p.x - 5.0f, 13.0f);
        shape.lineTo (p.x + 5.0f, 13.0f);
        shape.lineTo (p.x + 5.0f, 6.0f);
        shape.closeSubPath();
        textArea = { p.x - 5.0f, 5.0f, 10.0f, 8.0f };
    }
    else
    {
        // A quarter disc 24 pixels across whose corner sits on the line at p.x.
        const bool left = getX() < juce::roundToInt (position.x) - 6;
        const float r = 12.0f;
        shape.startNewSubPath (p.x, 0.0f);
        // JUCE measures these angles clockwise from the top, so the arc runs from the bottom to
        // the left or from the right to the bottom. It continues the subpath begun at the corner,
        // which closes it into a wedge.
        shape.addCentredArc (p.x, 0.0f, r, r, 0.0f, left ? juce::MathConstants<float>::pi : juce::MathConstants<float>::halfPi,
                             left ? 1.5f * juce::MathConstants<float>::pi : juce::MathConstants<float>::pi, false);
        shape.closeSubPath();
        textArea = left ? juce::Rectangle<float> (p.x - 9.0f, 0.0f, 9.0f, 9.0f) : juce::Rectangle<float> (p.x, 0.0f, 9.0f, 9.0f);
    }
    g.fillPath (shape);

    g.setColour (schemeColour (colourid::textmain));
    g.setFont (GraphDisplay::makeLabelFont().boldened());
    g.drawText (text, textArea, juce::Justification::centred, false);
}

void GraphDragHandle::paintLevelFlag (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const auto p = position - getPosition().toFloat();
    const bool above = style == levelFlagAbove;
    // The box touches the level with its bottom edge when above and with its top edge when below,
    // matching the bounds set in updatePosition.
    const juce::Rectangle<float> box (0.0f, above ? p.y - (H - 1.0f) : p.y, W, H - 1.0f);

    juce::Path shape;
    addRoundedRectanglePath (shape, ! above, ! above, above, above, box.getX(), box.getY(), box.getWidth(), box.getHeight(),
                             4.0f, 4.0f);
    g.setColour (schemeColour (colourid::thresholdflag));
    g.fillPath (shape);

    const double v = value.y;
    // The label reads value.y itself, so it shows the true level even when the flag is held at the
    // end of the axis.
    const auto label = juce::String (formatSignificant (v, std::abs (v) > 10.0 ? 3 : 2, true, false)) + "dB";
    g.setColour (schemeColour (colourid::thresholdtext));
    g.setFont (GraphDisplay::makeLabelFont());
    g.drawText (label, box, juce::Justification::centred, true);
}

juce::Rectangle<float> GraphDragHandle::getReadoutTextArea() const
{
    const auto font = GraphDisplay::makeLabelFont();
    const auto lines = juce::StringArray::fromLines (getReadoutText());
    float textWidth = 0.0f;
    for (const auto& line : lines)
        textWidth = juce::jmax (textWidth, font.getStringWidthFloat (line));

    const float W = (float) getWidth(), H = (float) getHeight();
    // A single line takes a strip 8 pixels high at the top, two lines take the full height. The 3
    // pixel gap is on the side facing the guide line, as in placeTimeReadout.
    if (style == verticalGuide)
        return { readoutFlipped ? W - 3.0f - textWidth : 3.0f, 0.0f, textWidth, lines.size() > 1 ? H : 8.0f };

    const float y = position.y - offset.y - (float) getY();
    // Within 32 pixels of the parent's left edge the text is set flush right in the handle. The
    // vertical part mirrors placeValueReadout: with H at 20 the text runs from y + 1 to y + 17, or
    // from y - 17 to y - 1 when flipped.
    return { getX() < 32 ? W - textWidth : 2.0f, readoutFlipped ? y - H + 3.0f : y + 1.0f, textWidth, H - 4.0f };
}

void GraphDragHandle::paintGuideReadout (juce::Graphics& g)
{
    const auto font = GraphDisplay::makeLabelFont();
    const auto background = schemeColour (colourid::mouseguidebackground);
    const auto foreground = schemeColour (colourid::mouseguideforeground);
    const float W = (float) getWidth(), H = (float) getHeight();

    juce::String label = getReadoutText();

    if (style == verticalGuide)
    {
        const bool twoLines = label.containsChar ('\n');
        const auto area = getReadoutTextArea();
        g.setColour (background);
        g.fillRoundedRectangle (area.expanded (1.0f, 0.0f), 2.0f);
        g.setColour (foreground);
        g.setFont (font);
        if (twoLines)
            g.drawFittedText (label, area.toNearestInt(), juce::Justification::bottomLeft, 2);
        else
            g.drawText (label, area, juce::Justification::centredLeft, true);

        // position marks the middle of the readout, beside the line, so the offset comes off to
        // find the line itself.
        const float x = position.x - offset.x - (float) getX();
        strokeDashedLine (g, { x, 0.0f, x, H });
        return;
    }

    // Horizontal guide: drawn only while the mouse is over the value axis.
    if (yAxis == nullptr)
        return;
    // The pixel ends are sorted because a vertical axis often runs from bottom to top. The test
    // uses rawPosition, since position comes from the clamped value and would hide that the mouse
    // has left the axis.
    const float lo = juce::jmin (yAxis->pixelStart, yAxis->pixelEnd), hi = juce::jmax (yAxis->pixelStart, yAxis->pixelEnd);
    if (rawPosition.y < lo || rawPosition.y > hi)
        return;

    g.setColour (foreground);
    const float y = position.y - offset.y - (float) getY();
    strokeDashedLine (g, { 0.0f, y, W, y });

    const bool nearLeftEdge = getX() < 32;
    const auto area = getReadoutTextArea();
    // Text below the line is dropped in the last 2 pixels of the axis, while the line stays: with
    // hi at 200 it shows at 197 but not at 198. Flipped text sits above the line and is kept.
    if (readoutFlipped || rawPosition.y < hi - 2.0f)
    {
        g.setColour (background);
        g.fillRoundedRectangle (area, 2.0f);
        g.setColour (foreground);
        g.setFont (font);
        g.drawText (label, area.translated (-1.0f, 0.0f),
                    nearLeftEdge ? juce::Justification::centredRight : juce::Justification::centredLeft, true);
    }
}
} // namespace hvk
