#include "reverb/processor/TarvexAudioProcessor.h"

#include "tests/support/AllocationCount.h"
#include "tests/support/ResidentMemory.h"
#include "tests/support/WaitFor.h"
#include "ProcessorTestFixture.h"
#include "framework/core/HostParam.h"
#include "SignalMeasures.h"
#include "reverb/engine/ModulationSeed.h"
#include "reverb/engine/PageMemory.h"
#include "reverb/processor/ReverbIdentifiers.h"
#include "reverb/processor/TarvexRanges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <numeric>

namespace id = hvk::id;
namespace pr = hvk::pr;

TEST_F (Processor, ConstructionWritesTheProductProperties)
{
    auto p = params();
    EXPECT_EQ (p[id::progname].toString(), "Init");
    EXPECT_EQ (p[id::presetdesc].toString(), "Click to edit this preset description.");
    EXPECT_EQ (static_cast<double> (p[id::duckingmeter]), 1.0);
    EXPECT_EQ (static_cast<double> (p[id::bpm]), 120.0);
    EXPECT_EQ (static_cast<double> (p[id::lookahead]), 10.0);
    EXPECT_EQ (static_cast<double> (p[id::inputthreshold]), -10.0);

    const std::pair<int, const char*> names[] = {
        { 0, "Bypass" },
        { 1, "Time Base" },
        { 2, "Reverb Time" },
        { 3, "PreDelay Base" },
        { 4, "Pre Delay" },
        { 5, "Dry Level" },
        { 6, "Wet Level" },
        { 9, "Refl Type" },
        { 10, "Room Size" },
        { 11, "Refl Level" },
        { 16, "PeqA On" },
        { 17, "PeqB On" },
        { 20, "Chorus On" },
        { 21, "Phase Dist On" },
        { 22, "Sat On" },
        { 25, "Reset Tail" },
        { 26, "Inp Dyn Thresh" },
        { 27, "Transient Reset" },
        { 28, "Ducking Enabled" },
        { 29, "Ducking Amount" },
        { 30, "Ducking Release" },
        { 31, "Dyn Lookahead" },
        { 7, "reserve7" },
        { 24, "reserve24" },
    };
    for (const auto& [index, name] : names)
        EXPECT_EQ (proc->hostParams[static_cast<size_t> (index)]->getName (100), name) << index;
    EXPECT_EQ (proc->hostParams[26]->getName (8), "InDynThr"); // short name when the host asks for few characters
    EXPECT_EQ (&proc->hostParams[5]->getRange(), &proc->hostParams[6]->getRange());
    EXPECT_EQ (proc->getBypassParameter(), proc->hostParams[0]);
}

TEST_F (Processor, DetectorFollowsItsProperties)
{
    auto& det = proc->getDetector();
    EXPECT_FLOAT_EQ (det.duckingAmount.load(), 1.0f); // 100 % becomes a fraction
    setParam (id::duckingamount, 250.0);
    EXPECT_FLOAT_EQ (det.duckingAmount.load(), 2.5f);
    setParam (id::duckingamount, 1.0e9); // a crafted value stays within the range
    EXPECT_FLOAT_EQ (det.duckingAmount.load(), 4.0f);

    setParam (id::duckingmeter, 0.5);
    setParam (id::duckingenabled, true); // switching on writes nothing
    EXPECT_EQ (static_cast<double> (params()[id::duckingmeter]), 0.5);
    setParam (id::duckingenabled, false);
    EXPECT_EQ (static_cast<double> (params()[id::duckingmeter]), 1.0);
}

TEST_F (Processor, DefaultSnapshotEnvelopesHoldOnePoint)
{
    auto envelopes = proc->defaultState.getChildWithName (id::envelopes);
    ASSERT_TRUE (envelopes.isValid());
    int counted = 0;
    for (auto e : envelopes)
    {
        auto points = e.getChildWithName (id::points);
        if (! points.isValid())
            continue;
        EXPECT_EQ (points.getNumChildren(), 1) << e.getType().toString();
        ++counted;
    }
    EXPECT_EQ (counted, 23);
}

