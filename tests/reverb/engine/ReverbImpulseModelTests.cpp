/*
 * Checks how the impulse model turns its settings and envelopes into a response length, a segment
 * layout, filter and effect values, and velvet noise. The tests first set up a model and its
 * envelopes, then call startRender, which fixes the lengths and lays out the segments that the
 * later checks read. Results are read straight from the model's public fields and compared with
 * numbers worked out by hand. The noise test steps sample by sample, since each impulse sets up
 * the frame that follows it.
 */
#include "reverb/engine/ReverbImpulseModel.h"

#include "ImpulseModelTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace hvk;
using namespace hvk::test;

// A render position of -1 means that no render has begun. startRender moves it to 0, so 0 must not
// be used to mean idle.
TEST (ReverbImpulseModel, StartsWithoutARender)
{
    ReverbImpulseModel m;
    EXPECT_EQ (m.renderPosition, -1);
    EXPECT_EQ (m.segmentCount, 0);
    EXPECT_EQ (m.sampleRate, 48000.0);
    EXPECT_EQ (m.blockSize, 512);
    EXPECT_EQ (m.numChannels, 2);
    EXPECT_EQ (m.settings.predelayMs, 2.9f);
    EXPECT_EQ (m.settings.reflectionsRoomSize, 5.0f);
}

TEST (ReverbImpulseModel, WorkedExampleLayout)
{
    ReverbImpulseModel m;
    // The volume envelope ends at 900 ms and the tail adds 100 ms, so the response is 1 s, or
    // 48000 samples.
    setupModel (m, 48000.0, 2, 512, 900.0);
    m.startRender();
    EXPECT_EQ (m.impulseLength, 48000);
    ASSERT_EQ (m.segmentCount, 12);
    const ImpulseSegmentLayout last = m.segments[11]->layout;
    // The last segment stops at the end of the response. Its start plus 8192 would be 54099, so
    // the positions after the start are held at 48000.
    EXPECT_EQ (last, (ImpulseSegmentLayout { 45907, 48000, 48000, 48000, 48000, 8192, 1792 }));
    EXPECT_EQ (m.segments[4]->layout, (ImpulseSegmentLayout { 7680, 11776, 12458, 13141, 18602, 4096, 1792 }));
    EXPECT_EQ (m.renderPosition, 0);
    EXPECT_EQ (m.renderedUpTo, 0);
}

// Prepare makes every segment a layout can have (a slow beat stretches the
// pre-delay to 12 s and the table fills up) and render buffers for the
// longest segment of any, so starting a render takes no memory.
TEST (ReverbImpulseModel, PrepareCoversEveryLayout)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        ReverbImpulseModel m;
        m.sampleRate = rate;
        // prepare runs before setupModel here, so the rate and its inverse in milliseconds are
        // both set by hand and have to agree.
        m.msPerSample = 1000.0f / (float) rate;
        const int count = m.prepare();
        EXPECT_GT (count, 10);
        EXPECT_LT (count, 40);
        EXPECT_EQ ((int) m.segments.size(), ImpulseLayoutTable::capacity);
        for (double tailMs : { 100.0, 2400.0, 6300.0, 11400.0, 19900.0 })
            for (double stretch : { 1.0, 24.0 })
            {
                setupModel (m, rate, 2, 512, tailMs);
                m.settings.predelayMs = 500.0f;
                m.settings.predelayScale = stretch;
                // The address is taken just before startRender. If it is unchanged afterwards, the
                // prepared segment was reused and not replaced by a new one.
                const auto* segment0 = m.segments[0].get();
                m.startRender();
                EXPECT_EQ (m.segments[0].get(), segment0);
                EXPECT_EQ ((int) m.segments.size(), ImpulseLayoutTable::capacity);
                // The longest segment of this layout is the least that both channels' buffers must
                // hold.
                int longest = 0;
                for (int i = 0; i < m.segmentCount; ++i)
                    longest = std::max (longest, m.segments[(size_t) i]->layout.end - m.segments[(size_t) i]->layout.start);
                EXPECT_GE (m.renderBuffers[0].capacity, longest) << rate << " " << tailMs << " x" << stretch;
                EXPECT_GE (m.renderBuffers[1].capacity, longest) << rate << " " << tailMs << " x" << stretch;
            }
    }
}

