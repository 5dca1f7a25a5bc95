/*
 * Compares the filter response that the model computes for display with closed-form curves and
 * with the analog band design. Each test sets constant envelopes in a Display and runs it at time
 * 0 and 48000 Hz. Where the expected curve depends on a cutoff or a band, the test reads back the
 * values the model derived from the envelopes, so it follows the real settings and not the
 * requested ones. The results are power gains, hence 10 log10.
 */
#include "reverb/engine/ReverbImpulseModel.h"

#include "FilterTestHelpers.h"
#include "ImpulseModelTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace hvk;
using namespace hvk::test;

namespace
{
// Envelope value that gives a whole pole count.
double polesValue (double poles)
{
    // Inverts a cubic by bisection. It rises from 0 to about 10 as u goes from 0 to 1, so poles
    // must lie in that range; 3 poles give u of about 0.557. lo stays on the low side of the root,
    // and the final 1e-7 lifts the result just past it.
    double lo = 0.0, hi = 1.0;
    for (int k = 0; k < 60; ++k)
    {
        const double u = 0.5 * (lo + hi);
        const double x = 4.408497 * u;
        (x * (0.75 + 0.078125 * x * x) < poles ? lo : hi) = u;
    }
    return lo + 1e-7;
}

// Inverse of hz = 2^(11.287712 u + 3.321928), which spans 10 Hz to 25000 Hz; 2000 Hz gives about
// 0.677.
double frequencyValue (double hz)
{
    return (std::log2 (hz) - 3.321928) / 11.287712;
}

// Holds the model and two parallel arrays. run passes only the size of freqs, so gains must have
// the same length.
struct Display
{
    ReverbImpulseModel m;
    std::vector<float> freqs, gains;

    Display()
    {
        for (auto& e : m.envelopes)
            setConstant (e, 0.5);
        // Zero poles keep both cuts out of the response until a test turns one on.
        setConstant (m.envelopes[ReverbImpulseModel::highCutPolesEnv], 0.0);
        setConstant (m.envelopes[ReverbImpulseModel::lowCutPolesEnv], 0.0);
        // Gives 31 points from 20 Hz to about 16.2 kHz, divided by the same rate that run passes.
        for (double hz = 20.0; hz < 20000.0; hz *= 1.25)
            freqs.push_back ((float) (hz / 48000.0));
        gains.assign (freqs.size(), 1.0f);
    }
    void run() { m.computeDisplayResponse (freqs.data(), (int) freqs.size(), gains.data(), 0.0, 48000.0); }
};
} // namespace

TEST (DisplayResponse, ZeroSlopesAndNoBandsChangeNothing)
{
    Display d;
    d.run();
    for (float g : d.gains)
        EXPECT_EQ (g, 1.0f);
}

TEST (DisplayResponse, ThirdOrderHighCutIsButterworth)
{
    Display d;
    setConstant (d.m.envelopes[ReverbImpulseModel::highCutPolesEnv], polesValue (3.0));
    setConstant (d.m.envelopes[ReverbImpulseModel::highCutEnv], frequencyValue (2000.0));
    d.run();
    ImpulseFilterValues v;
    d.m.evaluateFilterValues (v, 0.0);
    // The formula below holds for exactly three poles, so a count that is slightly off stops the
    // test here.
    ASSERT_EQ (v.highCutPoles, 3.0f);
    for (size_t i = 0; i < d.freqs.size(); ++i)
    {
        // Butterworth power of order N is 1 / (1 + x^(2N)), so the exponent is 6. At twice the
        // cutoff that is 1/65, or -18.1 dB.
        const double x = d.freqs[i] * 48000.0 / v.highCutHz;
        const double want = 1.0 / (1.0 + std::pow (x, 6.0));
        EXPECT_NEAR (10.0 * std::log10 (d.gains[i]), 10.0 * std::log10 (want), 0.05) << d.freqs[i] * 48000.0;
    }
}

