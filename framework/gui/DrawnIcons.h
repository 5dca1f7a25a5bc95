#pragma once

// The editor's icons as vector paths built in code, the numbered value box of
// graph handles, a rounded-rectangle path without clamping, and a pop-up menu
// that prefers to open upwards.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace hvk
{
juce::Path createGearIcon();
juce::DrawablePath* createLockIcon (const juce::Colour& colour);
juce::DrawablePath* createCloseIcon (const juce::Colour& colour);
juce::DrawablePath* createPowerIcon (const juce::Colour& colour);
std::unique_ptr<juce::DrawablePath> createUndoIcon (bool redo, const juce::Colour& colour);
std::unique_ptr<juce::DrawablePath> createMagnetIcon (const juce::Colour& colour);

void drawValueBox (juce::Graphics& g, const juce::String& text, const juce::Colour& fill, juce::Point<float> centre,
                   float radius, float ringThickness);
void addRoundedRectPath (juce::Path& path, float x, float y, float w, float h, float cx, float cy);
void showMenuUpwards (const juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
                      juce::ModalComponentManager::Callback* callback);
} // namespace hvk
