#pragma once

// Small shared pieces of the framework's controls: the knob sweep, tick
// entries, modifier tests, the reset gesture and the text shown in the pop-up
// value editor.

#include "framework/core/ParameterRange.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace hvk
{
// The knobs sweep -120 .. +120 degrees, clockwise from twelve o'clock.
constexpr float knobHalfSweep = 2.0943952f;
constexpr float knobSweep = 4.1887903f;

struct TickEntry
{
    float position; // normalised 0..1
    int level;      // 0 major, 1 medium, 2 minor (never drawn)
};

std::vector<TickEntry> normalisedTicks (const ParameterRange& range);
// The tick position nearest to a value; the first of equal distances wins.
float nearestTick (const std::vector<TickEntry>& ticks, float value);

// Alt, or the right button with Ctrl: reset to the default.
bool isResetGesture (const juce::MouseEvent& e);
bool isFineModifier (const juce::ModifierKeys& m); // Ctrl or Cmd
bool isShiftHeld();

// The name of the command key in shortcut texts: "Cmd" on macOS, where it is
// the Command key, "Ctrl" elsewhere, where JUCE's command key is Control.
juce::String commandKeyName();

// The range's default clamped into the range.
double clampedDefault (const ParameterRange& range);
bool rangeSpansZero (const ParameterRange& range);

// The text the pop-up editor starts with: a special value's name, else the
// value's text, or more digits when that text would not read back.
juce::String popupValueText (const ParameterRange& range, float value);

// A line along the radius at an angle, as a filled stroke.
void drawRadialLine (juce::Graphics& g, juce::Point<float> centre, float angle, float r1, float r2, float thickness);
juce::Point<float> pointOnCircle (juce::Point<float> centre, float radius, float angle);
} // namespace hvk
