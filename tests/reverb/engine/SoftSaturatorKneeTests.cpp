#include "reverb/engine/HalfbandOversampler.h"
#include "reverb/engine/SoftSaturatorKnee.h"
#include "SignalTestUtils.h"
#include "tests/vector/LogCoshReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace nf = hvk::nonlinearFunctions;

namespace
{
using Knee = hvk::SoftSaturatorKnee<2, nf::TanhFnc, 2>;
using Curve = nf::SaturateSoftkneeFnc<nf::TanhFnc>;

// Integral of ln cosh from 0 to x by composite Simpson in long double.
double referenceLogCoshIntegral (double x)
{
    const int n = 20000;
    const long double h = (long double) x / n;
    long double s = 0;
    for (int i = 0; i <= n; ++i)
    {
        const long double t = h * i;
        const long double v = std::log (std::cosh (t));
        s += v * (i == 0 || i == n ? 1 : (i % 2 ? 4 : 2));
    }
    return (double) (s * h / 3);
}

using testutil::closedFormLogCoshIntegral;

// The curve with its second antiderivative in long double: the shaper run on
// it is the double-precision reference of the real one.
struct ReferenceCurve : Curve
{
    double F2 (double x) const
    {
        const long double X = x;
        if (x > t)
            return (double) ((long double) c3 * closedFormLogCoshIntegral ((X - t) * (long double) invC)
                             + (X - t) * X * t * 0.5L + (long double) tCube6);
        if (x < -tn)
            return (double) ((-X - tn) * X * tn * 0.5L - (long double) cn3 * closedFormLogCoshIntegral ((-X - tn) * (long double) invCn)
                             - (long double) tnCube6);
        return (double) (X * X * X / 6);
    }
};

Curve makeCurve (double p0, double p1, double p2, double p3)
{
    Curve c;
    const double p[4] = { p0, p1, p2, p3 };
    for (int i = 0; i < 4; ++i)
        c.params[i] = { p[i], p[i], 0.0 };
    c.updateCoefficients();
    return c;
}
} // namespace

TEST (SoftSaturatorKnee, LogCoshFunctionsMatchReferences)
{
    for (double x : { 1e-6, 0.001, 0.1, 0.5, 1.0, 2.5, 7.0, 18.0, 18.59, 18.6, 25.0 })
    {
        for (double sx : { x, -x })
        {
            EXPECT_NEAR (nf::logCosh (sx), (double) std::log (std::cosh ((long double) sx)), 1e-14 * (1 + std::fabs (sx)));
            const double ref = sx > 0 ? referenceLogCoshIntegral (sx) : -referenceLogCoshIntegral (-sx);
            EXPECT_NEAR (nf::logCoshIntegral (sx), ref, 1e-12 * (1 + sx * sx)) << sx;
        }
    }
    // The asymptotic branches join their exact neighbours.
    EXPECT_NEAR (nf::logCoshIntegral (18.6 - 1e-12), nf::logCoshIntegral (18.6), 1e-9);
}

