/*
 * Renders whole impulse responses step by step and checks them for repeatability, timing, level,
 * spectrum and memory use. A test fills a model through setupModel, changes envelopes or settings,
 * calls startRender, which fixes the settings for that render, then calls the mono or stereo step
 * with a sample budget until renderPosition reaches segmentCount. Finished segments are already
 * windowed and overlap, so renderAll adds them up into one signal per channel. Many checks compare
 * floats exactly, which holds only when both renders use the same budget or constant filters.
 */
#include "reverb/engine/ReverbImpulseModel.h"

#include "ImpulseModelTestHelpers.h"

#include <gtest/gtest.h>

#include <set>

#include <cmath>
#include <limits>

using namespace hvk;
using namespace hvk::test;

namespace
{
// Adds up in double, so that small squares late in a long response are not lost against a large
// sum.
double energy (const std::vector<float>& x)
{
    double e = 0.0;
    for (float v : x)
        e += (double) v * v;
    return e;
}

bool allFinite (const std::vector<float>& x)
{
    for (float v : x)
        if (! std::isfinite (v))
            return false;
    return true;
}
} // namespace

TEST (ImpulseRenderPasses, SameInputsGiveTheSameResponse)
{
    for (int channels : { 1, 2 })
    {
        ReverbImpulseModel a, b;
        setupModel (a, 48000.0, channels, 512);
        setupModel (b, 48000.0, channels, 512);
        // Moving filters: the same budget cuts give the same designs.
        setEnvelope (a.envelopes[ReverbImpulseModel::highCutEnv], { { 0.0, 0.95 }, { 900.0, 0.4 } });
        setEnvelope (b.envelopes[ReverbImpulseModel::highCutEnv], { { 0.0, 0.95 }, { 900.0, 0.4 } });
        a.startRender();
        b.startRender();
        const auto ra = renderAll (a, 768);
        const auto rb = renderAll (b, 768);
        // Compares every sample of every channel exactly, with no tolerance; the energy check
        // below rules out two equal but silent responses.
        EXPECT_EQ (ra, rb);
        EXPECT_GT (energy (ra[0]), 0.0);

        // A second render of the same model repeats it exactly.
        a.startRender();
        EXPECT_EQ (renderAll (a, 768), ra);
    }
}

// A model keeps the reflections and the starting filter of its last render
// where their settings are unchanged: whatever renders came before, a render
// gives exactly what a fresh model gives with the same settings.
TEST (ImpulseRenderPasses, RenderDoesNotDependOnTheRendersBefore)
{
    struct Step
    {
        const char* what;
        // The lambdas below capture nothing, so they convert to plain function pointers and the
        // same change can be applied to both models.
        void (*change) (ReverbImpulseModel&);
    };
    const Step steps[] = {
        { "reflections on", [] (ReverbImpulseModel& m)
          {
              m.settings.reflectionsLevel = -6.0f;
              m.settings.reflectionsRoomSize = 12.0f;
              m.settings.predelayMs = 8.0f;
          } },
        { "a longer tail alone", [] (ReverbImpulseModel& m)
          {
              setConstant (m.envelopes[ReverbImpulseModel::volumeEnv], 0.8, 1300.0);
          } },
        { "room size", [] (ReverbImpulseModel& m)
          {
              m.settings.reflectionsRoomSize = 30.0f;
          } },
        { "layout", [] (ReverbImpulseModel& m)
          {
              m.settings.reflectionsConfig = 2;
          } },
        { "reflection level", [] (ReverbImpulseModel& m)
          {
              m.settings.reflectionsLevel = -20.0f;
          } },
        { "pre-delay", [] (ReverbImpulseModel& m)
          {
              m.settings.predelayMs = 30.0f;
          } },
        { "high cut at the start", [] (ReverbImpulseModel& m)
          {
              setEnvelope (m.envelopes[ReverbImpulseModel::highCutEnv], { { 0.0, 0.6 }, { 700.0, 0.9 } });
          } },
        { "band A on", [] (ReverbImpulseModel& m)
          {
              m.settings.peqAEnabled = true;
          } },
        { "high cut back", [] (ReverbImpulseModel& m)
          {
              setConstant (m.envelopes[ReverbImpulseModel::highCutEnv], 0.9);
          } },
        { "band A off", [] (ReverbImpulseModel& m)
          {
              m.settings.peqAEnabled = false;
          } },
        { "mono", [] (ReverbImpulseModel& m)
          {
              m.numChannels = 1;
          } },
        { "stereo", [] (ReverbImpulseModel& m)
          {
              m.numChannels = 2;
          } },
        { "reflections off", [] (ReverbImpulseModel& m)
          {
              m.settings.reflectionsLevel = -60.0f;
          } },
        { "reflections back on", [] (ReverbImpulseModel& m)
          {
              m.settings.reflectionsLevel = -20.0f;
          } },
    };
    // This model lives through all the steps and is not prepared again, although they change its
    // tail length and channel count. Anything it wrongly keeps from an earlier render shows up as
    // a difference from the fresh model.
    ReverbImpulseModel kept;
    setupModel (kept, 48000.0, 2, 256);
    kept.startRender();
    renderAll (kept, 1000);
    std::vector<const Step*> done;
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.change (kept);
        done.push_back (&step);
        ReverbImpulseModel fresh;
        setupModel (fresh, 48000.0, 2, 256);
        // The steps build on each other, so the fresh model replays all changes so far, in order.
        // At "band A on", for example, it also gets the longer tail, the new room size and the
        // pre-delay set before.
        for (const auto* d : done)
            d->change (fresh);
        fresh.prepare();
        kept.startRender();
        fresh.startRender();
        const auto a = renderAll (kept, 1000);
        EXPECT_EQ (a, renderAll (fresh, 1000));
        EXPECT_GT (energy (a[0]), 0.0);
    }
}

