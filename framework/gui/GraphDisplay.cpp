/*
 * Collects the grid lines, ticks and labels of a graph and draws them over its background.
 * updateBackgroundImage() empties the two lists, calls the virtual paintAxes() to refill them,
 * then has drawBackgroundAndAxes() render them, either directly or into an image kept for later
 * paints. The tick helpers pick a spacing from the axis scale, walk the visible values and pass
 * them to addAxisTick(), which works out pixel positions and appends to the lists. Whatever fills
 * the lists must therefore run between the clearing and the drawing.
 */
#include "framework/gui/GraphDisplay.h"
#include "framework/gui/ColourIds.h"

#include "framework/gui/PluginComponent.h"
#include "framework/gui/PluginEditor.h"

#include <cmath>
#include <limits>

namespace hvk
{
namespace
{

// Deep zoom-outs could ask for millions of ticks that all fall off screen.
constexpr int maxTicksPerRow = 20000;

// Converting an out-of-range double to int is undefined in C++, so the value is clamped first. The
// negated comparison also catches NaN, which becomes the lowest int and so ends up as an empty
// image size.
int saturateToInt (double v)
{
    if (! (v > (double) std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (v >= (double) std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return (int) v;
}

// Float steps such as 0.1 have no exact representation, so a tick counts as a multiple when it is
// within a thousandth of the spacing: with spacing 50, 100.04 passes and 100.1 does not.
bool nearMultiple (float t, float spacing)
{
    const float q = t / spacing;
    return std::abs (q - std::round (q)) < 0.001f;
}

struct TickRow
{
    // All three are distances in axis values: between ticks, between longer ticks and between
    // labelled ones. { 10, 50, 100 } means a tick every 10, a longer one every 50 and a label
    // every 100.
    float step, major, label;
};
} // namespace

GraphDisplay::GraphDisplay()
{
    setSize (600, 400);
    // An opaque component promises JUCE that it covers its whole area, so an override of paint()
    // has to fill all of it, as the one here does.
    setOpaque (true);
}

GraphDisplay::~GraphDisplay() = default;

bool GraphDisplay::autoScroll (int, int, int, int) { return false; }

void GraphDisplay::paintBackground (juce::Graphics& g)
{
    if (backgroundColour.getAlpha() != 0)
    {
        g.setColour (backgroundColour);
        g.fillRect (g.getClipBounds());
    }
}

juce::Point<double> GraphDisplay::snapPosition (const juce::Point<double>& value) { return value; }

void GraphDisplay::paintAxes (juce::Graphics&) {}

void GraphDisplay::paint (juce::Graphics& g) { g.fillAll (juce::Colours::white); }

void GraphDisplay::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The larger movement picks the target, and a tie goes to the vertical one. The weak
    // references turn null when a target is deleted, and the event is then dropped rather than
    // passed to the parent.
    auto& target = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? horizontalWheelTarget : verticalWheelTarget;
    if (auto* c = target.get())
        c->mouseWheelMove (e, wheel);
}

// The cached image is reused as long as its pixel size fits. After a change of axes, ticks or
// colours at the same size, backgroundImage must be reset before the new content can show.
void GraphDisplay::updateBackgroundImage (juce::Graphics& g)
{
    // A vector context (the PDF snapshot) keeps lines and text as vectors.
    if (g.getInternalContext().isVectorDevice() || ! useImageCache)
    {
        labels.clear();
        lines.clear();
        paintAxes (g);
        drawBackgroundAndAxes (g);
        return;
    }

    // Physical pixels per logical unit; the image is made at this resolution so that lines and
    // text stay sharp on high-density screens.
    const float s = g.getInternalContext().getPhysicalPixelScaleFactor();

    juce::Component* editor = nullptr;
    for (auto* c = getParentComponent(); c != nullptr; c = c->getParentComponent())
        if (dynamic_cast<PluginEditor*> (c) != nullptr)
        {
            editor = c;
            break;
        }

    // The position within the nearest enclosing editor, or else the top-level component, is needed
    // because it decides where this component falls on the physical pixel grid.
    juce::Rectangle<float> area = getLocalBounds().toFloat();
    if (editor != nullptr)
        area = editor->getLocalArea (this, area);
    else if (auto* top = getTopLevelComponent(); top != this)
        area = top->getLocalArea (this, area);

    // The image covers every physical pixel touched, and fx and fy keep the fraction lost by
    // rounding down. At scale 1.5, an area from x = 15 to 116 spans 22.5 to 174, so ix is 22, fx
    // is 0.5 and the image is 152 pixels wide, not 151.5.
    const double sx = (double) area.getX() * s, sy = (double) area.getY() * s;
    const int ix = saturateToInt (std::floor (sx));
    const int iy = saturateToInt (std::floor (sy));
    const int width = saturateToInt (std::ceil ((double) area.getRight() * s) - (double) ix);
    const int height = saturateToInt (std::ceil ((double) area.getBottom() * s) - (double) iy);
    const float fx = (float) (sx - ix), fy = (float) (sy - iy);

    const bool matches = backgroundImage != nullptr
                         && backgroundImage->getWidth() == juce::jmax (0, width)
                         && backgroundImage->getHeight() == juce::jmax (0, height);
    if (! matches)
    {
        // A zero-size image stays invalid (and then matches a zero-size request).
        backgroundImage = width > 0 && height > 0
                              ? std::make_unique<juce::Image> (juce::Image::ARGB, width, height, true, juce::NativeImageType())
                              : std::make_unique<juce::Image>();
        if (backgroundImage->isValid())
        {
            juce::Graphics ig (*backgroundImage);
            // Shifting the content by the lost fraction puts it at the same subpixel position in
            // the image as on the screen.
            ig.addTransform (juce::AffineTransform::scale (s).translated (fx, fy));
            ig.fillAll (backgroundColour);
            labels.clear();
            lines.clear();
            paintAxes (g); // the screen's context, so pixel snapping follows the screen
            drawBackgroundAndAxes (ig);
        }
    }

    if (backgroundImage->isValid() && ! g.getClipBounds().isEmpty())
    {
        juce::Graphics::ScopedSaveState save (g);
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        // This undoes the scale and the shift, so image pixels land on screen pixels one to one
        // and low-quality resampling is enough. In the example above the image starts a third of a
        // unit left of the component.
        g.drawImageTransformed (*backgroundImage, juce::AffineTransform::scale (1.0f / s).translated (-fx / s, -fy / s));
    }
}

void GraphDisplay::drawBackgroundAndAxes (juce::Graphics& g)
{
    paintBackground (g);

    if (shadeLeftEdge || shadeTopEdge || shadeRightEdge || shadeBottomEdge)
    {
        const float W = (float) getWidth(), H = (float) getHeight();
        // The strips share one path, so the translucent colour is applied once where they cross in
        // a corner. They reach 2 units outside the component and only 0.5 inside.
        juce::Path shade;
        if (shadeLeftEdge)
            shade.addRectangle (-2.0f, 0.0f, 2.5f, H);
        if (shadeRightEdge)
            shade.addRectangle (W - 0.5f, 0.0f, 2.5f, H);
        if (shadeTopEdge)
            shade.addRectangle (0.0f, -2.0f, W, 2.5f);
        if (shadeBottomEdge)
            shade.addRectangle (0.0f, H - 0.5f, W, 2.5f);
        g.setColour (findSchemeColour (this, colourid::dispruler, {}).withAlpha ((juce::uint8) 0x1a));
        g.fillPath (shade);
    }

    // Lines go first so that labels stay readable on top of them.
    for (const auto& line : lines)
    {
        g.setColour (line.colour);
        g.fillRect (line.area);
    }

    g.setFont (makeLabelFont());
    for (const auto& label : labels)
    {
        g.setColour (label.colour);
        g.drawText (label.text, label.area, label.justification, false);
    }
}

juce::Rectangle<float> GraphDisplay::labelTextArea (const AxisLabel& label)
{
    // Text wider than its area is cut to the area's width. A 9 wide text in a 15 wide area
    // starting at 0 gets x = 6 when right-justified and 3 when centred.
    const float width = juce::jmin (label.area.getWidth(), makeLabelFont().getStringWidthFloat (label.text));
    float x = label.area.getX();
    if (label.justification.testFlags (juce::Justification::right))
        x = label.area.getRight() - width;
    else if (label.justification.testFlags (juce::Justification::horizontallyCentred))
        x = label.area.getCentreX() - width * 0.5f;
    return { x, label.area.getY(), width, label.area.getHeight() };
}

// Turns one axis value into a line and, if there is text, a label. The kind decides the edge, the
// length and the margins; values outside the axis range add nothing, so callers may start before
// the visible part.
void GraphDisplay::addAxisTick (juce::Graphics& g, const DisplayAxis& axis, const juce::String& label,
                                const float& tickLength, const int& kind, float value, const juce::Colour& colour)
{
    if (value < axis.valueStart || value > axis.valueEnd)
        return;

    const double v = value;
    float p = 0.0f;
    axis.valuesToPixels (&v, &p, 1);

    const float s = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Positions are rounded down to whole physical pixels at scales 1 and 2, so 10.7 becomes 10 or
    // 10.5. At other scales they stay as computed.
    if (s == 1.0f)
        p = std::floor (p);
    else if (s == 2.0f)
        p = std::floor (2.0f * p) / 2.0f;

    const auto bounds = getLocalBounds().toFloat();
    const auto plot = plotArea.getWidth() > 0.0f ? plotArea : bounds;
    const float px = plot.getX(), py = plot.getY(), pw = plot.getWidth(), ph = plot.getHeight();
    const float W = (float) getWidth(), L = labelWidth, len = tickLength;

    const bool vertical = (kind >= 2 && kind <= 7) || kind == 11;
    if (kind < 0 || kind > 13)
        return;
    // Ticks within a pixel of either end would merge with the border and are dropped. The extent
    // is that of the plot area when one is set, otherwise of the component.
    const float extent = vertical ? pw : ph;
    if (p <= 1.0f || p >= extent - 1.0f)
        return;

    // The larger end is used because a vertical axis may run in either pixel direction. Kinds that
    // test this limit drop ticks in the last 8 pixels, where a 10 pixel high label below the line
    // would not fit.
    const float farEdge = juce::jmax (axis.pixelStart, axis.pixelEnd) - 8.0f;
    const auto faded = colour.interpolatedWith (findSchemeColour (this, colourid::dispbackground, {}), 0.6f);
    const auto left = juce::Justification::left, right = juce::Justification::right;

    auto add = [&] (juce::Rectangle<float> lineArea, juce::Colour lineColour, juce::Rectangle<float> labelArea,
                    juce::Justification just)
    {
        // Line and label colours are separate: grid lines are passed faded, while their text keeps
        // the full colour.
        lines.push_back ({ lineArea, lineColour });
        if (label.isNotEmpty())
            labels.push_back ({ labelArea, label, just, colour });
    };

    switch (kind)
    {
        case 0:
            add ({ 0.0f, p, len, 0.375f }, colour, { 0.0f, p + 0.5f, L, 10.0f }, right);
            break;
        case 1:
            if (p < farEdge)
                add ({ W - len, p, len, 0.375f }, colour, { W - L, p + 0.5f, L, 10.0f }, left);
            break;
        case 2:
            add ({ p, 0.0f, 0.375f, len }, colour, { p + 1.0f, 5.0f, 32.0f, 10.0f }, left);
            break;
        case 3:
        {
            // A label that would run past the right edge goes left of its tick.
            const float textWidth = label.isEmpty() ? 0.0f : makeLabelFont().getStringWidthFloat (label) + 1.0f;
            if (p + 2.0f + textWidth > W)
                add ({ p, ph - len, 0.375f, len }, colour, { p - 2.0f - textWidth, ph - 14.0f, textWidth, 10.0f }, right);
            else
                add ({ p, ph - len, 0.375f, len }, colour, { p + 2.0f, ph - 14.0f, 32.0f, 10.0f }, left);
            break;
        }
        case 4:
        case 6:
        {
            // Kind 6 stays clear of a label column on the left as well as on the right. With
            // labelWidth 15 and W = 600 it draws only between 17 and 585.
            const float lo = kind == 4 ? 0.0f : L + 2.0f;
            if (lo < p && p < W - L)
                add ({ p, 0.0f, 0.75f, ph - len }, faded, { p + 2.0f, ph - 10.0f, 32.0f, 10.0f }, left);
            break;
        }
        case 5:
        case 7:
            if (kind == 5 || (L + 2.0f < p && p < W - L))
                add ({ p, py, 0.4f, ph - len }, faded, { p + 2.0f, ph - 10.0f, 32.0f, 10.0f }, left);
            break;
        case 8:
        case 10:
        case 12:
            if (p < farEdge)
            {
                const float x0 = kind == 8 ? 0.0f : L + 2.0f;
                // Kinds 8 and 10 sit on a whole coordinate just above the position, so p = 20
                // gives 19; kind 12 uses p unchanged.
                const float y = kind == 12 ? p : std::floor (p - 0.5f);
                add ({ x0, y, W - len - x0, 0.75f }, faded, { W - L - 2.0f, p + 0.5f, L, 10.0f }, right);
            }
            break;
        case 9:
            // This kind has no label, so any text passed in is ignored.
            lines.push_back ({ { px, p - 0.1f, pw - len, 0.4f }, faded });
            break;
        case 11:
            add ({ p, ph - len, 0.375f, len }, colour, { p + 2.0f, ph - 10.0f, 32.0f, 10.0f }, left);
            break;
        case 13:
            add ({ W - len, p, len, 0.375f }, colour, { W - L - 0.5f, p + 0.5f, L, 10.0f }, right);
            break;
        default:
            break;
    }
}

namespace
{
template <typename Tick>
void walkTicks (const DisplayAxis& axis, const TickRow& row, Tick&& tick)
{
    // Starting at the step multiple at or below the start keeps ticks on round values while the
    // view scrolls: a start of 12.3 with step 5 begins at 10.
    const float t0 = std::floor ((float) axis.valueStart / row.step) * row.step;
    for (int i = 0; i < maxTicksPerRow; ++i)
    {
        // Multiplying instead of adding step by step keeps rounding errors from piling up along
        // the row.
        const float t = t0 + (float) i * row.step;
        if (! ((double) t < axis.valueEnd))
            break;
        // The label spacing is tested first because a labelled tick is usually a major one too.
        // Level 0 is labelled, 1 major and 2 minor.
        const int level = nearMultiple (t, row.label) ? 0 : nearMultiple (t, row.major) ? 1
                                                                                        : 2;
        tick (t, level);
    }
}
} // namespace

void GraphDisplay::addTimeAxisTicks (juce::Graphics& g, const DisplayAxis& axis)
{
    static const struct
    {
        double below;
        TickRow row;
    } table[] = {
        { 8.0, { 1000.0f, 5000.0f, 10000.0f } },
        { 40.0, { 1000.0f, 5000.0f, 5000.0f } },
        { 80.0, { 100.0f, 500.0f, 1000.0f } },
        { 400.0, { 100.0f, 500.0f, 500.0f } },
        { 800.0, { 10.0f, 50.0f, 100.0f } },
        { 4000.0, { 10.0f, 50.0f, 50.0f } },
        { 8000.0, { 1.0f, 5.0f, 10.0f } },
        { 40000.0, { 1.0f, 5.0f, 5.0f } },
        { 80000.0, { 0.1f, 0.5f, 1.0f } },
        { 400000.0, { 0.1f, 0.5f, 0.5f } },
    };

    // Rows are in rising order and the first limit above d wins, so a larger scale gives finer
    // ticks. A scale of 0.5 gives d = 500 and picks the row below 800: ticks every 10, labels
    // every 100. Past the last limit the finest row stays.
    const double d = axis.scale * 1000.0;
    TickRow row { 0.05f, 0.1f, 0.1f };
    for (const auto& entry : table)
        if (entry.below > d)
        {
            row = entry.row;
            break;
        }

    walkTicks (axis, row, [&] (float t, int level)
               {
                   const float length = level == 0 ? 12.0f : level == 1 ? 6.0f
                                                                        : 3.0f;
                   const juce::String text = level == 0 ? juce::String ((double) t, 0, false) : juce::String();
                   addAxisTick (g, axis, text, length, 3, t, gridColour);
               });
}

void GraphDisplay::addScaledAxisTicks (juce::Graphics& g, const DisplayAxis& axis, bool inlineLabels, float subdivisions,
                                       float unit)
{
    // The same lookup, with spacings in multiples of unit. For unit 1, a scale of 0.05 gives d =
    // 50 and labels every second unit; a scale of 0.2 with 4 subdivisions gives ticks every 0.25
    // and labels every unit.
    const struct
    {
        double below;
        TickRow row;
    } table[] = {
        { 30.0, { unit, unit, 4.0f * unit } },
        { 60.0, { unit, unit, 2.0f * unit } },
        { 100.0, { unit, unit, unit } },
        { 1.0e16, { unit / subdivisions, unit, unit } },
    };

    const double d = axis.scale * 1000.0;
    TickRow row { 0.05f, 0.1f, 0.1f };
    for (const auto& entry : table)
        if (entry.below > d)
        {
            row = entry.row;
            break;
        }

    // walkTicks() divides by the step, so a zero, negative, infinite or NaN one, as from a zero
    // unit or zero subdivisions, draws nothing.
    if (! (row.step > 0.0f) || ! std::isfinite (row.step))
        return;

    const int kind = inlineLabels ? 7 : 3;
    const auto minorColour = gridColour.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (gridColour.getAlpha() * 0.5f)));

