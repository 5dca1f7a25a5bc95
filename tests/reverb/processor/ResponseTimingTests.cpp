// The response as a listener meets it: the first tail after start, and the
// sound while a setting changes the response.

#include "ProcessorTestFixture.h"
#include "SignalMeasures.h"
#include "reverb/engine/ModulationSeed.h"
#include "reverb/processor/ReverbIdentifiers.h"
#include "reverb/processor/TarvexRanges.h"

#include "tests/support/AllocationCount.h"
#include "tests/support/FirstBlockPlayHead.h"
#include "tests/support/ParamNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace id = hvk::id;
namespace pr = hvk::pr;

namespace
{
using measure::highBandPeak;
using measure::process;
using measure::Stereo;

// Energy of both channels in windows of 10 ms from `from`, in dB.
std::vector<double> envelopeDb (const Stereo& x, size_t from, size_t length, double rate)
{
    const auto window = (size_t) (0.01 * rate);
    std::vector<double> env;
    for (size_t w = from; w + window <= from + length && w + window <= x.l.size(); w += window)
    {
        double e = 1e-30;
        for (size_t i = w; i < w + window; ++i)
            e += (double) x.l[i] * x.l[i] + (double) x.r[i] * x.r[i];
        env.push_back (10.0 * std::log10 (e));
    }
    return env;
}

struct TailCase
{
    double rate;
    int hostBlock;
    double reverbMs; // 0: the Init preset's
};

void PrintTo (const TailCase& c, std::ostream* os)
{
    *os << c.rate << " Hz, blocks of " << c.hostBlock << ", reverb " << (c.reverbMs > 0 ? c.reverbMs : 1500.0) << " ms";
}
} // namespace

// The 10 ms energy envelope of a first tail against the settled one: within
// 1 dB down to 50 dB below the peak.
static void expectTheSameTail (const std::vector<double>& first, const std::vector<double>& settled, double reverbSeconds)
{
    ASSERT_EQ (first.size(), settled.size());
    const double peak = *std::max_element (settled.begin(), settled.end());
    int compared = 0;
    for (size_t w = 0; w < settled.size(); ++w)
        if (settled[w] > peak - 50.0)
        {
            EXPECT_NEAR (first[w], settled[w], 1.0) << "10 ms window " << w;
            ++compared;
        }
    EXPECT_GT (compared, (int) (reverbSeconds * 50)); // the tail is really there to compare
}

class FirstTail : public Processor, public ::testing::WithParamInterface<TailCase>
{
protected:
    // The modulated stages start from fixed seeds, so a run near the
    // tolerance is the same run every time.
    void useFixedModulation()
    {
        hvk::setModulationSeedOverride (77);
        proc = std::make_unique<TarvexAudioProcessor>();
        hvk::clearModulationSeedOverride();
    }
};

// An impulse at the very first sample after prepare gets the whole tail:
// every segment is in place before the input it convolves reaches it. Its
// 10 ms energy envelope matches the tail of the same impulse once everything
// has settled, within 1 dB down to 50 dB below the peak.
TEST_P (FirstTail, MatchesTheSettledTail)
{
    const auto c = GetParam();
    useFixedModulation();
    setParam (id::leveldry, pr::dryWetLevelRange.minimum);
    setParam (id::randomseed, 12345);
    if (c.reverbMs > 0.0)
        ctl().changeReverbTime (c.reverbMs);
    prepare (c.rate, c.hostBlock);

    const double reverb = (c.reverbMs > 0.0 ? c.reverbMs : 1500.0) * 0.001;
    const auto gap = (size_t) ((reverb + 0.6) * c.rate);
    Stereo in { std::vector<float> (2 * gap), std::vector<float> (2 * gap) };
    in.l[0] = in.r[0] = in.l[gap] = in.r[gap] = 1.0f;
    const auto out = process (*proc, in, c.hostBlock);

    expectTheSameTail (envelopeDb (out, 0, gap, c.rate), envelopeDb (out, gap, gap, c.rate), reverb);
}

class FirstTailAfterAChange : public FirstTail
{
};

