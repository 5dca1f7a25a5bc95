// Prints a digest of the exact bits of the test signal rendered through the
// whole processor (Init preset, fixed seeds), at blocks of 512 and
// of 16 samples. tools/test.sh runs it once per build of the numeric
// libraries (HVVL_ISA, HVFFT_ISA) from the g++ and the clang build and
// compares the lines: both compilers must give the same bits.

#include "fft/FftIsaSelect.h"
#include "reverb/engine/ModulationSeed.h"
#include "reverb/processor/TarvexAudioProcessor.h"
#include "tools/testsignal/TestSignal.h"
#include "vector/IsaSelection.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
std::uint64_t digest (const juce::AudioBuffer<float>& buffer, std::uint64_t h)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            std::uint32_t bits;
            const float v = buffer.getSample (c, i);
            std::memcpy (&bits, &v, 4);

            for (int b = 0; b < 4; ++b)
            {
                h ^= (bits >> (8 * b)) & 0xff;
                h *= 1099511628211ull;
            }
        }

    return h;
}

std::uint64_t render (const juce::AudioBuffer<float>& signal, int blockSize)
{
    constexpr double rate = 48000.0;
    hvk::setModulationSeedOverride (7);
    TarvexAudioProcessor processor;
    // The Init preset of a new user carries a noise seed of its own.
    processor.params.setProperty ("randomseed", 12345, nullptr);
    processor.setPlayConfigDetails (2, 2, rate, blockSize);
    processor.setNonRealtime (true);
    processor.prepareToPlay (rate, blockSize);

    // The signal, then two seconds of tail.
    const int total = signal.getNumSamples() + (int) (2 * rate);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    std::uint64_t h = 14695981039346656037ull;

    for (int pos = 0; pos < total; pos += blockSize)
    {
        block.clear();

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize && pos + i < signal.getNumSamples(); ++i)
                block.setSample (c, i, signal.getSample (c, pos + i));

        processor.processBlock (block, midi);
        h = digest (block, h);
    }

    processor.releaseResources();
    hvk::clearModulationSeedOverride();
    return h;
}
} // namespace

int main()
{
    // Settings and the Init preset go to a private home folder.
    std::string pattern = "/tmp/hvk_render_digest_XXXXXX";
    std::vector<char> folder (pattern.begin(), pattern.end());
    folder.push_back ('\0');

    if (mkdtemp (folder.data()) == nullptr)
        return 2;

    const std::string home (folder.data());
    setenv ("HOME", home.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);

    {
        const juce::ScopedJuceInitialiser_GUI juce;
        const auto signal = hvk::render::makeTestSignal (48000.0);

        for (int blockSize : { 512, 16 })
            std::printf ("render, blocks of %d: %016llx\n", blockSize, (unsigned long long) render (signal, blockSize));
        // On stderr: the digests compare alike whichever builds ran.
        std::fprintf (stderr, "render_digest: vector library build %s, FFT library build %s\n", hvvl::activeIsaName(),
                      hvfft::activeIsaName());
    }

    juce::File (home).deleteRecursively();
    return 0;
}
