/*
 * Draws a curve point as a small ring when distance and weight are both small, and otherwise as a
 * filled shape built from weight and angle. updatePosition centres a 16 pixel box on the point,
 * and paint finds the exact point inside that box, so a changed value needs updatePosition before
 * the next paint.
 */
#include "framework/gui/GraphDragHandleCurve.h"

#include "framework/gui/GraphHandleShapes.h"

namespace hvk
{
namespace
{
// The path scaled about its centre so that it grows by `amount` on every side.
juce::Path grown (const juce::Path& path, float amount)
{
    const auto b = path.getBounds();
    // A path without width or height would cause a division by zero below, so it comes back
    // unchanged. Otherwise a path 10 pixels wide grown by 1 is scaled by 1.2 to 12.
    if (b.getWidth() <= 0.0f || b.getHeight() <= 0.0f)
        return path;
    juce::Path out (path);
    const auto c = b.getCentre();
    out.applyTransform (juce::AffineTransform::scale ((b.getWidth() + 2.0f * amount) / b.getWidth(),
                                                      (b.getHeight() + 2.0f * amount) / b.getHeight(), c.x, c.y));
    return out;
}
} // namespace

void GraphDragHandleCurve::updatePosition()
{
    // Has to come first, because the bounds are centred on the position it computes.
    computePixelPosition();
    setBounds ((int) (position.x + 0.5f) - 8, (int) (position.y + 0.5f) - 8, 16, 16);
}

void GraphDragHandleCurve::paint (juce::Graphics& g)
{
    const auto c = position - getPosition().toFloat();
    const bool pressed = isMouseButtonDown();
    const bool outlined = ! secondaryColour.isTransparent();

    if (distance < 0.5f && weight < 2.0f)
    {
        const auto ring = juce::Rectangle<float> (6.4f, 6.4f).withCentre (c);
        g.setColour (colour);
        g.drawEllipse (ring, pressed ? 1.25f : 1.0f);
        // Selection shows as a thin outline when secondaryColour is at all visible, and otherwise
        // as a translucent halo in the handle's own colour.
        if (selected && outlined)
        {
            g.setColour (secondaryColour);
            g.drawEllipse (ring.expanded (pressed ? 1.75f : 1.25f), 0.5f);
        }
        else if (selected)
        {
            g.setColour (colour.withMultipliedAlpha (1.0f / 3.0f));
            g.fillEllipse (ring.expanded (pressed ? 2.0f : 1.5f));
        }
        return;
    }

    juce::Path shape;
    juce::Point<float> centre;
    makeWeightShape (shape, centre, c, weight, angle, pressed ? 0.25f : 0.0f);
    g.setColour (colour);
    g.fillPath (shape);
    if (selected && outlined)
    {
        g.setColour (secondaryColour);
        g.strokePath (grown (shape, pressed ? 1.25f : 1.0f), juce::PathStrokeType (0.5f));
    }
    else if (selected)
    {
        g.setColour (colour.withMultipliedAlpha (1.0f / 3.0f));
        g.fillPath (grown (shape, pressed ? 1.5f : 1.25f));
    }
}
} // namespace hvk
