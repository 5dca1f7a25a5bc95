#pragma once

// Keyboard focus for what the user is about to type into.

#include <juce_gui_basics/juce_gui_basics.h>

namespace hvk
{
// Gives the component the keyboard focus as soon as it can take it: at once
// when it is showing in a focused window, else once it shows and its window
// has been given the focus (JUCE only moves the focus within a focused
// window). Gives up after two seconds, or when the component goes.
void takeKeyboardFocusSoon (juce::Component& component);
} // namespace hvk
