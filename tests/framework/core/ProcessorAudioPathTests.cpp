/*
 * Feeds known levels through processBlock and reads from the output how the processor cuts,
 * sanitises, delays and mixes audio. The onProcess hook stands in for the product's processing,
 * and blockSizes records the blocks it was given. prepareToPlay comes before the first block and
 * fixes the block limit and the fade length. Its place relative to setBypass matters: bypass set
 * before it starts the processor fully bypassed, while bypass set after it starts a fade, whose
 * gain carries on from block to block.
 */
#include "TestProcessor.h"

#include <cmath>
#include <limits>

namespace
{
using hvktest::Options;
using hvktest::ProcessorTest;
using hvktest::TestProcessor;

// Input of a constant level; the product's processing writes another constant,
// so every output sample tells how processed and dry were mixed.
constexpr float dryLevel = 0.5f;
constexpr float wetLevel = 1.0f;

juce::AudioBuffer<float> constantBlock (int n, float level = dryLevel)
{
    juce::AudioBuffer<float> b (2, n);

    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (b.getWritePointer (ch), level, n);

    return b;
}

void makeProcessingWet (TestProcessor& p)
{
    p.onProcess = [] (juce::AudioBuffer<float>& b)
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), wetLevel, b.getNumSamples());
    };
}

// The share of the processed signal in an output sample.
float wetShare (float sample)
{
    // Maps dry to 0 and wet to 1, so 0.75 gives 0.5. The two levels must differ, or this divides
    // by zero.
    return (sample - dryLevel) / (wetLevel - dryLevel);
}

TEST_F (ProcessorTest, LongHostBlocksAreCutIntoSubBlocksWithTheirMidi)
{
    TestProcessor p ({ .withBypass = false });
    p.prepareToPlay (48000.0, 1024);

    juce::AudioBuffer<float> buffer (2, 2500);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 1030);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 2100);
    p.processBlock (buffer, midi);

    EXPECT_EQ (p.blockSizes, (std::vector<int> { 1024, 1024, 452 }));
    // Positions are relative to the sub-block: 1030 - 1024 is 6 and 2100 - 2048 is 52.
    EXPECT_EQ (p.midiPositions, (std::vector<int> { 6, 52 }));
    EXPECT_EQ (p.subBlockOffset, 0);
}

TEST_F (ProcessorTest, PrepareCapsTheBlockSizeAndPublishesTheFormat)
{
    TestProcessor p;
    p.prepareToPlay (48000.0, 4096);
    EXPECT_EQ (p.preparedBlockSize, 1024);
    EXPECT_EQ (p.maxBlockSize, 1024);
    EXPECT_EQ ((double) p.params.getProperty (hvk::id::samplerate), 48000.0);
    EXPECT_EQ ((int) p.params.getProperty (hvk::id::numinch), 2);
    EXPECT_EQ ((int) p.params.getProperty (hvk::id::numoutch), 2);
    // 50 ms at 48000 Hz; the second prepare below recomputes it for 44100 Hz as 2205.
    EXPECT_EQ (p.fadeLength, 2400.0);

    p.prepareToPlay (44100.0, 256);
    EXPECT_EQ (p.fadeLength, 2205.0);
    EXPECT_EQ (p.preparedBlockSize, 256);
}

TEST_F (ProcessorTest, SanitisesInputAndOutput)
{
    TestProcessor p;
    p.prepareToPlay (48000.0, 512);

    std::vector<float> seen;
    p.onProcess = [&seen] (juce::AudioBuffer<float>& b)
    {
        seen.assign (b.getReadPointer (0), b.getReadPointer (0) + 6);
        b.setSample (1, 0, 5000.0f);
        b.setSample (1, 1, std::numeric_limits<float>::quiet_NaN());
    };

    auto buffer = constantBlock (64, 0.25f);
    const float specials[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e-40f, 1e6f, -1e6f, 0.25f };

    for (int i = 0; i < 6; ++i)
        buffer.setSample (0, i, specials[i]);

    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);

    // Not-a-number and infinity become 0 rather than the limit, 1e-40 is a subnormal float and is
    // flushed to 0, and large values are clipped to 1000 either way.
    EXPECT_EQ (seen, (std::vector<float> { 0.0f, 0.0f, 0.0f, 1000.0f, -1000.0f, 0.25f }));
    EXPECT_EQ (buffer.getSample (1, 0), 1000.0f);
    EXPECT_EQ (buffer.getSample (1, 1), 0.0f);
}