// The same while playing: a setting changes the response, and an impulse
// comes in as the change takes effect, 20 ms after the block in which the new
// render starts (or within it, for longer blocks). Every segment of the new
// response reaches its slot before the impulse does (the render's budget
// grows where one and a half blocks per block would be too slow).
TEST_P (FirstTailAfterAChange, MatchesTheSettledTail)
{
    const auto c = GetParam();
    useFixedModulation();
    setParam (id::leveldry, pr::dryWetLevelRange.minimum);
    setParam (id::randomseed, 12345);
    prepare (c.rate, c.hostBlock);
    const auto quiet = (size_t) (0.4 * c.rate) / (size_t) c.hostBlock * (size_t) c.hostBlock;
    process (*proc, { std::vector<float> (quiet), std::vector<float> (quiet) }, c.hostBlock);
    // The room the message thread would add once the render asks for it, so
    // that the render starts in the block of the change.
    auto& memory = ctl().engine.convolverMemory();
    ASSERT_TRUE (memory.grow (4 * memory.capacity()));
    ctl().changeReverbTime (c.reverbMs);

    const double reverb = c.reverbMs * 0.001;
    const auto gap = (size_t) ((reverb + 0.6) * c.rate);
    const auto takesEffect = (size_t) std::lround (0.02 * c.rate);
    Stereo in { std::vector<float> (takesEffect + 2 * gap), std::vector<float> (takesEffect + 2 * gap) };
    in.l[takesEffect] = in.r[takesEffect] = in.l[takesEffect + gap] = in.r[takesEffect + gap] = 1.0f;
    const auto out = process (*proc, in, c.hostBlock);
    EXPECT_EQ (ctl().impulseModel.settings.timeScale, 1.0);
    expectTheSameTail (envelopeDb (out, takesEffect, gap, c.rate), envelopeDb (out, takesEffect + gap, gap, c.rate),
                       reverb);
}

// Host tempo, host block size, and whether the pre-delay (else the reverb time) is in beats.
class FirstTailAtTheHostsTempo : public ::testing::TestWithParam<std::tuple<double, int, bool>>
{
};

// Timing in beats at a host tempo other than the one last heard: the first
// tail after prepare is already the one of the host's tempo, whatever the
// block size. Its 10 ms energy envelope matches a later impulse's tail.
TEST_P (FirstTailAtTheHostsTempo, MatchesTheSettledTail)
{
    const struct
    {
        double bpm;
        int hostBlock;
        bool preDelayInBeats;
    } c { std::get<0> (GetParam()), std::get<1> (GetParam()), std::get<2> (GetParam()) };
    const double rate = 48000.0;
    hvk::setModulationSeedOverride (77);
    auto p = std::make_unique<TarvexAudioProcessor>();
    FixedTempoPlayHead head;
    head.bpm = c.bpm;
    p->setPlayHead (&head);
    p->params.setProperty (id::leveldry, pr::dryWetLevelRange.minimum, nullptr);
    p->params.setProperty (id::randomseed, 12345, nullptr);
    p->params.setProperty (c.preDelayInBeats ? id::predelaybase : id::timebase, c.preDelayInBeats ? 2 : 1, nullptr);
    if (c.preDelayInBeats)
        p->params.setProperty (id::predelayms, 125.0, nullptr); // a quarter beat at 120 BPM
    p->prepareToPlay (rate, c.hostBlock);
    hvk::clearModulationSeedOverride();

    const double reverb = c.preDelayInBeats ? 1.5 + 0.125 * 120.0 / c.bpm : 1.5 * 120.0 / c.bpm;
    const auto gap = (size_t) ((reverb + 0.6) * rate);
    Stereo in { std::vector<float> (2 * gap), std::vector<float> (2 * gap) };
    in.l[0] = in.r[0] = in.l[gap] = in.r[gap] = 1.0f;
    const auto out = process (*p, in, c.hostBlock);
    EXPECT_EQ (p->getTempo(), c.bpm);
    expectTheSameTail (envelopeDb (out, 0, gap, rate), envelopeDb (out, gap, gap, rate), 0.8 * std::min (reverb, 1.5));
}

