#include "reverb/engine/FastConvFade.h"
#include "SignalTestUtils.h"

#include "tests/support/ParamNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

using hvk::FastConvFade;
using hvk::FloatSpan;
using testutil::directConvolution;
using testutil::noise;
using testutil::peak;
using testutil::sparse;

namespace
{
using BlockSizes = std::function<int (int call)>;

BlockSizes fixedBlocks (int n)
{
    return [n] (int)
    {
        return n;
    };
}

BlockSizes varyingBlocks (int maxSize, unsigned seed)
{
    auto rng = std::make_shared<std::mt19937> (seed);
    return [rng, maxSize] (int)
    {
        return std::uniform_int_distribution<int> (1, maxSize) (*rng);
    };
}

// Feeds x through the convolver in blocks; in place when asked (output aliases input).
std::vector<float> run (FastConvFade& c, const std::vector<float>& x, const BlockSizes& sizes, bool inPlace,
                        size_t from = 0, size_t to = SIZE_MAX)
{
    to = std::min (to, x.size());
    std::vector<float> buffer (x.begin() + (long) from, x.begin() + (long) to);
    std::vector<float> out (buffer.size(), -99.0f);
    size_t pos = 0;
    for (int call = 0; pos < buffer.size(); ++call)
    {
        const int n = (int) std::min<size_t> ((size_t) std::max (1, sizes (call)), buffer.size() - pos);
        float* dst = inPlace ? buffer.data() + pos : out.data() + pos;
        c.process (FloatSpan { buffer.data() + pos, n }, dst, (unsigned) n);
        pos += (size_t) n;
    }
    return inPlace ? buffer : out;
}

// Float FFT convolution error grows with the transform size and the impulse length.
double tolerance (int P, int L, double xPeak, double hPeak)
{
    return 4e-7 * std::log2 (2.0 * P) * std::sqrt ((double) L) * xPeak * hPeak + 1e-7;
}

// Largest |out[n] - ref[n - latency]| over all n.
double maxError (const std::vector<float>& out, const std::vector<double>& ref, int latency, size_t refOffset = 0)
{
    double e = 0.0;
    for (size_t n = 0; n < out.size(); ++n)
    {
        const long r = (long) (n + refOffset) - latency;
        const double expected = r >= 0 && r < (long) ref.size() ? ref[(size_t) r] : 0.0;
        e = std::max (e, std::abs ((double) out[n] - expected));
    }
    return e;
}

// The three ways a convolver runs: output at once, one partition late with a
// period's work at its end, two partitions late with the work spread.
struct Mode
{
    bool zeroLatency;
    bool spread;
    const char* name;
    int latencyPeriods() const { return zeroLatency ? 0 : (spread ? 2 : 1); }
};
constexpr Mode allModes[] = { { true, false, "zero latency" }, { false, false, "delayed" }, { false, true, "spread" } };

struct ConvCase
{
    int request;
    int length;
    int offset;
    bool sparseInput;
    std::vector<int> blockSizes; // 0 stands for varying sizes
    int inputLength;
};

void PrintTo (const ConvCase& c, std::ostream* os)
{
    *os << "P" << c.request << " L" << c.length << " offset " << c.offset << (c.sparseInput ? " sparse" : "") << " input "
        << c.inputLength;
}
} // namespace

class FastConvFadeAgainstDirect : public ::testing::TestWithParam<ConvCase>
{
};

TEST_P (FastConvFadeAgainstDirect, MatchesDirectConvolutionInEveryMode)
{
    const ConvCase& c = GetParam();
    const auto h = noise (c.length, 7u + (unsigned) c.length);
    const auto x = c.sparseInput ? sparse (c.inputLength, 12, 3u) : noise (c.inputLength, 5u);
    const auto ref = directConvolution (x, h);
    int P = 8;
    while (P < c.request)
        P *= 2;
    const double tol = tolerance (P, c.length, 1.0, peak (h));

    for (const Mode mode : allModes)
    {
        FastConvFade conv (mode.zeroLatency, nullptr);
        conv.setSpreadWork (mode.spread);
        conv.reset (48000.0);
        for (size_t k = 0; k < c.blockSizes.size(); ++k)
        {
            const int size = c.blockSizes[k];
            const bool inPlace = (k % 2) == 1;
            ASSERT_TRUE (conv.setImpulse (c.request, FloatSpan { h.data(), (int) h.size() }, c.offset));
            ASSERT_EQ (conv.getPartitionSize(), P);
            ASSERT_EQ (conv.getLatency(), mode.latencyPeriods() * P);
            const auto sizes = size > 0 ? fixedBlocks (size) : varyingBlocks (2 * P + 1, 11u + (unsigned) k);
            const auto out = run (conv, x, sizes, inPlace);
            EXPECT_LE (maxError (out, ref, conv.getLatency()), tol)
                << mode.name << ", blocks of " << size << (inPlace ? ", in place" : "");
        }
    }
}

