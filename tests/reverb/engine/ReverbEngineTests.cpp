#include "reverb/engine/ModulationSeed.h"
#include "reverb/engine/ReverbEngine.h"
#include "reverb/engine/ReverbImpulseModel.h"

#include "tests/reverb/engine/KnownResponse.h"
#include "tests/support/AllocationCount.h"

#include "tests/support/ParamNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <ostream>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{
using Signal = std::vector<float>;
using testutil::directConvolution;
using testutil::loadKnownResponse;
using testutil::noise;
using testutil::peak;

Signal decayingImpulse (int length, double rate, unsigned seed)
{
    return testutil::decayingNoise (length, 0.08 * rate, seed);
}

// Effect envelopes with one point each: constant over the tail, so every
// effect runs once on the sum and nothing is heard per slot.
void makeEffectsConstant (hvk::ReverbImpulseModel& model)
{
    for (int e = 12; e < hvk::ReverbImpulseModel::envelopeCount; ++e)
        model.envelopes[e].knotCount = 1;
}

struct RigOptions
{
    bool outputSharing = true;
    bool constantEffects = false;
};

struct Rig
{
    hvk::ReverbImpulseModel model;
    hvk::ReverbEngine engine;
    int channels = 1;
    int block = 64;

    Rig (const std::vector<Signal>& h, int blockSize, double rate, RigOptions options = {})
        : channels ((int) h.size()), block (blockSize)
    {
        engine.setOutputAllpassEnabled (false);
        engine.setOutputSharing (options.outputSharing);
        engine.prepare (blockSize, channels, rate);
        loadKnownResponse (model, h, blockSize, rate);
        if (options.constantEffects)
            makeEffectsConstant (model);
        testutil::installResponse (engine, model);
    }

    // Runs x through the engine block by block; splits maps a block start to
    // its split positions.
    std::vector<Signal> run (const std::vector<Signal>& x, int total,
                             const std::function<std::vector<int32_t> (int)>& splits = {})
    {
        std::vector<Signal> y ((size_t) channels, Signal ((size_t) total, 0.0f));
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < std::min<int> (total, (int) x[(size_t) c].size()); ++i)
                y[(size_t) c][(size_t) i] = x[(size_t) c][(size_t) i];
        for (int p = 0; p < total; p += block)
        {
            const int n = std::min (block, total - p);
            const auto s = splits ? splits (p) : std::vector<int32_t> {};
            engine.process (y[0].data() + p, n, channels > 1 ? y[1].data() + p : nullptr, channels > 1 ? n : 0,
                            s.data(), (int) s.size());
        }
        return y;
    }
};

void expectClose (const Signal& a, const std::vector<double>& b, double tol, const char* what)
{
    ASSERT_EQ (a.size(), b.size());
    double worst = 0;
    size_t at = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::fabs (a[i] - b[i]) > worst)
        {
            worst = std::fabs (a[i] - b[i]);
            at = i;
        }
    EXPECT_LT (worst, tol) << what << " worst at sample " << at;
}

// The last segment lies within the one before it, plays through that one's
// shared output at its partition, and still takes in new input no sooner
// than halfway to its start, as every segment does.
void expectLastSegmentJoinsItsNeighbour (const hvk::ReverbEngine& engine)
{
    int last = 0;
    for (int i = 0; i < (int) engine.slots.size(); ++i)
        if (engine.slots[(size_t) i]->playing().audible)
            last = i;
    ASSERT_GE (last, 2);
    const auto& tail = engine.slots[(size_t) last]->playing();
    const auto& before = engine.slots[(size_t) last - 1]->playing();
    ASSERT_LE (tail.layout.end, before.layout.end);
    EXPECT_GE (2 * tail.headLookback, (int64_t) tail.layout.start);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (tail.head (c)->getPartitionSize(), before.head (c)->getPartitionSize());
        EXPECT_TRUE (tail.head (c)->sharesOutput());
        EXPECT_TRUE (before.head (c)->sharesOutput());
    }
}

// Periods in which a plain head (not spread, no longer than the block) made
// one output for others too.
int64_t plainSharedPeriods (const hvk::ReverbEngine& engine)
{
    int64_t n = 0;
    for (const auto& slot : engine.slots)
        for (const auto& seg : slot->convolution)
            for (int c = 0; c < 2; ++c)
                if (const auto* head = seg.head (c); head != nullptr && ! head->spreadsWork())
                    n += head->sharedOutputPeriods();
    return n;
}

// Two roads compared through the same events: a response that changes at
// `change` to `later` (longer unless said, with cross-feeds that differ
// between segments), a tail reset at `reset` and a silence long enough for
// the convolvers to rest and start again.
struct RoadScenario
{
    int length, total, change, reset;
    hvk::ReverbImpulseModel later;
    std::vector<Signal> x;

    static std::vector<Signal> responses (unsigned seed, int n)
    {
        return { testutil::decayingNoise (n, n / 6.9, seed), testutil::decayingNoise (n, n / 6.9, seed + 1) };
    }
    static float crossfeedOf (int segment) { return segment % 3 == 2 ? 0.4f : 0.0f; }

    RoadScenario (double rate, int block, double seconds, double laterRatio = 4.0 / 3.0)
        : length ((int) (seconds * rate)),
          total (3 * length + (int) rate),
          change (length / 2),
          reset (length + length / 4)
    {
        loadKnownResponse (later, responses (60u, (int) (laterRatio * length)), block, rate);
        for (int i = 0; i < later.segmentCount; ++i)
            later.segments[(size_t) i]->inputCrossfeed = crossfeedOf (i);
        const int silenceFrom = reset + length / 2, silenceTo = silenceFrom + length + length / 2;
        x = { noise (total, 70u, 0.5f), noise (total, 71u, 0.5f) };
        for (auto& c : x)
            std::fill (c.begin() + silenceFrom, c.begin() + silenceTo, 0.0f);
    }
};

struct SeededEngine : ::testing::Test
{
    void SetUp() override { hvk::setModulationSeedOverride (2024); }
    void TearDown() override { hvk::clearModulationSeedOverride(); }
};

struct ConvolutionCase
{
    double rate;
    int block;
    int channels;
};

void PrintTo (const ConvolutionCase& c, std::ostream* os)
{
    *os << c.rate << " Hz, blocks of " << c.block << ", " << c.channels << " channels";
}
} // namespace

class EngineConvolution : public ::testing::TestWithParam<ConvolutionCase>
{
};

// The whole engine, output stage off, is the direct convolution with the
// response, at zero latency, for any block size, rate and channel count.
TEST_P (EngineConvolution, MatchesDirectConvolution)
{
    const auto p = GetParam();
    hvk::setModulationSeedOverride (1);
    const int length = (int) (0.5 * p.rate);
    std::vector<Signal> h, x;
    for (int c = 0; c < p.channels; ++c)
    {
        h.push_back (decayingImpulse (length, p.rate, 10u + (unsigned) c));
        x.push_back (noise (300, 20u + (unsigned) c, 0.5f));
    }
    Rig rig (h, p.block, p.rate);
    hvk::clearModulationSeedOverride();
    const int total = length + 600;
    const auto y = rig.run (x, total);
    for (int c = 0; c < p.channels; ++c)
    {
        const auto ref = directConvolution (x[(size_t) c], h[(size_t) c], total);
        expectClose (y[(size_t) c], ref, 2e-5 * peak (ref) + 1e-6, "engine vs direct convolution");
    }
}

INSTANTIATE_TEST_SUITE_P (BlocksRatesChannels, EngineConvolution,
                          ::testing::Values (ConvolutionCase { 48000.0, 1, 1 }, ConvolutionCase { 48000.0, 7, 2 },
                                             ConvolutionCase { 48000.0, 16, 1 }, ConvolutionCase { 48000.0, 64, 2 },
                                             ConvolutionCase { 44100.0, 100, 2 }, ConvolutionCase { 44100.0, 512, 1 },
                                             ConvolutionCase { 96000.0, 1000, 2 }, ConvolutionCase { 88200.0, 333, 1 },
                                             ConvolutionCase { 192000.0, 4096, 2 }),
                          hvk::test::PrintedName());

