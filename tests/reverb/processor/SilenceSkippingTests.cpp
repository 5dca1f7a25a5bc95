// Digital silence after a sound: once the tail has died away the engine stops
// working its arithmetic through, yet every output bit, the silence itself and
// the next sound after it, is what working it through gives.

#include "ProcessorTestFixture.h"

#include "tests/support/AllocationCount.h"

#include "reverb/engine/ModulationSeed.h"
#include "reverb/engine/SilenceShortcuts.h"
#include "reverb/processor/ReverbIdentifiers.h"
#include "reverb/processor/TarvexRanges.h"

#include <cstring>

namespace id = hvk::id;

namespace
{
constexpr double skippingRate = 48000.0;

enum Effects
{
    chorus = 1,
    phaseDistortion = 2,
    saturation = 4,
    allEffects = 7
};

struct Case
{
    const char* name;
    int effects;      // the wet effects switched on
    bool effectsVary; // every effect envelope with a second point: the effects run per slot
    bool dryOff;      // the wet signal alone reaches the output
    int blockSize;
    bool ducking = false; // ducking and transient reset with a lookahead
};

void PrintTo (const Case& c, std::ostream* os)
{
    *os << c.name;
}

struct Rendered
{
    std::vector<float> left, right;
    size_t secondBurst = 0;
    int64_t skipped = 0;
    int64_t rested = 0; // samples in which the engine rested whole, effects included
    std::size_t allocations = 0;
};

// Noise, silence long enough for the tail and the effects to die away, noise
// again, then its tail: through a fresh processor with fixed seeds.
Rendered render (const Case& c, bool shortcuts)
{
    hvk::setSilenceShortcutsEnabled (shortcuts);
    hvk::setModulationSeedOverride (11);
    auto proc = std::make_unique<TarvexAudioProcessor>();
    auto params = proc->params;
    params.setProperty (id::randomseed, 4711, nullptr);
    if (c.dryOff)
        params.setProperty (id::leveldry, hvk::pr::dryWetLevelRange.minimum, nullptr);
    auto& ctl = proc->getController();
    ctl.changeReverbTime (1200.0);
    const juce::Identifier* switches[] = { &id::chorusenabled, &id::phasedistenabled, &id::saturationenabled };
    for (int e = 0; e < 3; ++e)
        if ((c.effects & (1 << e)) != 0)
            params.setProperty (*switches[e], true, nullptr);
    if (c.effectsVary)
        for (int i = 12; i < hvk::ReverbDataController::numEnvelopes; ++i)
            ctl.controllers[i].addPoint (400.0, 0.8f, 2.0f, 0.0f);
    if (c.ducking)
    {
        params.setProperty (id::duckingenabled, true, nullptr);
        params.setProperty (id::duckingamount, 200.0, nullptr);
        params.setProperty (id::transienttailreset, true, nullptr);
        params.setProperty (id::lookahead, 20.0, nullptr);
        params.setProperty (id::inputthreshold, -40.0, nullptr); // both bursts duck and reset the tail
    }
    proc->setRateAndBufferSizeDetails (skippingRate, c.blockSize);
    proc->prepareToPlay (skippingRate, c.blockSize); // the slots, with their generators, are built here
    hvk::clearModulationSeedOverride();

    // The silence outlasts the response by 6 s.
    const auto& model = ctl.impulseModel;
    const int responseLength = model.segmentCount > 0 ? model.segments[(size_t) model.segmentCount - 1]->layout.end : 0;
    const int burst = (int) (0.3 * skippingRate), gap = responseLength + (int) (6.0 * skippingRate), tail = (int) (2.5 * skippingRate);
    const int total = burst + gap + burst + tail;
    juce::Random random (5);
    std::vector<float> in ((size_t) total * 2, 0.0f);
    for (int k = 0; k < total; ++k)
        if (k < burst || (k >= burst + gap && k < 2 * burst + gap))
            for (int ch = 0; ch < 2; ++ch)
                in[(size_t) (2 * k + ch)] = 0.2f * (random.nextFloat() - 0.5f);

    Rendered run;
    run.secondBurst = (size_t) (burst + gap);
    juce::AudioBuffer<float> b (2, c.blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += c.blockSize)
    {
        const int n = std::min (c.blockSize, total - start);
        b.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                b.setSample (ch, i, in[(size_t) (2 * (start + i) + ch)]);
        {
            hvk::test::CountAllocations count;
            proc->processBlock (b, midi);
            run.allocations += count.allocations() + count.releases();
        }
        for (int i = 0; i < n; ++i)
        {
            run.left.push_back (b.getSample (0, i));
            run.right.push_back (b.getSample (1, i));
        }
        if ((start / c.blockSize) % 8 == 7)
            proc->timerUpdate();
    }
    run.skipped = ctl.engine.silenceSkipped();
    run.rested = ctl.engine.silenceRested();
    hvk::setSilenceShortcutsEnabled (true);
    return run;
}

size_t firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
            return i;
    return a.size() == b.size() ? a.size() : std::min (a.size(), b.size());
}