namespace
{
using hvk::test::BeatCase;
using hvk::test::PlayHeadFromTheFirstBlock;

std::unique_ptr<TarvexAudioProcessor> beatTimedProcessor (juce::AudioPlayHead& head, const BeatCase& c)
{
    hvk::setModulationSeedOverride (77);
    auto p = std::make_unique<TarvexAudioProcessor>();
    hvk::clearModulationSeedOverride();
    p->setPlayHead (&head);
    p->params.setProperty (id::leveldry, pr::dryWetLevelRange.minimum, nullptr);
    p->params.setProperty (id::randomseed, 12345, nullptr);
    if (c.preDelayInBeats)
    {
        p->params.setProperty (id::predelaybase, 2, nullptr);
        p->params.setProperty (id::predelayms, 125.0, nullptr); // a quarter beat
    }
    else
        p->params.setProperty (id::timebase, 1, nullptr);
    return p;
}

// Runs a signal at real-time pace: the message thread has its turn (its
// timer, 30 times a second) between blocks once 33 ms of audio have passed,
// not before; never when `messageThreadBusy`. The memory worker answers
// between blocks, but not before the first block is done (however long it
// is, a host may run it before the system runs the worker). The blocks touch
// the heap not at all.
Stereo processAtRealTimePace (TarvexAudioProcessor& p, const Stereo& in, int hostBlock, double rate, bool messageThreadBusy = false)
{
    Stereo out { std::vector<float> (in.l.size()), std::vector<float> (in.r.size()) };
    juce::AudioBuffer<float> b (2, hostBlock);
    juce::MidiBuffer midi;
    const auto tick = (size_t) (0.033 * rate);
    size_t sinceTick = 0, heapCalls = 0;
    for (size_t start = 0; start < in.l.size(); start += (size_t) hostBlock)
    {
        if (sinceTick >= tick && ! messageThreadBusy)
        {
            p.timerUpdate();
            sinceTick = 0;
        }
        const int n = (int) std::min<size_t> ((size_t) hostBlock, in.l.size() - start);
        b.setSize (2, n, false, false, true);
        std::copy_n (in.l.data() + start, n, b.getWritePointer (0));
        std::copy_n (in.r.data() + start, n, b.getWritePointer (1));
        p.getController().engine.holdMemoryWorker (start == 0);
        {
            hvk::test::CountAllocations count;
            p.processBlock (b, midi);
            heapCalls += count.allocations() + count.releases();
        }
        p.getController().engine.holdMemoryWorker (false);
        // A host at real-time pace leaves the memory worker a block's time to answer.
        testwait::waitForMemoryWorker (p);
        std::copy_n (b.getReadPointer (0), n, out.l.data() + start);
        std::copy_n (b.getReadPointer (1), n, out.r.data() + start);
        sinceTick += (size_t) n;
    }
    EXPECT_EQ (heapCalls, 0u);
    return out;
}

double windowDb (const Stereo& x, double rate, double fromMs, double toMs)
{
    double e = 1e-30;
    for (auto i = (size_t) (fromMs * 0.001 * rate); i < (size_t) (toMs * 0.001 * rate) && i < x.l.size(); ++i)
        e += (double) x.l[i] * x.l[i] + (double) x.r[i] * x.r[i];
    return 10.0 * std::log10 (e);
}

// Where the response first rises to 60 dB below its peak, in ms.
double onsetMs (const Stereo& x, double rate)
{
    float peak = 0.0f;
    for (size_t i = 0; i < x.l.size(); ++i)
        peak = std::max ({ peak, std::abs (x.l[i]), std::abs (x.r[i]) });
    for (size_t i = 0; i < x.l.size(); ++i)
        if (std::max (std::abs (x.l[i]), std::abs (x.r[i])) > 1e-3f * peak)
            return 1000.0 * (double) i / rate;
    return -1.0;
}

// The first tail against an offline render at the same tempo, made the way
// the render tool makes it (the tempo known before prepare): the pre-delay
// onset, the early reflections (the 40 ms after the pre-delay), the 50-80 ms
// window and every 10 ms window down to 50 dB below the peak.
void expectTheReferenceTail (const Stereo& y, const BeatCase& c, double rate, const char* what)
{
    PlayHeadFromTheFirstBlock head;
    head.bpm = c.bpm;
    head.running = true;
    auto reference = beatTimedProcessor (head, c);
    reference->setNonRealtime (true);
    reference->prepareToPlay (rate, c.hostBlock);
    Stereo impulse { std::vector<float> (y.l.size()), std::vector<float> (y.l.size()) };
    impulse.l[0] = impulse.r[0] = 1.0f;
    const auto ref = process (*reference, impulse, c.hostBlock);

    const double preDelay = c.preDelayInBeats ? 125.0 * 120.0 / c.bpm : 2.92;
    EXPECT_NEAR (onsetMs (y, rate), onsetMs (ref, rate), 0.5) << what;
    EXPECT_NEAR (windowDb (y, rate, preDelay, preDelay + 40.0), windowDb (ref, rate, preDelay, preDelay + 40.0), 0.1)
        << what << ": early reflections";
    EXPECT_NEAR (windowDb (y, rate, 50.0, 80.0), windowDb (ref, rate, 50.0, 80.0), 0.1) << what << ": 50-80 ms";
    const auto first = envelopeDb (y, 0, y.l.size(), rate), settled = envelopeDb (ref, 0, y.l.size(), rate);
    const double peak = *std::max_element (settled.begin(), settled.end());
    for (size_t w = 0; w < settled.size(); ++w)
        if (settled[w] > peak - 50.0)
        {
            ASSERT_NEAR (first[w], settled[w], 0.5) << what << ", 10 ms window " << w;
        }
}

// A host that runs its blocks back to back, faster than real time, without
// saying it renders offline, and never turns the message loop: its clock
// stands still, as for a host of unbounded speed.
int64_t stoppedClock() noexcept { return 0; }

Stereo processBackToBack (TarvexAudioProcessor& p, const Stereo& in, int hostBlock, size_t changeAt = 0,
                          const std::function<void (TarvexAudioProcessor&)>& change = {})
{
    Stereo out { std::vector<float> (in.l.size()), std::vector<float> (in.r.size()) };
    juce::AudioBuffer<float> b (2, hostBlock);
    juce::MidiBuffer midi;
    for (size_t start = 0; start < in.l.size(); start += (size_t) hostBlock)
    {
        if (change && start == changeAt)
            change (p);
        const int n = (int) std::min<size_t> ((size_t) hostBlock, in.l.size() - start);
        b.setSize (2, n, false, false, true);
        std::copy_n (in.l.data() + start, n, b.getWritePointer (0));
        std::copy_n (in.r.data() + start, n, b.getWritePointer (1));
        p.processBlock (b, midi);
        std::copy_n (b.getReadPointer (0), n, out.l.data() + start);
        std::copy_n (b.getReadPointer (1), n, out.r.data() + start);
    }
    return out;
}
} // namespace