TEST_F (ProcessorTest, FullBypassPassesTheInputUntouched)
{
    TestProcessor p;
    p.setBypass (true);
    p.prepareToPlay (48000.0, 512);
    makeProcessingWet (p);

    auto buffer = constantBlock (512);
    buffer.setSample (0, 3, std::numeric_limits<float>::quiet_NaN());
    buffer.setSample (1, 7, 5000.0f);
    const juce::AudioBuffer<float> input (buffer);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);

    EXPECT_TRUE (p.blockSizes.empty()); // the product is not called
    // Full bypass skips the sanitising too: the host gets back what it sent, even not-a-number and
    // levels above 1000.
    EXPECT_TRUE (std::isnan (buffer.getSample (0, 3)));
    EXPECT_EQ (buffer.getSample (1, 7), 5000.0f);
    EXPECT_EQ (buffer.getSample (0, 100), input.getSample (0, 100));
}

TEST_F (ProcessorTest, BypassFadesOutLinearlyOver50Milliseconds)
{
    TestProcessor p;
    p.prepareToPlay (48000.0, 512);
    makeProcessingWet (p);
    juce::MidiBuffer midi;

    p.setBypass (true);
    std::vector<float> out;

    for (int block = 0; block < 6; ++block)
    {
        auto buffer = constantBlock (512);
        p.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);

        // The fade of 2400 samples ends in the fifth block.
        EXPECT_EQ (p.afterProcessBlockCalls, block >= 4 ? 1 : 0) << "block " << block;
    }

    // The ramp starts at its full value: sample i has the gain 1 - i / 2400, so sample 600 is at
    // 0.75.
    EXPECT_FLOAT_EQ (wetShare (out[0]), 1.0f);

    for (int i : { 1, 600, 1200, 2399 })
        EXPECT_NEAR (wetShare (out[(size_t) i]), 1.0f - (float) i / 2400.0f, 1e-4f) << i; // float ramp steps

    // Exact comparison is possible since no mixing is left after the fade, so no rounding either.
    for (size_t i = 2400; i < out.size(); ++i)
        ASSERT_EQ (out[i], dryLevel) << i;

    EXPECT_EQ (p.blockSizes.size(), 5u); // not called once fully bypassed
}

TEST_F (ProcessorTest, ResumingWaitsOneLatencyThenFadesIn)
{
    TestProcessor p ({ .latency = 2400 });
    p.setBypass (true);
    p.prepareToPlay (48000.0, 512);
    makeProcessingWet (p);
    juce::MidiBuffer midi;

    // Fully bypassed long enough for the delay line to hold only the input level.
    for (int block = 0; block < 8; ++block)
    {
        auto buffer = constantBlock (512);
        p.processBlock (buffer, midi);
    }

    p.setBypass (false);
    std::vector<float> out;

    // 12 blocks make 6144 samples: 2560 of waiting and 2400 of fade, which leaves 1184 to check at
    // the full level.
    for (int block = 0; block < 12; ++block)
    {
        auto buffer = constantBlock (512);
        p.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
    }

    // Five whole blocks (2560 >= 2400 samples) of the delayed dry signal...
    for (size_t i = 0; i < 5 * 512; ++i)
        ASSERT_EQ (out[i], dryLevel) << i;

    // ...then the processed signal fades in over 2400 samples.
    const size_t start = 5 * 512;
    // The wait ends on a block edge: four blocks are 2048 samples, short of the latency of 2400,
    // so the fade starts with the sixth block.
    EXPECT_FLOAT_EQ (wetShare (out[start]), 0.0f);
    EXPECT_NEAR (wetShare (out[start + 1200]), 0.5f, 1e-5f);

    for (size_t i = start + 2400; i < out.size(); ++i)
        ASSERT_EQ (out[i], wetLevel) << i;

    EXPECT_EQ (p.afterProcessBlockCalls, 1);
}

TEST_F (ProcessorTest, ReversingHalfwayStartsAFullFadeFromTheCurrentGain)
{
    TestProcessor p;
    p.prepareToPlay (48000.0, 600);
    makeProcessingWet (p);
    juce::MidiBuffer midi;

    p.setBypass (true);

    for (int block = 0; block < 2; ++block)
    {
        auto buffer = constantBlock (600);
        p.processBlock (buffer, midi);
    }

    // Two blocks of 600 are 1200 of the 2400 fade samples, which leaves half the gain.
    EXPECT_NEAR (p.fadeGain, 0.5, 1e-12);
    p.setBypass (false);

    std::vector<float> out;

    for (int block = 0; block < 4; ++block)
    {
        auto buffer = constantBlock (600);
        p.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 600);
    }

    EXPECT_NEAR (wetShare (out[0]), 0.5f, 1e-5f);
    EXPECT_NEAR (wetShare (out[1200]), 0.75f, 1e-5f); // half of the new fade: 0.5 -> 1 over 2400
    // The last sample is one step short of the end, at 0.5 + 0.5 * 2399 / 2400, or about 0.9998.
    EXPECT_NEAR (wetShare (out[2399]), 1.0f, 1e-3f);
    EXPECT_EQ (p.fadeRemaining, 0.0);
    // The interrupted fade-out and the fade-in that replaced it give one call between them.
    EXPECT_EQ (p.afterProcessBlockCalls, 1);
}

