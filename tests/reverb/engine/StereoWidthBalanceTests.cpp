/*
 * Checks a stereo processor against formulas worked out by hand: noise goes through it and the
 * output is compared sample by sample with the expected mid/side and balance mix. Parameters are
 * set before process, which overwrites its buffers, so the noise tests keep a copy of the input as
 * the reference. The shelf coefficients are tested on their own through their frequency response,
 * and the split into two widths is then judged on tones by level and correlation, once the output
 * has settled.
 */
#include "reverb/engine/StereoWidthBalance.h"
#include "SignalTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
struct Block
{
    std::vector<float> l, r;
};

// Independent noise in both channels.
Block noiseBlock (int n, unsigned seed)
{
    // The seed offset gives the right channel different noise; identical channels would have no
    // side signal, and the side gain would go untested.
    return { testutil::noise (n, seed), testutil::noise (n, seed + 1000u) };
}
} // namespace

TEST (StereoWidthBalance, EqualWidthMatricesAndBalance)
{
    // Balance 0.5 (v = 0.5): L = M'+S', R = M'-S' with M' = M sqrt(2-w), S' = S w.
    for (float w : { 0.0f, 0.5f, 1.0f, 1.5f, 2.0f })
    {
        hvk::StereoWidthBalance st;
        st.setParameters (false, w, w, 500.0f, 0.5f);
        Block b = noiseBlock (256, 3);
        Block ref = b;
        st.process (b.l.data(), b.r.data(), 256);
        for (size_t i = 0; i < 256; ++i)
        {
            // Width 1 gives both gains 1 and leaves the input unchanged; width 0 leaves sqrt(2) *
            // M in both channels; width 2 removes M and doubles S.
            const double m = (ref.l[i] + ref.r[i]) * 0.5 * std::sqrt (2.0 - w);
            const double s = (ref.l[i] - ref.r[i]) * 0.5 * w;
            ASSERT_NEAR (b.l[i], m + s, 1e-6) << w;
            ASSERT_NEAR (b.r[i], m - s, 1e-6) << w;
        }
    }
    // v = 0 (shown as "100L") puts L + R on the left, v = 1 ("100R") on the
    // right; 0.25 moves half of R over to the left.
    for (float v : { 1.0f, 0.0f, 0.75f, 0.25f })
    {
        hvk::StereoWidthBalance st;
        // Width 1 makes the width stage neutral, so only the balance shows in the output.
        st.setParameters (false, 1.0f, 1.0f, 500.0f, v);
        Block b = noiseBlock (64, 9);
        Block ref = b;
        st.process (b.l.data(), b.r.data(), 64);
        const float bal = v;
        for (size_t i = 0; i < 64; ++i)
        {
            double el = ref.l[i], er = ref.r[i];
            if (bal < 0.5f)
            {
                // At v = 0.25, g is 0.5: the left becomes L + 0.5 R and the right keeps 0.5 R.
                const double g = 1.0 - 2.0 * bal;
                el = ref.l[i] + g * ref.r[i];
                er = (1.0 - g) * ref.r[i];
            }
            else if (bal > 0.5f)
            {
                const double g = 2.0 * bal - 1.0;
                er = ref.r[i] + g * ref.l[i];
                el = (1.0 - g) * ref.l[i];
            }
            ASSERT_NEAR (b.l[i], el, 1e-5) << v;
            ASSERT_NEAR (b.r[i], er, 1e-5) << v;
        }
    }
}