TEST (ReverbImpulseModel, TailLengthFromVolumeEnvelopeAndPreDelay)
{
    ReverbImpulseModel m;
    setupModel (m, 48000.0, 1, 512);
    // Volume ending at 0 ms: tau = 0.1 s.
    setEnvelope (m.envelopes[ReverbImpulseModel::volumeEnv], { { 0.0, 0.8 }, { 0.0, 0.8 } });
    m.startRender();
    EXPECT_EQ (m.impulseLength, 4800);

    // Beat time base: envelope time runs twice as fast, the tail is half.
    setConstant (m.envelopes[ReverbImpulseModel::volumeEnv], 0.8, 1800.0);
    // The envelope's 1800 ms pass in 900 ms, but the 100 ms tail is not scaled: 900 + 100 ms is
    // 48000 samples.
    m.settings.timeScale = 2.0;
    m.startRender();
    EXPECT_EQ (m.impulseLength, 48000);

    m.settings.timeScale = 1.0;
    m.settings.predelayMs = 100.0f;
    m.settings.predelayScale = 2.0;
    m.startRender();
    // The scale stretches the pre-delay, 100 ms x 2 = 200 ms, which is 9600 samples and comes on
    // top of the envelope and tail.
    EXPECT_EQ (m.predelaySamples, 9600);
    EXPECT_EQ (m.impulseLength, 9600 + 91200); // 1.8 s + 0.1 s tail
}

TEST (ReverbImpulseModel, ShortResponsesAreAtLeast512Samples)
{
    ReverbImpulseModel m;
    setupModel (m, 5000.0, 1, 64);
    setEnvelope (m.envelopes[ReverbImpulseModel::volumeEnv], { { 0.0, 0.8 }, { 2.4, 0.8 } });
    // tau = 0.1024 s at 5 kHz: 512 samples exactly.
    m.startRender();
    EXPECT_EQ (m.impulseLength, 512);
    // 2.6 ms + 100 ms is 102.6 ms, or 513 samples at 5 per millisecond: one step above the
    // minimum, the length follows the envelope.
    setEnvelope (m.envelopes[ReverbImpulseModel::volumeEnv], { { 0.0, 0.8 }, { 2.6, 0.8 } });
    m.startRender();
    EXPECT_EQ (m.impulseLength, 513);
}

TEST (ReverbImpulseModel, FilterValuesFromTheEnvelopes)
{
    ReverbImpulseModel m;
    setupModel (m, 48000.0, 2, 512);
    // The cut frequencies run exponentially as 10 x 2500^u Hz, so an envelope at 0 gives 10 Hz and
    // one at 1 gives 25000 Hz.
    setConstant (m.envelopes[ReverbImpulseModel::highCutEnv], 1.0);
    setConstant (m.envelopes[ReverbImpulseModel::lowCutEnv], 0.0);
    setConstant (m.envelopes[ReverbImpulseModel::lowCutPolesEnv], 1.0);
    setConstant (m.envelopes[ReverbImpulseModel::highCutPolesEnv], 0.0);
    // This gain has no effect while the band is disabled: its frequency, gain and bandwidth all
    // read 0 until peqAEnabled is set below.
    setConstant (m.envelopes[ReverbImpulseModel::peqAGainEnv], 0.75);
    ImpulseFilterValues v;
    m.evaluateFilterValues (v, 10.0);
    EXPECT_NEAR (v.highCutHz, 25000.0f, 0.5f);
    EXPECT_NEAR (v.lowCutHz, 10.0f, 1e-3f);
    EXPECT_EQ (v.lowCutPoles, 10.0f);
    EXPECT_EQ (v.highCutPoles, 0.0f);
    EXPECT_EQ (v.peqAFreqHz, 0.0f);
    EXPECT_EQ (v.peqAGainDb, 0.0f);
    EXPECT_EQ (v.peqABandwidth, 0.0f);

    m.settings.peqAEnabled = true;
    m.evaluateFilterValues (v, 10.0);
    EXPECT_FLOAT_EQ (v.peqAGainDb, 20.0f);
    // This is 10 x 50 = 500 Hz, the geometric middle of the 10 to 25000 Hz range.
    EXPECT_NEAR (v.peqAFreqHz, 10.0f * std::pow (2500.0f, 0.5f), 0.01f);
    EXPECT_FLOAT_EQ (v.peqABandwidth, 0.5f);
    EXPECT_EQ (v.peqBGainDb, 0.0f);

    // Pole counts snap to whole numbers within 0.001.
    for (int poles = 0; poles <= 10; ++poles)
    {
        // Invert w = x (0.75 + 0.078125 x^2), x = 4.408497 u, by bisection.
        double lo = 0.0, hi = 1.0;
        // The curve rises from 0 at u = 0 to 10 at u = 1, so halving the interval keeps the wanted
        // count between lo and hi. Sixty halvings reach the limit of a double.
        for (int k = 0; k < 60; ++k)
        {
            const double u = 0.5 * (lo + hi);
            const double x = 4.408497 * u;
            (x * (0.75 + 0.078125 * x * x) < poles ? lo : hi) = u;
        }
        // The small offset puts the curve just above the whole number, by less than 3e-6 even at
        // its steepest. The exact comparison below therefore passes only if the value snaps.
        setConstant (m.envelopes[ReverbImpulseModel::lowCutPolesEnv], lo + 1e-7);
        m.evaluateFilterValues (v, 0.0);
        EXPECT_EQ (v.lowCutPoles, (float) poles);
    }
}