class FirstTailAtTheTempoOfTheFirstBlock : public ::testing::TestWithParam<BeatCase>
{
};

// A host that tells its tempo only from the first block on, at real-time
// pace and at the pace of a host that renders faster than real time without
// saying so: the tempo is taken at once, and the first tail of an impulse in
// the very first block is the one an offline render at that tempo gives.
TEST_P (FirstTailAtTheTempoOfTheFirstBlock, MatchesAnOfflineRenderAtThatTempo)
{
    const auto c = GetParam();
    const double rate = 48000.0;
    const auto length = (size_t) (rate * (c.preDelayInBeats ? 2.0 : 1.0 + 1.5 * 120.0 / c.bpm));
    Stereo impulse { std::vector<float> (length), std::vector<float> (length) };
    impulse.l[0] = impulse.r[0] = 1.0f;
    for (const bool backToBack : { false, true })
    {
        PlayHeadFromTheFirstBlock head;
        head.bpm = c.bpm;
        auto p = beatTimedProcessor (head, c);
        if (backToBack)
            p->paceClock = stoppedClock;
        p->prepareToPlay (rate, c.hostBlock);
        head.running = true;
        const auto y = backToBack ? processBackToBack (*p, impulse, c.hostBlock)
                                  : processAtRealTimePace (*p, impulse, c.hostBlock, rate);
        EXPECT_EQ (p->getTempo(), c.bpm);
        expectTheReferenceTail (y, c, rate, backToBack ? "first block, back to back" : "first block");
    }
}

// A session saved at a tempo and opened again starts at that tempo, while
// the host's play head is still silent and the message thread busy with the
// opening: the state carries the tempo it last heard.
TEST_P (FirstTailAtTheTempoOfTheFirstBlock, AReopenedSessionStartsAtItsTempo)
{
    const auto c = GetParam();
    const double rate = 48000.0;
    juce::MemoryBlock session;
    {
        PlayHeadFromTheFirstBlock head;
        head.bpm = c.bpm;
        head.running = true;
        auto before = beatTimedProcessor (head, c);
        before->prepareToPlay (rate, 512);
        process (*before, { std::vector<float> (2048), std::vector<float> (2048) }, 512);
        before->getStateInformation (session);
    }
    PlayHeadFromTheFirstBlock head;
    head.bpm = c.bpm;
    BeatCase fresh = c;
    auto p = beatTimedProcessor (head, fresh);
    p->params.setProperty (id::timebase, 0, nullptr); // the state brings the settings
    p->params.setProperty (id::predelaybase, 0, nullptr);
    p->setStateInformation (session.getData(), (int) session.getSize());
    p->prepareToPlay (rate, c.hostBlock);
    head.running = true;

    const auto length = (size_t) (rate * (c.preDelayInBeats ? 2.0 : 1.0 + 1.5 * 120.0 / c.bpm));
    Stereo impulse { std::vector<float> (length), std::vector<float> (length) };
    impulse.l[0] = impulse.r[0] = 1.0f;
    const auto y = processAtRealTimePace (*p, impulse, c.hostBlock, rate, true);
    expectTheReferenceTail (y, c, rate, "reopened session");
}

// PreDelay base (1 metres, 2 beats) and whether the message thread writes the
// base into the state before the host sets the pre-delay.
class HostPreDelayAfterPrepare : public ::testing::TestWithParam<std::tuple<int, bool>>
{
};