TEST (ImpulseRenderPasses, ConstantFiltersDoNotDependOnTheBudget)
{
    ReverbImpulseModel a, b;
    setupModel (a, 44100.0, 2, 256);
    setupModel (b, 44100.0, 2, 256);
    a.startRender();
    b.startRender();
    // With constant envelopes the budget's cuts fall between equal filter settings, so 384 and
    // 1000 samples per step must agree exactly. With moving filters the cuts decide where new
    // designs start.
    EXPECT_EQ (renderAll (a, 384), renderAll (b, 1000));
}

TEST (ImpulseRenderPasses, OtherSeedOtherResponse)
{
    ReverbImpulseModel a, b;
    setupModel (a, 48000.0, 1, 512);
    setupModel (b, 48000.0, 1, 512);
    b.settings.randomSeed = 1235;
    a.startRender();
    b.startRender();
    EXPECT_NE (renderAll (a, 768), renderAll (b, 768));
}

TEST (ImpulseRenderPasses, BudgetIsHonoured)
{
    ReverbImpulseModel m;
    setupModel (m, 48000.0, 2, 512);
    m.startRender();
    // The budgets run from a single sample to more than the first two segments hold together.
    for (int budget : { 1, 7, 768, 5000 })
    {
        m.startRender();
        int steps = 0;
        // The step limit ends the loop if a render stalls. It lies above the 48000 steps that a
        // budget of 1 needs for this response.
        while (m.renderPosition < m.segmentCount && steps < 100000)
        {
            const int before = m.renderedUpTo;
            m.renderStepStereo (budget);
            EXPECT_LE (m.renderedUpTo - before, budget);
            // Every step must move forward, or a caller that loops until the end would hang.
            EXPECT_GT (m.renderedUpTo, before);
            ++steps;
        }
        EXPECT_EQ (m.renderedUpTo, m.impulseLength);
        // The step count is the length divided by the budget, rounded up, so no step but the last
        // may use less than its budget. With 48000 samples and a budget of 7 that is 48006 / 7 =
        // 6858.
        EXPECT_EQ (steps, (m.impulseLength + budget - 1) / budget);
    }
}

