// tarvex-editor-snapshots: writes a PNG of every tab of the editor and of its
// settings page, as a new user first sees them, for a look by eye.
//
//   tarvex-editor-snapshots <folder> [scale in percent, default 200]
//
// The editor is drawn off-screen (no display needed), with the settings and
// presets of a fresh user in a temporary home folder.

#include "framework/core/Identifiers.h"
#include "framework/gui/ScalablePluginEditor.h"
#include "reverb/editor/TarvexEditorFactory.h"
#include "reverb/editor/TarvexGUI.h"
#include "reverb/processor/ReverbIdentifiers.h"
#include "reverb/processor/TarvexAudioProcessor.h"

#include <cstdlib>
#include <iostream>

namespace
{
bool writePng (const juce::Image& image, const juce::File& file)
{
    // JUCE's file stream opens an existing file at its end, so without this a second run would
    // append the new PNG behind the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

int writeSnapshots (const juce::File& folder, float scale)
{
    // Declared before the window so that it is destroyed after it: the editor belongs to this
    // processor.
    TarvexAudioProcessor processor (&createTarvexEditor);
    std::unique_ptr<juce::AudioProcessorEditor> window (processor.createEditor());
    auto* gui = dynamic_cast<TarvexGUI*> (dynamic_cast<hvk::ScalablePluginEditor&> (*window).innerEditor.get());
    if (gui == nullptr)
        return 1;

    const auto snapshot = [&] (const juce::String& name)
    {
        // The scale multiplies the pixel size: at 2.0 a component 800 wide gives an image 1600
        // wide.
        const bool ok = writePng (gui->createComponentSnapshot (gui->getLocalBounds(), true, scale), folder.getChildFile (name + ".png"));
        if (! ok)
            std::cerr << "could not write " << folder.getChildFile (name + ".png").getFullPathName() << "\n";
        return ok;
    };

    const char* const tabs[] = { "main", "freqs", "effects", "stereo", "dynamics" };
    bool ok = true;
    for (int tab = 0; tab < 5; ++tab)
    {
        // The loop index is the value stored in the property, so the order of the names above must
        // match the editor's tab numbers, or the pictures get the wrong names.
        processor.params.setProperty (hvk::id::enveditmode, tab, nullptr);
        // The snapshot stands left of the && so that it still runs after an earlier one failed.
        ok = snapshot (juce::String ("tab-") + tabs[tab]) && ok;
    }
    gui->showGlobalSettings();
    ok = snapshot ("settings") && ok;
    return ok ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2 || argc > 3)
    {
        std::cerr << "usage: tarvex-editor-snapshots <folder> [scale in percent, default 200]\n";
        return 2;
    }
    const float scale = (argc == 3 ? (float) std::atof (argv[2]) : 200.0f) * 0.01f;
    // atof gives 0 for text that is no number, which fails here. The negated form also turns away
    // NaN, for which both comparisons are false.
    if (! (scale >= 0.25f && scale <= 8.0f))
    {
        std::cerr << "the scale must lie between 25 and 800 percent\n";
        return 2;
    }

    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tarvex-snapshots-home", {}, false);
    if (! home.createDirectory())
        return 1;
    // Both variables must be set before JUCE starts and the processor is built, or the user's own
    // settings could be picked up.
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (juce::CharPointer_UTF8 (argv[1])));
    int result = 1;
    if (folder.createDirectory())
    {
        // Lives in this inner block so that JUCE has shut down before the temporary home is
        // deleted below.
        const juce::ScopedJuceInitialiser_GUI juce;
        result = writeSnapshots (folder, scale);
    }
    else
    {
        std::cerr << "could not create " << folder.getFullPathName() << "\n";
    }
    home.deleteRecursively();
    return result;
}