TEST (StereoWidthBalance, FullBalanceSilencesTheOtherSide)
{
    struct Case
    {
        float v;
        bool leftSilent;
    };
    // Out-of-range and NaN values count as the nearest end, NaN as 0.
    for (const auto c : { Case { 0.0f, false }, Case { -3.0f, false }, Case { std::nanf (""), false }, Case { 1.0f, true }, Case { 7.0f, true } })
    {
        hvk::StereoWidthBalance st;
        st.setParameters (false, 1.0f, 1.0f, 500.0f, c.v);
        Block b = noiseBlock (64, 4), ref = b;
        st.process (b.l.data(), b.r.data(), 64);
        const auto& silent = c.leftSilent ? b.l : b.r;
        const auto& both = c.leftSilent ? b.r : b.l;
        for (size_t i = 0; i < 64; ++i)
        {
            // The silent side must be exactly zero, while the summed side is allowed rounding
            // error.
            ASSERT_EQ (silent[i], 0.0f) << c.v;
            ASSERT_NEAR (both[i], ref.l[i] + ref.r[i], 1e-5) << c.v;
        }
    }
}

TEST (StereoWidthBalance, ShelfDesignMatchesItsEndGains)
{
    for (double w : { 0.01, 0.3, 1.0, M_PI / 2 })
        for (auto g : { std::pair { 0.5, 2.0 }, std::pair { 1.4, 0.001 }, std::pair { 1.0, 1.0 } })
        {
            double c[5];
            hvk::StereoWidthBalance::designShelf (g.first, g.second, w, c);
            auto h = [&] (double om)
            {
                // z stands for the one-sample delay, so c[0] and c[1] are the feedback terms and
                // c[2] to c[4] the feedforward terms. It is 1 at DC and -1 at Nyquist.
                const std::complex<double> z = std::polar (1.0, -om);
                return std::abs ((c[2] + c[3] * z + c[4] * z * z) / (1.0 + c[0] * z + c[1] * z * z));
            };
            EXPECT_NEAR (h (0.0), g.first, 1e-9 * g.first + 1e-12);
            EXPECT_NEAR (h (M_PI), g.second, 1e-9 + 1e-9 * g.second);
        }
}

TEST (StereoWidthBalance, DifferentWidthsActOnTheirOwnSides)
{
    // Mono below the crossover, mid removed above it.
    hvk::StereoWidthBalance st;
    // The upper width comes first, then the lower one.
    st.setParameters (true, 2.0f, 0.0f, 1000.0f, 0.5f);
    st.reset();
    for (double f : { 40.0, 15000.0 })
    {
        st.reset();
        std::vector<float> l (48000), r (48000);
        for (size_t i = 0; i < l.size(); ++i)
            l[i] = (float) std::sin (2 * M_PI * f / 48000 * (double) i); // left only
        st.process (l.data(), r.data(), (int) l.size());
        // Only the second half is measured, which leaves out the filter's start-up.
        const double lr = testutil::rms (l.data() + 24000, 24000), rr = testutil::rms (r.data() + 24000, 24000);
        double corr = 0;
        for (size_t i = 24000; i < l.size(); ++i)
            corr += (double) l[i] * r[i];
        // Dividing by both levels gives 1 for equal channels and -1 for opposite ones.
        corr /= 24000 * lr * rr;
        EXPECT_NEAR (lr, rr, 0.03 * lr) << f;
        if (f < 100)
            EXPECT_GT (corr, 0.99); // mono: L = R, both sqrt(2) * input / 2
        else
            EXPECT_LT (corr, -0.99); // side only: L = -R
        if (f < 100)
        {
            // A unit sine has RMS sqrt(0.5), so the expected level is 0.5.
            EXPECT_NEAR (lr, std::sqrt (2.0) * 0.5 * std::sqrt (0.5), 0.02);
        }
    }
    // A crossover at or below 10 Hz uses the plain gains of the upper width.
    hvk::StereoWidthBalance plain;
    plain.setParameters (true, 2.0f, 0.0f, 10.0f, 0.5f);
    Block b = noiseBlock (32, 5), ref = b;
    // Upper width 2 has mid gain 0 and side gain 2, so the left becomes 2 * (L - R) / 2 = L - R.
    plain.process (b.l.data(), b.r.data(), 32);
    for (size_t i = 0; i < 32; ++i)
        EXPECT_NEAR (b.l[i], ref.l[i] - ref.r[i], 1e-6);
}
