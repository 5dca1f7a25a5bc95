#include "FuzzTargets.h"

#include "framework/gui/ColourScheme.h"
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
    static auto* processor = new TarvexAudioProcessor();
    return *processor;
}

// Saves the state after a load, as a host does when the project is saved.
void saveState (juce::AudioProcessor& processor)
{
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
}
} // namespace

void hostState (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return;

    auto& processor = instance();
    processor.setStateInformation (data, (int) size);
    saveState (processor);
    pumpMessages();
}

void presetFile (const uint8_t* data, size_t size)
{
    const auto file = writeInput ("fuzz.trvxpreset", data, size);
    auto& processor = instance();
    processor.loadProgramFile (file);
    saveState (processor);
    pumpMessages();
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