// Long responses, whose later segments take partitions far larger than the
// host block (spread over their periods), and whose long early segments end
// in a tail of larger partitions: within float rounding of a
// double-precision direct convolution, 1e-6 of the output's peak, while
// several seconds of noise pass through every segment. The short stretch at
// the end of the response, in which the last whole segment fades out, takes
// that segment's partition and joins its shared output in place of
// transforms of its own. In blocks of 512 and 1024 (1.5 s at 48 kHz, 0.5 s
// at 96 kHz) an early head shares the plain output of the head before it.
TEST (EngineConvolution, LongResponsesStayWithinFloatRoundingOfDirectConvolution)
{
    struct Case
    {
        double rate;
        int block;
        double seconds;
    };
    for (const Case k : { Case { 48000.0, 64, 3.0 }, Case { 96000.0, 256, 1.5 }, Case { 44100.0, 1000, 4.0 }, Case { 48000.0, 1024, 2.0 },
                          Case { 48000.0, 256, 2.0 }, Case { 96000.0, 1024, 0.5 }, Case { 48000.0, 512, 1.5 } })
    {
        SCOPED_TRACE (testing::Message() << k.rate << " Hz, blocks of " << k.block << ", " << k.seconds << " s");
        const int length = (int) (k.seconds * k.rate);
        // 60 dB over the length: no segment falls below the silence threshold.
        std::vector<Signal> h { testutil::decayingNoise (length, length / 6.9, 31u),
                                testutil::decayingNoise (length, length / 6.9, 32u) };
        std::vector<Signal> x { noise (6000, 41u, 0.5f), noise (6000, 42u, 0.5f) };
        const int total = length + 6000;
        std::vector<double> ref[2];
        for (int c = 0; c < 2; ++c)
            ref[c] = directConvolution (x[(size_t) c], h[(size_t) c], total);
        // Effects per slot (each segment makes its own output), and constant
        // effects with the outputs of the heads of one partition size shared
        // or each their own.
        for (const RigOptions options : { RigOptions { true, false }, RigOptions { true, true }, RigOptions { false, true } })
        {
            SCOPED_TRACE (testing::Message() << "sharing " << options.outputSharing << ", constant effects "
                                             << options.constantEffects);
            Rig rig (h, k.block, k.rate, options);
            const auto y = rig.run (x, total);
            for (int c = 0; c < 2; ++c)
                expectClose (y[(size_t) c], ref[c], 1e-6 * peak (ref[c]), "engine vs double-precision direct convolution");
            if (k.block == 64)
            {
                EXPECT_GT (rig.engine.laterSegmentTails(), 0);
                // Large transforms outweigh a block of 64 and run in steps.
                EXPECT_GT (rig.engine.steppedTransforms(), 0);
            }
            // Shared, the overlapping halves of neighbouring segments meet
            // the input once, summed: in every shared output, also where the
            // short last segment joins a group far from the others.
            if (options.outputSharing && options.constantEffects)
            {
                EXPECT_GT (rig.engine.sharedOutputPeriods(), 0);
                EXPECT_GT (rig.engine.mergedProducts(), 0);
                EXPECT_EQ (rig.engine.unplannedSharedPeriods(), 0);
                expectLastSegmentJoinsItsNeighbour (rig.engine);
            }
            else
            {
                EXPECT_EQ (rig.engine.sharedOutputPeriods(), 0);
                EXPECT_EQ (rig.engine.mergedProducts(), 0);
            }
        }
    }
}

// A stereo response of decaying noise (the table above has it), effects
// constant and outputs shared, that noise as long as the response has
// passed through.
std::unique_ptr<Rig> playedThrough (double rate, int block, double seconds)
{
    const int length = (int) (seconds * rate);
    const std::vector<Signal> h { testutil::decayingNoise (length, length / 6.9, 31u),
                                  testutil::decayingNoise (length, length / 6.9, 32u) };
    auto rig = std::make_unique<Rig> (h, block, rate, RigOptions { true, true });
    rig->run ({ noise (length, 41u, 0.5f), noise (length, 42u, 0.5f) }, length);
    return rig;
}

// Heads that spread their work but are too early in the response to share
// an output transform their input on their own. Where the head before one
// spreads a smaller partition, it takes that one where it costs less: its
// periods then lie on its neighbour's grid and their spectra come from the
// neighbour's ring. Of such heads in a row, only the first transforms its
// input (here 2 s at 48 kHz in blocks of 1024, where they take 2048 and
// 4096 alone). The output stays within float rounding of direct convolution
// (the table above has this response).
TEST (EngineConvolution, HeadsThatShareNoOutputTakeTheirNeighboursInputSpectra)
{
    const auto played = playedThrough (48000.0, 1024, 2.0);
    Rig& rig = *played;
    auto alone = [&] (int i)
    {
        const auto& seg = rig.engine.slots[(size_t) i]->playing();
        const auto* head = seg.head (0);
        return seg.audible && head != nullptr && head->spreadsWork() && ! head->sharesOutput()
               && head->sharedOutputPeriods() == 0;
    };
    int rows = 0;
    for (int i = 2; i < (int) rig.engine.slots.size(); ++i)
        if (alone (i) && alone (i - 1))
        {
            ++rows;
            const auto& seg = rig.engine.slots[(size_t) i]->playing();
            for (int c = 0; c < 2; ++c)
            {
                EXPECT_EQ (seg.head (c)->getPartitionSize(), rig.engine.slots[(size_t) i - 1]->playing().head (c)->getPartitionSize())
                    << "slot " << i;
                EXPECT_GT (seg.head (c)->sharedTransforms(), 0) << "slot " << i;
            }
        }
    EXPECT_GE (rows, 2);
}

// A head that would spread its work alone may take instead the plain
// partition (no longer than the block) of the head before it, on that head's
// grid, and share its output: the later head leads, takes both heads'
// products at their period end, those of the places where their partitions
// meet the same periods (where the segments overlap) summed once, and
// makes one inverse transform for both. The joined head still takes in new
// input no sooner than halfway to its start, and leaves a shared output
// room to come apart before its slot's change is due. Here 0.5 s at 96 kHz
// in blocks of 1024 (the table above has this response against direct
// convolution): the overlap holds more summed spectra than the member's own
// working memory keeps.
TEST (EngineConvolution, PlainHeadsShareTheirOutputWithTheHeadBefore)
{
    const int block = 1024, length = 48000;
    const auto played = playedThrough (96000.0, block, 0.5);
    Rig& rig = *played;
    auto plainAndShared = [&] (int i)
    {
        const auto& seg = rig.engine.slots[(size_t) i]->playing();
        return seg.audible && seg.head (0) != nullptr && ! seg.head (0)->spreadsWork() && seg.head (0)->sharesOutput();
    };
    std::vector<int> leaders;
    for (int i = 2; i < (int) rig.engine.slots.size(); ++i)
        if (plainAndShared (i) && plainAndShared (i - 1))
            leaders.push_back (i);
    ASSERT_EQ (leaders.size(), 1u);
    const auto& seg = rig.engine.slots[(size_t) leaders[0]]->playing();
    const auto& before = rig.engine.slots[(size_t) leaders[0] - 1]->playing();
    EXPECT_GE (2 * seg.headLookback, (int64_t) seg.layout.start);
    int64_t periods[2], merged[2], meet[2];
    for (int c = 0; c < 2; ++c)
    {
        const int P = seg.head (c)->getPartitionSize();
        EXPECT_LE (P, block);
        EXPECT_EQ (before.head (c)->getPartitionSize(), P);
        EXPECT_EQ ((seg.headLookback - before.headLookback) % P, 0);
        EXPECT_GE (before.headLookback, 3 * (int64_t) P + 2 * block);
        // Where both meet the input: more places than the member's own memory keeps.
        meet[c] = (before.headLookback + before.head (c)->getPartitionCount() * (int64_t) P - seg.headLookback) / P;
        EXPECT_GT (meet[c], hvk::FastConvFade::hostedSpectra (P));
        periods[c] = seg.head (c)->sharedOutputPeriods();
        merged[c] = seg.head (c)->mergedProducts();
    }
    // From now on every period's inverse serves both heads, and every place
    // where they meet the input takes one product.
    rig.run ({ noise (length, 43u, 0.5f), noise (length, 44u, 0.5f) }, length);
    for (int c = 0; c < 2; ++c)
    {
        const int64_t more = seg.head (c)->sharedOutputPeriods() - periods[c];
        EXPECT_GE (more, length / seg.head (c)->getPartitionSize() - 1);
        EXPECT_EQ (seg.head (c)->mergedProducts() - merged[c], meet[c] * more);
    }
    EXPECT_EQ (rig.engine.unplannedSharedPeriods(), 0);
}