namespace
{
std::vector<int> allSizesUpTo (int n)
{
    std::vector<int> v;
    for (int i = 1; i <= n; ++i)
        v.push_back (i);
    v.push_back (0);
    v.push_back (0);
    return v;
}

std::vector<int> someSizes (int P, bool withSingles)
{
    std::vector<int> v { P - 1, P, P + 1, 2 * P + 1, 0, 0, 3, 1000 };
    if (withSingles)
        v.insert (v.begin(), 1);
    return v;
}
} // namespace

INSTANTIATE_TEST_SUITE_P (
    SmallPartitions, FastConvFadeAgainstDirect,
    ::testing::Values (ConvCase { 32, 1, 0, false, allSizesUpTo (65), 300 },
                       ConvCase { 32, 31, 0, false, allSizesUpTo (65), 300 },
                       ConvCase { 32, 32, 0, false, allSizesUpTo (65), 300 },
                       ConvCase { 32, 33, 0, false, allSizesUpTo (65), 300 },
                       ConvCase { 32, 5 * 32 + 7, 0, false, allSizesUpTo (65), 500 },
                       ConvCase { 32, 5 * 32 + 7, 16, false, allSizesUpTo (65), 500 },
                       ConvCase { 20, 70, 31, false, someSizes (32, true), 400 }),
    hvk::test::PrintedName());

INSTANTIATE_TEST_SUITE_P (
    MediumPartitions, FastConvFadeAgainstDirect,
    ::testing::Values (ConvCase { 64, 3 * 64 + 5, 0, false, someSizes (64, true), 800 },
                       ConvCase { 256, 2 * 256 + 77, 100, false, someSizes (256, true), 2000 },
                       ConvCase { 1000, 3000, 0, false, someSizes (1024, false), 6000 },
                       ConvCase { 4096, 2 * 4096 + 1, 0, true, someSizes (4096, false), 20000 }),
    hvk::test::PrintedName());

INSTANTIATE_TEST_SUITE_P (
    LargePartitions, FastConvFadeAgainstDirect,
    ::testing::Values (ConvCase { 16384, 16384 + 999, 0, true, { 16383, 32769, 0 }, 60000 },
                       ConvCase { 32768, 32768 + 4321, 5000, true, { 32769, 65537 }, 110000 }),
    hvk::test::PrintedName());

TEST (FastConvFade, LatencyIsExactlyZeroOneOrTwoPartitions)
{
    const std::vector<float> h { 0.5f, -0.25f, 0.125f };
    for (const Mode mode : allModes)
        for (int offset : { 0, 16, 31 })
        {
            FastConvFade conv (mode.zeroLatency, nullptr);
            conv.setSpreadWork (mode.spread);
            conv.reset (48000.0);
            conv.setImpulse (32, FloatSpan { h.data(), 3 }, offset);
            std::vector<float> x (100, 0.0f);
            x[0] = 1.0f;
            const auto y = run (conv, x, fixedBlocks (7), false);
            const int latency = mode.latencyPeriods() * 32;
            for (int n = 0; n < 100; ++n)
            {
                const int k = n - latency;
                const float expected = k >= 0 && k < 3 ? h[(size_t) k] : 0.0f;
                EXPECT_NEAR (y[(size_t) n], expected, 1e-6) << n << " " << mode.name << " offset " << offset;
            }
        }
}

TEST (FastConvFade, LayoutFollowsTheRequest)
{
    const auto h = noise (5000, 1u);
    FastConvFade conv (false, nullptr);
    EXPECT_TRUE (conv.setImpulse (1000, FloatSpan { h.data(), 5000 }, 0));
    EXPECT_EQ (conv.getPartitionSize(), 1024);
    EXPECT_EQ (conv.getPartitionCount(), 5);
    EXPECT_EQ (conv.impulseLength(), 5000);
}

TEST (FastConvFade, EmptyConvolverWritesZeros)
{
    const std::vector<float> h { 1.0f };
    FastConvFade conv (true, nullptr);
    conv.reset (48000.0);
    conv.setImpulse (32, FloatSpan { h.data(), 1 }, 0);
    EXPECT_FALSE (conv.setImpulse (0, FloatSpan { h.data(), 1 }, 0));
    std::vector<float> in (50, 1.0f), out (50, 7.0f);
    conv.process (FloatSpan { in.data(), 0 }, out.data(), 40);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ (out[(size_t) i], 0.0f);
    EXPECT_EQ (out[40], 7.0f);

    // An empty impulse leaves no partitions either.
    EXPECT_TRUE (conv.setImpulse (32, FloatSpan { nullptr, 0 }, 0));
    EXPECT_EQ (conv.getPartitionCount(), 0);
    EXPECT_TRUE (conv.isSilent());

    // With partitions, an empty input writes nothing.
    conv.setImpulse (32, FloatSpan { h.data(), 1 }, 0);
    std::fill (out.begin(), out.end(), 7.0f);
    conv.process (FloatSpan { in.data(), 0 }, out.data(), 40);
    EXPECT_EQ (out[0], 7.0f);

    conv.release();
    EXPECT_EQ (conv.getPartitionCount(), 0);
    conv.process (FloatSpan { in.data(), 10 }, out.data(), 10);
    EXPECT_EQ (out[0], 0.0f);
}