TEST_F (ProcessorTest, FadeMixIsSanitisedToo)
{
    TestProcessor p;
    p.prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;
    p.setBypass (true);

    auto buffer = constantBlock (512);
    buffer.setSample (0, 10, std::numeric_limits<float>::infinity());
    buffer.setSample (0, 11, 5000.0f);
    p.processBlock (buffer, midi);

    // Infinity stays infinite at any gain above 0, so the mix cannot fade it away and it has to be
    // replaced.
    EXPECT_EQ (buffer.getSample (0, 10), 0.0f);
    // A limit rather than a value, as the sample is a mix of two shares.
    EXPECT_LE (std::abs (buffer.getSample (0, 11)), 1000.0f);
}

TEST_F (ProcessorTest, DryCopyIsDelayedByTheLatency)
{
    TestProcessor p ({ .latency = 100 });
    p.setBypass (true);
    p.prepareToPlay (48000.0, 256);
    juce::MidiBuffer midi;

    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    buffer.setSample (0, 5, 1.0f);
    // Delayed by 100 this lands at 300, past the end of the block, so it must come out of the next
    // one at 300 - 256 = 44.
    buffer.setSample (1, 200, -1.0f);
    p.processBlock (buffer, midi);

    for (int i = 0; i < 256; ++i)
    {
        EXPECT_EQ (buffer.getSample (0, i), i == 105 ? 1.0f : 0.0f) << i;
        EXPECT_EQ (buffer.getSample (1, i), 0.0f) << i;
    }

    // The buffer is processed in place and holds the first output, which must not be fed in again.
    buffer.clear();
    p.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getSample (1, 44), -1.0f);
}

TEST_F (ProcessorTest, LatencyChangeOnTheAudioThreadStaysInReservedMemory)
{
    TestProcessor p ({ .latency = 10 });
    p.prepareToPlay (48000.0, 256);
    const float* storage = p.dryDelays[0].samples.data();

    p.setLatencySamples (4000); // within the 0.1 s reserved at 48 kHz
    auto buffer = constantBlock (256);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);

    EXPECT_EQ (p.dryDelays[0].length, 4000);
    // The same address shows that nothing was reallocated; allocating memory could stall the audio
    // thread.
    EXPECT_EQ (p.dryDelays[0].samples.data(), storage);
}

TEST_F (ProcessorTest, WithoutBypassParameterBypassedBlocksPassUnchanged)
{
    TestProcessor p ({ .withBypass = false });
    p.prepareToPlay (48000.0, 512);
    makeProcessingWet (p);

    auto buffer = constantBlock (128);
    buffer.setSample (0, 0, std::numeric_limits<float>::quiet_NaN());
    juce::MidiBuffer midi;
    // Without the parameter the host asks for bypass by calling this method instead of
    // processBlock.
    p.processBlockBypassed (buffer, midi);

    EXPECT_TRUE (std::isnan (buffer.getSample (0, 0)));
    EXPECT_EQ (buffer.getSample (1, 1), dryLevel);
    EXPECT_TRUE (p.blockSizes.empty());
}

TEST_F (ProcessorTest, DoublePrecisionPathSanitisesAndProcesses)
{
    TestProcessor p;
    p.prepareToPlay (48000.0, 512);
    // The double path has a hook of its own; the -7000 written here has to come back as -1000.
    p.onProcessDouble = [] (juce::AudioBuffer<double>& b)
    {
        b.setSample (0, 1, -7000.0);
    };

    juce::AudioBuffer<double> buffer (2, 300);
    buffer.clear();
    buffer.setSample (0, 0, std::numeric_limits<double>::quiet_NaN());
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);

    EXPECT_EQ (p.blockSizes, (std::vector<int> { 300 }));
    EXPECT_EQ (buffer.getSample (0, 0), 0.0);
    EXPECT_EQ (buffer.getSample (0, 1), -1000.0);
}

TEST_F (ProcessorTest, EmptyBlocksNeverReachTheProduct)
{
    TestProcessor p;
    p.prepareToPlay (48000.0, 512);
    // Hosts may send blocks without samples, so the buffer has its two channels but length 0.
    juce::AudioBuffer<float> buffer (2, 0);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    EXPECT_TRUE (p.blockSizes.empty());
}
} // namespace