// Many values at once give the bits of one at a time: both signs, both
// asymptotic edges and their neighbours, zero, and runs longer than the
// working chunk.
TEST (SoftSaturatorKnee, LogCoshIntegralOfManyGivesTheBitsOfEach)
{
    std::vector<double> x { 0.0, -0.0, 1e-4, std::nextafter (1e-4, 0.0), 18.6, std::nextafter (18.6, 0.0), 1e6, -1e6 };
    for (double v = 1e-6; v < 40.0; v *= 1.013)
    {
        x.push_back (v);
        x.push_back (-v * 0.77);
    }
    ASSERT_GT (x.size(), 600u);
    std::vector<double> many (x.size());
    nf::logCoshIntegral (x.data(), many.data(), (int) x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (many[i], nf::logCoshIntegral (x[i])) << x[i];
    // In place.
    nf::logCoshIntegral (x.data(), x.data(), (int) x.size());
    EXPECT_EQ (x, many);
}

// The shaper divides differences of F2 by differences of its input, so its
// integral must be good to the double's rounding of the terms it sums, not
// only to a few digits.
TEST (SoftSaturatorKnee, LogCoshIntegralHasDoubleRounding)
{
    double worst = 0.0;
    for (double x = 1e-5; x < 18.6; x *= 1.0007)
    {
        const double scale = 0.5 * x * x + 0.5; // the size of the terms it sums
        const double err = std::fabs ((double) ((long double) nf::logCoshIntegral (x) - closedFormLogCoshIntegral (x)));
        worst = std::max (worst, err / scale);
        EXPECT_EQ (nf::logCoshIntegral (-x), -nf::logCoshIntegral (x));
    }
    EXPECT_LT (worst, 5e-16);
}

// Through the knee and deep into it, at drives from mild to 40 dB, the shaper
// gives the reference's output to within float rounding.
TEST (SoftSaturatorKnee, ShaperMatchesLongDoubleReference)
{
    const auto x = testutil::noise (20000, 7u, 1.0f);
    for (float drive : { 1.0f, 8.0f, 100.0f })
    {
        Knee knee;
        hvk::WaveShapeProcessor<2, ReferenceCurve, 1> reference;
        knee.pendingDrive = reference.pendingDrive = drive;
        knee.resetState();
        reference.resetState();
        knee.drive.current = reference.drive.current = drive;
        double worst = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            // A slow swell, so that quiet passages sit in the linear part.
            const float in = x[i] * (float) (0.5 + 0.5 * std::sin (0.001 * (double) i));
            const float y = knee.shape (knee.channels[0], in);
            const float r = reference.shape (reference.channels[0], in);
            worst = std::max (worst, (double) std::fabs (y - r) / std::max (std::fabs (r), 1e-3f));
        }
        EXPECT_LT (worst, 4e-7) << drive;
    }
}

// Blocks give the bits of the shaper run one sample at a time: through a
// drive glide, at block lengths odd and even, shorter and longer than its
// working chunk, on two channels of different signals, with runs of repeated
// values (the fallbacks of both divided differences) and of silence.
TEST (SoftSaturatorKnee, BlocksGiveTheBitsOfOneSampleAtATime)
{
    const auto noise = testutil::noise (12000, 3u, 1.0f);
    std::vector<float> signal[2] = { noise, testutil::noise (12000, 4u, 0.3f) };
    for (std::size_t i = 3000; i < 3400; ++i)
        signal[0][i] = signal[1][i] = signal[0][i / 8 * 8]; // held values
    std::fill (signal[1].begin() + 5000, signal[1].begin() + 5600, 0.0f);
    std::fill (signal[0].begin() + 5000, signal[0].begin() + 5600, 0.0f);
    for (int block : { 1, 37, 128, 300, 1024 })
    {
        Knee blocks, reference;
        for (Knee* k : { &blocks, &reference })
        {
            k->pendingDrive = 30.0;
            k->parametersChanged = false;
            k->startParameterRamp();
        }
        std::vector<float> out[2] = { signal[0], signal[1] };
        for (std::size_t start = 0; start < out[0].size(); start += 2 * (std::size_t) block)
        {
            const int steps = (int) std::min ((std::size_t) block, (out[0].size() - start) / 2);
            float* data[2] = { out[0].data() + start, out[1].data() + start };
            blocks.process (data, steps);
        }
        for (std::size_t i = 0; i < signal[0].size(); i += 2)
        {
            // One base-rate step: the glides move on, then two samples per channel.
            if (reference.stepsRemaining > 0)
            {
                reference.stepGlides();
                for (auto& ch : reference.channels)
                    reference.refreshHistory (ch);
            }
            for (int c = 0; c < 2; ++c)
                for (std::size_t j = i; j < i + 2; ++j)
                {
                    const float r = reference.shape (reference.channels[c], signal[c][j]);
                    ASSERT_EQ (out[c][j], r) << "block " << block << " channel " << c << " at " << j;
                }
        }
    }
}