    walkTicks (axis, row, [&] (float t, int level)
               {
                   // Labels count units, not axis values: with unit 4, the tick at 12 reads 3.
                   // Inline grid lines get length 0 when labelled, which makes them the tallest.
                   if (level == 0)
                       addAxisTick (g, axis, juce::String ((double) (t / unit), 0, false), inlineLabels ? 0.0f : 12.0f, kind, t,
                                    gridColour);
                   else
                       addAxisTick (g, axis, {}, level == 1 ? 6.0f : 3.0f, kind, t, minorColour);
               });
}

void GraphDisplay::clipToRoundedFrame (juce::Graphics& g)
{
    if (! clipToFrame)
        return;
    juce::Path frame;
    addRoundedRectanglePath (frame, roundTopLeft, roundTopRight, roundBottomLeft, roundBottomRight, 0.0f, 0.0f,
                             (float) getWidth(), (float) getHeight(), frameCornerRadius, frameCornerRadius);
    // The clip stays on g after the return, so a caller that later draws outside the frame has to
    // save and restore the graphics state.
    g.reduceClipRegion (frame);
}

// Measuring and drawing both take their font from here; a different font in either place would
// misplace labels and misjudge their fit.
juce::Font GraphDisplay::makeLabelFont() { return juce::Font ("Kalemo", "Regular", 10.0f); }

void addRoundedRectanglePath (juce::Path& path, bool curveTopLeft, bool curveTopRight, bool curveBottomLeft,
                              bool curveBottomRight, float x, float y, float w, float h, float cornerW, float cornerH)
{
    // Control points at this fraction of the corner size from the corner make a
    // cubic close to a quarter ellipse.
    constexpr float k = 0.448085f;
    // The outline runs clockwise from the top left, and each corner ends where the next edge
    // starts. The bottom right is therefore handled before the bottom left, unlike in the
    // parameter order. A corner size of 6 puts control points about 2.69 from the corner.
    const float r = x + w, b = y + h;

    if (curveTopLeft)
    {
        path.startNewSubPath (x, y + cornerH);
        path.cubicTo (x, y + k * cornerH, x + k * cornerW, y, x + cornerW, y);
    }
    else
        path.startNewSubPath (x, y);

    if (curveTopRight)
    {
        path.lineTo (r - cornerW, y);
        path.cubicTo (r - k * cornerW, y, r, y + k * cornerH, r, y + cornerH);
    }
    else
        path.lineTo (r, y);

    if (curveBottomRight)
    {
        path.lineTo (r, b - cornerH);
        path.cubicTo (r, b - k * cornerH, r - k * cornerW, b, r - cornerW, b);
    }
    else
        path.lineTo (r, b);

    if (curveBottomLeft)
    {
        path.lineTo (x + cornerW, b);
        path.cubicTo (x + k * cornerW, b, x, b - k * cornerH, x, b - cornerH);
    }
    else
        path.lineTo (x, b);

    path.closeSubPath();
}
} // namespace hvk