TEST_F (Processor, BusLayoutsAndTail)
{
    using Set = juce::AudioChannelSet;
    auto layout = [] (Set in, Set out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    EXPECT_TRUE (proc->isBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_TRUE (proc->isBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_TRUE (proc->isBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_FALSE (proc->isBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
    EXPECT_EQ (proc->getTailLengthSeconds(), 20.5); // seconds, so offline renders keep the whole tail
}

TEST_F (Processor, LatencyFollowsTheDetector)
{
    // The audio path takes the new latency in the block after a switch,
    // without allocating; the host hears of it on the message thread, at the
    // next timer tick (telling it locks and allocates).
    prepare (44100.0);
    EXPECT_EQ (proc->getLatencySamples(), 0);
    juce::AudioBuffer<float> b (2, block);
    b.clear();
    run (b);
    struct Step
    {
        const juce::Identifier& property;
        juce::var value;
        int latency;
    };
    const Step steps[] = { { id::duckingenabled, true, 2205 }, { id::lookahead, 0.0, 0 }, { id::lookahead, 30.0, 2205 }, { id::transienttailreset, true, 2205 }, { id::duckingenabled, false, 2205 }, { id::lookahead, 50.0, 2205 }, { id::transienttailreset, false, 0 } };
    for (const auto& step : steps)
    {
        setParam (step.property, step.value);
        const int reported = proc->getLatencySamples();
        {
            hvk::test::CountAllocations count;
            run (b);
            run (b);
            EXPECT_EQ (count.allocations(), 0u) << step.property.toString() << " " << step.value.toString();
            EXPECT_EQ (count.releases(), 0u) << step.property.toString() << " " << step.value.toString();
        }
        EXPECT_EQ (proc->currentLatency(), step.latency) << step.property.toString() << " " << step.value.toString();
        EXPECT_EQ (proc->getLatencySamples(), reported); // not from the audio thread
        proc->timerUpdate();
        EXPECT_EQ (proc->getLatencySamples(), step.latency) << step.property.toString() << " " << step.value.toString();
    }
}

TEST_F (Processor, ReportedLatencyIsTheMeasuredOne)
{
    setParam (id::transienttailreset, true);
    setParam (id::levelwet, pr::dryWetLevelRange.minimum); // dry only
    prepare (48000.0);
    const int latency = proc->getLatencySamples();
    ASSERT_EQ (latency, 2400);
    std::vector<float> in (static_cast<size_t> (latency * 3), 0.0f);
    in[100] = 0.5f;
    const auto out = runSignal (in);
    const auto peak = std::max_element (out.begin(), out.end(), [] (float a, float b)
                                        {
                                            return std::abs (a) < std::abs (b);
                                        });
    EXPECT_EQ (static_cast<int> (peak - out.begin()), 100 + latency);
    EXPECT_NEAR (*peak, 0.5f, 1e-6f);
}

TEST_F (Processor, LevelsAtTheirMinimumAreSilent)
{
    setParam (id::leveldry, pr::dryWetLevelRange.minimum);
    setParam (id::levelwet, pr::dryWetLevelRange.minimum);
    prepare();
    std::vector<float> in (48000, 0.0f);
    for (size_t i = 0; i < in.size(); i += 97)
        in[i] = 0.8f;
    const auto out = runSignal (in);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ (out[i], 0.0f) << i;
}

TEST_F (Processor, LevelChangesRampOverTwoMilliseconds)
{
    setParam (id::levelwet, pr::dryWetLevelRange.minimum);
    prepare (48000.0);
    std::vector<float> in (2048, 1.0f);
    runSignal (in);
    setParam (id::leveldry, -6.0);
    const auto out = runSignal (std::vector<float> (block, 1.0f));
    const float target = std::pow (10.0f, -6.0f / 20.0f);
    EXPECT_GT (out[0], target);
    EXPECT_NEAR (out[95], target, 1e-3f); // 96 samples at 48 kHz
    EXPECT_NEAR (out[200], target, 1e-3f);
}

TEST_F (Processor, MonoInputFeedsBothOutputs)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (juce::AudioChannelSet::mono());
    l.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (proc->setBusesLayout (l));
    setParam (id::levelwet, pr::dryWetLevelRange.minimum);
    prepare();
    std::vector<float> in (2048, 0.0f);
    for (size_t i = 0; i < in.size(); i += 31)
        in[i] = 0.25f;
    juce::AudioBuffer<float> b (2, block);
    for (size_t start = 0; start < in.size(); start += block)
    {
        b.clear();
        for (int i = 0; i < block; ++i)
            b.setSample (0, i, in[start + static_cast<size_t> (i)]);
        run (b);
        for (int i = 0; i < block; ++i)
            ASSERT_EQ (b.getSample (1, i), b.getSample (0, i));
    }
}

TEST_F (Processor, TempoIsClampedAndDefaults)
{
    FixedTempoPlayHead head;
    proc->setPlayHead (&head);
    prepare();
    juce::AudioBuffer<float> b (2, block);
    for (const auto& [host, expected] : { std::pair { 0.0, 120.0 }, { 2.0, 5.0 }, { 900.0, 500.0 }, { 97.0, 97.0 } })
    {
        head.bpm = host;
        b.clear();
        run (b);
        EXPECT_EQ (proc->getTempo(), expected) << host;
    }
    proc->setPlayHead (nullptr);
    run (b);
    EXPECT_EQ (proc->getTempo(), 120.0);
}

TEST_F (Processor, TempoChangeRendersOnlyUnderBeatTiming)
{
    FixedTempoPlayHead head;
    proc->setPlayHead (&head);
    prepare();
    juce::AudioBuffer<float> b (2, block);
    b.clear();
    for (int i = 0; i < 50; ++i)
        run (b);
    head.bpm = 90.0;
    run (b);
    EXPECT_FALSE (ctl().renderRequested.load()); // milliseconds: the tempo does not matter
    EXPECT_GT (ctl().secondsSinceRender, 0.2f);

    setParam (id::timebase, 1);
    for (int i = 0; i < 50; ++i)
        run (b);
    head.bpm = 60.0;
    run (b);
    EXPECT_LT (ctl().secondsSinceRender, 0.01f); // a render started in this block
    proc->setPlayHead (nullptr);
}

TEST_F (Processor, BeatTimingScalesTheImpulse)
{
    FixedTempoPlayHead head;
    proc->setPlayHead (&head);
    setParam (id::timebase, 1);
    auto lengthAt = [&] (double bpm)
    {
        head.bpm = bpm;
        prepare();
        juce::AudioBuffer<float> b (2, block);
        b.clear();
        for (int i = 0; i < 10; ++i) // the layout is fixed when the render starts
            run (b);
        const auto& model = ctl().impulseModel;
        EXPECT_EQ (model.settings.timeScale, bpm / 120.0);
        return std::pair { model.impulseLength, model.segments[static_cast<size_t> (model.segmentCount - 1)]->layout.start };
    };
    const auto at120 = lengthAt (120.0);
    const auto at60 = lengthAt (60.0);
    EXPECT_NEAR (static_cast<double> (at60.first) / at120.first, 2.0, 0.1);
    EXPECT_GT (at60.second, at120.second); // the last segment starts later
    proc->setPlayHead (nullptr);
}

TEST_F (Processor, RenderStartsAreThrottled)
{
    prepare (48000.0);
    juce::AudioBuffer<float> b (2, block);
    b.clear();
    for (int i = 0; i < 100; ++i)
        run (b);
    const double blockSeconds = static_cast<double> (block) / 48000.0;
    std::vector<int> starts;
    float last = ctl().secondsSinceRender;
    const int requestB = static_cast<int> (0.1 / blockSeconds);
    for (int k = 0; k < 200; ++k)
    {
        if (k == 0 || k == requestB)
            setParam (id::reflectionsroomsize, 20.0 + k);
        run (b);
        if (ctl().secondsSinceRender < last)
            starts.push_back (k);
        last = ctl().secondsSinceRender;
    }
    ASSERT_EQ (starts.size(), 2u);
    EXPECT_EQ (starts[0], 0);
    // The second starts in the first block after 0.2 s of audio since the first.
    EXPECT_GT ((starts[1] - starts[0]) * blockSeconds, 0.2);
    EXPECT_LE ((starts[1] - starts[0] - 1) * blockSeconds, 0.2 + 1e-9);
}

TEST_F (Processor, ImpulseGivesADecayThatMatchesTheReverbTime)
{
    // Volume from 0 dB at 40 ms straight down to silence (-60 dB) at 1000 ms:
    // an energy decay of 60 dB in 0.96 s. The high cut is opened fully so
    // the filter does not add its own decay.
    auto& c = ctl().controllers;
    auto vol = c[0].pointsTree.tree;
    vol.getChild (2).setProperty (id::target, 1.0, nullptr);
    vol.getChild (3).setProperty (id::timems, 1000.0, nullptr);
    auto hc = c[2].pointsTree.tree;
    hc.getChild (0).setProperty (id::target, 1.0, nullptr);
    hc.getChild (1).setProperty (id::target, 1.0, nullptr);
    setParam (id::leveldry, pr::dryWetLevelRange.minimum);
    setParam (id::reflectionslevel, pr::levelRange.minimum);
    prepare (48000.0);
    std::vector<float> in (48000 * 2, 0.0f);
    in[0] = 1.0f;
    const auto out = runSignal (in);

    // Schroeder backward integration, then the slope between -5 and -35 dB.
    std::vector<double> edc (out.size());
    double sum = 0.0;
    for (size_t i = out.size(); i-- > 0;)
        edc[i] = (sum += static_cast<double> (out[i]) * out[i]);
    ASSERT_GT (sum, 1e-6);
    auto timeAt = [&] (double dB)
    {
        for (size_t i = 0; i < edc.size(); ++i)
            if (10.0 * std::log10 (edc[i] / edc[0]) <= dB)
                return static_cast<double> (i) / 48000.0;
        return -1.0;
    };
    const double t5 = timeAt (-5.0), t35 = timeAt (-35.0);
    ASSERT_GT (t5, 0.0);
    ASSERT_GT (t35, t5);
    const double rt60 = 2.0 * (t35 - t5);
    EXPECT_NEAR (rt60, 0.96, 0.96 * 0.1);
    EXPECT_LT (energy (out, 48000 * 3 / 2, out.size()), 1e-6 * sum); // silent after the tail
}

TEST_F (Processor, HeldTailResetSilencesTheWetSignal)
{
    setParam (id::leveldry, pr::dryWetLevelRange.minimum);
    prepare (48000.0);
    std::vector<float> in (48000, 0.0f);
    for (size_t i = 0; i < in.size(); i += 4800)
        in[i] = 1.0f;
    auto out = runSignal (in);
    const double running = energy (out, 24000, 48000);
    EXPECT_GT (running, 1e-6);
    setParam (id::usertailreset, true);
    out = runSignal (in);
    // After the 9 ms fade the wet output stays silent (the output all-pass
    // stage only rings out what it held).
    EXPECT_LT (energy (out, 960, out.size()), running * 1e-12);
    setParam (id::usertailreset, false);
    out = runSignal (in);
    EXPECT_GT (energy (out, 24000, 48000), 1e-6);
}

TEST_F (Processor, TailResetHeldFromTheStartLetsNoWetThrough)
{
    setParam (id::leveldry, pr::dryWetLevelRange.minimum);
    setParam (id::usertailreset, true);
    prepare (48000.0);
    std::vector<float> in (24000, 0.0f);
    for (size_t i = 0; i < in.size(); i += 4800)
        in[i] = 1.0f;
    EXPECT_EQ (energy (runSignal (in), 0, in.size()), 0.0);
    setParam (id::usertailreset, false);
    EXPECT_GT (energy (runSignal (in), 0, in.size()), 1e-6);
}

TEST_F (Processor, TransientsFlagTheTimerWhileAnEditorIsOpen)
{
    setParam (id::transienttailreset, true);
    setParam (id::inputthreshold, -20.0);
    setParam (id::lookahead, 0.0);
    prepare (48000.0);
    std::vector<float> in (24000, 0.0f);
    for (size_t i = 9000; i < in.size(); ++i)
        in[i] = 0.5f * static_cast<float> (std::sin (0.13 * static_cast<double> (i)));
    runSignal (in);
    proc->timerUpdate();
    EXPECT_FALSE (params().hasProperty (id::autotailreset) && static_cast<bool> (params()[id::autotailreset]));
    EXPECT_EQ (static_cast<double> (params()[id::bpm]), 120.0);
    EXPECT_GT (static_cast<double> (params()[id::timestamp]), 0.4);

    setParam (id::editorsopen, 1);
    runSignal (in);
    proc->timerUpdate();
    EXPECT_TRUE (static_cast<bool> (params()[id::autotailreset]));
    EXPECT_NEAR (static_cast<double> (params()[id::inputmeter]), 0.5, 0.01);
    proc->timerUpdate(); // one tick later the flag is down again
    EXPECT_FALSE (static_cast<bool> (params()[id::autotailreset]));
}

TEST_F (Processor, SavedStatesCarryNoTransientValues)
{
    prepare();
    juce::AudioBuffer<float> b (2, block);
    b.clear();
    run (b);
    setParam (id::editorsopen, 1);
    proc->timerUpdate();
    juce::MemoryBlock state;
    proc->getStateInformation (state);
    const auto text = state.toString();
    EXPECT_TRUE (text.contains ("reflectionsroomsize"));
    for (const char* name : { "bpm=", "inputmeter", "duckingmeter", "rendersegment", "usertailreset", "autotailreset" })
        EXPECT_FALSE (text.contains (name)) << name;
}

TEST_F (Processor, StateRoundTripRestoresTheSettings)
{
    setParam (id::reflectionsroomsize, 42.0);
    ctl().controllers[0].addPoint (900.0, 0.3f, 2.0f, 0.0f);
    juce::MemoryBlock state;
    proc->getStateInformation (state);

    TarvexAudioProcessor other;
    other.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    EXPECT_EQ (static_cast<double> (other.params[id::reflectionsroomsize]), 42.0);
    EXPECT_EQ (other.getController().controllers[0].getNumPoints(), 5);
}

TEST_F (Processor, NewerStatesAreRefusedAndSaidSo)
{
    setParam (id::reflectionsroomsize, 42.0);
    juce::MemoryBlock state;
    proc->getStateInformation (state);
    auto xml = juce::parseXML (state.toString());
    ASSERT_NE (xml, nullptr);
    xml->setAttribute ("version", "1.2.7");
    xml->getChildByName ("params")->setAttribute ("reflectionsroomsize", 7.0);
    const auto bytes = xml->toString();
    proc->setStateInformation (bytes.toRawUTF8(), static_cast<int> (bytes.getNumBytesAsUTF8()));
    EXPECT_EQ (static_cast<double> (params()[id::reflectionsroomsize]), 42.0);
    EXPECT_TRUE (proc->getStateRejection().contains ("1.2.7"));
}

TEST_F (Processor, UpgradeTurnsSlopesIntoPoleEnvelopes)
{
    auto oldState = [] (const char* version, const char* pluginVersion, int slope)
    {
        juce::ValueTree t (id::plugindata);
        t.setProperty (id::version, version, nullptr);
        if (pluginVersion != nullptr)
            t.setProperty (id::pluginversion, pluginVersion, nullptr);
        juce::ValueTree p (id::params);
        p.setProperty (id::lowcutslope, slope, nullptr);
        p.setProperty (id::highcutslope, 1, nullptr);
        t.appendChild (p, nullptr);
        t.appendChild (juce::ValueTree (id::envelopes), nullptr);
        return t;
    };
    auto poleValue = [] (const juce::ValueTree& t, const juce::Identifier& type)
    {
        auto e = t.getChildWithName (id::envelopes).getChildWithName (type);
        return static_cast<double> (e.getChildWithName (id::points).getChild (0)[id::target]);
    };

    auto a = oldState ("1.1.0", nullptr, 2);
    EXPECT_TRUE (proc->upgradeState (a));
    EXPECT_NEAR (poleValue (a, id::lowcutpoles), 0.43651, 1e-4);
    EXPECT_NEAR (poleValue (a, id::highcutpoles), 0.26484, 1e-4);
    EXPECT_TRUE (a.getChildWithName (id::params).hasProperty (id::lowcutslope)); // the old property stays

    auto b = oldState ("1.1.0", nullptr, 9); // beyond the table: 8 poles
    EXPECT_TRUE (proc->upgradeState (b));
    EXPECT_NEAR (poleValue (b, id::lowcutpoles), 0.90734, 1e-4);

    auto c = oldState ("0.9.0", "1.2.6", 2);
    EXPECT_TRUE (proc->upgradeState (c));
    EXPECT_FALSE (c.getChildWithName (id::envelopes).getChildWithName (id::lowcutpoles).isValid());

    auto d = oldState ("1.2.7", nullptr, 2);
    EXPECT_FALSE (proc->upgradeState (d));
    auto e = oldState ("1.2.6", nullptr, 2);
    EXPECT_TRUE (proc->upgradeState (e));
}

TEST_F (Processor, LockedLevelsSurviveLoads)
{
    setParam (id::leveldry, -10.0);
    setParam (id::levelwet, -3.0);
    juce::MemoryBlock unlockedState;
    proc->getStateInformation (unlockedState); // levels -10/-3, locks off

    const auto file = juce::File::createTempFile ("trvxpreset");
    setParam (id::leveldry, 0.0);
    ASSERT_TRUE (proc->exportProgramFile (file)); // a preset with dry 0 dB, locks off

    setParam (id::leveldry, -20.0);
    setParam (id::leveldrylock, true);
    proc->loadProgramFile (file);
    EXPECT_EQ (static_cast<double> (params()[id::leveldry]), -20.0); // kept
    EXPECT_TRUE (static_cast<bool> (params()[id::leveldrylock]));    // a preset never changes the locks

    proc->setStateInformation (unlockedState.getData(), static_cast<int> (unlockedState.getSize()));
    EXPECT_EQ (static_cast<double> (params()[id::leveldry]), -20.0); // still locked during this load
    EXPECT_FALSE (static_cast<bool> (params()[id::leveldrylock]));   // but the host's state turns the lock off
    EXPECT_EQ (static_cast<double> (params()[id::levelwet]), -3.0);
    file.deleteFile();
}

TEST_F (Processor, GuiEventsReachTheController)
{
    const auto seed = params()[id::randomseed];
    proc->guiEvents.appendChild (juce::ValueTree (id::newnoiserandomseed), nullptr);
    EXPECT_NE (params()[id::randomseed], seed);
    juce::ValueTree change (id::changereverbtime);
    change.setProperty (id::timems, 3000.0, nullptr);
    proc->guiEvents.appendChild (change, nullptr);
    EXPECT_NEAR (ctl().getVolumeEndTime(), 3000.0, 1e-6);
    EXPECT_EQ (proc->guiEvents.getNumChildren(), 0);
}

TEST_F (Processor, ReprepareAtFullBypassAllocatesNothing)
{
    prepare (48000.0);
    std::vector<float> in (48000, 0.0f);
    in[0] = 1.0f;
    runSignal (in);
    // The crossfade has just reached full bypass.
    proc->fadeRemaining = 0.0;
    proc->fadeGain = 0.0;
    const int slotsBefore = ctl().engine.numSlots;
    {
        hvk::test::CountAllocations count;
        proc->afterProcessBlock();
        EXPECT_EQ (count.allocations(), 0u);
        EXPECT_EQ (count.releases(), 0u);
    }
    EXPECT_EQ (ctl().engine.numSlots, slotsBefore); // no new render was started
}

TEST_F (Processor, SteadyBlocksAndLookaheadChangesAllocateNothing)
{
    setParam (id::duckingenabled, true);
    setParam (id::transienttailreset, true);
    prepare (48000.0);
    juce::AudioBuffer<float> b (2, block);
    juce::Random random (3);
    auto noise = [&]
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                b.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);
    };
    for (int k = 0; k < 600; ++k) // long enough for every segment of the first render
    {
        noise();
        run (b);
    }
    setParam (id::lookahead, 30.0); // message thread: only stores the request
    setParam (id::duckingreleasetime, 900.0);
    hvk::test::CountAllocations count;
    for (int k = 0; k < 20; ++k)
    {
        noise();
        run (b);
    }
    EXPECT_EQ (count.allocations(), 0u);
    EXPECT_EQ (count.releases(), 0u);
    EXPECT_EQ (proc->getDetector().lookaheadMs, 30.0f);
}

// The first blocks after prepare and every change of the response's shape
// (segment count, lengths, partitions) during playback: the audio thread
// allocates nothing, and frees nothing. Between blocks the message thread's
// timer runs, and the engine's worker thread grows (and shrinks) the memory
// as the responses ask.
TEST_F (Processor, ResponseChangesDuringPlaybackAllocateNothing)
{
    FixedTempoPlayHead head;
    proc->setPlayHead (&head);
    prepare (48000.0, 512);
    juce::Random random (4);
    HeapUse use;
    auto play = [&] (double seconds)
    {
        playNoise (seconds, random, use);
    };
    play (2.0); // the first blocks after prepare, and the rest of the first render
    EXPECT_EQ (use.allocations, 0u) << "after prepare";
    EXPECT_EQ (use.releases, 0u) << "after prepare";
    EXPECT_TRUE (responseLoaded());

    const struct
    {
        const char* what;
        std::function<void()> change;
        double seconds;
    } changes[] = {
        { "reverb time 0.3 s", [&]
          {
              ctl().changeReverbTime (300.0);
          },
          1.0 },
        { "reverb time 20 s", [&]
          {
              ctl().changeReverbTime (20000.0);
          },
          14.5 },
        { "reverb time 0.3 s again", [&]
          {
              ctl().changeReverbTime (300.0);
          },
          1.0 },
        { "room size 100 m", [&]
          {
              setParam (id::reflectionsroomsize, 100.0);
          },
          2.0 },
        { "pre-delay 500 ms", [&]
          {
              setParam (id::predelayms, 500.0);
          },
          2.0 },
        { "pre-delay on the beat at 5 BPM", [&]
          {
              setParam (id::predelaybase, 2);
              head.bpm = 5.0;
          },
          10.0 },
        { "tempo 500 BPM", [&]
          {
              head.bpm = 500.0;
          },
          2.0 },
    };
    for (const auto& c : changes)
    {
        use = {};
        c.change();
        play (c.seconds);
        EXPECT_EQ (use.allocations, 0u) << c.what;
        EXPECT_EQ (use.releases, 0u) << c.what;
        EXPECT_TRUE (responseLoaded()) << c.what;
    }
    EXPECT_GT (ctl().engine.convolverMemory().capacity(), 0u);
    proc->setPlayHead (nullptr);
}

// The memory follows the response in use: a 20 s response takes what it
// needs, and once a 0.3 s one has replaced it, its history, convolver
// memory and render buffers go back (freed by the worker thread, never on the audio thread,
// which neither allocates nor frees through it all), and leave the process.
namespace
{
std::size_t historyBytes (const hvk::ReverbEngine& engine)
{
    std::size_t bytes = 0;
    for (const auto& ring : engine.inputHistory)
        bytes += (std::size_t) ring.size * sizeof (float);
    return bytes;
}

// The render's two buffers and its spares, each as long as the longest segment.
std::size_t renderBytes (const hvk::ReverbImpulseModel& model)
{
    return (std::size_t) model.renderBuffers[0].capacity * sizeof (float) * (std::size_t) (2 + 2 * model.spareSampleBuffers());
}
} // namespace

TEST_F (Processor, MemoryFollowsTheResponseInUse)
{
    // As in a host whose heap has freed large blocks before: the size from
    // which the heap maps a block of its own has risen, and a block below it
    // that is freed stays resident.
    {
        void* volatile larger = std::malloc (30 << 20);
        ASSERT_NE (larger, nullptr);
        static_cast<char*> (larger)[0] = 1;
        std::free (larger);
    }
    prepare (48000.0, 512);
    auto& engine = ctl().engine;
    juce::Random random (6);
    HeapUse use;
    auto play = [&] (double seconds)
    {
        playNoise (seconds, random, use);
    };
    ctl().changeReverbTime (20000.0);
    play (21.0);
    ASSERT_TRUE (responseLoaded());
    const auto longReach = engine.historyReach();
    const auto longPool = engine.convolverMemory().capacity();
    const auto longRender = renderBytes (ctl().impulseModel);
    const auto longSlots = engine.slots.size();
    int longTransform = 0;
    for (const auto& [n, wrapper] : engine.fftWrappers)
        if (wrapper != nullptr)
            longTransform = std::max (longTransform, n);
    EXPECT_GE (longReach, (int64_t) (20.0 * 48000.0));

    // The old response's far segments play on until the input heard before
    // the change has passed them: then what they held goes back. What the
    // new response makes (its slots, plans and regions) is made by then and
    // not counted against what goes back.
    ctl().changeReverbTime (300.0);
    play (1.0);
    ASSERT_TRUE (responseLoaded());
    const auto longHistory = historyBytes (engine);
    const auto heldPool = engine.convolverMemory().capacity();
    const auto longResident = hvk::test::residentBytes();
    play (20.0);
    ASSERT_TRUE (responseLoaded());
    EXPECT_LE (engine.historyReach(), (int64_t) (2.0 * 48000.0)) << "from " << longReach;
    EXPECT_LT (engine.convolverMemory().capacity(), longPool / 2);
    EXPECT_LT (renderBytes (ctl().impulseModel), longRender / 4);
    EXPECT_EQ (use.allocations, 0u);
    EXPECT_EQ (use.releases, 0u);
    const auto givenBack = heldPool - engine.convolverMemory().capacity() + longHistory - historyBytes (engine) + longRender
                           - renderBytes (ctl().impulseModel);
    // The worker returns what was retired on its next round, which a loaded
    // machine may run late: the timer goes on asking it, as a host's would.
    const bool returned = hvk::test::waitFor ([&]
                                              {
                                                  proc->timerUpdate();
                                                  return hvk::test::residentBytes() + givenBack * 9 / 10 <= longResident;
                                              });
    EXPECT_TRUE (returned) << "gave back " << givenBack << " bytes; resident " << longResident << " then "
                           << hvk::test::residentBytes();
    // The far segments' slots (their effects' delay lines and filters) go
    // too, a few each time the worker has freed the last ones.
    const auto shortSlots = (std::size_t) std::max (1, ctl().impulseModel.segmentCount);
    EXPECT_TRUE (hvk::test::waitFor ([&]
                                     {
                                         proc->timerUpdate();
                                         play (0.05);
                                         return engine.slots.size() <= shortSlots;
                                     }))
        << engine.slots.size() << " slots of " << longSlots << " left for " << shortSlots;
    // So do the transforms only the long response used.
    EXPECT_EQ (engine.fftWrappers.at (longTransform), nullptr) << longTransform;
    // What the old response held on the heap (its slots, the render's
    // working memory) is free there, and its pages went back by then too:
    // nothing is left for a trim of ours to give back.
    const auto beforeTrim = hvk::test::residentBytes();
    hvk::returnFreeHeap();
    EXPECT_LT (beforeTrim, hvk::test::residentBytes() + (std::size_t (2) << 20))
        << "the heap still held " << beforeTrim - hvk::test::residentBytes() << " free bytes";

    // And the long response comes back whole, its slots made again off the
    // audio thread.
    ctl().changeReverbTime (20000.0);
    play (21.0);
    EXPECT_TRUE (responseLoaded());
    EXPECT_EQ (engine.slots.size(), longSlots);
    EXPECT_EQ (use.allocations, 0u);
    EXPECT_EQ (use.releases, 0u);
}

// Offline the slots a short response leaves silent stay: one made again
// starts its effects afresh where a kept one goes on, and when the worker
// frees them depends on the machine's load, which a render must not hear.
TEST_F (Processor, AnOfflineRenderKeepsTheSlotsALongResponseMade)
{
    proc->setNonRealtime (true);
    prepare (48000.0, 512);
    juce::Random random (7);
    HeapUse use;
    ctl().changeReverbTime (20000.0);
    playNoise (21.0, random, use);
    ASSERT_TRUE (responseLoaded());
    const auto longSlots = ctl().engine.slots.size();
    ctl().changeReverbTime (300.0);
    playNoise (21.0, random, use);
    ASSERT_TRUE (responseLoaded());
    for (int k = 0; k < 20; ++k)
    {
        proc->timerUpdate();
        playNoise (0.05, random, use);
    }
    EXPECT_EQ (ctl().engine.slots.size(), longSlots);
}

// A host prepares again at another rate and block size while the memory
// worker has slots on offer made for the old ones, and the response changes
// after: nothing made for the old prepare plays. The tail of an impulse is
// the one a fresh instance prepared that way gives, and a change
// to a response four times as long then comes in whole without the audio
// thread touching the heap.
TEST (ProcessorMemory, ARepreparedInstanceUsesNothingMadeForTheOldPrepare)
{
    auto make = []
    {
        hvk::setModulationSeedOverride (31);
        auto p = std::make_unique<TarvexAudioProcessor>();
        hvk::clearModulationSeedOverride();
        p->params.setProperty (id::leveldry, pr::dryWetLevelRange.minimum, nullptr);
        p->params.setProperty (id::randomseed, 2024, nullptr);
        for (const auto* e : { &id::chorusenabled, &id::phasedistenabled, &id::saturationenabled })
            p->params.setProperty (*e, true, nullptr);
        return p;
    };
    auto fresh = make();
    fresh->getController().changeReverbTime (20000.0); // the same envelope edits
    fresh->getController().changeReverbTime (1500.0);
    fresh->prepareToPlay (48000.0, 512);
    auto p = make();
    p->prepareToPlay (96000.0, 256);
    juce::AudioBuffer<float> b (2, 256);
    juce::MidiBuffer midi;
    b.clear();
    p->getController().changeReverbTime (20000.0); // slots the worker makes for 96 kHz, 256
    p->processBlock (b, midi);
    ASSERT_TRUE (testwait::waitForMemoryWorker (*p));
    p->getController().changeReverbTime (1500.0);
    p->prepareToPlay (48000.0, 512);

    measure::Stereo impulse { std::vector<float> (96000), std::vector<float> (96000) };
    impulse.l[0] = impulse.r[0] = 1.0f;
    // The output stage's modulation runs on through a prepare, so the
    // waveforms differ: the tails' 10 ms energies agree.
    auto windows = [] (const measure::Stereo& x)
    {
        std::vector<double> e;
        for (size_t w = 0; w + 960 <= x.l.size(); w += 960)
        {
            double sum = 1e-30;
            for (size_t i = w; i < w + 960; ++i)
                sum += (double) x.l[i] * x.l[i] + (double) x.r[i] * x.r[i];
            e.push_back (10.0 * std::log10 (sum));
        }
        return e;
    };
    const auto got = windows (measure::process (*p, impulse, 512));
    const auto want = windows (measure::process (*fresh, impulse, 512));
    const double peak = *std::max_element (want.begin(), want.end());
    for (size_t w = 0; w < want.size(); ++w)
        if (want[w] > peak - 50.0)
        {
            ASSERT_NEAR (got[w], want[w], 0.5) << "10 ms window " << w;
        }

    p->getController().changeReverbTime (6000.0);
    const auto& model = p->getController().impulseModel;
    std::size_t heapCalls = 0;
    juce::AudioBuffer<float> c (2, 512);
    juce::Random random (8);
    int blocks = 0;
    for (; blocks < 2000 && ! (model.renderPosition == model.segmentCount && p->getController().loadedSegments == model.segmentCount && blocks > 100);
         ++blocks)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                c.setSample (ch, i, random.nextFloat() * 0.2f - 0.1f);
        {
            hvk::test::CountAllocations count;
            p->processBlock (c, midi);
            heapCalls += count.allocations() + count.releases();
        }
        if (blocks % 8 == 7)
            p->timerUpdate();
        ASSERT_TRUE (testwait::waitForMemoryWorker (*p));
    }
    EXPECT_GT (model.impulseLength, 3 * fresh->getController().impulseModel.impulseLength);
    EXPECT_EQ (p->getController().loadedSegments, model.segmentCount);
    EXPECT_EQ (heapCalls, 0u);
}

// A host that renders faster than real time without saying it renders
// offline, and never turns the message loop: a change of Reverb Time gets
// its memory from the worker thread all the same. The render starts within a
// few blocks (here the blocks wait for the worker only while it has not
// answered, as its own thread runs beside the host's), and the whole new
// response is in before the input reaches its end.
TEST_F (Processor, ResponseChangesNeedNoMessageLoop)
{
    ctl().changeReverbTime (1000.0);
    prepare (48000.0, 512);
    juce::AudioBuffer<float> b (2, 512);
    juce::Random random (7);
    auto playBlock = [&]
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                b.setSample (c, i, random.nextFloat() * 0.2f - 0.1f);
        run (b);
    };
    for (int k = 0; k < 100; ++k)
        playBlock();

    const auto& model = ctl().impulseModel;
    const int before = model.impulseLength;
    ctl().changeReverbTime (20000.0); // far more memory than the 1 s response holds
    int blocks = 0, started = -1;
    auto newOneIn = [&]
    {
        return model.impulseLength != before && responseLoaded();
    };
    while (! newOneIn() && blocks < 4000)
    {
        playBlock();
        ++blocks;
        if (started < 0 && model.impulseLength != before && ctl().loadedSegments > 0)
            started = blocks;
        ASSERT_TRUE (waitForMemoryWorker());
    }
    EXPECT_TRUE (newOneIn());
    EXPECT_GT (started, 0);
    EXPECT_LE (started, 4);
    EXPECT_LE (blocks, (int) (model.impulseLength / 512) + 4);
}