TEST (ImpulseRenderPasses, SegmentsFinishExactlyAtTheirEnd)
{
    ReverbImpulseModel m;
    setupModel (m, 48000.0, 2, 512);
    m.startRender();
    // Segment 0 ends at 1024, segment 1 at 2560.
    m.renderStepStereo (1023);
    EXPECT_EQ (m.renderPosition, 0);
    m.renderStepStereo (1);
    EXPECT_EQ (m.renderPosition, 1);
    m.renderStepStereo (2560 - 1024);
    EXPECT_EQ (m.renderPosition, 2);

    // The last two segments end on the same sample and finish together.
    m.renderStepStereo (45907 - 2560);
    EXPECT_EQ (m.renderPosition, 10);
    m.renderStepStereo (48000 - 45907 - 1);
    EXPECT_EQ (m.renderPosition, 10);
    m.renderStepStereo (1);
    EXPECT_EQ (m.renderPosition, 12);
    // The last two segments are cut off at the end of the response: 48000 - 40446 = 7554 and 48000
    // - 45907 = 2093 samples.
    EXPECT_EQ (m.segments[10]->samples[0].size, 48000 - 40446);
    EXPECT_EQ (m.segments[11]->samples[0].size, 48000 - 45907);
}

TEST (ImpulseRenderPasses, WindowsOfNeighboursSumToOne)
{
    ImpulseLayoutTable t;
    computeSegmentLayout (512, 48000, t, 48000.0, 1.0);
    // With a constant input of one, each finished segment is its bare window. The 20000 samples
    // must cover the longest segment of this layout.
    std::vector<float> ones (20000, 1.0f);
    std::vector<double> sum (48000, 0.0);
    for (int i = 0; i < t.count; ++i)
    {
        // A copy of the entry with all its positions shifted, so that the segment starts at 0 and
        // can read from the front of the input. The original start is kept to place the window in
        // the sum.
        ImpulseSegmentLayout rel = t.entries[(size_t) i];
        const int start = rel.start;
        rel.start -= start;
        rel.fadeInEnd -= start;
        rel.middle -= start;
        rel.fadeOutStart -= start;
        rel.end -= start;
        AlignedBuffer out (128);
        ReverbImpulseModel::finishSegmentChannel (ones.data(), (int) ones.size(), rel, out);
        ASSERT_EQ (out.size, rel.end);
        for (int j = 0; j < out.size; ++j)
            sum[(size_t) (start + j)] += out.data[j];
        if (i == 1)
        {
            // Segment 1 fades in over 512 samples: 0.5 - 0.5 cos(pi (j + 1) / 512).
            for (int j = 0; j < 512; ++j)
                EXPECT_NEAR (out.data[j], 0.5 - 0.5 * std::cos (M_PI * (j + 1) / 512.0), 2e-6) << j;
        }
        if (i == 0)
        {
            // Segment 1 has come to full gain on this sample, so segment 0 must add nothing.
            EXPECT_EQ (out.data[1023], 0.0f); // last sample of a fade-out
        }
    }
    for (int s = 0; s < 48000; ++s)
        ASSERT_NEAR (sum[(size_t) s], 1.0, 2e-6) << s;
}

// The window gains of a segment are built a little with every render step
// ahead of its end: however the budget cuts that work, every finished
// segment is, bit for bit, the one whose windows are computed whole as it
// finishes (a model without prepare has no room to build them ahead).
TEST (ImpulseRenderPasses, SegmentsDoNotDependOnHowTheirWindowsWereBuilt)
{
    // Copies the segments as they finish rather than adding them up, so that errors in two
    // overlapping windows can't cancel out.
    auto segmentsOf = [] (ReverbImpulseModel& m, int budget)
    {
        std::vector<std::vector<float>> segs;
        m.startRender();
        while (m.renderPosition < m.segmentCount)
        {
            m.renderStepStereo (budget);
            // Each finished segment adds two entries, one per channel, so half the size of segs is
            // the index of the next segment to copy.
            for (int i = (int) segs.size() / 2; i < m.renderPosition; ++i)
                for (int c = 0; c < 2; ++c)
                {
                    const AlignedBuffer& b = m.segments[(size_t) i]->samples[c];
                    segs.emplace_back (b.data, b.data + b.size);
                }
        }
        return segs;
    };
    // Short blocks: segments that double in length, each with fades of new
    // lengths. The filter's rounding follows the budget's cuts, so each
    // budget has its own reference.
    for (int budget : { 1, 37, 96, 768, 1 << 20 })
    {
        ReverbImpulseModel direct, m;
        // The last argument leaves out prepare, which makes this the model that computes its
        // windows whole.
        setupModel (direct, 48000.0, 2, 64, 2900.0, false);
        setupModel (m, 48000.0, 2, 64, 2900.0);
        const auto reference = segmentsOf (direct, budget);
        // More than 20 buffers means more than ten segments, so the comparison can't pass on an
        // almost empty list.
        ASSERT_GT (reference.size(), 20u);
        EXPECT_EQ (segmentsOf (m, budget), reference) << budget;
    }
}

