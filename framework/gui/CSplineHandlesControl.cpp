/*
 * Draws the envelope's curve, its random-spread band and the hover mark, and keeps the cached
 * paths that painting and hit testing use. A change in the controller only raises needsRebuild;
 * rebuildCurve, called at the start of paint, does the work once and clears the flag. Painting
 * goes from the spread to the curve up to endTime, then the thin curve after it, then the hover
 * mark, with holes cut out of the strokes where handles sit. getKnots leaves timeOffset out;
 * rebuildCurve and buildHolePath add it before mapping to pixels.
 */
#include "framework/gui/CSplineHandlesControl.h"

#include "framework/core/Identifiers.h"
#include "framework/gui/CSplineCurvePieces.h"
#include "framework/gui/GraphDisplay.h"
#include "framework/gui/GraphHandleShapes.h"
#include "framework/gui/PluginComponent.h"

#include <cmath>
#include <mutex>

namespace hvk
{
CSplineHandlesControl::CSplineHandlesControl (GraphDisplay* d)
    : display (d), pluginComponent (dynamic_cast<PluginComponent*> (d))
{
    controller.maxTimeMs = 1000.0;
    setOpaque (false);
    controller.onChange = [this]
    {
        needsRebuild = true;
    };
}

CSplineHandlesControl::~CSplineHandlesControl()
{
    // The callback captures this, so it is cleared before the members go; the handles leave while
    // the base component is still whole.
    controller.onChange = nullptr;
    while (! handles.empty())
        handles.pop_back();
}

const DisplayAxis* CSplineHandlesControl::timeAxis() const { return display != nullptr ? display->xAxis : nullptr; }
const DisplayAxis* CSplineHandlesControl::valueAxis() const { return display != nullptr ? display->yAxis : nullptr; }

void CSplineHandlesControl::getKnots (std::vector<CSplineKnot>& out) const
{
    out.clear();
    if (controller.pointsTree.tree.isValid() && controller.getNumPoints() > 0)
        controller.buildKnots (out, 0.1);
}

void CSplineHandlesControl::resized()
{
    needsRebuild = true;
    rebuildHandles();
}

void CSplineHandlesControl::rebuildCurve()
{
    if (! needsRebuild)
        return;
    needsRebuild = false;
    curvePath.clear();
    spreadPath.clear();

    const auto* xAxis = timeAxis();
    const auto* yAxis = valueAxis();
    std::vector<CSplineKnot> knots;
    getKnots (knots);
    if (knots.empty() || xAxis == nullptr || yAxis == nullptr)
        return;

    bool anySpread = false;
    for (auto& k : knots)
    {
        k.timeMs += timeOffset;
        anySpread |= k.random > 0.0f;
    }

    std::vector<CSplineCurvePiece> pieces;
    buildCurvePieces (knots, pieces);
    addPiecesToPath (curvePath, pieces, *xAxis, *yAxis, true);
    // After the last piece the curve runs level to one pixel beyond the right edge.
    curvePath.lineTo ((float) getWidth() + 1.0f, curvePath.getCurrentPosition().y);

    if (! anySpread)
        return;

    // The band around the curve, kept inside the value axis.
    const double y0 = yAxis->valueStart, y1 = yAxis->valueEnd;
    std::vector<CSplineKnot> upper (knots), lower (knots);
    for (size_t i = 0; i < knots.size(); ++i)
    {
        // The centre shifts so the band keeps its full width at the axis ends: on an axis from 0
        // to 1, value 0.9 with random 0.2 gives centre 0.8 and edges 1.0 and 0.6.
        const double r = knots[i].random;
        double c = knots[i].value;
        if (c < y0 + r)
            c = y0 + r;
        else if (c > y1 - r)
            c = y1 - r;
        upper[i].value = c + r;
        lower[i].value = c - r;
    }

    std::vector<CSplineCurvePiece> upperPieces, lowerPieces;
    buildCurvePieces (upper, upperPieces);
    buildCurvePieces (lower, lowerPieces);
    addPiecesToPath (spreadPath, upperPieces, *xAxis, *yAxis, true);
    // The upper edge forwards, a line to the lower edge's end, then the lower edge backwards make
    // one closed outline.
    spreadPath.lineTo (toPixels (*xAxis, *yAxis, lowerPieces.back().to));
    addReversedPiecesToPath (spreadPath, lowerPieces, *xAxis, *yAxis);
    spreadPath.closeSubPath();
}

juce::Path CSplineHandlesControl::buildHolePath (const std::vector<CSplineKnot>& knots)
{
    juce::Path holes;
    // With even-odd filling, shapes inside the outer rectangle become holes in it. The rectangle
    // reaches 8.5 pixels past each edge, so a marker straddling the left or right edge still lies
    // within it and is cut rather than added.
    holes.setUsingNonZeroWinding (false);
    holes.addRectangle (-8.5f, -8.5f, juce::jmax (0.0f, (float) getWidth() + 17.0f), juce::jmax (0.0f, (float) getHeight() + 17.0f));

    const auto* xAxis = timeAxis();
    const auto* yAxis = valueAxis();
    if (xAxis == nullptr || yAxis == nullptr || ! handlesShown)
        return holes;

    std::lock_guard<RecursivePiMutex> lock (handlesLock);
    for (size_t i = 0; i < knots.size(); ++i)
    {
        const float x = xAxis->toPixel (knots[i].timeMs + timeOffset);
        const float y = yAxis->toPixel (knots[i].value);
        if (! (x + 4.25f > 0.0f && x - 4.25f < (float) getWidth()))
            continue;
        // Only markers that sit on the curve get a hole: a square from weight 3, a circle from
        // weight 2 or where the handle found the curve within half a pixel.
        const float w = knots[i].weight;
        if (w >= 3.0f)
            addRoundedRectanglePath (holes, true, true, true, true, x - 3.75f, y - 3.75f, 7.5f, 7.5f, 1.5f, 1.5f);
        else if (w >= 2.0f
                 || (i < handles.size() && handles[i]->distance < 0.5f && handles[i]->weight < 2.0f))
            holes.addEllipse (x - 4.25f, y - 4.25f, 8.5f, 8.5f);
    }
    return holes;
}

void CSplineHandlesControl::paint (juce::Graphics& g)
{
    rebuildCurve();
    const auto* xAxis = timeAxis();
    const auto* yAxis = valueAxis();
    if (xAxis == nullptr || yAxis == nullptr)
        return;

    const int endX = juce::roundToInt (xAxis->toPixel (endTime));
    const float thickness = active ? 1.75f : 1.4f;
    const juce::PathStrokeType stroke (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::butt);
    std::vector<CSplineKnot> knots;

    if (! spreadPath.isEmpty())
    {
        getKnots (knots);
        g.setColour (spreadColour);
        std::lock_guard<RecursivePiMutex> lock (handlesLock);
        const float pS = yAxis->pixelStart, pE = yAxis->pixelEnd;
        for (size_t i = 0; i < handles.size() && i < knots.size(); ++i)
        {
            const auto& h = *handles[i];
            const float r = knots[i].random;
            if (! h.selected || ! (r > 0.0f))
                continue;
            juce::Path shape;
            juce::Point<float> centre;
            makeWeightShape (shape, centre, { h.position.x, 0.0f }, h.weight, h.angle, 0.0f);
            const float height = r * std::abs (pS - pE);
            // Two copies of the marker show the spread, height apart, and the clamp keeps both on
            // the axis: with 0 to 200 pixels and r 0.2 the height is 40, so the centre stays
            // within 20 to 180.
            const float yc = juce::jmax (juce::jmin (pS, pE) + height / 2.0f, juce::jmin (juce::jmax (pS, pE) - height / 2.0f, h.position.y));
            shape.applyTransform (juce::AffineTransform::translation (0.0f, yc - height / 2.0f));
            g.fillPath (shape);
            shape.applyTransform (juce::AffineTransform::translation (0.0f, height));
            g.fillPath (shape);
        }
    }

    getKnots (knots);
    const auto holes = buildHolePath (knots);

    g.setColour (colour);
    {
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (juce::jmin (endX, 0), 0, juce::jmax (endX, 0), getHeight());
        if (! spreadPath.isEmpty())
        {
            g.setColour (spreadColour);
            g.fillPath (spreadPath);
        }
        // The holes are applied after the band is filled, so they cut the curve but not the band.
        g.reduceClipRegion (holes);
        g.setColour (colour);
        if (endX >= 0)
            g.strokePath (curvePath, stroke);
    }

    if (endX < getWidth())
    {
        // Past the envelope's end the curve is drawn thin.
        juce::Graphics::ScopedSaveState save (g);
        // With endX below 1 the whole component lies past the end and needs no extra clip.
        if (endX >= 1)
            g.reduceClipRegion (endX, 0, getWidth() - endX, getHeight());
        g.reduceClipRegion (holes);
        g.strokePath (curvePath, juce::PathStrokeType (thickness * 0.33333334f, juce::PathStrokeType::curved,
                                                       juce::PathStrokeType::butt));
    }

    if (hoverPosition.x < 0.0f)
        return;

    g.setColour (display != nullptr ? display->gridColour : juce::Colours::black);
    if (addMode && ! juce::ModifierKeys::currentModifiers.isShiftDown())
    {
        drawArcPair (g, hoverPosition, hoverAngle, 5.0f, 0.7f);
        return;
    }
    if (hoverPosition.x > (float) endX && controller.isVolume())
        return;

    juce::Path chevrons;
    // Two arrowheads point opposite ways along hoverAngle, each with its tip 6.5 pixels out and
    // its wings 5 pixels out.
    for (const float theta : { hoverAngle, hoverAngle - juce::MathConstants<float>::pi })
    {
        chevrons.startNewSubPath (pointInDirection (hoverPosition, 5.0f, theta - 0.75f));
        chevrons.lineTo (pointInDirection (hoverPosition, 6.5f, theta));
        chevrons.lineTo (pointInDirection (hoverPosition, 5.0f, theta + 0.75f));
    }
    g.strokePath (chevrons, juce::PathStrokeType (0.7f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace hvk