TEST (DisplayResponse, HalfPoleHighCutAndFractionalLowCut)
{
    Display d;
    setConstant (d.m.envelopes[ReverbImpulseModel::highCutPolesEnv], polesValue (0.5));
    setConstant (d.m.envelopes[ReverbImpulseModel::highCutEnv], frequencyValue (1000.0));
    setConstant (d.m.envelopes[ReverbImpulseModel::lowCutPolesEnv], polesValue (0.5));
    setConstant (d.m.envelopes[ReverbImpulseModel::lowCutEnv], frequencyValue (100.0));
    d.run();
    ImpulseFilterValues v;
    d.m.evaluateFilterValues (v, 0.0);
    ASSERT_NEAR (v.highCutPoles, 0.5f, 1e-5f);
    for (size_t i = 0; i < d.freqs.size(); ++i)
    {
        const double f = d.freqs[i] * 48000.0;
        // The first-order power curve raised to the pole count: at its cutoff, half a pole gives
        // 2^-0.5, about -1.5 dB. The low cut uses the inverted frequency ratio.
        const double hc = std::pow (1.0 + std::pow (f / v.highCutHz, 2.0), -v.highCutPoles);
        const double lc = std::pow (1.0 + std::pow (v.lowCutHz / f, 2.0), -v.lowCutPoles);
        EXPECT_NEAR (10.0 * std::log10 (d.gains[i]), 10.0 * std::log10 (hc * lc), 0.05) << f;
    }
}

TEST (DisplayResponse, BandsMatchTheirAnalogDesign)
{
    Display d;
    d.m.settings.peqAEnabled = true;
    d.m.settings.peqBEnabled = true;
    setConstant (d.m.envelopes[ReverbImpulseModel::peqAFreqEnv], frequencyValue (500.0));
    setConstant (d.m.envelopes[ReverbImpulseModel::peqAGainEnv], 0.65); // +12 dB
    setConstant (d.m.envelopes[ReverbImpulseModel::peqBFreqEnv], frequencyValue (6000.0));
    setConstant (d.m.envelopes[ReverbImpulseModel::peqBGainEnv], 0.3); // -16 dB
    d.run();
    ImpulseFilterValues v;
    d.m.evaluateFilterValues (v, 0.0);
    ZpkDesign<9> scratch;
    // Both sections are held as copies, so designing band B in the same scratch leaves a intact.
    const ZpkSection a = designBandSection (scratch, v.peqAFreqHz / 48000.0, v.peqAGainDb, v.peqABandwidth);
    const ZpkSection b = designBandSection (scratch, v.peqBFreqHz / 48000.0, v.peqBGainDb, v.peqBBandwidth);
    for (size_t i = 0; i < d.freqs.size(); ++i)
    {
        const double want = std::norm (analogResponse (a, d.freqs[i]) * analogResponse (b, d.freqs[i]));
        EXPECT_NEAR (10.0 * std::log10 (d.gains[i]), 10.0 * std::log10 (want), 0.01) << d.freqs[i] * 48000.0;
    }
    // At band A's centre the gain is its own.
    d.freqs.assign (1, (float) (v.peqAFreqHz / 48000.0));
    // The previous run left its results in gains, so it goes back to 1, with one entry to match
    // the single frequency.
    d.gains.assign (1, 1.0f);
    d.m.settings.peqBEnabled = false;
    d.run();
    EXPECT_NEAR (10.0 * std::log10 (d.gains[0]), 12.0, 0.01);
}

// The band is switched on, so its gains only have to be 1 within 1e-5, not exactly as in the test
// without bands.
TEST (DisplayResponse, ZeroDbBandIsFlat)
{
    Display d;
    d.m.settings.peqAEnabled = true;
    setConstant (d.m.envelopes[ReverbImpulseModel::peqAGainEnv], 0.5); // 0 dB
    d.run();
    for (float g : d.gains)
        EXPECT_NEAR (g, 1.0f, 1e-5f);
}
