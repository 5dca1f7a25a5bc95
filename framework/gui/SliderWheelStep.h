#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace hvk
{
// One mouse-wheel step on a slider, shared by the framework's sliders and drag
// labels: 0.15 of the slider's length per unit of wheel movement, a twentieth
// of that when fine, snapped as the slider snaps a click.
void applyWheelStep (juce::Slider& slider, double amount, bool reversed, bool fine);
} // namespace hvk