TEST (SoftSaturatorKnee, StaticCurveAndAntiderivatives)
{
    const Curve curves[] = { makeCurve (0.3548133969306946, 0.17782796919345856, 1.0, 1.0),
                             makeCurve (0.5, 0.5, 1.0, 1.0), makeCurve (1.0, 1.0, 1.0, 1.0) };
    for (const auto& c : curves)
    {
        for (double x = -4.0; x <= 4.0; x += 0.0371)
        {
            const double h = 1e-4;
            // f is the derivative of F1, and F1 of F2.
            EXPECT_NEAR ((c.F1 (x + h) - c.F1 (x - h)) / (2 * h), c.f (x), 1e-6) << x;
            EXPECT_NEAR ((c.F2 (x + h) - c.F2 (x - h)) / (2 * h), c.F1 (x), 1e-6) << x;
            // Bounded by the ceilings and monotonic.
            EXPECT_LE (c.f (x), 1.0 + 1e-12);
            EXPECT_GE (c.f (x), -1.0 - 1e-12);
            EXPECT_LE (c.f (x - 0.01), c.f (x) + 1e-15);
        }
    }
    // Default knee: linear up to -9 dB above zero and -15 dB below, tanh beyond.
    const Curve& d = curves[0];
    EXPECT_DOUBLE_EQ (d.f (0.35), 0.35);
    EXPECT_DOUBLE_EQ (d.f (-0.17), -0.17);
    const double t = 0.3548133969306946, c = 1.0 - t;
    EXPECT_NEAR (d.f (0.8), t + c * std::tanh ((0.8 - t) / c), 1e-15);
    const double tn = 0.17782796919345856, cn = 1.0 - tn;
    EXPECT_NEAR (d.f (-0.8), -(tn + cn * std::tanh ((0.8 - tn) / cn)), 1e-15);
    EXPECT_NEAR (d.f (50.0), 1.0, 1e-12);
    // A knee at the ceiling is a hard clip.
    EXPECT_DOUBLE_EQ (curves[2].f (3.0), 1.0);
    EXPECT_DOUBLE_EQ (curves[2].f (-3.0), -1.0);
}

TEST (SoftSaturatorKnee, ShaperFollowsCurveForSteadyInputAndAveragesInLinearRegion)
{
    Knee knee;
    knee.resetState();
    knee.fnc.params[0] = { 0.3548133969306946, 0.3548133969306946, 0 };
    knee.fnc.params[1] = { 0.17782796919345856, 0.17782796919345856, 0 };
    knee.fnc.updateCoefficients();
    auto& ch = knee.channels[0];
    // Three equal inputs take the curve at the mean.
    for (double u : { 0.2, 0.9, -0.7, 3.0 })
    {
        float y = 0;
        for (int i = 0; i < 4; ++i)
            y = knee.shape (ch, (float) u);
        EXPECT_NEAR (y, knee.fnc.f ((double) (float) u), 1e-6) << u;
    }
    // Inside the linear region the scheme is the three-sample average.
    knee.resetState();
    const float in[] = { 0.01f, 0.05f, -0.08f, 0.12f, 0.2f, -0.1f };
    double x1 = 0, x2 = 0;
    for (float v : in)
    {
        const float y = knee.shape (knee.channels[0], v);
        EXPECT_NEAR (y, (v + x1 + x2) / 3.0, 1e-6);
        x2 = x1;
        x1 = v;
    }
}

TEST (SoftSaturatorKnee, ParameterRampReachesPendingValues)
{
    Knee knee;
    EXPECT_TRUE (knee.parametersChanged);
    knee.pendingDrive = 4.0;
    knee.startParameterRamp();
    std::vector<float> a (2000, 0.0f), b (2000, 0.0f);
    float* data[2] = { a.data(), b.data() };
    knee.process (data, 600);
    EXPECT_EQ (knee.stepsRemaining, 400);
    EXPECT_NEAR (knee.drive.current, 1.0 + 3.0 * 0.6, 1e-9);
    knee.process (data, 1000);
    EXPECT_EQ (knee.stepsRemaining, 0);
    EXPECT_NEAR (knee.drive.current, 4.0, 1e-9);
    EXPECT_NEAR (knee.fnc.params[0].current, 0.3548133969306946, 1e-9);
    EXPECT_NEAR (knee.fnc.params[1].current, 0.17782796919345856, 1e-9);
}