TEST (ImpulseRenderPasses, EndFadeClosesTheResponse)
{
    ReverbImpulseModel m;
    setupModel (m, 48000.0, 1, 512);
    setConstant (m.envelopes[ReverbImpulseModel::densityEnv], 1.0); // dense: every few samples
    m.startRender();
    const auto r = renderAll (m, 4096)[0];
    // The closing fade lasts 100 ms, which is 4800 samples at 48 kHz.
    const int F = 4800;
    // The fade is the cubic x^2 (3 - 2x), taken at x = 1 / F, one sample before it reaches zero.
    // That is about 1.3e-7, so the last sample may be at most some 5e-7 of the peak.
    const double gLast = (1.0 / F) * (1.0 / F) * (3.0 - 2.0 / F);
    float peak = 0.0f;
    for (float v : r)
        peak = std::max (peak, std::fabs (v));
    EXPECT_LE (std::fabs (r.back()), peak * gLast * 4.0);
    // The last 100 ms carry far less energy than the 100 ms before them.
    const std::vector<float> before (r.end() - 2 * F, r.end() - F), last (r.end() - F, r.end());
    EXPECT_LT (energy (last), 0.6 * energy (before));
}

TEST (ImpulseRenderPasses, MonoAndStereoDiffer)
{
    ReverbImpulseModel mono, stereo;
    setupModel (mono, 48000.0, 1, 512);
    setupModel (stereo, 48000.0, 2, 512);
    mono.startRender();
    stereo.startRender();
    const auto m = renderAll (mono, 768);
    const auto s = renderAll (stereo, 768);
    ASSERT_EQ (m.size(), 1u);
    ASSERT_EQ (s.size(), 2u);
    EXPECT_NE (s[0], s[1]);
    EXPECT_NE (m[0], s[0]);
    // Stereo splits the impulses: each channel has about half the energy.
    const double em = energy (m[0]), e0 = energy (s[0]), e1 = energy (s[1]);
    // The tolerances are wide because the impulses are random: the split between the channels is
    // even on average, not exactly.
    EXPECT_NEAR ((e0 + e1) / em, 1.0, 0.15);
    EXPECT_NEAR (e0 / e1, 1.0, 0.2);
}

TEST (ImpulseRenderPasses, CommonRates)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (int channels : { 1, 2 })
        {
            ReverbImpulseModel m;
            // The 400 ms tail is followed by the 100 ms closing fade, hence the 0.5 s in the
            // length below.
            setupModel (m, rate, channels, 512, 400.0);
            m.settings.reflectionsLevel = -10.0f;
            m.settings.predelayMs = 30.0f;
            m.startRender();
            // Pre-delay and tail are each rounded to whole samples before they are added. At 44100
            // Hz that is 1323 + 22050 = 23373.
            EXPECT_EQ (m.impulseLength, (int) std::trunc (0.03 * rate + 0.5) + (int) std::trunc (0.5 * rate + 0.5))
                << rate;
            const auto r = renderAll (m, 1536);
            for (const auto& ch : r)
            {
                EXPECT_TRUE (allFinite (ch));
                EXPECT_GT (energy (ch), 0.0);
            }
            // Nothing before the pre-delay.
            const int pd = m.predelaySamples;
            // Compared exactly with zero: the filters must not start ringing before the pre-delay
            // is over.
            for (int i = 0; i < pd; ++i)
                ASSERT_EQ (r[0][(size_t) i], 0.0f) << rate << " " << i;
        }
}

