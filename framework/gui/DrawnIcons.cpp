/*
 * Computes icon outlines point by point and draws a numbered disc with a ring straight into a
 * graphics context. An icon function builds its shape in small units of its own, turns strokes
 * into filled outlines where needed, picks a winding rule and hands the path to makeDrawable; the
 * gear comes back as a bare path. Lock, close and power icons are returned as raw pointers the
 * caller must delete, undo and magnet as unique_ptr. The functions share no state.
 */
#include "framework/gui/DrawnIcons.h"

#include "framework/gui/FontOptions.h"

#include <cmath>
#include <cstdlib>

namespace hvk
{
namespace
{
std::unique_ptr<juce::DrawablePath> makeDrawable (const juce::Path& path, const juce::Colour& colour)
{
    auto d = std::make_unique<juce::DrawablePath>();
    d->setPath (path);
    d->setFill (colour);
    return d;
}
} // namespace

// Seven teeth of four corners each, 51.43 degrees apart. The offsets come to about 16.36 degrees
// at radius 7 and 9.36 at radius 10, so a tooth narrows outwards and 18.7 degrees of root remain
// before the next one.
juce::Path createGearIcon()
{
    constexpr double degree = juce::MathConstants<double>::pi / 180.0;
    const double inner = 90.0 / 7.0 + 3.5, outer = 90.0 / 7.0 - 3.5;
    const double offsets[4] = { -inner, -outer, outer, inner };
    const float radii[4] = { 7.0f, 10.0f, 10.0f, 7.0f };

    juce::Path polygon;

    for (int k = 0; k < 7; ++k)
        for (int c = 0; c < 4; ++c)
        {
            const double phi = (k * 360.0 / 7.0 + offsets[c]) * degree;
            // Sine for x and negated cosine for y put angle zero at the top and make angles grow
            // clockwise, as the arcs below do too.
            const float x = (float) (radii[c] * std::sin (phi)), y = (float) (-radii[c] * std::cos (phi));

            if (k == 0 && c == 0)
                polygon.startNewSubPath (x, y);
            else
                polygon.lineTo (x, y);
        }

    polygon.closeSubPath();
    juce::Path gear = polygon.createPathWithRoundedCorners (0.4f);
    gear.addEllipse (-4.0f, -4.0f, 8.0f, 8.0f);
    // Even-odd filling turns the inner circle into a hole whichever way its outline runs.
    gear.setUsingNonZeroWinding (false);
    return gear;
}

juce::DrawablePath* createLockIcon (const juce::Colour& colour)
{
    juce::Path shackle;
    shackle.addRoundedRectangle (10.0f, 5.0f, 20.0f, 25.0f, 10.0f, 10.0f, true, true, false, false);
    juce::Path icon;
    juce::PathStrokeType (6.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt).createStrokedPath (icon, shackle);
    icon.addRoundedRectangle (0.0f, 20.0f, 40.0f, 30.0f, 3.0f);
    // The body covers the lower end of the stroked shackle; non-zero winding keeps that overlap
    // solid where even-odd would cut it out.
    icon.setUsingNonZeroWinding (true);
    return makeDrawable (icon, colour).release();
}

juce::DrawablePath* createCloseIcon (const juce::Colour& colour)
{
    juce::Path p;
    p.addLineSegment ({ 0.0f, 0.0f, 20.0f, 20.0f }, 4.0f);
    p.addLineSegment ({ 0.0f, 20.0f, 20.0f, 0.0f }, 4.0f);
    juce::Path rounded = p.createPathWithRoundedCorners (1.5f);
    // The two bars cross at (10, 10), and non-zero winding keeps the crossing filled.
    rounded.setUsingNonZeroWinding (true);
    return makeDrawable (rounded, colour).release();
}

juce::DrawablePath* createPowerIcon (const juce::Colour& colour)
{
    const double start = juce::MathConstants<double>::pi / 4.0;
    juce::Path arc;
    arc.startNewSubPath ((float) (10.0 + 6.0 * std::sin (start)), (float) (10.0 - 6.0 * std::cos (start)));

    // Runs clockwise from 45 to 315 degrees around (10, 10), leaving the top quarter open for the
    // bar. The steps stop short of the end, so the line after the loop adds the exact last point.
    for (double a = start + 0.05; a < 5.497787; a += 0.05)
        arc.lineTo ((float) (10.0 + 6.0 * std::sin (a)), (float) (10.0 - 6.0 * std::cos (a)));

    arc.lineTo (5.7573586f, 5.75736f);

    juce::Path bar;
    bar.startNewSubPath (10.0f, 3.0f);
    bar.lineTo (10.0f, 10.0f);

    const juce::PathStrokeType stroke (2.0f, juce::PathStrokeType::beveled, juce::PathStrokeType::rounded);
    juce::Path icon, barOutline;
    stroke.createStrokedPath (icon, arc);
    stroke.createStrokedPath (barOutline, bar);
    icon.addPath (barOutline);
    // Even-odd would erase any overlap of the two outlines, so the bar has to stay inside the gap
    // and clear of the ring: it spans x 9 to 11.
    icon.setUsingNonZeroWinding (false);
    return makeDrawable (icon, colour).release();
}

std::unique_ptr<juce::DrawablePath> createUndoIcon (bool redo, const juce::Colour& colour)
{
    juce::Path p;
    p.startNewSubPath (15.0f, 28.0f);
    p.lineTo (20.0f, 28.0f);

    // The angle falls from pi to 0, bending from the bottom (23, 28) through the right side to the
    // top (23, 12).
    for (double a = juce::MathConstants<double>::pi; a > 0.0; a -= 0.05)
        p.lineTo ((float) (23.0 + 8.0 * std::sin (a)), (float) (20.0 - 8.0 * std::cos (a)));

    p.lineTo (23.0f, 12.0f);
    p.lineTo (5.0f, 12.0f);

    // Rotates 45 degrees counter-clockwise on screen about (20, 20), which stays fixed. The tip
    // (5, 12) lands near (3.74, 24.95).
    p.applyTransform (juce::AffineTransform (0.70710677f, 0.70710677f, -8.284271f, -0.70710677f, 0.70710677f, 20.0f));

    // Redo is the mirror image about x = 20, so that tip moves to x = 36.26.
    if (redo)
        p.applyTransform (juce::AffineTransform (-1.0f, 0.0f, 40.0f, 0.0f, 1.0f, 0.0f));

    // Arrowhead at the end only: an equilateral triangle of width 14.
    juce::Path arrowed;
    juce::PathStrokeType (3.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded)
        .createStrokeWithArrowheads (arrowed, p, 0.0f, 0.0f, 14.0f, 12.124355f);
    arrowed.setUsingNonZeroWinding (true);
    return makeDrawable (arrowed, colour);
}

std::unique_ptr<juce::DrawablePath> createMagnetIcon (const juce::Colour& colour)
{
    juce::Path p;
    // The middle points of both arms lie on straight diagonals and do not alter the shape. The
    // half circle around (1, -1) joins (0, -2) to (2, 0).
    p.startNewSubPath (2.25f, -4.25f);
    p.lineTo (1.4014719f, -3.4014719f);
    p.lineTo (1.0f, -3.0f);
    p.lineTo (0.0f, -2.0f);

    const double pi = juce::MathConstants<double>::pi;

    for (double d = -pi / 4.0; d > -5.0 * pi / 4.0; d -= 0.05)
        p.lineTo ((float) (1.0 + 1.4142135 * std::sin (d)), (float) (-1.0 - 1.4142135 * std::cos (d)));

    p.lineTo (2.0f, 0.0f);
    p.lineTo (3.0f, -1.0f);
    p.lineTo (3.4014719f, -1.4014719f);
    p.lineTo (4.25f, -2.25f);

    juce::Path icon;
    juce::PathStrokeType (1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt).createStrokedPath (icon, p);
    return makeDrawable (icon, colour);
}

// Control points sit k times the corner size away from the corner, close to a quarter ellipse.
// Corner sizes are used as given: with w = 10 and cx = 6 the top edge would run back from x + 6 to
// x + 4.
void addRoundedRectPath (juce::Path& path, float x, float y, float w, float h, float cx, float cy)
{
    constexpr float k = 0.44808495f;
    path.startNewSubPath (x, y + cy);
    path.cubicTo (x, y + k * cy, x + k * cx, y, x + cx, y);
    path.lineTo (x + w - cx, y);
    path.cubicTo (x + w - k * cx, y, x + w, y + k * cy, x + w, y + cy);
    path.lineTo (x + w, y + h - cy);
    path.cubicTo (x + w, y + h - k * cy, x + w - k * cx, y + h, x + w - cx, y + h);
    path.lineTo (x + cx, y + h);
    path.cubicTo (x + k * cx, y + h, x, y + h - k * cy, x, y + h - cy);
    path.closeSubPath();
}

void drawValueBox (juce::Graphics& g, const juce::String& text, const juce::Colour& fill, juce::Point<float> centre,
                   float r, float ringThickness)
{
    if (fill.getAlpha() != 0)
    {
        // Restores the caller's colour afterwards, because the ring and the text are drawn with
        // it.
        juce::Graphics::ScopedSaveState state (g);
        g.setColour (fill);
        g.fillRoundedRectangle (centre.x - r, centre.y - r, 2.0f * r, 2.0f * r, r);
    }

    // The ring straddles radius r: for r = 8 and thickness 2 it reaches from 7 to 9. Both outlines
    // run the same way, so only even-odd filling leaves the middle open.
    const float h = ringThickness * 0.5f;
    juce::Path ring;
    addRoundedRectPath (ring, centre.x - r - h, centre.y - r - h, juce::jmax (2.0f * r + 2.0f * h, 0.0f),
                        juce::jmax (2.0f * r + 2.0f * h, 0.0f), r + h, r + h);
    addRoundedRectPath (ring, centre.x - r + h, centre.y - r + h, juce::jmax (2.0f * r - 2.0f * h, 0.0f),
                        juce::jmax (2.0f * r - 2.0f * h, 0.0f), r - h, r - h);
    ring.setUsingNonZeroWinding (false);
    g.fillPath (ring);

    if (r <= 2.0f)
        return;

    const juce::Font font = FontOptions ("Regular", text.length() < 2 ? r * 1.7f : r * 1.5f).toFont();
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, text, 0.0f, 0.0f, 32.0f, 32.0f, juce::Justification::left, 1);
    juce::Path textPath;
    glyphs.createPath (textPath);

    if (textPath.isEmpty())
        return;

    // Centres the inked shape and not the font's line box. The switch then nudges some digits by a
    // fraction of a pixel; text without a leading number reads as 0 and stays put.
    juce::Point<float> move = centre - textPath.getBounds().getCentre();

    switch (std::atoi (text.toRawUTF8()))
    {
        case 1:
        case 5: move.x -= 0.25f; break;
        case 4: move.x -= 0.5f; break;
        case 7: move += { 0.5f, 0.25f }; break;
        default: break;
    }

    g.fillPath (textPath, juce::AffineTransform::translation (move));
}

void showMenuUpwards (const juce::PopupMenu& menu, const juce::PopupMenu::Options& options, juce::ModalComponentManager::Callback* callback)
{
    // The caller's menu is const, so a copy is shown. The call returns at once and the choice
    // arrives through the callback.
    juce::PopupMenu copy (menu);
    copy.showMenuAsync (options.withPreferredPopupDirection (juce::PopupMenu::Options::PopupDirection::upwards), callback);
}
} // namespace hvk