// Bursts of sound between silences that outlast the large partitions, so
// that the periods a product meets hold sound, silence or both: within float
// rounding of a double-precision direct convolution, the outputs shared or
// each their own, and the first sound after the start and after each silence
// whole.
TEST (EngineConvolution, BurstsBetweenSilencesStayWithinFloatRoundingOfDirectConvolution)
{
    const double rate = 48000.0;
    const int length = (int) (1.5 * rate);
    const std::vector<Signal> h { testutil::decayingNoise (length, length / 6.9, 51u) };
    struct Burst
    {
        int at, count;
    };
    Signal input ((size_t) (1.2 * rate), 0.0f);
    for (const Burst b : { Burst { 0, 700 }, Burst { 9000, 1500 }, Burst { 31000, 300 }, Burst { 56000, 1 } })
    {
        const auto burst = noise (b.count, 60u + (unsigned) b.at, 0.5f);
        std::copy (burst.begin(), burst.end(), input.begin() + b.at);
    }
    const std::vector<Signal> x { input };
    const int total = (int) input.size() + length;
    const auto ref = directConvolution (x[0], h[0], total);
    for (const bool sharing : { true, false })
    {
        SCOPED_TRACE (testing::Message() << "sharing " << sharing);
        Rig rig (h, 64, rate, RigOptions { sharing, true });
        const auto y = rig.run (x, total);
        expectClose (y[0], ref, 1e-6 * peak (ref), "engine vs double-precision direct convolution");
        EXPECT_EQ (rig.engine.mergedProducts() > 0, sharing);
    }
}

// The heads of one partition size share one output, neighbouring segments'
// partitions at one place summed: within float rounding (1e-6 of the peak)
// of every head making its own, through a response change with its
// crossfades (a partition size's shared outputs come apart before the new
// response's loads reach its slots, so the later heads go on sharing while
// the early ones change, and heads the new response has loaded share again
// while the rest comes in), to a longer response (whose fewer segments leave
// slots to fade out) or a shorter one, cross-feeds that differ between
// segments (where neighbours hear different inputs, each meets its own), a
// tail reset and a silence long enough for the convolvers to rest and start
// again; all of it without touching the heap. Members whose places other
// members' rings hold copy no input spectrum: the same bits as with every
// member copying each period, through all of it (the groups forming and
// coming apart, crossfades, the reset, the silence).
TEST_F (SeededEngine, SharedOutputsStayWithinFloatRoundingOfSeparateOnes)
{
    struct Case
    {
        double rate;
        int block;
        double seconds;
        double laterRatio; // the later response's length over the first's
        bool crossfeeds = true;
    };
    for (const Case k : { Case { 48000.0, 64, 2.5, 4.0 / 3.0 }, Case { 96000.0, 256, 1.2, 4.0 / 3.0 },
                          Case { 44100.0, 1000, 3.0, 4.0 / 3.0 }, Case { 192000.0, 128, 0.8, 4.0 / 3.0 },
                          Case { 48000.0, 64, 2.5, 0.8 }, Case { 96000.0, 256, 1.2, 0.8 },
                          Case { 48000.0, 64, 2.5, 4.0 / 3.0, false }, Case { 44100.0, 1000, 3.0, 0.8, false },
                          Case { 96000.0, 1024, 0.5, 4.0 / 3.0 }, Case { 96000.0, 1024, 0.5, 4.0 / 3.0, false } })
    {
        SCOPED_TRACE (testing::Message() << k.rate << " Hz, blocks of " << k.block << ", later response "
                                         << k.laterRatio << " times as long" << (k.crossfeeds ? "" : ", no cross-feeds"));
        RoadScenario scenario (k.rate, k.block, k.seconds, k.laterRatio);
        const auto crossfeedOf = [&] (int segment)
        {
            return k.crossfeeds ? RoadScenario::crossfeedOf (segment) : 0.0f;
        };
        const int total = scenario.total, change = scenario.change, reset = scenario.reset;
        const auto& x = scenario.x;
        auto& later = scenario.later;
        makeEffectsConstant (later);
        for (int i = 0; i < later.segmentCount; ++i)
            later.segments[(size_t) i]->inputCrossfeed = crossfeedOf (i);

        std::vector<Signal> out[3]; // shared, separate, shared with every member copying its spectra
        int64_t served[3] = {}, unheld = 0;
        int64_t shared[2] = {}, sharedBeforeChange = 0, sharedDuringChange = 0;
        int64_t sharedAtHalfLoaded = 0, sharedAtLastLoad = 0; // while the new response comes in
        int64_t merged[2] = {}, mergedBeforeChange = 0, mergedDuringChange = 0;
        // Plain heads' shared outputs (at 96 kHz in blocks of 1024): before the change and after it.
        int64_t plainBeforeChange = 0, plainDuringChange = 0, plainShared = 0;
        std::size_t heapUse = 0;
        bool loaded = true;
        // Each segment is handed over a few blocks before its deadline (as
        // the processor's render delivers them). A slot whose output was
        // shared takes it when the shared output has come apart; the other
        // run takes each segment in the same block as the first.
        std::vector<int64_t> due, taken;
        taken.reserve ((size_t) later.segmentCount);
        for (int run = 0; run < 3; ++run)
        {
            Rig rig (RoadScenario::responses (50u, scenario.length), k.block, k.rate, { run != 1, true });
            rig.engine.setRingCover (run == 0);
            // The same cross-feeds before the change: where a slot's changes,
            // what its delayed convolvers hear changes with their lookback.
            for (int i = 0; i < rig.model.segmentCount; ++i)
                rig.model.segments[(size_t) i]->inputCrossfeed = crossfeedOf (i);
            rig.engine.applySegmentSettings (rig.model);
            testutil::ResponseHandOver handOver;
            out[run] = x;
            int next = 0;
            for (int p = 0; p < total; p += k.block)
            {
                const int n = std::min (k.block, total - p);
                if (p <= change && change < p + n)
                {
                    handOver.begin (rig.engine, later);
                    if (run == 0)
                    {
                        sharedBeforeChange = rig.engine.sharedOutputPeriods();
                        mergedBeforeChange = rig.engine.mergedProducts();
                        plainBeforeChange = plainSharedPeriods (rig.engine);
                        for (int i = 0; i < later.segmentCount; ++i)
                            due.push_back (std::max<int64_t> (i > 0 ? due.back() : 0,
                                                              p + rig.engine.deadlineOf (i) - 4 * k.block));
                    }
                }
                hvk::test::CountAllocations count;
                if (handOver.model != nullptr)
                {
                    while (next < later.segmentCount
                           && (run == 0 ? p >= due[(size_t) next] : next < (int) taken.size() && p >= taken[(size_t) next])
                           && rig.engine.loadImpulseSegment (later, next))
                    {
                        if (run == 0)
                            taken.push_back (p);
                        ++next;
                        if (run == 0 && next == later.segmentCount / 2)
                            sharedAtHalfLoaded = rig.engine.sharedOutputPeriods();
                        if (run == 0 && next == later.segmentCount)
                            sharedAtLastLoad = rig.engine.sharedOutputPeriods();
                    }
                    rig.engine.retireUnusedSlots (INT64_MAX);
                }
                const int32_t split[] = { reset - p };
                const bool resets = p <= reset && reset < p + n;
                rig.engine.process (out[run][0].data() + p, n, out[run][1].data() + p, n, resets ? split : nullptr,
                                    resets ? 1 : 0);
                heapUse += count.allocations() + count.releases();
                if (run == 0 && p <= reset && reset < p + n)
                {
                    sharedDuringChange = rig.engine.sharedOutputPeriods();
                    mergedDuringChange = rig.engine.mergedProducts();
                    plainDuringChange = plainSharedPeriods (rig.engine);
                }
            }
            served[run] = rig.engine.servedTransforms();
            unheld += rig.engine.unheldSpectra();
            loaded = loaded && next == later.segmentCount;
            if (run == 2)
                continue;
            shared[run] = rig.engine.sharedOutputPeriods();
            merged[run] = rig.engine.mergedProducts();
            if (run == 0)
                plainShared = plainSharedPeriods (rig.engine);
        }
        if (k.block == 1024)
        {
            EXPECT_GT (plainBeforeChange, 0);
            EXPECT_GT (plainShared, plainDuringChange) << "plain heads shared again after the change";
        }
        // Where neighbours hear different inputs, no member's places are all held by others.
        if (! k.crossfeeds)
        {
            EXPECT_GT (served[0], 0);
        }
        EXPECT_EQ (served[1] + served[2], 0);
        EXPECT_EQ (unheld, 0);
        for (int c = 0; c < 2; ++c)
            EXPECT_TRUE (out[0][(size_t) c] == out[2][(size_t) c]) << "channel " << c << ": members copying their spectra";
        EXPECT_TRUE (loaded);
        EXPECT_EQ (heapUse, 0u);
        EXPECT_GT (sharedBeforeChange, 0);
        EXPECT_GT (sharedAtLastLoad, sharedAtHalfLoaded) << "shared while the later half of the new response came in";
        EXPECT_GT (shared[0], sharedDuringChange) << "shared again after the change";
        EXPECT_EQ (shared[1], 0);
        EXPECT_GT (mergedBeforeChange, 0);
        EXPECT_GT (merged[0], mergedDuringChange) << "summed again after the change";
        EXPECT_EQ (merged[1], 0);
        for (int c = 0; c < 2; ++c)
        {
            const double top = peak (out[1][(size_t) c]);
            double worst = 0;
            size_t at = 0;
            for (size_t i = 0; i < out[0][(size_t) c].size(); ++i)
                if (std::fabs (out[0][(size_t) c][i] - out[1][(size_t) c][i]) > worst)
                {
                    worst = std::fabs (out[0][(size_t) c][i] - out[1][(size_t) c][i]);
                    at = i;
                }
            EXPECT_LE (worst, 1e-6 * top) << "channel " << c << ", worst at sample " << at;
        }
    }
}