TEST_F (Processor, FullBypassPreparesOnceAndTheReturnPreparesNothing)
{
    prepare (48000.0);
    auto& det = proc->getDetector();
    std::vector<float> in (4800, 0.1f);
    runSignal (in);
    EXPECT_FALSE (det.inputMeterReset.load()); // processing restarts the meter each block

    // The crossfade to bypass takes 50 ms; at its end the processor is
    // prepared again, which restarts the meter, and nothing processes after.
    setParam (id::bypass, true);
    runSignal (in);
    EXPECT_TRUE (det.inputMeterReset.load());
    EXPECT_EQ (proc->fadeGain, 0.0);

    setParam (id::bypass, false);
    runSignal (in);
    EXPECT_EQ (proc->fadeGain, 1.0);
    EXPECT_FALSE (det.inputMeterReset.load());
}

TEST_F (Processor, WetSignalIsDelayedLikeTheDry)
{
    // With the lookahead in use the reverb hears the input as late as the
    // dry path does: nothing comes out before the reported latency.
    setParam (id::duckingenabled, true);
    setParam (id::duckingamount, 0.0);
    setParam (id::leveldry, pr::dryWetLevelRange.minimum);
    prepare (48000.0);
    const int latency = proc->getLatencySamples();
    ASSERT_EQ (latency, 2400);
    std::vector<float> in (48000, 0.0f);
    in[100] = 1.0f;
    const auto out = runSignal (in);
    const auto first = std::find_if (out.begin(), out.end(), [] (float v)
                                     {
                                         return std::abs (v) > 1e-6f;
                                     });
    ASSERT_NE (first, out.end());
    EXPECT_GE (static_cast<int> (first - out.begin()), 100 + latency);
    EXPECT_LT (static_cast<int> (first - out.begin()), 100 + latency + 480); // pre-delay and the first reflections follow soon
}