// A host sets "PreDelay Base" and then "Pre Delay" right after prepare and
// plays an impulse at once. Whether or not the message thread has written
// any of it into the state yet (here it writes nothing more), the values
// sound from the next block: the first tail is the one an offline render of
// the final values gives, after the pre-delay the host's value means under
// the new base.
TEST_P (HostPreDelayAfterPrepare, SoundsFromTheNextBlock)
{
    const int base = std::get<0> (GetParam());
    const bool baseWrittenFirst = std::get<1> (GetParam());
    const double rate = 48000.0;
    const int hostBlock = 512;
    const float normalised = 0.5f;
    // Both ranges span 0..500 ms on a power curve: skew 3 for metres, 2 for beats.
    const double preDelayMs = 500.0 * std::pow ((double) normalised, base == 1 ? 3.0 : 2.0);
    auto make = []
    {
        auto p = makeRepeatableWetProcessor();
        return p;
    };

    auto p = make();
    p->prepareToPlay (rate, hostBlock);
    auto& hostParams = p->getParameters();
    ASSERT_EQ (hostParams[3]->getName (100), "PreDelay Base");
    ASSERT_EQ (hostParams[4]->getName (100), "Pre Delay");
    hostParams[3]->setValue ((float) base / 2.0f);
    if (baseWrittenFirst)
        p->timerUpdate();
    hostParams[4]->setValue (normalised);
    const auto length = (size_t) rate;
    Stereo impulse { std::vector<float> (length), std::vector<float> (length) };
    impulse.l[0] = impulse.r[0] = 1.0f;
    const auto y = processAtRealTimePace (*p, impulse, hostBlock, rate, true);

    auto reference = make();
    reference->params.setProperty (id::predelaybase, base, nullptr);
    reference->params.setProperty (id::predelayms, preDelayMs, nullptr);
    reference->setNonRealtime (true);
    reference->prepareToPlay (rate, hostBlock);
    const auto ref = process (*reference, impulse, hostBlock);

    EXPECT_NEAR (onsetMs (ref, rate), preDelayMs, 1.0);
    EXPECT_NEAR (onsetMs (y, rate), onsetMs (ref, rate), 0.5);
    const auto first = envelopeDb (y, 0, length, rate), settled = envelopeDb (ref, 0, length, rate);
    const double peak = *std::max_element (settled.begin(), settled.end());
    for (size_t w = 0; w < settled.size(); ++w)
        if (settled[w] > peak - 50.0)
            EXPECT_NEAR (first[w], settled[w], 0.5) << "10 ms window " << w;
        else
            EXPECT_LT (first[w], peak - 50.0) << "10 ms window " << w;
}

INSTANTIATE_TEST_SUITE_P (Bases, HostPreDelayAfterPrepare, ::testing::Combine (::testing::Values (1, 2), ::testing::Bool()));

namespace
{
struct PaceCase
{
    double toMs; // the new Reverb Time
    int hostBlock;
};

static void PrintTo (const PaceCase& c, std::ostream* os)
{
    *os << "Reverb Time 1.5 s to " << c.toMs / 1000.0 << " s, blocks of " << c.hostBlock;
}
} // namespace

class ResponseChangeAtBackToBackPace : public ::testing::TestWithParam<PaceCase>
{
};

// A Reverb Time change while such a host plays, to a response that needs
// more memory than the instance holds: an impulse just after the change gets
// the tail an offline render gives (which takes its memory at once).
TEST_P (ResponseChangeAtBackToBackPace, MatchesAnOfflineRender)
{
    const auto c = GetParam();
    const double rate = 48000.0;
    auto make = [&] (bool offline)
    {
        auto p = makeRepeatableWetProcessor();
        p->paceClock = stoppedClock;
        p->setNonRealtime (offline);
        p->prepareToPlay (rate, c.hostBlock);
        return p;
    };
    const auto hostBlock = (size_t) c.hostBlock;
    const size_t changeAt = (size_t) (0.5 * rate) / hostBlock * hostBlock;
    const size_t total = changeAt + (size_t) ((c.toMs * 0.001 + 0.5) * rate);
    Stereo in { std::vector<float> (total), std::vector<float> (total) };
    in.l[changeAt + hostBlock] = in.r[changeAt + hostBlock] = 1.0f;
    auto change = [&] (TarvexAudioProcessor& p)
    {
        p.getController().changeReverbTime (c.toMs);
    };
    auto fast = make (false), reference = make (true);
    const auto y = envelopeDb (processBackToBack (*fast, in, c.hostBlock, changeAt, change), changeAt, total, rate);
    const auto ref = envelopeDb (processBackToBack (*reference, in, c.hostBlock, changeAt, change), changeAt, total, rate);
    const double peak = *std::max_element (ref.begin(), ref.end());
    for (size_t w = 0; w < ref.size(); ++w)
        if (ref[w] > peak - 50.0)
        {
            ASSERT_NEAR (y[w], ref[w], 0.5) << "10 ms window " << w << " after the change";
        }
}