// Effects that come to run per slot (segments with widths of their own)
// wait until no slot's output is part of another's: the shared outputs
// come apart, none forms while the effects run per slot, and the output
// then is that of segments making their own outputs throughout.
TEST_F (SeededEngine, SharedOutputsComeApartBeforeEffectsRunPerSlot)
{
    const double rate = 48000.0;
    const int block = 128, length = 96000, total = 4 * length;
    const std::vector<Signal> h { testutil::decayingNoise (length, length / 6.9, 90u),
                                  testutil::decayingNoise (length, length / 6.9, 91u) };
    const std::vector<Signal> x { noise (total, 92u, 0.5f), noise (total, 93u, 0.5f) };
    const int switchAt = length;
    std::vector<Signal> out[2];
    int64_t sharedAtSwitch = 0, sharedLater = 0, sharedAtEnd = 0;
    for (int run = 0; run < 2; ++run)
    {
        Rig rig (h, block, rate, { run == 0, true });
        out[run] = x;
        for (int p = 0; p < total; p += block)
        {
            if (p == switchAt)
            {
                // Widths that vary over the tail, one per segment.
                rig.model.envelopes[19].knotCount = 2;
                for (int i = 0; i < rig.model.segmentCount; ++i)
                    rig.model.segments[(size_t) i]->widthHigh = i % 2 == 0 ? 0.4f : 1.4f;
                rig.engine.applySegmentSettings (rig.model);
                if (run == 0)
                    sharedAtSwitch = rig.engine.sharedOutputPeriods();
            }
            if (run == 0 && p == 2 * length)
                sharedLater = rig.engine.sharedOutputPeriods();
            rig.engine.process (out[run][0].data() + p, block, out[run][1].data() + p, block, nullptr, 0);
        }
        if (run == 0)
            sharedAtEnd = rig.engine.sharedOutputPeriods();
    }
    EXPECT_GT (sharedAtSwitch, 0);
    EXPECT_EQ (sharedLater, sharedAtEnd) << "no shared output while effects run per slot";
    for (int c = 0; c < 2; ++c)
    {
        const double top = peak (out[1][(size_t) c]);
        double worst = 0;
        for (size_t i = (size_t) (3 * length); i < (size_t) total; ++i)
            worst = std::max (worst, (double) std::fabs (out[0][(size_t) c][i] - out[1][(size_t) c][i]));
        EXPECT_LE (worst, 1e-5 * top) << "channel " << c;
    }
}

// Segments of one partition size share the transforms of their input
// periods, and delayed convolvers read a period from the input history when
// they transform it (not block by block as it comes): the output is the
// same, bit for bit, as with every convolver keeping and transforming its
// own input, through cross-feeds that differ between segments,
// a response change with its crossfades, a tail reset and a silence long
// enough for the convolvers to rest and start again.
TEST_F (SeededEngine, SharedInputTransformsChangeNoBit)
{
    struct Case
    {
        double rate;
        int block;
        double seconds;
    };
    for (const Case k : { Case { 48000.0, 64, 2.5 }, Case { 96000.0, 256, 1.2 }, Case { 44100.0, 1000, 3.0 },
                          Case { 192000.0, 128, 0.8 } })
    {
        SCOPED_TRACE (testing::Message() << k.rate << " Hz, blocks of " << k.block);
        RoadScenario scenario (k.rate, k.block, k.seconds);
        const int total = scenario.total, change = scenario.change, reset = scenario.reset;
        const auto& x = scenario.x;
        const auto& later = scenario.later;

        std::vector<Signal> out[2];
        int64_t shared[2] = {}, fromHistory[2] = {};
        for (int run = 0; run < 2; ++run)
        {
            Rig rig (RoadScenario::responses (50u, scenario.length), k.block, k.rate);
            rig.engine.setInputSharing (run == 0);
            testutil::ResponseHandOver handOver;
            out[run] = x;
            for (int p = 0; p < total; p += k.block)
            {
                const int n = std::min (k.block, total - p);
                if (p <= change && change < p + n)
                    handOver.begin (rig.engine, later);
                handOver.step (rig.engine, n);
                const int32_t split[] = { reset - p };
                const bool resets = p <= reset && reset < p + n;
                rig.engine.process (out[run][0].data() + p, n, out[run][1].data() + p, n, resets ? split : nullptr,
                                    resets ? 1 : 0);
            }
            shared[run] = rig.engine.sharedTransforms();
            fromHistory[run] = rig.engine.historyPeriods();
        }
        EXPECT_GT (shared[0], 0);
        EXPECT_EQ (shared[1], 0);
        EXPECT_GT (fromHistory[0], 0);
        EXPECT_EQ (fromHistory[1], 0);
        for (int c = 0; c < 2; ++c)
        {
            size_t firstDifference = out[0][(size_t) c].size();
            for (size_t i = 0; i < out[0][(size_t) c].size(); ++i)
                if (out[0][(size_t) c][i] != out[1][(size_t) c][i])
                {
                    firstDifference = i;
                    break;
                }
            EXPECT_EQ (firstDifference, out[0][(size_t) c].size()) << "channel " << c;
        }
    }
}

TEST_F (SeededEngine, SilenceAfterTheTailWithoutDenormals)
{
    for (int run = 0; run < 3; ++run)
    {
        const bool effects = run > 0;
        const bool mono = run == 2;
        const double rate = mono ? 44100.0 : 48000.0;
        std::vector<Signal> h { decayingImpulse (12000, rate, 3) };
        if (! mono)
            h.push_back (decayingImpulse (12000, rate, 4));
        Rig rig (h, 256, rate);
        rig.engine.setOutputAllpassEnabled (true);
        if (effects)
        {
            rig.model.settings.chorusEnabled = rig.model.settings.phaseDistEnabled = rig.model.settings.saturationEnabled = true;
            for (auto& s : rig.model.segments)
            {
                s->phaseDistAmount = 0.7f;
                s->chorusDepth = 0.6f;
                s->saturationGainDb = 24.0f;
                s->widthLow = 0.3f;
                s->widthHigh = 1.4f;
                s->inputCrossfeed = 0.4f;
                s->effectLowHz = 200.0f;
                s->effectHighHz = 6000.0f;
            }
            rig.engine.applySegmentSettings (rig.model);
        }
        const int total = 48000 * 3;
        const auto y = rig.run ({ noise (2000, 5, 0.5f), noise (2000, 6, 0.5f) }, total);
        ASSERT_EQ (y.size(), mono ? 1u : 2u);
        for (const auto& ch : y)
        {
            for (float v : ch)
            {
                ASSERT_TRUE (std::isfinite (v));
                ASSERT_TRUE (v == 0.0f || std::fabs (v) >= FLT_MIN) << "denormal in the tail";
            }
            // Long after the response has decayed, silence in gives silence out.
            double late = 0;
            for (int i = total - 24000; i < total; ++i)
                late = std::max (late, (double) std::fabs (ch[(size_t) i]));
            EXPECT_LT (late, 1e-6) << (effects ? "with effects" : "plain");
        }
    }
}