// The oversampled antiderivative shaper aliases far less than the same curve
// applied sample by sample at the base rate.
TEST (SoftSaturatorKnee, OversamplingRejectsAliases)
{
    const int n = 2048, k0 = 531; // about 12.4 kHz at 48 kHz: every harmonic aliases
    const int warm = 4096;
    Knee knee;
    knee.resetState();
    knee.fnc.params[0] = { 0.3548133969306946, 0.3548133969306946, 0 };
    knee.fnc.params[1] = { 0.17782796919345856, 0.17782796919345856, 0 };
    knee.fnc.updateCoefficients();
    knee.drive = { 8.0, 8.0, 0.0 };
    knee.parametersChanged = false;
    hvk::HalfbandOversampler up, down;

    std::vector<float> over, naive;
    std::vector<float> os (2), dummy (2, 0.0f);
    for (int i = 0; i < warm + n; ++i)
    {
        const float x = 0.7f * (float) std::sin (2.0 * M_PI * k0 * i / n);
        up.up (x, os[0], os[1]);
        float* ch[2] = { os.data(), dummy.data() };
        knee.process (ch, 1);
        const float y = down.down (os[0], os[1]);
        const float z = (float) knee.fnc.f (8.0 * x);
        if (i >= warm)
        {
            over.push_back (y);
            naive.push_back (z);
        }
    }
    auto aliasRatioDb = [&] (const std::vector<float>& s)
    {
        const auto p = testutil::powerSpectrum (s);
        double total = 0;
        for (size_t k = 1; k < p.size(); ++k)
            total += p[k];
        return 10.0 * std::log10 ((total - p[k0]) / p[k0]);
    };
    const double overDb = aliasRatioDb (over), naiveDb = aliasRatioDb (naive);
    EXPECT_LT (overDb, naiveDb - 20.0) << overDb << " vs " << naiveDb;
    EXPECT_LT (overDb, -40.0);
}

TEST (HalfbandOversampler, UpThenDownIsAllpassAndImagesAreRejected)
{
    for (double f : { 0.01, 0.1, 0.2, 0.3, 0.4 })
    {
        hvk::HalfbandOversampler hb;
        const int n = 1000, warm = 2000;
        std::vector<float> outDown, outUp;
        for (int i = 0; i < warm + n; ++i)
        {
            float e, o;
            const float x = (float) std::sin (2.0 * M_PI * f * i);
            hb.up (x, e, o);
            const float y = hb.down (e, o);
            if (i >= warm)
            {
                outDown.push_back (y);
                outUp.push_back (e);
                outUp.push_back (o);
            }
        }
        EXPECT_NEAR (testutil::rms (outDown.data(), outDown.size()), std::sqrt (0.5), 2e-3) << f;
        if (f <= 0.2)
        {
            // The image of f lies at fs - f, half a cycle minus f/2 at the doubled rate.
            const auto upLength = (double) outUp.size();
            const double sig = std::abs (testutil::dftBin (outUp, f / 2 * upLength));
            const double img = std::abs (testutil::dftBin (outUp, (0.5 - f / 2) * upLength));
            EXPECT_LT (20 * std::log10 (img / sig), -60.0) << f;
        }
    }
}