TEST (FastConvFade, SilentImpulsesAreSkipped)
{
    const std::vector<float> quiet { 0.000009f, -0.000009f, 0.0f, 0.000005f };
    const std::vector<float> audible { 0.0f, 0.00001f, 0.0f, 0.0f };
    const auto x = noise (200, 2u);
    for (bool zeroLatency : { true, false })
    {
        FastConvFade conv (zeroLatency, nullptr);
        conv.reset (48000.0);
        conv.setImpulse (32, FloatSpan { quiet.data(), 4 }, 0);
        EXPECT_TRUE (conv.isSilent());
        for (float v : run (conv, x, fixedBlocks (13), false))
            ASSERT_EQ (v, 0.0f);

        conv.setImpulse (32, FloatSpan { audible.data(), 4 }, 0);
        EXPECT_FALSE (conv.isSilent());

        // A missing buffer reads as silence.
        conv.setImpulse (32, FloatSpan { nullptr, 4 }, 0);
        EXPECT_TRUE (conv.isSilent());
        conv.replaceImpulse (FloatSpan { audible.data(), 4 });
        EXPECT_FALSE (conv.isSilent()); // fading towards an audible impulse
    }
}

namespace
{
struct FadeCase
{
    double rate;
    int fadeLength;
};

void PrintTo (const FadeCase& c, std::ostream* os) { *os << c.rate << " Hz"; }
} // namespace

class FastConvFadeCrossfade : public ::testing::TestWithParam<FadeCase>
{
};

