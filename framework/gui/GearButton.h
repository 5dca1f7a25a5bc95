#pragma once

// An icon button that draws a gear and turns it, one tooth per second with a
// slow start, while the mouse is over it or over its linked component.

#include "framework/gui/IconButtonVT.h"

namespace hvk
{
class GearButton : public IconButtonVT
{
public:
    explicit GearButton (const juce::String& name);

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    // Called on every editor timer tick.
    void advanceAnimation();
    // The gear's turn for the current phase, in radians.
    float getAngle() const;

    static double nowSeconds();

    juce::Path gearOutline;
    juce::WeakReference<juce::Component> linkedComponent;
    float animationPhase = 0.0f;
    double lastAnimationTime = 0.0;
    // The clock, replaceable for tests.
    std::function<double()> clock;
};
} // namespace hvk