// Tail reset at 48 kHz: 432 samples of fade-out, history and slots cleared,
// 48 samples of input fade-in; the reverb restarts from the new input only.
TEST_F (SeededEngine, TailResetTimings)
{
    const double rate = 48000.0;
    const Signal h = decayingImpulse (3000, rate, 8);
    Rig rig ({ h }, 256, rate);
    EXPECT_EQ (rig.engine.fadeOutLength, 432);
    EXPECT_EQ (rig.engine.fadeInLength, 48);
    const Signal x = noise (8000, 9, 0.5f);
    const int total = 8000, split = 2600;
    const auto y = rig.run ({ x }, total, [&] (int p)
                            {
                                return p <= split && split < p + 256 ? std::vector<int32_t> { split - p } : std::vector<int32_t> {};
                            });
    const auto before = directConvolution (x, h, total);
    auto s = [] (float v)
    {
        return (3.0f - 2.0f * v) * v * v;
    };
    for (int i = 0; i < split; ++i)
        ASSERT_NEAR (y[0][(size_t) i], before[(size_t) i], 2e-5) << i;
    for (int k = 0; k < 432; ++k)
    {
        const float g = hvk::ReverbEngine::fadeCurve (s (std::max (1.0f - (float) (k + 1) / 432.0f, 0.0f)));
        ASSERT_NEAR (y[0][(size_t) (split + k)], before[(size_t) (split + k)] * g, 2e-5) << k;
    }
    // After the fade-out the input restarts, faded in, into an empty history.
    const int restart = split + 432;
    Signal x2 ((size_t) (total - restart));
    for (size_t i = 0; i < x2.size(); ++i)
    {
        const float g = i < 48 ? hvk::ReverbEngine::fadeCurve (s (std::min ((float) (i + 1) / 48.0f, 1.0f))) : 1.0f;
        x2[i] = x[(size_t) restart + i] * g;
    }
    const auto after = directConvolution (x2, h, (int) x2.size());
    for (size_t i = 0; i < x2.size(); ++i)
        ASSERT_NEAR (y[0][(size_t) restart + i], after[i], 2e-5) << i;
    EXPECT_EQ (rig.engine.resetState, 0);
}

TEST_F (SeededEngine, HeldResetStaysSilentAndSplitEdgeCases)
{
    const double rate = 48000.0;
    Rig rig ({ decayingImpulse (3000, rate, 8) }, 128, rate);
    Signal x = noise (128, 3, 0.5f);
    // A reset while a fade runs is ignored; a held reset keeps the output silent.
    rig.engine.holdSilent = true;
    rig.engine.resetPending = true;
    for (int b = 0; b < 10; ++b)
    {
        Signal y = x;
        const int32_t pos[] = { 5, 5, 90 };
        rig.engine.process (y.data(), 128, nullptr, 0, pos, 3);
        if (b >= 4) // 432 samples of fade-out are over
        {
            EXPECT_EQ (peak (y), 0.0) << b;
            EXPECT_EQ (rig.engine.resetState, 2);
        }
    }
    rig.engine.holdSilent = false;
    Signal y = x;
    rig.engine.process (y.data(), 128, nullptr, 0, nullptr, 0);
    EXPECT_EQ (rig.engine.resetState, 0); // 48 samples of fade-in done within the block
    EXPECT_GT (peak (y), 0.0);
    // A split at 0 takes the whole block as one reset span and drops a pending reset.
    rig.engine.resetPending = true;
    const int32_t zero[] = { 0 };
    y = x;
    rig.engine.process (y.data(), 128, nullptr, 0, zero, 1);
    EXPECT_FALSE (rig.engine.resetPending);
    EXPECT_EQ (rig.engine.resetState, 1);
}

// Every change of response crossfades over 20 ms, whatever the segments'
// lengths: all slots take their new segment in the same block, so the output
// is exactly (1 - w) old + w new with w rising over 960 samples, and after the
// fade it is the new response applied to the whole input history: the sound
// already in the reverb keeps its tail.
TEST_F (SeededEngine, ResponseChangesCrossfadeWhateverTheLengths)
{
    const double rate = 48000.0;
    const int length = 9000, block = 128, total = 48000, fade = 960;
    const Signal a = decayingImpulse (length, rate, 30), b = decayingImpulse (length, rate, 31);
    const Signal c = decayingImpulse (length + 30000, rate, 32); // other segments, other partitions
    Rig rig ({ a }, block, rate);
    const Signal x = noise (total, 40, 0.5f);
    const auto ya = directConvolution (x, a, total), yb = directConvolution (x, b, total), yc = directConvolution (x, c, total);

    hvk::ReverbImpulseModel same, longer;
    loadKnownResponse (same, { b }, block, rate);
    loadKnownResponse (longer, { c }, block, rate);
    ASSERT_NE (same.segmentCount, longer.segmentCount);
    const int first = 12800, second = 25600;
    // Room for every slot to hold both segments at once, so that all of them
    // change in the same block (the processor hands them over as they render),
    // and a history that reaches as far as the longer response from the start.
    ASSERT_TRUE (rig.engine.convolverMemory().grow (2 * rig.engine.memoryNeeded (longer)));
    ASSERT_TRUE (rig.engine.reserveMemory (longer));
    testutil::ResponseHandOver handOver;
    std::vector<Signal> out { x };
    for (int p = 0; p < total; p += block)
    {
        if (p == first)
            handOver.begin (rig.engine, same);
        if (p == second)
            handOver.begin (rig.engine, longer);
        handOver.step (rig.engine, block);
        rig.engine.process (out[0].data() + p, block, nullptr, 0, nullptr, 0);
        if (p == first || p == second)
        {
            EXPECT_TRUE (handOver.loaded()) << "every segment in the block of the change";
        }
    }
    auto expected = [&] (int n)
    {
        if (n < first)
            return ya[(size_t) n];
        if (n < second)
        {
            const double w = std::min (1.0, (n - first) / (double) fade);
            return (1.0 - w) * ya[(size_t) n] + w * yb[(size_t) n];
        }
        const double w = std::min (1.0, (n - second) / (double) fade);
        return (1.0 - w) * yb[(size_t) n] + w * yc[(size_t) n];
    };
    for (int n = 0; n < total; ++n)
        ASSERT_NEAR (out[0][(size_t) n], expected (n), 2e-5) << n;
}

// The input history reaches as far as the response given to reserveMemory
// (a ring of no particular size, which the input wraps around many times
// here); a segment beyond it waits for the history to grow (here it never does, as
// nothing serves the request) and stays silent instead of reading wrapped input.
TEST_F (SeededEngine, HistoryReachAndSegmentsBeyondIt)
{
    const double rate = 8000.0;
    hvk::ReverbEngine engine;
    engine.setOutputAllpassEnabled (false);
    engine.prepare (256, 1, rate);

    hvk::ReverbImpulseModel model;
    model.segments.clear();
    auto add = [&] (int start)
    {
        auto seg = std::make_unique<hvk::ImpulseSegment>();
        seg->layout = { start, start, start, start + 512, start + 1024, 512, 0 };
        seg->samples[0].resize (1024);
        for (int i = 0; i < 1024; ++i)
            seg->samples[0].data[i] = i == 0 ? 1.0f : 0.0f;
        seg->inputCrossfeed = 0.0f;
        model.segments.push_back (std::move (seg));
    };
    add (0);
    add (20000);
    model.segmentCount = 2;
    engine.beginResponse (model);
    ASSERT_TRUE (engine.reserveMemory (model));
    EXPECT_GE (engine.historyReach(), 21024);
    // Neither the longest reach the rate allows, nor the next power of two:
    // the ring holds what the response needs, with less than a quarter more.
    EXPECT_LT (engine.historyReach(), 21024 * 5 / 4);

    const int inside = (int) engine.historyReach() - 2048;
    const int beyond = (int) engine.historyReach() + 4096;
    model.segments[1]->layout = { inside, inside, inside, inside + 512, inside + 1024, 512, 0 };
    add (beyond);
    model.segmentCount = 3;
    engine.beginResponse (model);
    ASSERT_TRUE (engine.convolverMemory().grow (engine.memoryNeeded (model)));
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE (engine.loadImpulseSegment (model, i));
    EXPECT_FALSE (engine.loadImpulseSegment (model, 2));

    // One click in; echoes at 0 and `inside`, none at `beyond` (nor a wrapped one).
    const int total = beyond + 2048;
    Signal y ((size_t) total, 0.0f);
    y[100] = 1.0f;
    for (int p = 0; p < total; p += 256)
        engine.process (y.data() + p, std::min (256, total - p), nullptr, 0, nullptr, 0);
    EXPECT_NEAR (y[100], 1.0f, 1e-5);
    EXPECT_NEAR (y[(size_t) (100 + inside)], 1.0f, 1e-5);
    double rest = 0;
    for (int i = 0; i < total; ++i)
        if (i != 100 && i != 100 + inside)
            rest = std::max (rest, (double) std::fabs (y[(size_t) i]));
    EXPECT_LT (rest, 1e-5);
}

namespace
{
Signal clickAndLateEcho (int length)
{
    Signal h ((size_t) length, 0.0f);
    h[0] = 1.0f;
    h[(size_t) length - 1000] = 0.5f;
    return h;
}

// A click through a response whose memory comes from the worker, played as
// a real-time host plays it: the memory asked for in the first block and
// taken as it comes, the segments loaded once it is in, the worker given time
// between blocks. Counts what the audio thread allocates and releases.
struct WorkerPlayback
{
    std::size_t allocations = 0, releases = 0;
    int loaded = 0, loadedBeforeClick = 0, clickAt = 0;
    Signal y;