TEST_F (Processor, CraftedStateCannotUpsetTheEngine)
{
    // Every reverb property and every point pushed far outside its range, as
    // a hand-edited preset could: the processor keeps producing finite audio.
    juce::MemoryBlock state;
    proc->getStateInformation (state);
    auto xml = juce::parseXML (state.toString());
    ASSERT_NE (xml, nullptr);
    auto* p = xml->getChildByName ("params");
    ASSERT_NE (p, nullptr);
    const char* names[] = { "reflectionsroomsize", "reflectionsconfig", "predelayms", "predelaybase", "reflectionslevel",
                            "timebase", "lookahead", "duckingamount", "duckingreleasetime", "inputthreshold",
                            "leveldry", "levelwet", "randomseed" };
    const char* values[] = { "1e30", "-1e30", "nan", "inf", "-77" };
    int v = 0;
    for (const char* name : names)
        p->setAttribute (name, values[v++ % 5]);
    p->setAttribute ("duckingenabled", 1);
    p->setAttribute ("transienttailreset", 1);
    for (auto* envelopes = xml->getChildByName ("envelopes"); envelopes != nullptr; envelopes = nullptr)
        for (auto* envelope : envelopes->getChildIterator())
            if (auto* points = envelope->getChildByName ("points"))
                for (auto* point : points->getChildIterator())
                {
                    point->setAttribute ("timems", values[v % 5]);
                    point->setAttribute ("target", values[(v + 1) % 5]);
                    point->setAttribute ("weight", values[(v + 2) % 5]);
                    ++v;
                }
    const auto bytes = xml->toString();
    proc->setStateInformation (bytes.toRawUTF8(), static_cast<int> (bytes.getNumBytesAsUTF8()));

    prepare (48000.0);
    std::vector<float> in (48000, 0.0f);
    for (size_t i = 0; i < in.size(); i += 1000)
        in[i] = 1.0f;
    const auto out = runSignal (in);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_TRUE (std::isfinite (out[i]) && std::abs (out[i]) <= 1000.0f) << i;
}

