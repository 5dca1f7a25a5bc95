/*
 * Animates a gear icon from timer ticks: advanceAnimation adds the elapsed time to a phase, and
 * painting turns that phase into a rotation. The phase runs from 0 to 1 per tooth, so its wrap is
 * invisible.
 */
#include "framework/gui/GearButton.h"

#include "framework/gui/ColourIds.h"
#include "framework/gui/DrawnIcons.h"

#include <cmath>

namespace hvk
{
double GearButton::nowSeconds()
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

GearButton::GearButton (const juce::String& name)
    : IconButtonVT (name), gearOutline (createGearIcon()), clock (&GearButton::nowSeconds)
{
    lastAnimationTime = clock();
}

// The power gives the slow start: phase 0.5 yields about 0.18 of a tooth, or 0.17 radians.
float GearButton::getAngle() const
{
    // One phase turns the seven-toothed gear by exactly one tooth.
    return std::pow (animationPhase, 2.44f) * 0.8975979f;
}

void GearButton::advanceAnimation()
{
    const double now = clock();
    const auto elapsed = (float) (now - lastAnimationTime);
    // Updated while idle too, so the gear does not jump when hovering begins.
    lastAnimationTime = now;

    const bool overLinked = linkedComponent != nullptr && linkedComponent->isMouseOverOrDragging (true);
    const bool active = isEnabled() && (getState() != juce::Button::buttonNormal || overLinked);

    if (active)
    {
        animationPhase += elapsed;

        if (animationPhase >= 1.0f)
            animationPhase = std::fmod (animationPhase, 1.0f);

        repaint();
    }
    else if (animationPhase != 0.0f)
    {
        // After the mouse leaves, the current tooth is finished and the gear rests at phase 0.
        animationPhase += elapsed;

        if (animationPhase >= 1.0f)
            animationPhase = 0.0f;

        repaint();
    }
}

void GearButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    IconButtonVT::paintButton (g, highlighted, down);

    juce::Colour colour = getColour (colourid::buttoncontent, {});

    if (! isEnabled())
        colour = colour.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt ((float) colour.getAlpha() * 0.4f)));

    // Fitted to the unrotated outline, so the gear's size stays constant while it turns.
    const auto fit = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                         .getTransformToFit (gearOutline.getBounds(), getImageBounds());
    g.setColour (colour);
    g.fillPath (gearOutline, juce::AffineTransform::rotation (getAngle()).followedBy (fit));
}
} // namespace hvk