TEST (ReverbImpulseModel, SegmentEffectsAtTheSegmentMiddles)
{
    ReverbImpulseModel m;
    setupModel (m, 48000.0, 2, 512);
    // Balance rises by 0.001 per millisecond, so it shows the time at which each segment was
    // evaluated: a middle at sample 24000 is 500 ms and gives 0.5. Past 1000 ms the envelope holds
    // 1.
    setEnvelope (m.envelopes[ReverbImpulseModel::stereoBalanceEnv], { { 0.0, 0.0 }, { 1000.0, 1.0 } });
    setConstant (m.envelopes[ReverbImpulseModel::saturationGainEnv], 1.0);
    setConstant (m.envelopes[ReverbImpulseModel::chorusFreqEnv], 1.0);
    setConstant (m.envelopes[ReverbImpulseModel::stereoWidthHiEnv], 1.0);
    m.startRender();
    // The effects are read at each segment's middle, so the layout from startRender has to exist
    // first.
    m.updateSegmentEffects();
    for (int i = 0; i < m.segmentCount; ++i)
    {
        const auto& s = *m.segments[(size_t) i];
        const double ms = s.layout.middle * 1000.0 / 48000.0;
        EXPECT_NEAR (s.balance, std::min (1.0, ms / 1000.0), 2e-3) << i;
        EXPECT_FLOAT_EQ (s.saturationGainDb, 40.0f);
        EXPECT_NEAR (s.chorusRateHz, 25.0f, 1e-3f);
        EXPECT_FLOAT_EQ (s.widthHigh, 1.5f);
    }
}

TEST (ReverbImpulseModel, VelvetNoiseFollowsTheEnvelopesAndThePreDelay)
{
    ReverbImpulseModel m;
    setupModel (m, 48000.0, 2, 512);
    m.settings.predelayMs = 10.0f; // 480 samples
    m.startRender();
    ASSERT_EQ (m.predelaySamples, 480);

    struct Hit
    {
        int index;
        float value;
        int channel;
    };
    std::vector<Hit> hits;
    for (int i = 0; i < 20000; ++i)
    {
        const VelvetImpulse q = m.stepVelvetNoise (i);
        if (! q.impulse)
            continue;
        // A silent impulse has zero in both channels and is filed under channel 0, so the channel
        // means something only for nonzero values.
        hits.push_back ({ i, q.q0 != 0.0f ? q.q0 : q.q1, q.q1 != 0.0f ? 1 : 0 });
        m.updateVelvetFrame (i);
    }

    // The pre-delay runs at the highest density (4-sample frames) and is silent,
    // and so is the first impulse after it.
    size_t k = 0;
    int previous = -1;
    for (; k < hits.size() && hits[k].index < 480; ++k)
    {
        EXPECT_EQ (hits[k].value, 0.0f);
        if (previous >= 0)
        {
            // Positions in two neighbouring 4-sample frames are at most 7 apart.
            EXPECT_LE (hits[k].index - previous, 8);
        }
        previous = hits[k].index;
    }
    // Guards the reads of hits[k] and makes sure that there are impulses left for the loop below.
    ASSERT_LT (k + 2, hits.size());
    EXPECT_EQ (hits[k].value, 0.0f);

    // From the second impulse on: constant density and amplitude.
    const float density = 5.0f + 11995.0f * std::pow (0.7f, 3.0f);
    // The density is about 4119 impulses per second, so a frame lasts about 11.65 samples and is
    // not a whole number.
    const float frame = (float) (48000.0 / density);
    const float amplitude = std::sqrt (3.0f / (48000.0f * 0.05f)) * amplitudePolynomial (0.8f);
    // The magnitude grows with the square root of the frame length, so the energy per second stays
    // the same whatever the density.
    const float magnitude = std::sqrt (0.33333334f * frame) * amplitude * 1.4142135f;
    for (size_t j = k + 1; j < hits.size(); ++j)
    {
        EXPECT_FLOAT_EQ (std::fabs (hits[j].value), magnitude) << j;
        // Alternating channels once density and amplitude hold still.
        if (j > k + 2)
        {
            EXPECT_NE (hits[j].channel, hits[j - 1].channel) << j;
        }
    }
    // The 19520 samples after the pre-delay should hold about 1675 impulses, and 2 % allows some
    // 33 either way.
    const double perSecond = (double) (hits.size() - k) / ((20000 - 480) / 48000.0);
    EXPECT_NEAR (perSecond, density, density * 0.02);
}
