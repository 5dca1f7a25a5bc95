#pragma once

// Synthetic mouse events for the graph editor tests: the handlers are called
// directly, as JUCE would call them, without a window.

#include <juce_gui_basics/juce_gui_basics.h>

namespace graphtest
{
inline juce::MouseEvent mouseEvent (juce::Component* c, juce::Point<float> position, juce::ModifierKeys mods = {},
                                    juce::Point<float> downPosition = { -1.0f, -1.0f }, int clicks = 1, bool dragged = false,
                                    juce::int64 timeMs = 0)
{
    if (downPosition.x < 0.0f)
        downPosition = position;
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, c, c, juce::Time (timeMs), downPosition, juce::Time (timeMs),
                             clicks, dragged);
}

inline juce::ModifierKeys leftButton (int extra = 0) { return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | extra); }
inline juce::ModifierKeys rightButton (int extra = 0) { return juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier | extra); }

// Press at `from`, drag through `path` (positions local to c), release at the last point.
template <typename Target>
void dragThrough (Target& target, juce::Component* c, juce::Point<float> from, std::initializer_list<juce::Point<float>> path,
                  juce::ModifierKeys mods = leftButton())
{
    target.mouseDown (mouseEvent (c, from, mods, from));
    juce::Point<float> last = from;
    for (auto p : path)
    {
        target.mouseDrag (mouseEvent (c, p, mods, from, 1, true));
        last = p;
    }
    target.mouseUp (mouseEvent (c, last, mods, from, 1, last != from));
}
} // namespace graphtest