TEST_F (Processor, BalanceSoundsWhereItsTextSays)
{
    // A preset stores the balance the user saw: "100L" leaves the right
    // channel of the wet signal silent, "100R" the left.
    constexpr int balanceEnvelope = 22;
    for (const auto& [text, silentChannel] : { std::pair { "100L", 1 }, std::pair { "100R", 0 } })
    {
        proc = std::make_unique<TarvexAudioProcessor>();
        setParam (id::leveldry, pr::dryWetLevelRange.minimum);
        auto& balance = ctl().controllers[balanceEnvelope];
        for (int i = 0; i < balance.getNumPoints(); ++i)
        {
            auto point = balance.getPoint (i);
            point.target = pr::balanceRange.convertTo0to1 (pr::balanceRange.textToValue (text));
            balance.setPoint (i, point);
        }
        prepare();
        std::vector<float> impulse (24000, 0.0f);
        impulse[0] = 1.0f;
        const auto left = runSignal (impulse, 0), right = runSignal (impulse, 1);
        const auto& silent = silentChannel == 0 ? left : right;
        const auto& sounding = silentChannel == 0 ? right : left;
        EXPECT_GT (energy (sounding, 0, sounding.size()), 1e-3) << text;
        EXPECT_EQ (energy (silent, 0, silent.size()), 0.0) << text;
    }
}