// Channels side by side give each channel's own bits, through blocks of
// sound, of some channels falling silent while others play, and of all
// silent while their memories fade, with silence shortcuts on and off: two
// channels (one per lane, both branches in a vector), and the channels of
// several saturations together (one per lane).
TEST (HalfbandOversampler, ChannelsSideBySideGiveTheBitsOfEach)
{
    const auto noise = testutil::noise (4000, 21u, 1.0f);
    for (const int channels : { 2, 5, 16 })
        for (bool shortcuts : { true, false })
        {
            SCOPED_TRACE (testing::Message() << channels << " channels, shortcuts " << shortcuts);
            hvk::setSilenceShortcutsEnabled (shortcuts);
            const auto count = (std::size_t) channels;
            std::vector<hvk::HalfbandOversampler> up (count), down (count), main (count), upRef (count),
                downRef (count), mainRef (count);
            const int block = 64;
            // Per block: which channels play (bit 0 the even channels, bit 1 the odd).
            const int pattern[] = { 3, 3, 1, 1, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3 };
            int pos = 0;
            for (int playing : pattern)
            {
                std::vector<std::vector<float>> in (count), os (count), osRef (count), out (count), outRef (count),
                    back (count), backRef (count);
                std::vector<float*> inP (count), osP (count), outP (count), backP (count);
                std::vector<hvk::HalfbandOversampler*> upP (count), downP (count), mainP (count);
                for (std::size_t c = 0; c < count; ++c)
                {
                    in[c].assign ((std::size_t) block, 0.0f);
                    if (playing & (1 << (c % 2)))
                        std::copy_n (noise.begin() + pos + 7 * (int) c, block, in[c].begin());
                    os[c].assign (2 * (std::size_t) block, 0.0f);
                    osRef[c] = os[c];
                    out[c] = outRef[c] = in[c];
                    back[c] = backRef[c] = std::vector<float> ((std::size_t) block);
                    inP[c] = in[c].data();
                    osP[c] = os[c].data();
                    outP[c] = out[c].data();
                    backP[c] = back[c].data();
                    upP[c] = &up[c];
                    downP[c] = &down[c];
                    mainP[c] = &main[c];
                }
                pos += block;
                if (channels == 2)
                {
                    hvk::HalfbandOversampler upPair[2], downPair[2], mainPair[2];
                    for (int c = 0; c < 2; ++c)
                    {
                        upPair[c] = up[(std::size_t) c];
                        downPair[c] = down[(std::size_t) c];
                        mainPair[c] = main[(std::size_t) c];
                    }
                    hvk::HalfbandOversampler::upThenDownStereo (upPair, downPair, inP.data(), osP.data(), outP.data(),
                                                                block);
                    // And back down through the main pair, as after the shaper.
                    hvk::HalfbandOversampler::downsampleStereo (mainPair, osP.data(), backP.data(), block);
                    for (int c = 0; c < 2; ++c)
                    {
                        up[(std::size_t) c] = upPair[c];
                        down[(std::size_t) c] = downPair[c];
                        main[(std::size_t) c] = mainPair[c];
                    }
                }
                else
                {
                    hvk::HalfbandOversampler::upThenDownLanes (upP.data(), downP.data(), inP.data(), osP.data(),
                                                               outP.data(), channels, block);
                    hvk::HalfbandOversampler::downsampleLanes (mainP.data(), osP.data(), backP.data(), channels, block);
                }
                for (std::size_t c = 0; c < count; ++c)
                {
                    upRef[c].upsample (in[c].data(), osRef[c].data(), block);
                    downRef[c].downsample (osRef[c].data(), outRef[c].data(), block);
                    mainRef[c].downsample (osRef[c].data(), backRef[c].data(), block);
                }
                for (std::size_t c = 0; c < count; ++c)
                {
                    ASSERT_EQ (os[c], osRef[c]) << "at " << pos << " channel " << c;
                    ASSERT_EQ (out[c], outRef[c]) << "at " << pos << " channel " << c;
                    ASSERT_EQ (back[c], backRef[c]) << "at " << pos << " channel " << c;
                    EXPECT_EQ (up[c].isAtRest(), upRef[c].isAtRest());
                    EXPECT_EQ (down[c].isAtRest(), downRef[c].isAtRest());
                    EXPECT_EQ (main[c].isAtRest(), mainRef[c].isAtRest());
                }
            }
        }
    hvk::setSilenceShortcutsEnabled (true);
}
