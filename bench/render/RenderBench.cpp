// Rendering 60 s of stereo audio at 48 kHz through TarvexAudioProcessor as an
// offline host does (Init preset, and a 20 s response), at block sizes 64 and
// 512, next to juce::dsp::Convolution running a 20 s stereo response in the
// same blocks. realtime_factor = seconds of audio per second of wall time.
#include "reverb/processor/TarvexAudioProcessor.h"
#include "tools/render/ParameterText.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr double programmeSeconds = 60.0;
constexpr double longResponseSeconds = 20.0;
// JUCE's convolution runs near real time with a 20 s response: a shorter
// stretch of the same programme gives its rate without minutes of waiting.
constexpr double convolutionSeconds = 10.0;

// Noise at -20 dBFS with a slow level swing, so the reverb is always excited.
const juce::AudioBuffer<float>& programme()
{
    static const auto buffer = []
    {
        juce::AudioBuffer<float> b (2, (int) (programmeSeconds * rate));
        juce::Random random (1);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                const double swing = 0.55 + 0.45 * std::sin (2.0 * juce::MathConstants<double>::pi * i / (3.0 * rate));
                b.setSample (c, i, (float) (0.1 * swing * (2.0 * random.nextDouble() - 1.0)));
            }
        return b;
    }();
    return buffer;
}

// An exponentially decaying stereo noise response (60 dB down at its end).
juce::AudioBuffer<float> decayingNoise (double seconds)
{
    juce::AudioBuffer<float> ir (2, (int) (seconds * rate));
    juce::Random random (2);
    const double perSample = std::log (1000.0) / ir.getNumSamples();
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < ir.getNumSamples(); ++i)
            ir.setSample (c, i, (float) (0.05 * std::exp (-perSample * i) * (2.0 * random.nextDouble() - 1.0)));
    return ir;
}

template <typename ProcessBlock>
void runProgramme (int block, double seconds, ProcessBlock&& process)
{
    const auto& in = programme();
    const int length = std::min (in.getNumSamples(), (int) (seconds * rate));
    juce::AudioBuffer<float> buffer (2, block);
    for (int pos = 0; pos + block <= length; pos += block)
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, in, c, pos, block);
        process (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}

void Tarvex (benchmark::State& state)
{
    const int block = (int) state.range (0);
    const bool longResponse = state.range (1) != 0;
    programme();
    for (auto _ : state)
    {
        state.PauseTiming();
        auto processor = std::make_unique<TarvexAudioProcessor>();
        if (longResponse)
        {
            auto* time = hvk::render::findParameter (*processor, "Reverb Time");
            const auto value = time != nullptr ? hvk::render::parseParameterValue (*time, "20 s") : std::nullopt;
            if (! value)
            {
                state.SkipWithError ("no \"Reverb Time\" parameter that takes 20 s");
                return;
            }
            hvk::render::setParameterFromHost (*time, *value);
        }
        // Offline, as a render host runs it: parameter changes reach the engine in the first block.
        processor->setNonRealtime (true);
        processor->setRateAndBufferSizeDetails (rate, block);
        processor->prepareToPlay (rate, block);
        juce::MidiBuffer midi;
        state.ResumeTiming();

        runProgramme (block, programmeSeconds, [&] (juce::AudioBuffer<float>& b)
                      {
                          processor->processBlock (b, midi);
                      });

        state.PauseTiming();
        processor->releaseResources();
        processor.reset();
        state.ResumeTiming();
    }
    state.counters["realtime_factor"] = benchmark::Counter (programmeSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void JuceConvolution (benchmark::State& state)
{
    const int block = (int) state.range (0);
    programme();
    // JUCE's recommended set-up for reverb responses: zero latency, two-stage non-uniform partitions.
    juce::dsp::Convolution convolution (juce::dsp::Convolution::NonUniform { 256 });
    convolution.prepare ({ rate, (juce::uint32) block, 2 });
    const auto irLength = (int) (longResponseSeconds * rate);
    convolution.loadImpulseResponse (decayingNoise (longResponseSeconds), rate, juce::dsp::Convolution::Stereo::yes,
                                     juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
    // The response loads on a background thread and is taken up by process().
    juce::AudioBuffer<float> silence (2, block);
    for (int tries = 0; convolution.getCurrentIRSize() != irLength && tries < 20000; ++tries)
    {
        silence.clear();
        juce::dsp::AudioBlock<float> b (silence);
        convolution.process (juce::dsp::ProcessContextReplacing<float> (b));
        juce::Thread::sleep (1);
    }
    if (convolution.getCurrentIRSize() != irLength)
    {
        state.SkipWithError ("the response did not load");
        return;
    }

    for (auto _ : state)
        runProgramme (block, convolutionSeconds, [&] (juce::AudioBuffer<float>& buffer)
                      {
                          juce::dsp::AudioBlock<float> b (buffer);
                          convolution.process (juce::dsp::ProcessContextReplacing<float> (b));
                      });
    state.counters["realtime_factor"] = benchmark::Counter (convolutionSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK (Tarvex)->ArgNames ({ "block", "response20s" })->ArgsProduct ({ { 64, 512 }, { 0, 1 } })->Unit (benchmark::kSecond)->Iterations (1)->UseRealTime();
BENCHMARK (JuceConvolution)->ArgName ("block")->Arg (64)->Arg (512)->Unit (benchmark::kSecond)->Iterations (1)->UseRealTime();
} // namespace