INSTANTIATE_TEST_SUITE_P (ToLongerResponses, ResponseChangeAtBackToBackPace,
                          ::testing::Values (PaceCase { 3000.0, 64 }, PaceCase { 8000.0, 64 }, PaceCase { 3000.0, 512 },
                                             PaceCase { 20000.0, 1024 }),
                          hvk::test::PrintedName());

INSTANTIATE_TEST_SUITE_P (TemposAndBlocks, FirstTailAtTheTempoOfTheFirstBlock,
                          ::testing::ValuesIn ([]
                                               {
                                                   std::vector<BeatCase> cases;
                                                   for (const double bpm : { 60.0, 90.0, 120.0, 200.0 })
                                                       for (const int hostBlock : { 64, 512, 4096, 8192 })
                                                           for (const bool preDelay : { false, true })
                                                               cases.push_back ({ bpm, hostBlock, preDelay });
                                                   return cases;
                                               }()),
                          hvk::test::PrintedName());

INSTANTIATE_TEST_SUITE_P (TemposAndBlocks, FirstTailAtTheHostsTempo,
                          ::testing::Combine (::testing::Values (60.0, 90.0, 120.0, 200.0), ::testing::Values (64, 512, 8192),
                                              ::testing::Bool()));

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, FirstTailAfterAChange,
                          ::testing::Values (TailCase { 22050.0, 3, 2000 }, TailCase { 44100.0, 64, 3000 },
                                             TailCase { 48000.0, 512, 3000 }, TailCase { 96000.0, 333, 7000 },
                                             TailCase { 192000.0, 4096, 1000 }),
                          hvk::test::PrintedName());

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, FirstTail,
                          ::testing::Values (TailCase { 22050.0, 1, 0 }, TailCase { 32000.0, 7, 0 },
                                             TailCase { 44100.0, 64, 0 }, TailCase { 48000.0, 512, 0 },
                                             TailCase { 48000.0, 4096, 0 }, TailCase { 96000.0, 333, 0 },
                                             TailCase { 192000.0, 2048, 0 }, TailCase { 88200.0, 160, 7000 }),
                          hvk::test::PrintedName());

namespace
{
// Largest sample-to-sample step of a sine's output against what its own level
// allows (2 pi f / rate times the amplitude nearby): 1 for a clean sine.
double sineStepRatio (const Stereo& y, size_t from, size_t to, double rate, double frequency)
{
    const double slope = 2.0 * M_PI * frequency / rate;
    const auto near = (size_t) (rate / frequency) + 1; // a period either side holds a peak
    double worst = 0.0;
    for (const auto* ch : { &y.l, &y.r })
        for (size_t i = from; i < to && i < ch->size(); ++i)
        {
            double amplitude = 0.0;
            for (size_t k = i - near; k < std::min (ch->size(), i + near); ++k)
                amplitude = std::max (amplitude, (double) std::abs ((*ch)[k]));
            worst = std::max (worst, std::abs ((*ch)[i] - (*ch)[i - 1]) / (slope * amplitude + 1e-9));
        }
    return worst;
}

// Largest sample-to-sample step of both channels in each 10 ms window.
std::vector<double> windowSteps (const Stereo& y, size_t from, size_t to, double rate)
{
    const auto window = (size_t) (0.01 * rate);
    std::vector<double> steps ((to - from) / window, 0.0);
    for (const auto* ch : { &y.l, &y.r })
        for (size_t w = 0; w < steps.size(); ++w)
            for (size_t i = from + w * window; i < from + (w + 1) * window; ++i)
                steps[w] = std::max (steps[w], (double) std::abs ((*ch)[i] - (*ch)[i - 1]));
    return steps;
}

struct ChangeCase
{
    const char* name;
    std::function<void (TarvexAudioProcessor&)> before; // the settings to start from
    std::function<void (TarvexAudioProcessor&)> change;
    double settleSeconds; // audio after the change by which every segment is in place
    double tempoAfter = 120.0;
    // The processor as it stands once it has followed the change, when that is
    // more than making the change before prepare (a tempo, which prepare does
    // not see).
    std::function<void (TarvexAudioProcessor&)> settled = {};
    // High-band power the change may add over the responses' own: 3 dB, and
    // 6 dB where the whole response moves in time (the crossfade between two
    // shifted copies of a sine's tail).
    double bandRatio = 2.0;
};

void PrintTo (const ChangeCase& c, std::ostream* os) { *os << c.name; }

void setProperty (TarvexAudioProcessor& p, const juce::Identifier& name, const juce::var& v)
{
    p.params.setProperty (name, v, nullptr);
}

// A processor with fixed modulation seeds, wet only, at 48 kHz in blocks of 512.
std::unique_ptr<TarvexAudioProcessor> makeProcessor (FixedTempoPlayHead& tempo, const ChangeCase& c, bool changed)
{
    hvk::setModulationSeedOverride (77);
    auto p = std::make_unique<TarvexAudioProcessor>();
    hvk::clearModulationSeedOverride();
    p->setPlayHead (&tempo);
    setProperty (*p, id::leveldry, pr::dryWetLevelRange.minimum);
    setProperty (*p, id::randomseed, 12345); // the same noise in every run
    if (c.before)
        c.before (*p);
    if (changed)
        (c.settled ? c.settled : c.change) (*p);
    p->prepareToPlay (48000.0, 512);
    return p;
}
} // namespace