TEST (ImpulseRenderPasses, EarlyReflectionsFollowTheLevel)
{
    auto render = [] (float level)
    {
        ReverbImpulseModel m;
        setupModel (m, 48000.0, 2, 512);
        // With the volume envelope at 0, all energy in the response comes from the reflections.
        setConstant (m.envelopes[ReverbImpulseModel::volumeEnv], 0.0, 900.0); // silent tail
        m.settings.reflectionsLevel = level;
        m.settings.predelayMs = 20.0f;
        m.settings.reflectionsRoomSize = 10.0f;
        m.settings.reflectionsConfig = 1;
        m.startRender();
        return renderAll (m, 768);
    };
    // -60 dB is the bottom of the range and turns the reflections off completely, while -59.9 dB
    // must still give a signal in both channels.
    const auto off = render (-60.0f);
    EXPECT_EQ (energy (off[0]) + energy (off[1]), 0.0);
    const auto on = render (-59.9f);
    EXPECT_GT (energy (on[0]), 0.0);
    EXPECT_GT (energy (on[1]), 0.0);
    const auto loud = render (0.0f);
    // From -59.9 dB to 0 dB the energy ratio would be about 977000; asking for a factor of 100
    // only checks that the level has a clear effect.
    EXPECT_GT (energy (loud[0]), 100.0 * energy (on[0]));
}

TEST (ImpulseRenderPasses, SettingsChangedDuringARenderWaitForTheNext)
{
    ReverbImpulseModel a, b;
    setupModel (a, 48000.0, 2, 512);
    setupModel (b, 48000.0, 2, 512);
    a.startRender();
    b.startRender();
    // Both models are stopped at the same sample in mid-render, after segments 0 and 1, which end
    // at 1024 and 2560, have finished.
    a.renderStepStereo (3000);
    b.renderStepStereo (3000);
    b.settings.predelayMs = 400.0f;
    b.settings.timeScale = 3.0;
    b.settings.peqAEnabled = true;
    b.settings.reflectionsLevel = 0.0f;
    b.settings.randomSeed = 99;
    // renderAll goes on from the current position but collects segments from 0, so the ones
    // finished before the change are compared as well.
    EXPECT_EQ (renderAll (a, 3000), renderAll (b, 3000));
}

TEST (ImpulseRenderPasses, ExtremeSettingsAreClamped)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        float room;
        int config;
        float level;
        float pd;
        double pdScale;
        double timeScale;
    } cases[] = {
        { 0.0f, -3, 20.0f, -5.0f, 1.0, 1.0 },
        { 1000.0f, 7, 0.0f, 1e6f, 1000.0, 0.0 },
        { nan, 1, nan, nan, nan, nan },
        { 100.0f, 2, -100.0f, 500.0f, 24.0, 1e-9 },
    };
    for (const auto& c : cases)
    {
        ReverbImpulseModel m;
        setupModel (m, 48000.0, 2, 512, 19000.0);
        m.settings.reflectionsRoomSize = c.room;
        m.settings.reflectionsConfig = c.config;
        m.settings.reflectionsLevel = c.level;
        m.settings.predelayMs = c.pd;
        m.settings.predelayScale = c.pdScale;
        m.settings.timeScale = c.timeScale;
        m.startRender();
        // The clamped values are read from the settings that the render uses; m.settings still
        // holds what was written above. A comparison with NaN is false, so these checks also prove
        // that no NaN is left.
        const auto& s = m.getRenderSettings();
        EXPECT_GE (s.reflectionsRoomSize, 1.0f);
        EXPECT_LE (s.reflectionsRoomSize, 100.0f);
        EXPECT_GE (s.reflectionsConfig, 0);
        EXPECT_LE (s.reflectionsConfig, 2);
        EXPECT_GE (s.predelayMs, 0.0f);
        EXPECT_LE (s.predelayMs, 500.0f);
        EXPECT_LE (s.reflectionsLevel, 0.0f);
        EXPECT_GE (s.reflectionsLevel, -60.0f);
        // 12 s of pre-delay and a tail of at most 30 s.
        EXPECT_LE (m.impulseLength, 48000 * 42);
        EXPECT_LE (m.segmentCount, ImpulseLayoutTable::capacity);
        // Render a bounded piece; it stays finite.
        for (int i = 0; i < 20 && m.renderPosition < m.segmentCount; ++i)
            m.renderStepStereo (4096);
        // Looks at the whole of the render buffers, so samples of segments that have not finished
        // yet are covered too.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < m.renderBuffers[ch].size; ++i)
                ASSERT_TRUE (std::isfinite (m.renderBuffers[ch].data[i]));
    }
}