    void play (hvk::ReverbEngine& engine, const hvk::ReverbImpulseModel& model, int block, int length)
    {
        engine.beginResponse (model);
        engine.applySegmentSettings (model);
        clickAt = 64 * block;
        const int total = clickAt + length + 4 * block;
        y.assign ((size_t) total, 0.0f);
        y[(size_t) clickAt] = 1.0f;
        for (int p = 0; p < total; p += block)
        {
            {
                hvk::test::CountAllocations count;
                if (p == 0)
                    engine.requestMemory (model);
                engine.adoptMemory();
                while (loaded < model.segmentCount && engine.memoryReady (model) && engine.loadImpulseSegment (model, loaded))
                    ++loaded;
                engine.process (y.data() + p, std::min (block, total - p), nullptr, 0, nullptr, 0);
                allocations += count.allocations();
                releases += count.releases();
            }
            if (p == clickAt - block)
                loadedBeforeClick = loaded;
            for (int k = 0; k < 20000 && engine.awaitingWorker(); ++k)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }
    // The output `n` samples after the click.
    float after (int n) const { return y[(size_t) (clickAt + n)]; }
};
} // namespace

// A 20 s response at 192 kHz whose memory comes from the worker thread, as
// on the audio thread: the history grows to its reach while the early
// segments already play (the far ones wait for it), and a click comes back
// whole from both ends of the response. The audio thread takes no memory.
TEST_F (SeededEngine, LongResponseAtTheHighestRateGetsItsMemoryFromTheWorker)
{
    const double rate = 192000.0;
    const int block = 512, length = (int) (20.0 * rate);
    hvk::ReverbImpulseModel model;
    loadKnownResponse (model, { clickAndLateEcho (length) }, block, rate);
    hvk::ReverbEngine engine;
    engine.setOutputAllpassEnabled (false);
    engine.startMemoryWorker();
    engine.prepare (block, 1, rate);
    const auto reachBefore = engine.historyReach();

    WorkerPlayback run;
    run.play (engine, model, block, length);
    EXPECT_GT (run.loadedBeforeClick, 0) << "the first segments are in before the click";
    EXPECT_EQ (run.loaded, model.segmentCount);
    EXPECT_GE (engine.historyReach(), (int64_t) length);
    EXPECT_LT (reachBefore, (int64_t) length / 16);
    EXPECT_NEAR (run.after (0), 1.0f, 1e-4);
    EXPECT_NEAR (run.after (length - 1000), 0.5f, 1e-4);
    EXPECT_EQ (run.allocations, 0u);
    EXPECT_EQ (run.releases, 0u);
}

// Slots the worker offers are taken by the audio thread while the worker
// looks its offers over again in its next rounds (those below the slots
// built, or made for an older prepare, go). Here a second thread serves
// without pause, so that its rounds meet every take: every slot the response
// needs is taken, each once, and nothing else of the engine is disturbed.
// Only many rounds provoke the meeting: a stress, not a forced order.
TEST_F (SeededEngine, SlotsAreTakenWhileTheWorkerLooksItsOffersOver)
{
    const double rate = 48000.0;
    const int block = 64;
    hvk::ReverbImpulseModel model;
    loadKnownResponse (model, { decayingImpulse ((int) (2.0 * rate), rate, 53) }, block, rate);
    ASSERT_GE (model.segmentCount, 8);
    for (int round = 0; round < 40; ++round)
    {
        hvk::ReverbEngine engine;
        engine.setOutputAllpassEnabled (false);
        engine.prepare (block, 1, rate);
        engine.beginResponse (model);
        engine.requestMemory (model);
        std::atomic<bool> done { false };
        std::thread worker ([&]
                            {
                                while (! done.load())
                                    engine.serveMemory();
                            });
        // The offers wait for the next block, as they do for a host's.
        for (int k = 0; k < 20000 && engine.awaitingWorker(); ++k)
            std::this_thread::sleep_for (std::chrono::microseconds (100));
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
        Signal y ((size_t) block, 0.0f);
        for (int k = 0; k < 20000 && ! engine.memoryReady (model); ++k)
        {
            engine.adoptMemory();
            engine.process (y.data(), block, nullptr, 0, nullptr, 0);
            std::this_thread::sleep_for (std::chrono::microseconds (100));
        }
        done.store (true);
        worker.join();
        ASSERT_TRUE (engine.memoryReady (model)) << "round " << round;
        EXPECT_FALSE (engine.awaitingWorker()) << "round " << round;
    }
}

// Slots offered for one prepare and not yet taken when the host prepares
// again at another rate go back from the audio thread and are made again for
// the new one; all the response needs are taken in the end, the audio thread
// allocating nothing, and a click comes back from both ends of the response.
TEST_F (SeededEngine, SlotsOfferedBeforeAPrepareAreMadeAgainForIt)
{
    const int block = 256;
    hvk::ReverbEngine engine;
    engine.setOutputAllpassEnabled (false);
    engine.startMemoryWorker();
    engine.prepare (block, 1, 48000.0);
    hvk::ReverbImpulseModel before;
    loadKnownResponse (before, { decayingImpulse (96000, 48000.0, 54) }, block, 48000.0);
    engine.beginResponse (before);
    engine.requestMemory (before);
    engine.wakeMemoryWorker();
    for (int k = 0; k < 20000 && engine.awaitingWorker(); ++k)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    const double rate = 44100.0;
    const int length = 88200;
    hvk::ReverbImpulseModel model;
    loadKnownResponse (model, { clickAndLateEcho (length) }, block, rate);
    engine.prepare (block, 1, rate);
    WorkerPlayback run;
    run.play (engine, model, block, length);
    EXPECT_EQ (run.loaded, model.segmentCount);
    EXPECT_NEAR (run.after (0), 1.0f, 1e-4);
    EXPECT_NEAR (run.after (length - 1000), 0.5f, 1e-4);
    EXPECT_EQ (run.allocations + run.releases, 0u);
}

// The input history follows the response in use through growth and shrink,
// its rings of whatever size the reach asks (made and freed by the worker,
// the audio thread taking them in without allocating): once a response is
// in and has heard its whole length of input since, the output is that
// response applied to the input, against a direct convolution.
TEST_F (SeededEngine, HistoryFollowsTheResponseThroughGrowthAndShrink)
{
    const double rate = 48000.0;
    const int block = 256, phase = 40 * 2048;
    const Signal shortH = decayingImpulse (6000, rate, 51), longH = decayingImpulse (30000, rate, 52);
    const Signal* responses[] = { &shortH, &longH, &shortH, &longH };
    hvk::ReverbImpulseModel models[2];
    loadKnownResponse (models[0], { shortH }, block, rate);
    loadKnownResponse (models[1], { longH }, block, rate);
    hvk::ReverbEngine engine;
    engine.setOutputAllpassEnabled (false);
    engine.startMemoryWorker();
    engine.prepare (block, 1, rate);

    // Scattered clicks of random heights: a direct convolution stays cheap.
    const int total = 4 * phase;
    Signal x ((size_t) total, 0.0f);
    std::minstd_rand random (9);
    for (int n = 0; n < total; n += 1000 + (int) (random() % 1000))
        x[(size_t) n] = (float) (random() % 2001) / 1000.0f - 1.0f;
    Signal y = x;

    std::size_t allocations = 0, releases = 0;
    int64_t reach[4] = {};
    for (int k = 0; k < 4; ++k)
    {
        const auto& model = models[k % 2];
        const int begin = k * phase;
        engine.beginResponse (model);
        engine.applySegmentSettings (model);
        int next = 0, loadedAt = -1;
        for (int p = begin; p < begin + phase; p += block)
        {
            {
                hvk::test::CountAllocations count;
                if (! engine.memoryReady (model))
                    engine.requestMemory (model);
                engine.adoptMemory();
                while (next < model.segmentCount && engine.memoryReady (model) && engine.loadImpulseSegment (model, next))
                    ++next;
                if (next == model.segmentCount && loadedAt < 0)
                    loadedAt = p;
                engine.trimMemory (model);
                engine.retireUnusedSlots (p - begin);
                engine.process (y.data() + p, block, nullptr, 0, nullptr, 0);
                allocations += count.allocations();
                releases += count.releases();
            }
            for (int w = 0; w < 20000 && engine.awaitingWorker(); ++w)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        reach[k] = engine.historyReach();
        ASSERT_GE (loadedAt, 0) << "phase " << k;
        // Checked from a fade and a whole response's length of input after
        // the load, once the slots the old response used alone have played out.
        const int settle = 2 * block + 960;
        int from = loadedAt + settle + (int) responses[k]->size();
        if (k > 0)
            from = std::max (from, begin + settle + (int) responses[k - 1]->size());
        ASSERT_LT (from, begin + phase - 4096) << "phase " << k;
        const auto expected = directConvolution (x, *responses[k], begin + phase);
        for (int n = from; n < begin + phase; ++n)
            ASSERT_NEAR (y[(size_t) n], expected[(size_t) n], 2e-5) << "phase " << k << " at " << n;
    }
    EXPECT_LT (reach[0], reach[1]);
    EXPECT_LT (reach[2], reach[1]) << "the history shrank to the short response";
    EXPECT_GE (reach[3], (int64_t) longH.size());
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (releases, 0u);
}

// Mono then stereo: the slots have both channels' convolvers, the engine asks
// for a new render, and the reloaded stereo response plays on both channels.
TEST_F (SeededEngine, ChannelCountChangeBetweenPrepares)
{
    const double rate = 48000.0;
    const Signal h0 = decayingImpulse (6000, rate, 50), h1 = decayingImpulse (6000, rate, 51);
    Rig rig ({ h0 }, 128, rate);
    EXPECT_FALSE (rig.engine.renderRestartNeeded);
    rig.engine.prepare (128, 2, rate);
    EXPECT_TRUE (rig.engine.renderRestartNeeded);
    rig.channels = 2;
    // Until the new render arrives, the old mono segments do not play.
    auto silent = rig.run ({ noise (1000, 1, 0.5f), noise (1000, 2, 0.5f) }, 4000);
    EXPECT_EQ (peak (silent[0]), 0.0);
    EXPECT_EQ (peak (silent[1]), 0.0);

    rig.engine.prepare (128, 2, rate); // clears the history the silent run left
    loadKnownResponse (rig.model, { h0, h1 }, 128, rate);
    testutil::installResponse (rig.engine, rig.model);
    const std::vector<Signal> x { noise (500, 3, 0.5f), noise (500, 4, 0.5f) };
    const auto y = rig.run (x, 7000);
    expectClose (y[0], directConvolution (x[0], h0, 7000), 2e-5, "left");
    expectClose (y[1], directConvolution (x[1], h1, 7000), 2e-5, "right");
}

TEST_F (SeededEngine, EffectPlacementFollowsConstantEnvelopes)
{
    const double rate = 48000.0;
    Rig rig ({ decayingImpulse (6000, rate, 60), decayingImpulse (6000, rate, 61) }, 128, rate);
    auto& s = rig.model.settings;
    s.chorusEnabled = s.phaseDistEnabled = s.saturationEnabled = true;
    for (auto& seg : rig.model.segments)
        seg->phaseDistAmount = 0.5f;
    // Everything constant: all four on the sum.
    for (auto& e : rig.model.envelopes)
        e.knotCount = 1;
    rig.engine.applySegmentSettings (rig.model);
    rig.run ({ noise (128, 1, 0.5f), noise (128, 2, 0.5f) }, 128);
    for (int e = 0; e < 4; ++e)
    {
        EXPECT_TRUE (rig.engine.summedActive[e]) << e;
        EXPECT_FALSE (rig.engine.perSlotActive[e]) << e;
    }
    // Saturation varies: it and the effects before it run per slot, the ones after it on the sum.
    // They move once they have faded out of the sum (20 ms).
    rig.model.envelopes[hvk::ReverbImpulseModel::saturationGainEnv].knotCount = 3;
    rig.engine.applySegmentSettings (rig.model);
    rig.run ({ noise (2048, 1, 0.5f), noise (2048, 2, 0.5f) }, 2048);
    const bool perSlot[4] = { true, false, true, false };
    for (int e = 0; e < 4; ++e)
    {
        EXPECT_EQ (rig.engine.perSlotActive[e], perSlot[e]) << e;
        EXPECT_EQ (rig.engine.summedActive[e], ! perSlot[e]) << e;
    }
}

// Effects that vary over the tail run their band filters side by side in
// lanes, and the effects of several slots together (the chorus's delay lines
// of all of them in lanes): the output is the same, bit for bit, as with
// every filter bank run alone, and as with the slots' effects one slot at a
// time. Uneven blocks; input with gaps, so that some slots hear silence
// while others still sound; the envelopes turning constant half-way, so that
// the effects fade out of the slots; then silence long enough for slots and
// effects to rest, with and without the silence shortcuts; one channel and two.
TEST_F (SeededEngine, EffectsInLanesChangeNoBit)
{
    const double rate = 48000.0;
    const int length = 60000, total = 200000;
    struct Seam
    {
        const char* name;
        std::atomic<bool>& flag;
    };
    const Seam seams[] = { { "filter banks one by one", hvk::bankLanesFlag() },
                           { "slots one by one", hvk::slotGroupsFlag() } };
    for (const Seam& seam : seams)
        for (const int channels : { 2, 1 })
            for (const bool shortcuts : { true, false })
            {
                SCOPED_TRACE (testing::Message() << seam.name << ", " << channels << " channels, shortcuts " << shortcuts);
                std::vector<Signal> h { decayingImpulse (length, rate, 70) };
                std::vector<Signal> x { noise (total / 4, 72, 0.5f) };
                if (channels == 2)
                {
                    h.push_back (decayingImpulse (length, rate, 71));
                    x.push_back (noise (total / 4, 73, 0.5f));
                }
                for (auto& c : x)
                    for (size_t gap : { (size_t) 4000, (size_t) 20000 })
                        std::fill (c.begin() + (std::ptrdiff_t) gap, c.begin() + (std::ptrdiff_t) gap + 6000, 0.0f);
                hvk::setSilenceShortcutsEnabled (shortcuts);
                std::vector<Signal> out[2];
                for (int run = 0; run < 2; ++run)
                {
                    seam.flag.store (run == 0);
                    hvk::setModulationSeedOverride (2024); // the same decorrelators in both
                    Rig rig (h, 256, rate);
                    auto& s = rig.model.settings;
                    s.chorusEnabled = s.phaseDistEnabled = s.saturationEnabled = true;
                    for (auto& seg : rig.model.segments)
                    {
                        seg->phaseDistAmount = 0.6f;
                        seg->chorusDepth = 0.5f;
                        seg->saturationGainDb = 18.0f;
                        seg->effectLowHz = 200.0f;
                        seg->effectHighHz = 8000.0f;
                        seg->widthHigh = 1.3f;
                    }
                    for (auto& e : rig.model.envelopes)
                        e.knotCount = 3;
                    rig.engine.applySegmentSettings (rig.model);
                    out[run] = std::vector<Signal> ((size_t) channels, Signal ((size_t) total, 0.0f));
                    for (int c = 0; c < channels; ++c)
                        std::copy (x[(size_t) c].begin(), x[(size_t) c].end(), out[run][(size_t) c].begin());
                    EXPECT_GT (rig.engine.numSlots, hvk::ChorusProcessor::maxGroup);
                    const int blocks[] = { 256, 7, 100, 1, 255, 64, 33 };
                    for (int p = 0, b = 0; p < total; ++b)
                    {
                        const int n = std::min (blocks[b % 7], total - p);
                        rig.engine.process (out[run][0].data() + p, n, channels == 2 ? out[run][1].data() + p : nullptr,
                                            channels == 2 ? n : 0, nullptr, 0);
                        p += n;
                        // Constant for a while (the effects fade out of the
                        // slots onto the sum), then varying again (back in).
                        const int knots = p >= total / 8 && p < total / 4 ? 1 : 3;
                        if (knots != rig.model.envelopes[0].knotCount)
                        {
                            EXPECT_EQ (rig.engine.perSlotActive[hvk::ReverbEngineSlot::chorusEffect], knots == 1);
                            for (auto& e : rig.model.envelopes)
                                e.knotCount = knots;
                            rig.engine.applySegmentSettings (rig.model);
                        }
                    }
                    EXPECT_TRUE (rig.engine.perSlotActive[hvk::ReverbEngineSlot::chorusEffect]);
                }
                seam.flag.store (true);
                hvk::setSilenceShortcutsEnabled (true);
                for (int c = 0; c < channels; ++c)
                {
                    const auto& a = out[0][(size_t) c];
                    const auto& b = out[1][(size_t) c];
                    const auto diff = std::mismatch (a.begin(), a.end(), b.begin());
                    EXPECT_EQ (diff.first - a.begin(), (std::ptrdiff_t) a.size()) << "channel " << c;
                    EXPECT_GT (peak (a), 0.01);
                }
            }
}

TEST_F (SeededEngine, ProcessNeverAllocates)
{
    const double rate = 44100.0;
    Rig rig ({ decayingImpulse (20000, rate, 70), decayingImpulse (20000, rate, 71) }, 512, rate);
    rig.engine.setOutputAllpassEnabled (true);
    auto& s = rig.model.settings;
    s.chorusEnabled = s.phaseDistEnabled = s.saturationEnabled = true;
    for (auto& seg : rig.model.segments)
        seg->phaseDistAmount = 0.8f;
    rig.engine.applySegmentSettings (rig.model);
    std::vector<Signal> x { noise (512, 1, 0.5f), noise (512, 2, 0.5f) };
    rig.run (x, 2048); // warm up: first placements and periods
    Signal l = x[0], r = x[1];
    hvk::test::CountAllocations count;
    for (int b = 0; b < 200; ++b)
    {
        const int32_t split[] = { 100, 300 };
        std::copy (x[0].begin(), x[0].end(), l.begin());
        std::copy (x[1].begin(), x[1].end(), r.begin());
        rig.engine.process (l.data(), b % 3 == 0 ? 512 : 97, r.data(), 512, split, b % 50 == 0 ? 2 : 0);
    }
    EXPECT_EQ (count.allocations(), 0u);
    EXPECT_EQ (count.releases(), 0u);
}

// Handing over responses of other lengths while processing: every slot was
// built in prepare and the convolvers draw on the pool, which only grows off
// the audio thread (here before each hand-over begins).
TEST_F (SeededEngine, ResponseHandOversNeverAllocate)
{
    const double rate = 48000.0;
    const int block = 256;
    // Effects per slot, and constant (nothing heard per slot).
    for (const bool constantEffects : { false, true })
    {
        SCOPED_TRACE (constantEffects ? "constant effects" : "effects per slot");
        Rig rig ({ decayingImpulse (20000, rate, 80), decayingImpulse (20000, rate, 81) }, block, rate, { true, constantEffects });
        std::vector<hvk::ReverbImpulseModel> responses (3);
        loadKnownResponse (responses[0], { decayingImpulse (90000, rate, 82), decayingImpulse (90000, rate, 83) }, block, rate);
        loadKnownResponse (responses[1], { decayingImpulse (3000, rate, 84), decayingImpulse (3000, rate, 85) }, block, rate);
        loadKnownResponse (responses[2], { decayingImpulse (40000, rate, 86), decayingImpulse (40000, rate, 87) }, block, rate);
        if (constantEffects)
            for (auto& r : responses)
                makeEffectsConstant (r);
        std::vector<Signal> x { noise (block, 1, 0.5f), noise (block, 2, 0.5f) };
        Signal l ((size_t) block), r ((size_t) block);
        testutil::ResponseHandOver handOver;
        for (const auto& response : responses)
        {
            handOver.begin (rig.engine, response);
            std::size_t allocations = 0, releases = 0;
            for (int b = 0; b < 400; ++b)
            {
                l = x[0];
                r = x[1];
                hvk::test::CountAllocations count;
                handOver.step (rig.engine, block);
                rig.engine.process (l.data(), block, r.data(), block, nullptr, 0);
                allocations += count.allocations();
                releases += count.releases();
            }
            EXPECT_EQ (allocations, 0u);
            EXPECT_EQ (releases, 0u);
            EXPECT_TRUE (handOver.loaded());
        }
    }
}

// A segment handed over a few partitions per block sounds exactly like one
// loaded at once: both while the first response arrives (nothing heard yet)
// and while a second replaces it (histories rebuilt from what was heard).
TEST_F (SeededEngine, HandOverAPieceAtATimeEqualsAtOnce)
{
    const double rate = 48000.0;
    const int block = 128, total = 128 * 600;
    const Signal a0 = decayingImpulse (20000, rate, 90), a1 = decayingImpulse (20000, rate, 91);
    const Signal b0 = decayingImpulse (30000, rate, 92), b1 = decayingImpulse (30000, rate, 93);
    hvk::ReverbImpulseModel first, second;
    loadKnownResponse (first, { a0, a1 }, block, rate);
    loadKnownResponse (second, { b0, b1 }, block, rate);
    const std::vector<Signal> x { noise (total, 7, 0.5f), noise (total, 8, 0.5f) };

    // Returns the output and the sample at which the second response was all in.
    auto runWith = [&] (int budget, int& loadedAt)
    {
        hvk::ReverbEngine engine;
        engine.setOutputAllpassEnabled (false);
        engine.prepare (block, 2, rate);
        std::vector<Signal> y = x;
        const hvk::ReverbImpulseModel* model = nullptr;
        int next = 0;
        loadedAt = total;
        for (int p = 0; p < total; p += block)
        {
            if (p == 0 || p == 25600)
            {
                model = p == 0 ? &first : &second;
                next = 0;
                engine.beginResponse (*model);
                engine.reserveMemory (*model);
                engine.applySegmentSettings (*model);
            }
            int allowed = budget;
            while (next < model->segmentCount && engine.continueLoad (*model, next, allowed) == hvk::ReverbEngine::LoadProgress::done)
                ++next;
            if (model == &second && next == model->segmentCount && loadedAt == total)
                loadedAt = p + block;
            engine.process (y[0].data() + p, block, y[1].data() + p, block, nullptr, 0);
        }
        return y;
    };
    int atOnceLoaded = 0, piecesLoaded = 0;
    const auto atOnce = runWith (-1, atOnceLoaded);
    const auto pieces = runWith (64, piecesLoaded);
    // Only the moments at which the segments arrive differ; once all are in
    // and their crossfades (20 ms) are over, the two agree.
    const int from = piecesLoaded + (int) (0.02 * rate) + block;
    ASSERT_LT (from, total - 10000) << "the pieces take too long to arrive";
    for (int c = 0; c < 2; ++c)
        for (int i = from; i < total; ++i)
            ASSERT_NEAR (pieces[(size_t) c][(size_t) i], atOnce[(size_t) c][(size_t) i], 2e-5) << c << " " << i;
    const auto ref = directConvolution (x[0], b0, total);
    for (int i = from; i < total; ++i)
        ASSERT_NEAR (pieces[0][(size_t) i], ref[(size_t) i], 2e-5) << i;
}

// A tail reset while a response is handed over a piece at a time: the segments
// still to come hear only the input after the reset, as those in place do.
TEST_F (SeededEngine, TailResetDuringAHandOverForgetsTheInputBeforeIt)
{
    const double rate = 48000.0;
    const int block = 128, total = 128 * 500, change = 128 * 100, reset = change + 128 * 20;
    const Signal a0 = decayingImpulse (20000, rate, 90), a1 = decayingImpulse (20000, rate, 91);
    const Signal b0 = decayingImpulse (30000, rate, 92), b1 = decayingImpulse (30000, rate, 93);
    hvk::ReverbImpulseModel first, second;
    loadKnownResponse (first, { a0, a1 }, block, rate);
    loadKnownResponse (second, { b0, b1 }, block, rate);
    std::vector<Signal> y { noise (total, 7, 0.5f), noise (total, 8, 0.5f) };
    const Signal x0 = y[0];

    hvk::ReverbEngine engine;
    engine.setOutputAllpassEnabled (false);
    engine.prepare (block, 2, rate);
    const hvk::ReverbImpulseModel* model = nullptr;
    int next = 0, loadedAt = total;
    for (int p = 0; p < total; p += block)
    {
        if (p == 0 || p == change)
        {
            model = p == 0 ? &first : &second;
            next = 0;
            engine.beginResponse (*model);
            engine.reserveMemory (*model);
            engine.applySegmentSettings (*model);
        }
        int allowed = 64;
        while (next < model->segmentCount && engine.continueLoad (*model, next, allowed) == hvk::ReverbEngine::LoadProgress::done)
            ++next;
        if (model == &second && next == model->segmentCount && loadedAt == total)
            loadedAt = p + block;
        if (p == reset)
        {
            ASSERT_LT (next, model->segmentCount) << "the hand-over must still be under way";
            engine.resetPending = true;
        }
        engine.process (y[0].data() + p, block, y[1].data() + p, block, nullptr, 0);
    }
    // The history is cleared once the fade-out ends; the input fades in after.
    const int cleared = reset + engine.fadeOutLength;
    Signal heard = x0;
    std::fill_n (heard.begin(), cleared, 0.0f);
    for (int k = 0; k < engine.fadeInLength; ++k)
    {
        const float u = (float) (k + 1) / (float) engine.fadeInLength;
        heard[(size_t) (cleared + k)] *= hvk::ReverbEngine::fadeCurve ((3.0f - 2.0f * u) * u * u);
    }
    const auto ref = directConvolution (heard, b0, total);
    const int from = std::max (loadedAt, cleared) + (int) (0.02 * rate) + block;
    ASSERT_LT (from, total - 10000) << "the pieces take too long to arrive";
    for (int i = from; i < total; ++i)
        ASSERT_NEAR (y[0][(size_t) i], ref[(size_t) i], 2e-5) << i;
}
