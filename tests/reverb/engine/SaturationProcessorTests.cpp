/*
 * Checks the saturation stage by its sound and its equaliser by exact arithmetic. The sound tests
 * prepare a processor, set its drive and send a sine through it block by block with runSine, then
 * measure level and harmonics in the second half, after the start has settled. The equaliser tests
 * run it alone on an impulse and on noise, where its history has to carry over from one call to
 * the next.
 */
#include "reverb/engine/SaturationProcessor.h"
#include "SignalTestUtils.h"

#include <gtest/gtest.h>

#include <cstring>

#include <cmath>
#include <vector>

namespace
{
// The frequency f is in cycles per sample. Both channels get the same sine and are processed in
// place, and the left one is returned. Only whole blocks run, so total should be a multiple of
// block for the output to be processed throughout.
std::vector<float> runSine (hvk::SaturationProcessor& sat, double f, float amp, int total, int block, int channels)
{
    std::vector<float> l ((std::size_t) total), r ((std::size_t) total);
    for (std::size_t i = 0; i < l.size(); ++i)
        l[i] = r[i] = amp * (float) std::sin (2 * M_PI * f * (double) i);
    for (int p = 0; p + block <= total; p += block)
    {
        const hvk::ChannelSpan spans[2] = { { l.data() + p, block }, { r.data() + p, block } };
        sat.process (spans, channels);
    }
    return l;
}
} // namespace

TEST (SaturationProcessor, LinearRegionKeepsTheLevel)
{
    // 0.01 x 20 dB stays inside the knee: the drive is divided back out.
    for (int channels : { 1, 2 })
    {
        hvk::SaturationProcessor sat;
        sat.prepare (256, 48000.0);
        sat.setDrive (20.0f);
        sat.bandSplit.setBands (25, true, 20.0f, 20000.0f);
        const auto y = runSine (sat, 1000.0 / 48000, 0.01f, 96000, 256, channels);
        // A sine's RMS is its amplitude over the square root of 2, so a ratio of 1 means unchanged
        // level.
        EXPECT_NEAR (testutil::rms (y.data() + 48000, 48000) / (0.01 * std::sqrt (0.5)), 1.0, 0.02) << channels;
    }
}

TEST (SaturationProcessor, DriveAddsHarmonicsNotLoudness)
{
    hvk::SaturationProcessor sat;
    sat.prepare (512, 48000.0);
    // 30 dB is a factor of about 31.6, which takes the 0.3 sine to about 9.5.
    sat.setDrive (30.0f);
    sat.bandSplit.setBands (25, true, 20.0f, 20000.0f);
    const int n = 96000;
    const auto y = runSine (sat, 500.0 / 48000, 0.3f, n, 512, 2);
    const std::vector<float> tail (y.begin() + 48000, y.end());
    // Over 48000 samples at 48 kHz a bin is 1 Hz wide, so 500 and 1500 Hz fall exactly on bins.
    const double fund = std::abs (testutil::dftBin (tail, 48000 * 500.0 / 48000));
    const double third = std::abs (testutil::dftBin (tail, 48000 * 1500.0 / 48000));
    EXPECT_GT (third / fund, 0.05);
    const double inRms = 0.3 * std::sqrt (0.5);
    EXPECT_NEAR (testutil::rms (tail.data(), tail.size()) / inRms, 1.0, 0.15);
}

TEST (SaturationProcessor, EqualiserIsUnityAtDcAndDelays24)
{
    hvk::SaturationProcessor::Equaliser eq;
    std::vector<float> x (100, 0.0f);
    x[0] = 1.0f;
    eq.process (x.data(), 100);
    double sum = 0;
    int peak = 0;
    for (int i = 0; i < 100; ++i)
    {
        sum += x[(size_t) i];
        if (std::fabs (x[(size_t) i]) > std::fabs (x[(size_t) peak]))
            peak = i;
    }
    // The sum of an impulse response is its gain at DC.
    EXPECT_NEAR (sum, 1.0, 1e-4);
    EXPECT_EQ (peak, 24);
    EXPECT_NEAR (x[24], 1.4510169f, 1e-6);
    // The response has 49 taps, 0 to 48, so sample 49 is the first that must be exactly zero.
    EXPECT_EQ (x[49], 0.0f);
}

// The equaliser against its formula, y[n] = sum c_k (x[n-k] + x[n-48+k]) +
// c_24 x[n-24], summed in that order in single precision: the same bits, in
// blocks of every kind of length (shorter and longer than its history,
// longer than a working chunk).
TEST (SaturationProcessor, EqualiserGivesItsFormulasBits)
{
    hvk::SaturationProcessor::Equaliser eq;
    std::vector<float> x (3000);
    juce::Random random (9);
    for (auto& v : x)
        v = random.nextFloat() - 0.5f;
    // The equaliser works in place, so x keeps the input for the formula.
    std::vector<float> y = x;
    size_t pos = 0;
    for (int n : { 1, 7, 48, 49, 50, 255, 256, 257, 600, 3 })
    {
        eq.process (y.data() + pos, n);
        pos += (size_t) n;
    }
    ASSERT_LT (pos, x.size());
    const float* c = hvk::SaturationProcessor::Equaliser::coefficients;
    auto at = [&] (long i)
    {
        return i >= 0 ? x[(size_t) i] : 0.0f;
    };
    for (size_t i = 0; i < pos; ++i)
    {
        // The index is signed because n - 48 + k is negative near the start, where the history
        // counts as zeros.
        const long n = (long) i;
        float expected = c[24] * at (n - 24);
        for (int k = 0; k < 24; ++k)
            expected += c[k] * (at (n - k) + at (n - 48 + k));
        ASSERT_EQ (std::memcmp (&expected, &y[i], sizeof (float)), 0) << i;
    }
}

TEST (SaturationProcessor, SilenceStaysSilentAndFinite)
{
    hvk::SaturationProcessor sat;
    sat.prepare (64, 44100.0);
    sat.setDrive (40.0f);
    // Even with the gain of 100 that 40 dB gives, zero input must come out as exact zeros. A NaN
    // would fail the comparison too.
    const auto y = runSine (sat, 0.0, 0.0f, 64 * 100, 64, 2);
    for (float v : y)
        ASSERT_EQ (v, 0.0f);
}