// Rendered the way the processor does it (the engine takes each finished
// segment and gives its samples back), a render takes no memory: finished
// segments take the few spare buffers prepare made, over and over, and the
// silent segments of a long pre-delay take none.
TEST (ImpulseRenderPasses, RenderStepsTakeNoMemoryWhenSamplesComeBack)
{
    ReverbImpulseModel m;
    setupModel (m, 96000.0, 2, 512, 5000.0);
    // Set before the second prepare, because the one in setupModel ran without it and the spare
    // buffers are made in prepare.
    m.renderWithoutAllocating = true;
    m.prepare();
    m.settings.predelayMs = 250.0f;
    m.settings.predelayScale = 24.0; // 6 s of pre-delay at 5 beats per minute
    m.startRender();
    // Kept to show at the end that the render buffer was not moved to a new block.
    const float* r0 = m.renderBuffers[0].data;
    std::set<const float*> used;
    int silent = 0, handedOver = 0;
    while (m.renderPosition < m.segmentCount)
    {
        m.renderStepStereo (768);
        for (; handedOver < m.renderPosition; ++handedOver)
        {
            const auto& s = *m.segments[(size_t) handedOver];
            // A segment that ends by the last pre-delay sample has nothing to play. Its samples
            // stay at size 0, and it is still counted as finished.
            if (s.layout.end <= m.predelaySamples)
            {
                EXPECT_EQ (s.samples[0].size, 0) << handedOver;
                ++silent;
            }
            else
                for (int c = 0; c < 2; ++c)
                {
                    EXPECT_EQ (s.samples[c].size, s.layout.end - s.layout.start) << handedOver;
                    used.insert (s.samples[c].data);
                }
            // Gives the buffers back at once, as the engine would. Without this the spare buffers
            // run out and the render stops moving forward.
            m.releaseSegmentSamples (handedOver);
        }
    }
    EXPECT_GT (silent, 20);
    // All buffers are back by now, so the spare count is at its full value. It counts per channel,
    // hence the factor of 2, and no more distinct blocks than that may have been used.
    EXPECT_LE ((int) used.size(), 2 * m.spareSampleBuffers());
    EXPECT_EQ (r0, m.renderBuffers[0].data);

    // Kept by their owner, finished segments use up the spare buffers; the
    // next one then waits one sample short of its end, and goes on as soon
    // as a buffer comes back.
    m.settings.predelayScale = 1.0;
    m.startRender();
    while (m.renderPosition < m.segmentCount)
    {
        const int before = m.renderedUpTo;
        m.renderStepStereo (4096);
        // A step that renders nothing is how a caller sees the shortage: renderedUpTo stands still
        // while segments remain. Without this exit the loop would never end.
        if (m.renderedUpTo == before)
            break;
    }
    ASSERT_LT (m.renderPosition, m.segmentCount);
    EXPECT_EQ (m.spareSampleBuffers(), 0);
    EXPECT_EQ (m.renderedUpTo, m.segments[(size_t) m.renderPosition]->layout.end - 1);
    m.releaseSegmentSamples (0);
    m.renderStepStereo (4096);
    EXPECT_GT (m.renderedUpTo, m.segments[(size_t) m.renderPosition - 1]->layout.end - 1);
}

TEST (ImpulseRenderPasses, LowSampleRateRendersSafely)
{
    ReverbImpulseModel m;
    // At 8 kHz the Nyquist frequency is only 4 kHz, while the high cut value of 0.9 stands for
    // about 11.4 kHz. The filter must stay stable with its corner far above the usable range.
    setupModel (m, 8000.0, 2, 64, 500.0);
    setConstant (m.envelopes[ReverbImpulseModel::densityEnv], 1.0);
    m.startRender();
    const auto r = renderAll (m, 96);
    EXPECT_TRUE (allFinite (r[0]));
    EXPECT_GT (energy (r[0]), 0.0);
}

