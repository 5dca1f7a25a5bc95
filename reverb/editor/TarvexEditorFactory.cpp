// The processor's editor factory lives beside the editor it builds, so the
// processor's own sources never include the editor.

#include "framework/gui/ScalablePluginEditor.h"
#include "reverb/editor/TarvexGUI.h"
#include "reverb/processor/TarvexAudioProcessor.h"

juce::AudioProcessorEditor* TarvexAudioProcessor::createEditor()
{
    auto* editor = new hvk::ScalablePluginEditor (this, std::make_unique<TarvexGUI> (this), false);
    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails {}
                           .withLatencyChanged (true)
                           .withParameterInfoChanged (true)
                           .withProgramChanged (true));
    return editor;
}
