#pragma once

// The window the host shows: owns the product editor, sizes itself to the
// editor's base size times the user's GUI scale and draws the editor scaled.

#include "framework/core/DataTree.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace hvk
{
class PluginProcessor;

class ScalablePluginEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    ScalablePluginEditor (PluginProcessor* processor, std::unique_ptr<juce::AudioProcessorEditor> inner, bool perInstanceScale);
    ~ScalablePluginEditor() override;

    void timerCallback() override;
    void paint (juce::Graphics&) override {}
    void resized() override;
    int getControlParameterIndex (juce::Component&) override;
    // A key that reaches the window with nothing inside the product editor
    // focused goes to the product editor: its shortcuts work from the start.
    bool keyPressed (const juce::KeyPress& key) override;

    void replaceInnerEditor (std::unique_ptr<juce::AudioProcessorEditor> newEditor);

    // Scale factor for a scale setting in percent (a number, or a number as
    // text): 0, text that is no number and anything outside 25..800 give 1.
    static float scaleForSetting (const juce::var& percent);

    DataTree scaleBinding { nullptr };
    std::unique_ptr<juce::AudioProcessorEditor> innerEditor;
    int baseWidth = 0;
    int baseHeight = 0;
    float scale = 0.0f;

private:
    void applyScaledSize();
};
} // namespace hvk