TEST (ImpulseRenderPasses, ResponseSpectrumFollowsTheFilterDesign)
{
    // A 4-pole high cut at 2 kHz and a 2-pole low cut at 100 Hz: the rendered
    // noise's band powers follow the Butterworth magnitudes.
    ReverbImpulseModel m;
    setupModel (m, 48000.0, 1, 512, 900.0);
    auto freqValue = [] (double hz)
    {
        // Turns a frequency into the envelope value that stands for it, on a log scale from 10 Hz
        // at 0 to 25000 Hz at 1. For 2000 Hz that is (10.966 - 3.322) / 11.288 = 0.677.
        return (std::log2 (hz) - 3.321928) / 11.287712;
    };
    auto polesValue = [] (double poles)
    {
        // Finds the envelope value for a pole count by halving the interval 60 times. The cubic
        // below rises steadily from 0 at u = 0 to 10 poles at u = 1, so there is one answer; 4
        // poles lie near u = 0.651.
        double lo = 0.0, hi = 1.0;
        for (int k = 0; k < 60; ++k)
        {
            const double u = 0.5 * (lo + hi);
            const double x = 4.408497 * u;
            (x * (0.75 + 0.078125 * x * x) < poles ? lo : hi) = u;
        }
        // The small step up puts the value just above the wanted pole count instead of a rounding
        // error below it.
        return lo + 1e-7;
    };
    setConstant (m.envelopes[ReverbImpulseModel::highCutEnv], freqValue (2000.0));
    setConstant (m.envelopes[ReverbImpulseModel::highCutPolesEnv], polesValue (4.0));
    setConstant (m.envelopes[ReverbImpulseModel::lowCutEnv], freqValue (100.0));
    setConstant (m.envelopes[ReverbImpulseModel::lowCutPolesEnv], polesValue (2.0));
    setConstant (m.envelopes[ReverbImpulseModel::densityEnv], 1.0);
    m.startRender();
    const auto r = renderAll (m, 4096)[0];

    // Band power by a plain DFT over 64 bins around each frequency.
    const int n = 32768;
    auto bandPower = [&] (double hz)
    {
        double sum = 0.0;
        const int centre = (int) std::lround (hz * n / 48000.0);
        for (int b = centre - 32; b < centre + 32; ++b)
        {
            double re = 0.0, im = 0.0;
            for (int i = 0; i < n; ++i)
            {
                const double ph = -2.0 * M_PI * (double) b * i / n;
                // Skips the first 2048 samples to leave out the start of the response. The last
                // sample read is 34815, well inside the 48000 rendered and before the closing
                // fade.
                re += r[(size_t) (i + 2048)] * std::cos (ph);
                im += r[(size_t) (i + 2048)] * std::sin (ph);
            }
            sum += re * re + im * im;
        }
        return sum;
    };
    // These are powers, not magnitudes, so there is no square root and the exponents are twice the
    // pole counts: 8 for 4 poles and 4 for 2.
    auto butterworth = [] (double hz)
    {
        const double hc = 1.0 / (1.0 + std::pow (hz / 2000.0, 8.0));
        const double lc = 1.0 / (1.0 + std::pow (100.0 / hz, 4.0));
        return hc * lc;
    };
    // 700 Hz lies between the two corners, where both cuts are almost flat. Dividing by its power
    // removes the unknown overall level of the noise.
    const double ref = bandPower (700.0);
    for (double hz : { 60.0, 2000.0, 4000.0 })
    {
        const double got = 10.0 * std::log10 (bandPower (hz) / ref);
        const double want = 10.0 * std::log10 (butterworth (hz) / butterworth (700.0));
        // The wanted levels are about -9.4 dB at 60 Hz, -3 dB at 2000 Hz and -24.1 dB at 4000 Hz.
        // The 2 dB margin allows for the randomness of the noise and the width of the band.
        EXPECT_NEAR (got, want, 2.0) << hz;
    }
}
