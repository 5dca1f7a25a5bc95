// The plug-in wrappers' one way to the product's processor, with the product
// editor: only the plug-in links the editor layer.
#include "reverb/editor/TarvexEditorFactory.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TarvexAudioProcessor (&createTarvexEditor);
}
