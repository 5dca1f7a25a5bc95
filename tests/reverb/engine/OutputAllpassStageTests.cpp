/*
 * Checks that the stage's second-order sections are stable and leave magnitudes alone, that
 * running them with drifting coefficients keeps a tone's level, and that equal seeds give equal
 * output. The coefficient test covers the same value range that the drift is later required to
 * stay in, so the two together cover the running stage. The seed override has to be in place while
 * a stage is constructed; reset comes after it is cleared.
 */
#include "reverb/engine/ModulationSeed.h"
#include "reverb/engine/OutputAllpassStage.h"
#include "SignalTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

TEST (OutputAllpassStage, SectionsAreStableAllpasses)
{
    for (int i = 0; i < 8; ++i)
        for (float v = 0.3f; v < 0.9f; v += 0.01f)
        {
            double a1, a2;
            hvk::OutputAllpassStage::designSection (i, v, a1, a2);
            ASSERT_TRUE (std::isfinite (a1) && std::isfinite (a2));
            ASSERT_LT (std::fabs (a2), 1.0);
            // Together with the bound on a2 this is the stability triangle: both poles lie inside
            // the unit circle.
            ASSERT_LT (std::fabs (a1), 1.0 + a2);
            for (double f : { 0.01, 0.2, 0.45 })
            {
                const std::complex<double> z = std::polar (1.0, -2 * M_PI * f);
                // Here z is a delay of one sample. The numerator holds the denominator's
                // coefficients in reverse order, which on the unit circle gives both the same
                // magnitude.
                const auto h = (a2 + a1 * z + z * z) / (1.0 + a1 * z + a2 * z * z);
                ASSERT_NEAR (std::abs (h), 1.0, 1e-12);
            }
        }
}

TEST (OutputAllpassStage, DriftingStageKeepsTheLevel)
{
    hvk::setModulationSeedOverride (5);
    hvk::OutputAllpassStage stage;
    hvk::clearModulationSeedOverride();
    stage.reset (48000.0);
    for (double f : { 100.0, 2000.0, 9000.0 })
    {
        std::vector<float> l (96000), r (96000);
        for (size_t i = 0; i < l.size(); ++i)
            l[i] = r[i] = (float) std::sin (2 * M_PI * f / 48000 * (double) i);
        for (size_t p = 0; p < l.size(); p += 100)
            stage.process (l.data() + p, 100, r.data() + p, 100, 2);
        // The first 0.1 s is skipped because the stage still carries the previous tone's state; a
        // full-scale sine has an RMS of sqrt(0.5).
        EXPECT_NEAR (testutil::rms (l.data() + 4800, l.size() - 4800), std::sqrt (0.5), 0.01) << f;
        // Identical inputs must stay identical to the bit, so both channels have to follow the
        // same drift.
        EXPECT_EQ (l, r);
    }
    for (const auto& d : stage.drift)
    {
        EXPECT_GE (d.value, 0.3f);
        EXPECT_LT (d.value, 0.9f);
    }
}

TEST (OutputAllpassStage, SeedsRepeatThroughTheSeam)
{
    hvk::setModulationSeedOverride (77);
    hvk::OutputAllpassStage a;
    // Set again so that the second stage draws from the same starting point as the first.
    hvk::setModulationSeedOverride (77);
    hvk::OutputAllpassStage b;
    hvk::clearModulationSeedOverride();
    a.reset (44100.0);
    b.reset (44100.0);
    std::vector<float> x (5000), y;
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) std::sin (0.01 * (double) i * (double) i);
    y = x;
    a.process (x.data(), 5000, nullptr, 0, 1);
    b.process (y.data(), 5000, nullptr, 0, 1);
    EXPECT_EQ (x, y);
}