// The output during a replacement is exactly (1 - w) A + w B, with w rising by
// 1 / fadeLength per sample from the first block after the next period end
// (delayed: one period later, when that period's output is computed).
TEST_P (FastConvFadeCrossfade, IsLinearOverTheFadeLength)
{
    const auto [rate, fadeLength] = GetParam();
    const int P = 64, L = 150;
    const auto a = noise (L, 21u), b = noise (L, 22u, 0.5f);
    const int total = 5 * P + fadeLength + 4 * P;
    const auto x = noise (total, 23u);
    const auto refA = directConvolution (x, a), refB = directConvolution (x, b);
    const int replaceAt = 3 * P + 11;

    for (const Mode mode : allModes)
    {
        FastConvFade conv (mode.zeroLatency, nullptr);
        conv.setSpreadWork (mode.spread);
        conv.setImpulse (P, FloatSpan { a.data(), L }, 0);
        conv.reset (rate);
        EXPECT_EQ (conv.getFadeLength(), fadeLength);
        auto y = run (conv, x, fixedBlocks (37), false, 0, (size_t) replaceAt);
        conv.replaceImpulse (FloatSpan { b.data(), L });
        const auto rest = run (conv, x, varyingBlocks (70, 5u), false, (size_t) replaceAt);
        y.insert (y.end(), rest.begin(), rest.end());

        // Spread: the new set joins the work at the period end and has its own
        // overlap one period later.
        const int periodEnd = 4 * P;
        const int fadeStart = periodEnd + mode.latencyPeriods() * P;
        const int latency = conv.getLatency();
        const double tol = tolerance (P, L, 1.0, 1.0);
        for (int n = 0; n < total; ++n)
        {
            const double w = n < fadeStart ? 0.0 : std::min (1.0, (n - fadeStart) / (double) fadeLength);
            const int r = n - latency;
            const double expected = r < 0 ? 0.0 : (1.0 - w) * refA[(size_t) r] + w * refB[(size_t) r];
            ASSERT_NEAR (y[(size_t) n], expected, tol) << mode.name << " at " << n;
        }
        EXPECT_FALSE (conv.isFading());
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, FastConvFadeCrossfade,
                          ::testing::Values (FadeCase { 44100.0, 882 }, FadeCase { 48000.0, 960 },
                                             FadeCase { 96000.0, 1920 }),
                          hvk::test::PrintedName());

TEST (FastConvFade, SecondReplacementStartsFromTheMix)
{
    const int P = 32, L = 80, fade = 960;
    const auto a = noise (L, 31u), b = noise (L, 32u), c = noise (L, 33u);
    const int total = 4 * P + fade / 2 + fade + 6 * P;
    const auto x = noise (total, 34u);
    const auto refA = directConvolution (x, a), refB = directConvolution (x, b), refC = directConvolution (x, c);

    FastConvFade conv (true, nullptr);
    conv.setImpulse (P, FloatSpan { a.data(), L }, 0);
    conv.reset (48000.0);
    const int firstReplace = 2 * P + 5, fadeStart = 3 * P, secondReplace = fadeStart + fade / 2;
    auto y = run (conv, x, fixedBlocks (1), false, 0, (size_t) firstReplace);
    conv.replaceImpulse (FloatSpan { b.data(), L });
    auto more = run (conv, x, fixedBlocks (1), false, (size_t) firstReplace, (size_t) secondReplace);
    y.insert (y.end(), more.begin(), more.end());
    conv.replaceImpulse (FloatSpan { c.data(), L });
    more = run (conv, x, fixedBlocks (1), false, (size_t) secondReplace);
    y.insert (y.end(), more.begin(), more.end());

    const double tol = tolerance (P, L, 1.0, 1.0);
    // The new fade starts at w = 0 from the half-and-half mix...
    const size_t n0 = (size_t) secondReplace;
    EXPECT_NEAR (y[n0], 0.5 * refA[n0] + 0.5 * refB[n0], tol);
    // ...and ends purely on the third impulse.
    for (size_t n = (size_t) (secondReplace + fade + P); n < (size_t) total; ++n)
        ASSERT_NEAR (y[n], refC[n], tol) << n;

    // No step larger than the signals explain.
    double signalStep = 0.0, outputStep = 0.0;
    for (size_t n = 1; n < (size_t) total; ++n)
    {
        for (const auto* r : { &refA, &refB, &refC })
            signalStep = std::max (signalStep, std::abs ((*r)[n] - (*r)[n - 1]));
        outputStep = std::max (outputStep, (double) std::abs (y[n] - y[n - 1]));
    }
    EXPECT_LE (outputStep, signalStep * 1.05);
}

TEST (FastConvFade, LengthChangeInstallsAtOnceAndResetCompletesAFade)
{
    const int P = 32;
    const auto a = noise (100, 41u), b = noise (70, 42u), c = noise (70, 43u);
    const auto x = noise (600, 44u);
    const int switchAt = 201;
    for (bool zeroLatency : { true, false })
    {
        const int latency = zeroLatency ? 0 : P;
        FastConvFade conv (zeroLatency, nullptr);
        conv.reset (48000.0);
        conv.setImpulse (P, FloatSpan { a.data(), 100 }, 0);
        run (conv, x, fixedBlocks (17), false, 0, (size_t) switchAt);

        // New length: the new impulse at once, history cleared.
        conv.setImpulse (P, FloatSpan { b.data(), 70 }, 0);
        EXPECT_FALSE (conv.isFading());
        const std::vector<float> tail (x.begin() + switchAt, x.end());
        const auto out = run (conv, x, fixedBlocks (9), true, (size_t) switchAt, 400);
        EXPECT_LE (maxError (out, directConvolution (tail, b), latency), tolerance (P, 70, 1, 1));

        // A reset during a fade jumps to the new impulse with cleared history.
        conv.replaceImpulse (FloatSpan { c.data(), 70 });
        conv.reset (48000.0);
        EXPECT_FALSE (conv.isFading());
        const std::vector<float> last (x.begin() + 400, x.end());
        const auto out2 = run (conv, x, fixedBlocks (5), false, 400);
        EXPECT_LE (maxError (out2, directConvolution (last, c), latency), tolerance (P, 70, 1, 1));
    }
}

TEST (FastConvFade, ConvolversShareTheEnginesWrappers)
{
    hvk::FftWrapperMap map;
    map[64].reset (new hvk::FftWrapper (64));
    const auto* shared = map[64].get();
    const auto h1 = noise (50, 51u), h2 = noise (90, 52u), h3 = noise (200, 53u);
    const auto x = noise (500, 54u);

    FastConvFade c1 (true, &map), c2 (false, &map), c3 (false, &map);
    for (auto* c : { &c1, &c2, &c3 })
        c->reset (48000.0);
    c1.setImpulse (32, FloatSpan { h1.data(), 50 }, 0);
    c2.setImpulse (32, FloatSpan { h2.data(), 90 }, 7);
    c3.setImpulse (64, FloatSpan { h3.data(), 200 }, 0);
    EXPECT_EQ (map[64].get(), shared);
    EXPECT_EQ (map.size(), 2u); // 128 was added for the 64-sample partitions

    // Run one after another per block, as the engine does.
    std::vector<float> y1 (500), y2 (500), y3 (500);
    for (size_t pos = 0; pos < 500; pos += 25)
    {
        c1.process (FloatSpan { x.data() + pos, 25 }, y1.data() + pos, 25);
        c2.process (FloatSpan { x.data() + pos, 25 }, y2.data() + pos, 25);
        c3.process (FloatSpan { x.data() + pos, 25 }, y3.data() + pos, 25);
    }
    EXPECT_LE (maxError (y1, directConvolution (x, h1), 0), tolerance (32, 50, 1, 1));
    EXPECT_LE (maxError (y2, directConvolution (x, h2), 32), tolerance (32, 90, 1, 1));
    EXPECT_LE (maxError (y3, directConvolution (x, h3), 64), tolerance (64, 200, 1, 1));
}

TEST (FastConvFade, ReservedMemoryServesLaterImpulses)
{
    const auto h = noise (3000, 61u);
    const auto x = noise (4000, 62u);
    FastConvFade conv (false, nullptr);
    conv.reset (48000.0);
    conv.reserve (256, 3000);
    EXPECT_EQ (conv.getPartitionCount(), 0);
    EXPECT_TRUE (conv.isSilent());
    conv.setImpulse (256, FloatSpan { h.data(), 2900 }, 0);
    const std::vector<float> hUsed (h.begin(), h.begin() + 2900);
    EXPECT_LE (maxError (run (conv, x, fixedBlocks (100), false), directConvolution (x, hUsed), 256),
               tolerance (256, 2900, 1, 1));
}

namespace
{
// Input history for prime(): the signal x, with "now" at sample `now`.
struct HistoryReader
{
    const std::vector<float>* x;
    int now;

    static bool read (void* context, int samplesAgo, float* destination, int count)
    {
        const auto& self = *static_cast<const HistoryReader*> (context);
        bool heard = false;
        for (int k = 0; k < count; ++k)
        {
            const int i = self.now - samplesAgo + k;
            destination[k] = i >= 0 && i < (int) self.x->size() ? (*self.x)[(size_t) i] : 0.0f;
            heard = heard || destination[k] != 0.0f;
        }
        return heard;
    }
};
} // namespace

// A convolver loaded and primed part way through a signal continues exactly
// like one that ran from the start: output, tail and the period phase.
TEST (FastConvFade, PrimedConvolverContinuesLikeOneThatRanAllAlong)
{
    struct Shape
    {
        int request, length, offset, primeAt, block;
    };
    const Shape shapes[] = { { 32, 200, 0, 517, 13 }, { 64, 64, 5, 1000, 64 }, { 256, 2000, 100, 4001, 100 }, { 1024, 900, 0, 3333, 1 }, { 128, 1000, 7, 128 * 9, 128 } };
    for (const Mode mode : allModes)
        for (const Shape& sh : shapes)
        {
            const auto h = noise (sh.length, 70u + (unsigned) sh.length);
            const auto x = noise (sh.primeAt + 3 * sh.length + 4096, 71u);
            FastConvFade whole (mode.zeroLatency, nullptr), primed (mode.zeroLatency, nullptr);
            for (auto* c : { &whole, &primed })
            {
                c->setSpreadWork (mode.spread);
                c->reset (48000.0);
                c->setImpulse (sh.request, FloatSpan { h.data(), sh.length }, sh.offset);
            }
            const auto reference = run (whole, x, fixedBlocks (sh.block), false);
            const int P = primed.getPartitionSize();
            HistoryReader history { &x, sh.primeAt };
            primed.prime ((sh.offset + sh.primeAt) % P, HistoryReader::read, &history);
            const auto out = run (primed, x, fixedBlocks (sh.block), false, (size_t) sh.primeAt);
            const double tol = tolerance (P, sh.length, 1.0, 1.0);
            for (size_t n = 0; n < out.size(); ++n)
                ASSERT_NEAR (out[n], reference[n + (size_t) sh.primeAt], tol)
                    << mode.name << " P" << P << " L" << sh.length << " at " << n;
        }
}

// Work done ahead of priming, at earlier times and in pieces, changes nothing:
// the output is bit for bit that of priming alone, whether the history moved
// on meanwhile by less than the ring, by more, or not at all, and whether the
// sound starts in the periods done ahead or only later.
TEST (FastConvFade, PrimingAheadGivesExactlyWhatPrimingAloneGives)
{
    struct Case
    {
        int request, length, offset, primeAt, soundFrom, soundTo;
        std::vector<int> aheadAt; // times of the calls ahead, each doing one transform
        int perCall;
    };
    const Case cases[] = {
        { 64, 1000, 5, 3000, 0, 1 << 30, { 1200, 1300, 1400, 1500, 2000, 2900 }, 3 },      // slides by a few periods
        { 64, 1000, 5, 3000, 2950, 1 << 30, { 1000, 1500, 2000, 2500 }, 100 },             // sound only after the work ahead
        { 64, 1000, 5, 3000, 2000, 2600, { 2900 }, 100 },                                  // sound only in the work ahead
        { 256, 2000, 100, 9000, 0, 1 << 30, { 100, 2000 }, 100 },                          // all stale by prime
        { 32, 200, 0, 517, 300, 1 << 30, { 517, 517 }, 2 },                                // ahead at prime's own time
        { 128, 1000, 7, 128 * 9, 0, 1 << 30, { 500, 600, 700, 800, 900, 1000, 1100 }, 1 }, // prime on a period start
        { 512, 3000, 40, 8000, 9000, 1 << 30, { 7000, 7900 }, 100 },                       // nothing heard at all
    };
    for (const Mode mode : allModes)
        for (const Case& cs : cases)
        {
            const auto h = noise (cs.length, 170u + (unsigned) cs.length);
            auto x = noise (cs.primeAt + 2 * cs.length + 2048, 171u);
            for (size_t i = 0; i < x.size(); ++i)
                if ((int) i < cs.soundFrom || (int) i >= cs.soundTo)
                    x[i] = 0.0f;
            FastConvFade alone (mode.zeroLatency, nullptr), ahead (mode.zeroLatency, nullptr);
            for (auto* c : { &alone, &ahead })
            {
                c->setSpreadWork (mode.spread);
                c->reset (48000.0);
            }
            alone.setImpulse (cs.request, FloatSpan { h.data(), cs.length }, cs.offset);
            ASSERT_TRUE (ahead.beginImpulse (cs.request, cs.length, cs.offset));
            const int K = ahead.getPartitionCount();
            int loaded = 0;
            for (const int t : cs.aheadAt)
            {
                const int n = std::min (2, K - loaded);
                ahead.transformPartitions (FloatSpan { h.data(), cs.length }, loaded, n);
                loaded += n;
                HistoryReader then { &x, t };
                EXPECT_LE (ahead.primeAhead (cs.offset + t, HistoryReader::read, &then, cs.perCall), cs.perCall);
            }
            ahead.transformPartitions (FloatSpan { h.data(), cs.length }, loaded, K - loaded);
            ahead.finishImpulse();

            HistoryReader now { &x, cs.primeAt };
            const bool heardAlone = alone.prime (cs.offset + cs.primeAt, HistoryReader::read, &now);
            EXPECT_EQ (ahead.prime (cs.offset + cs.primeAt, HistoryReader::read, &now), heardAlone) << mode.name;
            EXPECT_EQ (heardAlone, cs.soundFrom < cs.primeAt) << mode.name;
            const auto a = run (alone, x, fixedBlocks (37), false, (size_t) cs.primeAt);
            const auto b = run (ahead, x, fixedBlocks (37), false, (size_t) cs.primeAt);
            for (size_t n = 0; n < a.size(); ++n)
                ASSERT_EQ (a[n], b[n]) << mode.name << " P" << ahead.getPartitionSize() << " at " << n;
        }
}

// Priming built a step at a time, in earlier blocks, gives bit for bit what
// priming alone gives: when the steps end in prime's own period, when the grid
// passes into the next period after them (one more step), when it passes
// before they are done or by more than a period (prime then builds it all),
// and when the only sound leaves the history as the grid moves on.
TEST (FastConvFade, PrimingInStepsGivesExactlyWhatPrimingAloneGives)
{
    // Partitions of 256 from offset 100: periods end where t + 100 is a multiple of 256.
    struct Case
    {
        int primeAt, soundFrom, soundTo;
        std::vector<std::pair<int, int>> steps; // (time, steps at most)
        bool heard;
    };
    const Case cases[] = {
        { 9000, 0, 1 << 30, { { 8930, 1 }, { 8940, 1 }, { 8950, 1 }, { 8960, 1 } }, true }, // all in prime's period
        { 9000, 0, 1 << 30, { { 8800, 4 }, { 9000, 1 } }, true },                           // done, then one period on
        { 9000, 0, 1 << 30, { { 8800, 2 } }, true },                                        // unfinished when the period ends
        { 9000, 0, 1 << 30, { { 8600, 4 } }, true },                                        // done two periods before
        { 9000, 6044, 6100, { { 8800, 4 }, { 9000, 4 } }, false },                          // the only sound leaves the history
        { 9000, 8700, 8850, { { 8800, 4 }, { 9000, 1 } }, true },                           // sound only in the newest periods
        { 9000, 9500, 1 << 30, { { 8800, 4 }, { 9000, 1 } }, false },                       // nothing heard
        // a step a call: the older periods' transforms one by one, in prime's
        // period, and across the period end before it
        { 9000, 0, 1 << 30, { { 8870, 1 }, { 8880, 1 }, { 8890, 1 }, { 8900, 1 }, { 8910, 1 }, { 8920, 1 }, { 8930, 1 }, { 8940, 1 }, { 8950, 1 }, { 8960, 1 }, { 8970, 1 }, { 8980, 1 } }, true },
        { 9000, 0, 1 << 30, { { 8800, 1 }, { 8810, 1 }, { 8820, 1 }, { 8830, 1 }, { 8840, 1 }, { 8850, 1 }, { 8870, 1 }, { 8880, 1 }, { 8890, 1 }, { 8900, 1 }, { 8910, 1 }, { 8920, 1 } }, true },
    };
    for (const Mode mode : allModes)
        for (const Case& cs : cases)
        {
            const int length = 2000, offset = 100;
            const auto h = noise (length, 270u);
            auto x = noise (cs.primeAt + 2 * length + 2048, 271u);
            for (size_t i = 0; i < x.size(); ++i)
                if ((int) i < cs.soundFrom || (int) i >= cs.soundTo)
                    x[i] = 0.0f;
            FastConvFade alone (mode.zeroLatency, nullptr), stepped (mode.zeroLatency, nullptr);
            for (auto* c : { &alone, &stepped })
            {
                c->setSpreadWork (mode.spread);
                c->reset (48000.0);
                c->setImpulse (256, FloatSpan { h.data(), length }, offset);
            }
            for (const auto& [t, n] : cs.steps)
            {
                HistoryReader then { &x, t };
                stepped.primeStep (offset + t, HistoryReader::read, &then, n);
            }
            HistoryReader now { &x, cs.primeAt };
            const bool heardAlone = alone.prime (offset + cs.primeAt, HistoryReader::read, &now);
            EXPECT_EQ (stepped.prime (offset + cs.primeAt, HistoryReader::read, &now), heardAlone) << mode.name;
            EXPECT_EQ (heardAlone, cs.heard) << mode.name;
            const auto a = run (alone, x, fixedBlocks (37), false, (size_t) cs.primeAt);
            const auto b = run (stepped, x, fixedBlocks (37), false, (size_t) cs.primeAt);
            for (size_t k = 0; k < a.size(); ++k)
                ASSERT_EQ (a[k], b[k]) << mode.name << " steps from " << cs.steps.front().first << " at " << k;
        }
}

// Priming before any input has reached the convolver's window is cheap
// (nothing to transform) and leaves it exactly as fresh.
TEST (FastConvFade, PrimingFromSilenceLeavesAFreshConvolver)
{
    const auto h = noise (3000, 80u);
    std::vector<float> x (20000, 0.0f);
    for (size_t i = 9000; i < x.size(); ++i)
        x[i] = std::sin (0.01f * (float) i);
    for (const Mode mode : allModes)
    {
        FastConvFade fresh (mode.zeroLatency, nullptr), primed (mode.zeroLatency, nullptr);
        for (auto* c : { &fresh, &primed })
        {
            c->setSpreadWork (mode.spread);
            c->reset (48000.0);
            c->setImpulse (512, FloatSpan { h.data(), 3000 }, 40);
        }
        HistoryReader history { &x, 8000 };
        primed.prime ((40 + 8000) % 512, HistoryReader::read, &history);
        const auto a = run (primed, x, fixedBlocks (77), false, 8000);
        // The fresh one starts its period where the primed one stands.
        FastConvFade aligned (mode.zeroLatency, nullptr);
        aligned.setSpreadWork (mode.spread);
        aligned.reset (48000.0);
        aligned.setImpulse (512, FloatSpan { h.data(), 3000 }, (40 + 8000) % 512);
        const auto b = run (aligned, x, fixedBlocks (77), false, 8000);
        for (size_t n = 0; n < a.size(); ++n)
            ASSERT_EQ (a[n], b[n]) << mode.name << " at " << n;
    }
}

// Spread work is paced by the calls and their sizes, its skew and a load
// record shared with other convolvers: none of them may change a bit, with
// more partitions than one product pass takes at once.
TEST (FastConvFade, SpreadWorkGivesTheSameBitsWhateverItsPace)
{
    const int P = 512, L = 5000;
    const auto h = noise (L, 301u);
    const auto x = noise (40000, 302u);
    struct Pace
    {
        BlockSizes sizes;
        double skew;
        bool load;
    };
    hvk::SpreadWorkLoad busy;
    busy.mean = 1.0; // every block looks heavy: large steps wait to the end of their window
    busy.blocks = hvk::SpreadWorkLoad::settled;
    const Pace paces[] = { { fixedBlocks (64), 0.0, false }, { fixedBlocks (16), 0.3, false }, { fixedBlocks (128), 0.49, true }, { varyingBlocks (300, 303u), 0.2, true } };
    std::vector<float> first;
    for (const auto& pace : paces)
    {
        FastConvFade conv (false, nullptr);
        conv.setSpreadWork (true);
        conv.setWorkSkew (pace.skew);
        if (pace.load)
        {
            busy.spent = 2.0;
            conv.setWorkLoad (&busy);
        }
        conv.reset (48000.0);
        conv.setImpulse (P, FloatSpan { h.data(), L }, 100);
        const auto y = run (conv, x, pace.sizes, false);
        if (first.empty())
            first = y;
        for (size_t n = 0; n < y.size(); ++n)
            ASSERT_EQ (y[n], first[n]) << "skew " << pace.skew << " at " << n;
    }
    const auto ref = directConvolution (x, h);
    const double tol = tolerance (P, L, 1.0, 1.0);
    for (size_t n = 2 * P + 100; n < first.size(); ++n)
        ASSERT_NEAR (first[n], ref[n - 2 * P], tol) << n;
}

// Where the load record finds a transform large, it runs in steps over
// calls: the same bits as whole, for convolvers of one size taking turns
// with their wrapper's step memory, across a crossfade and its two sets.
TEST (FastConvFade, TransformsInStepsGiveTheSameBits)
{
    const int P = 4096, L = 3 * P + 700;
    const std::vector<float> h[] = { noise (L, 401u), noise (L, 402u), noise (L, 403u) };
    const auto x = noise (20 * P, 404u);
    hvk::FftWrapperMap wrappers;
    hvk::SpreadWorkLoad load;
    load.mean = 1.0; // every transform is large against it
    load.blocks = hvk::SpreadWorkLoad::settled;
    std::vector<std::unique_ptr<FastConvFade>> stepped, whole;
    for (int i = 0; i < 3; ++i)
        for (auto* list : { &stepped, &whole })
        {
            auto c = std::make_unique<FastConvFade> (false, list == &stepped ? &wrappers : nullptr);
            c->setSpreadWork (true);
            c->setWorkSkew (0.15 * i);
            if (list == &stepped)
                c->setWorkLoad (&load);
            c->reset (48000.0);
            c->setImpulse (P, FloatSpan { h[i % 2].data(), L }, 300 * i);
            list->push_back (std::move (c));
        }
    const int block = 64;
    std::vector<float> a (block), b (block);
    for (int at = 0; at + block <= (int) x.size(); at += block)
    {
        if (at == 9 * P)
        {
            stepped[1]->replaceImpulse (FloatSpan { h[2].data(), L });
            whole[1]->replaceImpulse (FloatSpan { h[2].data(), L });
        }
        for (int i = 0; i < 3; ++i)
        {
            stepped[(size_t) i]->process (FloatSpan { x.data() + at, block }, a.data(), block);
            whole[(size_t) i]->process (FloatSpan { x.data() + at, block }, b.data(), block);
            for (int k = 0; k < block; ++k)
                ASSERT_EQ (a[(size_t) k], b[(size_t) k]) << "convolver " << i << " at " << at + k;
        }
        load.spent = 0.0; // the next block starts light: a step, then the rest waits
    }
    int64_t inSteps = 0;
    for (int i = 0; i < 3; ++i)
    {
        inSteps += stepped[(size_t) i]->steppedTransforms();
        EXPECT_EQ (whole[(size_t) i]->steppedTransforms(), 0);
    }
    EXPECT_GT (inSteps, 20);
}

TEST (FastConvFade, SpreadWorkReplacementsStaySmooth)
{
    const int P = 64, L = 300;
    const auto a = noise (L, 91u), b = noise (L, 92u), c = noise (L, 93u);
    const int total = 12000;
    const auto x = noise (total, 94u);
    const auto refA = directConvolution (x, a), refB = directConvolution (x, b), refC = directConvolution (x, c);

    FastConvFade conv (false, nullptr);
    conv.setSpreadWork (true);
    conv.setImpulse (P, FloatSpan { a.data(), L }, 9);
    conv.reset (48000.0);
    auto y = run (conv, x, fixedBlocks (16), false, 0, 1000);
    conv.replaceImpulse (FloatSpan { b.data(), L });
    auto more = run (conv, x, fixedBlocks (16), false, 1000, 1700); // half way through the fade
    y.insert (y.end(), more.begin(), more.end());
    conv.replaceImpulse (FloatSpan { c.data(), L });
    more = run (conv, x, fixedBlocks (16), false, 1700);
    y.insert (y.end(), more.begin(), more.end());

    const int latency = 2 * P;
    const double tol = tolerance (P, L, 1.0, 1.0);
    for (size_t n = 1700 + 960 + 4 * P; n < (size_t) total; ++n)
        ASSERT_NEAR (y[n], refC[n - latency], tol) << n;
    double signalStep = 0.0, outputStep = 0.0;
    for (size_t n = latency + 1; n < (size_t) total; ++n)
    {
        for (const auto* r : { &refA, &refB, &refC })
            signalStep = std::max (signalStep, std::abs ((*r)[n - latency] - (*r)[n - latency - 1]));
        outputStep = std::max (outputStep, (double) std::abs (y[n] - y[n - 1]));
    }
    EXPECT_LE (outputStep, signalStep * 1.05);
}

namespace
{
// Hands out memory up to a limit and counts what is in use.
struct LimitedMemory final : hvk::ConvolverMemory
{
    std::size_t limit = SIZE_MAX, inUse = 0;
    void* allocate (std::size_t bytes) noexcept override
    {
        if (inUse + bytes > limit)
            return nullptr;
        inUse += bytes;
        return heap().allocate (bytes);
    }
    void deallocate (void* block, std::size_t bytes) noexcept override
    {
        inUse -= bytes;
        heap().deallocate (block, bytes);
    }
};
} // namespace

TEST (FastConvFade, TakesWhatItsFootprintSaysAndStaysSilentWithoutIt)
{
    const auto h = noise (5000, 95u);
    for (const Mode mode : allModes)
    {
        LimitedMemory memory;
        {
            FastConvFade conv (mode.zeroLatency, nullptr, memory);
            conv.setSpreadWork (mode.spread);
            ASSERT_TRUE (conv.setImpulse (512, FloatSpan { h.data(), 5000 }, 0));
            const auto f = FastConvFade::footprint (mode.zeroLatency, mode.spread, 512, 5000);
            EXPECT_EQ (memory.inUse, f.layoutBytes + f.setBytes) << mode.name;
            conv.replaceImpulse (FloatSpan { h.data(), 5000 });
            EXPECT_EQ (memory.inUse, f.layoutBytes + 2 * f.setBytes) << mode.name;
            conv.release();
            EXPECT_EQ (memory.inUse, 0u);

            memory.limit = f.layoutBytes + f.setBytes - 1;
            EXPECT_FALSE (conv.setImpulse (512, FloatSpan { h.data(), 5000 }, 0));
            EXPECT_EQ (conv.getPartitionCount(), 0);
            std::vector<float> in (600, 1.0f), out (600, 5.0f);
            conv.process (FloatSpan { in.data(), 600 }, out.data(), 600);
            EXPECT_EQ (peak (out), 0.0);
        }
        EXPECT_EQ (memory.inUse, 0u);
    }
}