class ResponseChange : public ::testing::TestWithParam<ChangeCase>
{
};

// A setting that changes the response, during a sine and during a decaying
// tail: no sample-to-sample step beyond what the old and the new response
// give on their own, and no high-band burst above theirs (within 3 dB; 6 dB
// where the whole response moves in time), over
// the whole time the new response takes to arrive.
TEST_P (ResponseChange, NeitherClicksNorDropsTheTail)
{
    const auto& c = GetParam();
    const double rate = 48000.0;
    const auto changeAt = (size_t) (1.7 * rate) / 512 * 512;
    const auto total = changeAt + (size_t) (c.settleSeconds * rate);

    Stereo sine { std::vector<float> (total), std::vector<float> (total) };
    for (size_t i = 0; i < total; ++i)
        sine.l[i] = sine.r[i] = 0.24f * (float) std::sin (2.0 * M_PI * 440.0 * (double) i / rate);
    // A noise burst whose tail is still decaying when the change comes.
    Stereo burst { std::vector<float> (total), std::vector<float> (total) };
    juce::Random random (5);
    for (size_t i = changeAt - (size_t) (0.3 * rate); i < changeAt - (size_t) (0.25 * rate); ++i)
    {
        burst.l[i] = random.nextFloat() - 0.5f;
        burst.r[i] = random.nextFloat() - 0.5f;
    }

    for (const Stereo* in : { &sine, &burst })
    {
        const char* signal = in == &sine ? "sine" : "decaying tail";
        FixedTempoPlayHead tempoA, tempoB, tempoC;
        tempoB.bpm = c.tempoAfter;
        auto a = makeProcessor (tempoA, c, false);
        auto b = makeProcessor (tempoB, c, true);
        auto p = makeProcessor (tempoC, c, false);
        const auto yA = process (*a, *in, 512);
        const auto yB = process (*b, *in, 512);

        // The change comes on the message thread between two blocks; the
        // timer answers the audio thread's requests for memory.
        Stereo head { std::vector<float> (in->l.begin(), in->l.begin() + (long) changeAt),
                      std::vector<float> (in->r.begin(), in->r.begin() + (long) changeAt) };
        auto yC = process (*p, head, 512);
        c.change (*p);
        tempoC.bpm = c.tempoAfter;
        for (size_t start = changeAt; start < total; start += 512 * 8)
        {
            const auto end = std::min (total, start + 512 * 8);
            Stereo part { std::vector<float> (in->l.begin() + (long) start, in->l.begin() + (long) end),
                          std::vector<float> (in->r.begin() + (long) start, in->r.begin() + (long) end) };
            const auto out = process (*p, part, 512);
            yC.l.insert (yC.l.end(), out.l.begin(), out.l.end());
            yC.r.insert (yC.r.end(), out.r.begin(), out.r.end());
            p->timerUpdate();
        }

        const auto from = changeAt, to = total;
        // No high-band burst: within 3 dB of what the old and the new
        // response give on their own.
        const double ownBand = std::max (highBandPeak (yA, from, to, rate), highBandPeak (yB, from, to, rate));
        const double band = highBandPeak (yC, from, to, rate);
        EXPECT_LE (band, c.bandRatio * ownBand + 1e-12) << signal << ": " << 10.0 * std::log10 (band / ownBand) << " dB";

        if (in == &sine)
        {
            // No step beyond the sine's own, and at the end the new response
            // alone: the old one's tail has gone with the sound that was in it.
            EXPECT_LE (sineStepRatio (yC, from, to, rate, 440.0), 1.2) << signal;
            double diff = 0.0, level = 0.0;
            for (size_t i = total - (size_t) (0.2 * rate); i < total; ++i)
            {
                diff = std::max (diff, (double) std::abs (yC.l[i] - yB.l[i]));
                level = std::max (level, (double) std::abs (yB.l[i]));
            }
            EXPECT_LT (diff, 1e-3 * level + 1e-6) << signal;
        }
        else
        {
            // The tail goes on: its 10 ms energy stays between the old and the
            // new response's (within 3 dB), down to 50 dB below their peak, and
            // its steps stay within twice theirs.
            const auto eA = envelopeDb (yA, from, to - from, rate), eB = envelopeDb (yB, from, to - from, rate),
                       eC = envelopeDb (yC, from, to - from, rate);
            const auto sA = windowSteps (yA, from, to, rate), sB = windowSteps (yB, from, to, rate),
                       sC = windowSteps (yC, from, to, rate);
            const double peak = std::max (*std::max_element (eA.begin(), eA.end()), *std::max_element (eB.begin(), eB.end()));
            for (size_t w = 0; w < eC.size(); ++w)
            {
                const double lo = std::min (eA[w], eB[w]), hi = std::max (eA[w], eB[w]);
                if (hi < peak - 50.0)
                    continue;
                const size_t prev = w > 0 ? w - 1 : w, next = std::min (w + 1, sC.size() - 1);
                const double own = std::max ({ sA[prev], sA[w], sA[next], sB[prev], sB[w], sB[next] });
                ASSERT_GE (eC[w], lo - 3.0) << signal << ", 10 ms window " << w;
                ASSERT_LE (eC[w], hi + 3.0) << signal << ", 10 ms window " << w;
                ASSERT_LE (sC[w], 2.0 * own) << signal << ", 10 ms window " << w;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (
    Settings, ResponseChange,
    ::testing::Values (
        ChangeCase { "reverb time 1.5 to 3 s", {}, [] (TarvexAudioProcessor& p)
                     {
                         p.getController().changeReverbTime (3000.0);
                     },
                     2.4 },
        ChangeCase { "pre-delay 2.9 to 100 ms", {}, [] (TarvexAudioProcessor& p)
                     {
                         setProperty (p, id::predelayms, 100.0);
                     },
                     1.3 },
        ChangeCase { "room size 10 to 12 m", {}, [] (TarvexAudioProcessor& p)
                     {
                         setProperty (p, id::reflectionsroomsize, 12.0);
                     },
                     1.3 },
        ChangeCase { "reverb time 3 to 0.3 s", [] (TarvexAudioProcessor& p)
                     {
                         p.getController().changeReverbTime (3000.0);
                     },
                     [] (TarvexAudioProcessor& p)
                     {
                         p.getController().changeReverbTime (300.0);
                     },
                     3.2 },
        // Switches and choices that change the response crossfade as any
        // response change does.
        ChangeCase { "EQ A on", {}, [] (TarvexAudioProcessor& p)
                     {
                         setProperty (p, id::peqaenabled, true);
                     },
                     1.3 },
        ChangeCase { "EQ B off", [] (TarvexAudioProcessor& p)
                     {
                         setProperty (p, id::peqbenabled, true);
                     },
                     [] (TarvexAudioProcessor& p)
                     {
                         setProperty (p, id::peqbenabled, false);
                     },
                     1.3 },
        ChangeCase { "reflections normal to dense", {}, [] (TarvexAudioProcessor& p)
                     {
                         setProperty (p, id::reflectionsconfig, 2);
                     },
                     1.3 },
        ChangeCase { "time base ms to beats at 90 BPM", {}, [] (TarvexAudioProcessor& p)
                     {
                         setProperty (p, id::timebase, 1);
                     },
                     2.4,
                     90.0 },
        ChangeCase { "pre-delay base ms to beats at 90 BPM", [] (TarvexAudioProcessor& p)
                     {
                         setProperty (p, id::predelayms, 100.0);
                     },
                     [] (TarvexAudioProcessor& p)
                     {
                         setProperty (p, id::predelaybase, 2);
                     },
                     1.3,
                     90.0,
                     {},
                     4.0 },
        ChangeCase { "tempo, beat timing", [] (TarvexAudioProcessor& p)
                     {
                         setProperty (p, id::timebase, 1);
                     },
                     [] (TarvexAudioProcessor&) {}, 2.4, 60.0, [] (TarvexAudioProcessor& p)
                     {
                         setProperty (p, id::timebase, 1);
                         p.getController().tempo = 60.0;
                         p.getController().impulseModel.settings.timeScale = 0.5;
                     } }),
    hvk::test::PrintedName());