class SilenceSkipping : public ::testing::TestWithParam<Case>
{
};
} // namespace

TEST_P (SilenceSkipping, GivesTheBitsOfFullProcessing)
{
    const Case c = GetParam();
    const Rendered full = render (c, false);
    const Rendered skipping = render (c, true);

    EXPECT_EQ (full.skipped, 0);
    // Skipping took over for most of the silence, the effects running per
    // slot included.
    EXPECT_GT (skipping.skipped, (int64_t) (2.0 * skippingRate));
    EXPECT_EQ (full.rested, 0);
    EXPECT_GT (skipping.rested, (int64_t) (5.0 * skippingRate));
    ASSERT_EQ (full.left.size(), skipping.left.size());
    for (int side = 0; side < 2; ++side)
    {
        const auto& a = side == 0 ? full.left : full.right;
        const auto& b = side == 0 ? skipping.left : skipping.right;
        const size_t at = firstDifference (a, b);
        EXPECT_EQ (at, a.size()) << "first difference at sample " << at << " (" << (double) at / skippingRate << " s): "
                                 << (at < a.size() ? a[at] : 0.0f) << " against " << (at < b.size() ? b[at] : 0.0f);
    }
    // The silence before the second burst ends in exact zeros (up to a few
    // samples of the second burst's own lead-in), whatever the effects.
    const size_t secondBurst = skipping.secondBurst;
    for (size_t i = secondBurst - (size_t) skippingRate; i < secondBurst - (size_t) (0.01 * skippingRate); ++i)
        ASSERT_TRUE (skipping.left[i] == 0.0f && skipping.right[i] == 0.0f) << (double) (secondBurst - i) / skippingRate << " s before";
    // The second sound is there.
    EXPECT_GT (energy (skipping.left, secondBurst, secondBurst + (size_t) skippingRate), 1e-3);
    EXPECT_EQ (skipping.allocations, 0u);
}

INSTANTIATE_TEST_SUITE_P (Processor, SilenceSkipping,
                          ::testing::Values (Case { "Init", 0, false, false, 256 }, Case { "InitWetOnly", 0, false, true, 64 },
                                             Case { "EffectsVaryWetOnly", allEffects, true, true, 256 },
                                             Case { "EffectsVary", allEffects, true, false, 1000 },
                                             Case { "EffectsConstant", allEffects, false, true, 128 },
                                             Case { "ChorusVaries", chorus, true, true, 64 },
                                             Case { "PhaseDistortionVaries", phaseDistortion, true, true, 512 },
                                             Case { "SaturationVaries", saturation, true, true, 96 },
                                             Case { "DuckingAndTransientReset", allEffects, true, false, 256, true }),
                          [] (const ::testing::TestParamInfo<Case>& testCase)
                          {
                              return std::string (testCase.param.name);
                          });

// At rest nothing asks the engine's memory worker for anything: it is not
// woken once while the silence goes on, and the engine rests whole.
TEST (SilenceAtRest, LeavesTheMemoryWorkerAsleep)
{
    constexpr int hostBlock = 64;
    auto proc = std::make_unique<TarvexAudioProcessor>();
    proc->params.setProperty (id::randomseed, 4711, nullptr);
    proc->setRateAndBufferSizeDetails (skippingRate, hostBlock);
    proc->prepareToPlay (skippingRate, hostBlock);
    auto& engine = proc->getController().engine;
    ASSERT_NE (engine.memoryWorker(), nullptr);

    juce::AudioBuffer<float> b (2, hostBlock);
    juce::MidiBuffer midi;
    juce::Random random (9);
    const auto& model = proc->getController().impulseModel;
    const int responseLength = model.segmentCount > 0 ? model.segments[(size_t) model.segmentCount - 1]->layout.end : 0;
    auto play = [&] (double seconds, bool sound)
    {
        const int blocks = (int) (seconds * skippingRate) / hostBlock;
        for (int k = 0; k < blocks; ++k)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < hostBlock; ++i)
                    b.setSample (ch, i, sound ? 0.2f * (random.nextFloat() - 0.5f) : 0.0f);
            proc->processBlock (b, midi);
            if (k % 8 == 7)
                proc->timerUpdate();
        }
    };
    play (0.5, true);
    play ((double) responseLength / skippingRate + 2.0, false);
    const uint32_t wakes = engine.memoryWorker()->wakesAsked();
    const int64_t rested = engine.silenceRested();
    play (5.0, false);
    EXPECT_EQ (engine.memoryWorker()->wakesAsked(), wakes);
    EXPECT_GE (engine.silenceRested() - rested, (int64_t) (4.9 * skippingRate));
}