// A host switches a base (time base, pre-delay base) and sets its dependant in
// one batch: the dependant keeps the normalised value the host sent, read
// under the new range, whether the batch lands on a timer tick or in a save,
// and the host hears no other value for it (it would take that one as its
// own). A base switched alone keeps the dependant's stored value and tells
// the host its new normalised value.
TEST_F (Processor, BaseSwitchesKeepTheHostsValueForTheirDependants)
{
    struct Heard : juce::AudioProcessorParameter::Listener
    {
        std::vector<float> values;
        void parameterValueChanged (int, float v) override { values.push_back (v); }
        void parameterGestureChanged (int, bool) override {}
    };
    struct Pair
    {
        int base, dependant;
        float switchTo;
        const hvk::ParameterRange& dependantRange;
    };
    for (const auto& [baseIndex, dependantIndex, switchTo, range] : { Pair { 3, 4, 1.0f, pr::preDelayBeatsRange }, Pair { 1, 2, 1.0f, pr::reverbTimeBeatsRange } })
        for (const bool inASave : { false, true })
        {
            proc = std::make_unique<TarvexAudioProcessor>();
            auto* base = proc->hostParams[(size_t) baseIndex];
            auto* dependant = proc->hostParams[(size_t) dependantIndex];
            const float stored = dependant->value;
            Heard heard;
            dependant->addListener (&heard);

            base->setValue (switchTo);
            dependant->setValue (0.1f);
            juce::MemoryBlock state;
            if (inASave)
                proc->getStateInformation (state);
            else
                proc->timerCallback();
            EXPECT_EQ (&dependant->getRange(), &range) << dependantIndex;
            EXPECT_FLOAT_EQ (dependant->getValue(), 0.1f) << dependantIndex << " " << inASave;
            for (float v : heard.values)
                EXPECT_FLOAT_EQ (v, 0.1f) << dependantIndex << " " << inASave;

            heard.values.clear();
            base->setValue (0.0f);
            proc->timerCallback();
            const float held = dependant->value;
            EXPECT_NEAR (held, range.convertFrom0to1 (0.1f), 1.0e-3f * held) << dependantIndex;
            ASSERT_FALSE (heard.values.empty());
            EXPECT_FLOAT_EQ (heard.values.back(), dependant->getRange().convertTo0to1 (held));
            EXPECT_NE (stored, held);
            dependant->removeListener (&heard);
        }
}
