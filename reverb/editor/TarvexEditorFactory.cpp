/*
 * Wraps a new TarvexGUI in a ScalablePluginEditor and hands ownership of that window to the
 * caller.
 */
#include "reverb/editor/TarvexEditorFactory.h"

#include "framework/gui/ScalablePluginEditor.h"
#include "reverb/editor/TarvexGUI.h"

juce::AudioProcessorEditor* createTarvexEditor (TarvexAudioProcessor& processor)
{
    return new hvk::ScalablePluginEditor (&processor, std::make_unique<TarvexGUI> (&processor), false);
}
