#include "FuzzTargets.h"

#include "framework/gui/ColourScheme.h"
#include "framework/gui/PluginEditor.h"
#include "framework/gui/ScalablePluginEditor.h"
#include "framework/core/StateTree.h"
#include "reverb/editor/TarvexEditorFactory.h"
#include "reverb/processor/TarvexAudioProcessor.h"
#include "tools/render/AudioFileIO.h"

#include "tests/support/MessageLoop.h"

namespace hvk::fuzz
{
namespace
{
// Input files go here; the folder lives as long as the process.
juce::File scratchFolder()
{
    static const juce::File folder = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("tarvex_fuzz_" + juce::String (juce::Time::currentTimeMillis()) + "_" + juce::String (juce::Random::getSystemRandom().nextInt()));
        f.createDirectory();
        return f;
    }();
    return folder;
}

juce::File writeInput (const juce::String& name, const uint8_t* data, size_t size)
{
    const auto file = scratchFolder().getChildFile (name);
    file.replaceWithData (data, size);
    return file;
}

// Whatever the input left posted runs before the next one.
using hvk::test::pumpMessages;

// One instance takes every input, as a host's instance takes one state or
// preset after another: building one per input cost most of each second's
// budget, so a loaded machine reported hangs that were only construction.
// It lives as long as the process.
TarvexAudioProcessor& instance()
{
    static auto* processor = new TarvexAudioProcessor (&createTarvexEditor);
    return *processor;
}

// Saves the state after a load, as a host does when the project is saved.
void saveState (juce::AudioProcessor& processor)
{
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
}

// What a host's editor window does with an editor: a few timer ticks, each
// followed by the messages they post, and a paint of the whole window.
void exerciseEditor (juce::AudioProcessorEditor& window)
{
    auto* scalable = dynamic_cast<ScalablePluginEditor*> (&window);
    auto* inner = scalable != nullptr ? dynamic_cast<PluginEditor*> (scalable->innerEditor.get()) : nullptr;

    for (int tick = 0; tick < 3; ++tick)
    {
        if (scalable != nullptr)
            scalable->timerCallback();
        if (inner != nullptr)
            inner->timerCallback();
        pumpMessages();
    }

    // At half scale: every drawing path runs, and the impulse picture, which
    // follows the display's pixel scale, costs a quarter.
    window.createComponentSnapshot (window.getLocalBounds(), true, 0.5f);
}

// The editor that stays open while states and presets are loaded into the
// instance, as in a host whose plug-in window is open.
juce::AudioProcessorEditor& openEditor()
{
    static auto* editor = instance().createEditor();
    return *editor;
}

// After a load: the open editor follows it, and an editor opened on what
// was loaded draws it too.
void showLoadedState()
{
    exerciseEditor (openEditor());
    std::unique_ptr<juce::AudioProcessorEditor> fresh (instance().createEditor());

    if (fresh != nullptr)
        exerciseEditor (*fresh);

    fresh.reset();
    pumpMessages();
}
} // namespace

void warmUp()
{
    exerciseEditor (openEditor());
    pumpMessages();
}

void hostState (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return;

    auto& processor = instance();
    openEditor();
    processor.setStateInformation (data, (int) size);
    saveState (processor);
    pumpMessages();
    showLoadedState();
}

void presetFile (const uint8_t* data, size_t size)
{
    const auto file = writeInput ("fuzz.trvxpreset", data, size);
    auto& processor = instance();
    openEditor();
    processor.loadProgramFile (file);
    saveState (processor);
    pumpMessages();
    showLoadedState();
}

void stateAttribute (const uint8_t* data, size_t size)
{
    // Every attribute of a saved state, as (node, property): the node by its
    // path from the root, so it can be found in a copy.
    struct Attribute
    {
        TreePath path;
        juce::Identifier name;
    };
    static const juce::ValueTree saved = []
    {
        // A fresh instance's: the shared one holds whatever was loaded last.
        juce::MemoryBlock bytes;
        TarvexAudioProcessor().getStateInformation (bytes);
        return juce::ValueTree::fromXml (bytes.toString());
    }();
    static const std::vector<Attribute> attributes = []
    {
        std::vector<Attribute> list;
        std::function<void (const juce::ValueTree&)> visit = [&] (const juce::ValueTree& node)
        {
            for (int i = 0; i < node.getNumProperties(); ++i)
                if (node.getPropertyName (i) != juce::Identifier ("magic"))
                    list.push_back ({ getTreePath (node, saved), node.getPropertyName (i) });
            for (const auto& child : node)
                visit (child);
        };
        visit (saved);
        return list;
    }();

    if (attributes.empty())
        return;

    // Lines of a byte choosing the attribute and the text it gets.
    // Text only: JUCE reads past the end of what is no UTF-8.
    const auto* chars = reinterpret_cast<const char*> (data);
    const int length = (int) juce::jmin (size, (size_t) 4096);
    if (! juce::CharPointer_UTF8::isValidString (chars, length))
        return;

    auto state = saved.createCopy();
    const juce::String text = juce::String::fromUTF8 (chars, length);

    for (const auto& line : juce::StringArray::fromLines (text))
    {
        if (line.isEmpty())
            continue;
        const auto& a = attributes[(size_t) line[0] % attributes.size()];
        auto node = findTreeByPath (a.path, state);
        if (node.isValid())
            node.setProperty (a.name, line.substring (1), nullptr);
    }

    const auto xml = state.toXmlString();
    auto& processor = instance();
    openEditor();
    processor.setStateInformation (xml.toRawUTF8(), (int) xml.getNumBytesAsUTF8());
    saveState (processor);
    pumpMessages();
    showLoadedState();
}

void colourScheme (const uint8_t* data, size_t size)
{
    writeInput ("fuzz.xml", data, size);
    ColourScheme scheme (scratchFolder());
    scheme.loadScheme ("fuzz");
}

void audioInput (const uint8_t* data, size_t size)
{
    const auto file = writeInput ("fuzz.wav", data, size);
    std::unique_ptr<juce::AudioFormatReader> reader;

    if (render::openAudioInput (file, reader).isNotEmpty())
        return;

    // The tool reads what the file holds, in blocks.
    constexpr int block = 4096;
    const auto frames = render::framesPresent (file, *reader);
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, block);

    for (juce::int64 pos = 0; pos < frames; pos += block)
        reader->read (&buffer, 0, (int) juce::jmin ((juce::int64) block, frames - pos), pos, true, true);
}
} // namespace hvk::fuzz
