// Plan A's codelets that must give the same bits by two roads: the members
// fixed to d = 16, m = 16 or m = 32 against the general members on the same
// plan, the whole 256-point transform against its two stages, the fused
// 512-point codelets (the zero-phase one too) against the pass road, every
// first and last pass against the complex stages on split arrays, and a
// window of ones against no window.

#include "tests/fft/Avx512PlanTestSupport.h"
#include "tests/fft/PassRoad.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <utility>

namespace
{
using namespace hvfft::avx512;
using fftref::sameBits;

// Works on raw bytes with memcpy, so NaN payloads and the sign of zero survive for sameBits. It
// copies the whole buffer, blocks no codelet wrote included. T must be made of floats only: a
// block of 32 floats gives 32 entries for each element.
template <class T>
std::vector<float> floatsOf (const hvfft::AlignedVector<T>& v)
{
    std::vector<float> out (v.size * sizeof (T) / sizeof (float));
    std::memcpy (out.data(), v.data, out.size() * sizeof (float));
    return out;
}

// Assumes 32 floats to a SplitComplexBlock: v.size * 32 values are drawn and exactly that many
// bytes copied, so a buffer of 4 blocks takes 128 values. Tests use it to stand in for a first
// stage's output, so that a second stage or last pass can run alone.
void fillRandom (hvfft::AlignedVector<SplitComplexBlock>& v, uint32_t seed)
{
    const auto values = fftref::randomSignal (v.size * 32, seed);
    std::memcpy (v.data, values.data(), values.size() * sizeof (float));
}

// All-zero bytes are 0.0f in every lane. Used between two runs on one plan, so that the second run
// cannot pass on what the first left in scratch.
void clear (hvfft::AlignedVector<SplitComplexBlock>& v)
{
    std::memset (static_cast<void*> (v.data), 0, v.size * sizeof (SplitComplexBlock));
}

// Owns a complex two-factor plan of N = d * m points for the length of a scope. The caller picks d
// and the family, so a test can reach a codelet directly without going through a real plan.
struct TwoFactor
{
    WideTwoFactorPlan plan;
    TwoFactor (int32_t N, int32_t d, bool late)
    {
        // EXPECT rather than ASSERT, because ASSERT returns from the function and a constructor
        // cannot do that; a failed build is reported but the test goes on.
        EXPECT_TRUE (buildWideTwoFactorPlan (plan, N, d, 1, 16, late ? 256 : 1));
        // The family flag is set before the codelets are installed, so that the choice of members
        // is made with the flag in place.
        plan.lateCrossTwiddles = late;
        installWideTwoFactorCodelets (plan);
    }
    ~TwoFactor() { releaseTwoFactorTablesA (plan); }
};

// Owns a real plan of n points, run as n/2 complex points. The destructor releases it even where a
// failing ASSERT leaves the test early.
struct WideRealPlan
{
    WideBlockRealFftPlan plan;
    WideRealPlan (int n, int zeroPadFactor) { EXPECT_TRUE (buildWideBlockRealFftPlan (plan, n, zeroPadFactor)); }
    ~WideRealPlan() { releaseWideBlockRealFftPlan (plan); }
};

class Avx512PlanACodelets : public ::testing::Test
{
protected:
    // The CPU check stands in SetUp so that it comes before the body builds a plan or calls an
    // AVX-512 codelet.
    void SetUp() override { AVX512_PLANS_REQUIRE_CPU(); }
};

TEST_F (Avx512PlanACodelets, FirstStageMembersForD16MatchTheGeneralOnes)
{
    // One case for each family. N = 512 with d = 16 leaves m = 32 and late cross twiddles; N =
    // 1024 leaves m = 64 and the pre-twiddled first stage.
    const struct
    {
        int32_t N;
        bool late;
        WideFirstStageCodelet general, fixed;
    } cases[] = { { 512, true, wideFirstStage, wideFirstStage16 },
                  { 1024, false, wideFirstStagePreTwiddled, wideFirstStagePreTwiddled16 } };
    for (const auto& c : cases)
    {
        TwoFactor t (c.N, 16, c.late);
        // Ties the comparison to real use: the member tested below must be the one the plan
        // installs for this size.
        EXPECT_EQ (t.plan.firstStage, c.fixed);
        // Different seeds for the two parts, so that a codelet mixing up re and im gives different
        // bits.
        const auto re = fftref::randomSignal (size_t (c.N), 1), im = fftref::randomSignal (size_t (c.N), 2);
        c.general (&t.plan, re.data(), im.data());
        const auto expected = floatsOf (t.plan.scratch);
        // The expected bits were copied out before this, so scratch can be wiped and the fixed
        // member has to write every value itself.
        clear (t.plan.scratch);
        c.fixed (&t.plan, re.data(), im.data());
        EXPECT_TRUE (sameBits (floatsOf (t.plan.scratch), expected)) << c.N;
    }
}

TEST_F (Avx512PlanACodelets, SecondStageMembersForM16AndM32MatchTheGeneralOne)
{
    // m is N / d: 256 / 16 = 16, 512 / 16 = 32 and 2048 / 64 = 32. The last case runs the m = 32
    // member with d = 64, showing that only m is fixed in it.
    const struct
    {
        int32_t N, d;
        WideSecondStageCodelet fixed;
    } cases[] = { { 256, 16, wideSecondStage16 }, { 512, 16, wideSecondStage32 }, { 2048, 64, wideSecondStage32 } };
    for (const auto& c : cases)
    {
        TwoFactor t (c.N, c.d, true);
        EXPECT_EQ (t.plan.secondStage, c.fixed);
        // Random blocks replace the first stage's output, which is all a second stage needs as
        // input.
        fillRandom (t.plan.scratch, 3);
        // Both members read the same scratch one after the other, so the comparison holds only if
        // the first leaves it alone. This copy lets the last check prove that.
        const auto scratch = floatsOf (t.plan.scratch);
        std::vector<float> re (size_t (c.N)), im (size_t (c.N)), fixedRe (size_t (c.N)), fixedIm (size_t (c.N));
        wideSecondStage (&t.plan, re.data(), im.data());
        c.fixed (&t.plan, fixedRe.data(), fixedIm.data());
        EXPECT_TRUE (sameBits (fixedRe, re) && sameBits (fixedIm, im)) << c.N;
        EXPECT_TRUE (sameBits (floatsOf (t.plan.scratch), scratch)) << "scratch is only read";
    }
}

TEST_F (Avx512PlanACodelets, WholeTransform256IsItsTwoStagesAndTheDft)
{
    TwoFactor t (256, 16, true);
    // An ASSERT, since the rest of the test has no meaning if the plan for 16 * 16 points carries
    // no whole transform.
    ASSERT_EQ (t.plan.wholeTransform, &wideWholeTransform256);
    const auto re = fftref::randomSignal (256, 4), im = fftref::randomSignal (256, 5);
    std::vector<float> stagesRe (256), stagesIm (256), wholeRe (256), wholeIm (256);
    // The stages meet only in the plan's scratch: the first writes it and the second reads it, so
    // the order and the shared plan both matter.
    wideFirstStage16 (&t.plan, re.data(), im.data());
    wideSecondStage16 (&t.plan, stagesRe.data(), stagesIm.data());
    wideWholeTransform256 (&t.plan, re.data(), im.data(), wholeRe.data(), wholeIm.data());
    EXPECT_TRUE (sameBits (wholeRe, stagesRe) && sameBits (wholeIm, stagesIm));
    auto inPlaceRe = re, inPlaceIm = im;
    // Input and output are the same arrays here, so a codelet that stored a result before it had
    // loaded all the input it still needs would fail.
    wideWholeTransform256 (&t.plan, inPlaceRe.data(), inPlaceIm.data(), inPlaceRe.data(), inPlaceIm.data());
    EXPECT_TRUE (sameBits (inPlaceRe, stagesRe) && sameBits (inPlaceIm, stagesIm));
    // Equal bits show only that the two roads agree, and they could share an error. The naive DFT
    // with exponent sign -1 is an independent answer, compared by relative error because its
    // rounding differs.
    std::vector<fftref::cd> x (256);
    for (int j = 0; j < 256; ++j)
        x[j] = { re[j], im[j] };
    EXPECT_LT (fftref::relRms (wholeRe, wholeIm, fftref::naiveDft (x, -1)), avx512plans::tolerance (512));
}

using Forward = WideForwardPassCodelet;
using ForwardWindowed = WideForwardPassWindowedCodelet;

TEST_F (Avx512PlanACodelets, ForwardPassMembersForD16MatchTheGeneralOnes)
{
    // n counts real samples, so 1024 means 512 = 16 * 32 complex points (late) and 2048 means 1024
    // = 16 * 64 (pre-twiddled). The extreme pads, 1024 by 32 and 2048 by 64, both leave 16 packed
    // points of data; the small ones leave 128 and 512.
    const struct
    {
        int n, factor;
        Forward general, fixed;
        ForwardWindowed generalWindowed, fixedWindowed;
    } cases[] = {
        { 1024, 1, wideForwardPass, wideForwardPass16, wideForwardPassWindowed, wideForwardPass16Windowed },
        { 1024, 4, wideForwardPassPadded, wideForwardPassPadded16, wideForwardPassPaddedWindowed,
          wideForwardPassPadded16Windowed },
        { 1024, 32, wideForwardPassPadded, wideForwardPassPadded16, wideForwardPassPaddedWindowed,
          wideForwardPassPadded16Windowed },
        { 2048, 1, wideForwardPreTwiddledPass, wideForwardPreTwiddledPass16, wideForwardPreTwiddledPassWindowed,
          wideForwardPreTwiddledPass16Windowed },
        { 2048, 2, wideForwardPreTwiddledPassPadded, wideForwardPreTwiddledPassPadded16,
          wideForwardPreTwiddledPassPaddedWindowed, wideForwardPreTwiddledPassPadded16Windowed },
        { 2048, 64, wideForwardPreTwiddledPassPadded, wideForwardPreTwiddledPassPadded16,
          wideForwardPreTwiddledPassPaddedWindowed, wideForwardPreTwiddledPassPadded16Windowed },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.n) + " pad " + std::to_string (c.factor));
        WideRealPlan p (c.n, c.factor);
        // Plain and windowed members sit in separate slots, so each slot is checked on its own.
        EXPECT_EQ (p.plan.forwardFirstPass, c.fixed);
        EXPECT_EQ (p.plan.forwardFirstPassWindowed, c.fixedWindowed);
        const auto x = fftref::randomSignal (size_t (c.n), 6), w = fftref::randomSignal (size_t (c.n), 7);
        // Must be a reference: the first passes return nothing and leave their result in this
        // buffer of the plan.
        auto& scratch = p.plan.complexPlan.scratch;
        c.general (&p.plan, x.data());
        const auto plain = floatsOf (scratch);
        // Scratch is cleared before each further pass, four runs in all on one plan, so no result
        // can be borrowed from the run before.
        clear (scratch);
        c.generalWindowed (&p.plan, x.data(), w.data());
        const auto windowed = floatsOf (scratch);
        clear (scratch);
        c.fixed (&p.plan, x.data());
        EXPECT_TRUE (sameBits (floatsOf (scratch), plain));
        clear (scratch);
        c.fixedWindowed (&p.plan, x.data(), w.data());
        EXPECT_TRUE (sameBits (floatsOf (scratch), windowed));
    }
}

TEST_F (Avx512PlanACodelets, InversePassMembersForM16AndM32MatchTheGeneralOne)
{
    // Complex sizes are 256 = 16 * 16, 512 = 16 * 32 and 2048 = 64 * 32, so the m = 32 pair meets
    // both d = 16 and d = 64. The 512-point plan is padded by 2, which makes it one without fused
    // codelets.
    const struct
    {
        int n, factor;
        WideInversePassCodelet fixed;
        WideInversePassWindowedCodelet fixedWindowed;
    } cases[] = { { 512, 2, wideInversePass16, wideInversePass16Windowed },
                  { 1024, 1, wideInversePass32, wideInversePass32Windowed },
                  { 4096, 1, wideInversePass32, wideInversePass32Windowed } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.n);
        WideRealPlan p (c.n, c.factor);
        EXPECT_EQ (p.plan.inverseLastPass, c.fixed);
        EXPECT_EQ (p.plan.inverseLastPassWindowed, c.fixedWindowed);
        // One fill serves all four calls below. A last pass is expected to read scratch and write
        // only the real output, so a pass that altered it could show as a mismatch in a later one.
        fillRandom (p.plan.complexPlan.scratch, 9);
        const auto w = fftref::randomSignal (size_t (c.n), 10);
        std::vector<float> general (size_t (c.n)), fixed (size_t (c.n)), generalW (size_t (c.n)), fixedW (size_t (c.n));
        wideInversePass (&p.plan, general.data());
        wideInversePassWindowed (&p.plan, generalW.data(), w.data());
        c.fixed (&p.plan, fixed.data());
        c.fixedWindowed (&p.plan, fixedW.data(), w.data());
        EXPECT_TRUE (sameBits (fixed, general));
        EXPECT_TRUE (sameBits (fixedW, generalW));
    }
}

TEST_F (Avx512PlanACodelets, Fused512GivesThePassRoadsBits)
{
    WideRealPlan fused (512, 1);
    // Without these two checks the test could compare the pass road with itself and still succeed.
    ASSERT_EQ (fused.plan.fusedForward, &wideBlockFusedForward512);
    ASSERT_EQ (fused.plan.fusedInverse, &wideBlockFusedInverse512);
    WideRealPlan road (512, 1);
    // With the fused slots emptied the same exec functions go through the first and last passes
    // instead. Everything else in the two plans is built alike, so any difference in bits comes
    // from the codelets.
    road.plan.fusedForward = nullptr;
    road.plan.fusedInverse = nullptr;
    const auto x = fftref::randomSignal (512, 11), w = fftref::randomSignal (512, 12);
    // The cast gives both list entries the type const float*, which the deduced initializer list
    // needs. Null means no window.
    for (const float* window : { (const float*) nullptr, w.data() })
    {
        // A real transform of 512 points has 512 / 2 + 1 = 257 bins.
        std::vector<float> re (257), im (257), roadRe (257), roadIm (257);
        wideBlockForwardExec (&fused.plan, x.data(), re.data(), im.data(), window);
        wideBlockForwardExec (&road.plan, x.data(), roadRe.data(), roadIm.data(), window);
        EXPECT_TRUE (sameBits (re, roadRe) && sameBits (im, roadIm));
        std::vector<float> y (512), roadY (512);
        wideBlockInverseExec (&fused.plan, re.data(), im.data(), y.data(), window);
        // Both inverses start from the fused plan's spectrum, so a fault in the forward direction
        // cannot also appear as one in the inverse.
        wideBlockInverseExec (&road.plan, re.data(), im.data(), roadY.data(), window);
        EXPECT_TRUE (sameBits (y, roadY));
    }
    // The zero-phase codelet is the inverse of a zero imaginary array.
    const auto spectrum = fftref::randomSignal (257, 14);
    // The pass road needs an imaginary array, while the zero-phase codelet takes the real one
    // alone; positive zeros make the two inputs the same spectrum.
    const std::vector<float> zeros (257, 0.0f);
    std::vector<float> y (512), roadY (512);
    zeroPhaseIfft512 (&fused.plan, spectrum.data(), y.data());
    wideBlockInverseExec (&road.plan, spectrum.data(), zeros.data(), roadY.data(), nullptr);
    EXPECT_TRUE (sameBits (y, roadY));
}

TEST_F (Avx512PlanACodelets, WindowOfOnesGivesTheUnwindowedBits)
{
    // The sizes spread over the roads: 512 is fused, 1024 has late cross twiddles and 2048 is
    // pre-twiddled with d = 16, 8192 is pre-twiddled with d = 64, and 4096 and 16384 are padded.
    for (const auto& [n, factor] : { std::pair { 512, 1 }, { 1024, 1 }, { 2048, 1 }, { 4096, 2 }, { 8192, 1 }, { 16384, 4 } })
    {
        SCOPED_TRACE (n);
        WideRealPlan p (n, factor);
        const auto x = fftref::randomSignal (size_t (n), 13);
        // Multiplying by 1.0f is exact, so the windowed road must give equal bits and no tolerance
        // is needed.
        const std::vector<float> ones (static_cast<size_t> (n), 1.0f);
        std::vector<float> re (size_t (n / 2 + 1)), im (re.size()), reW (re.size()), imW (re.size());
        wideBlockForwardExec (&p.plan, x.data(), re.data(), im.data(), nullptr);
        wideBlockForwardExec (&p.plan, x.data(), reW.data(), imW.data(), ones.data());
        EXPECT_TRUE (sameBits (re, reW) && sameBits (im, imW));
        // The static_cast is needed: y (size_t (n)) would be read as the declaration of a function
        // with a parameter n.
        std::vector<float> y (static_cast<size_t> (n)), yW (static_cast<size_t> (n));
        wideBlockInverseExec (&p.plan, re.data(), im.data(), y.data(), nullptr);
        wideBlockInverseExec (&p.plan, re.data(), im.data(), yW.data(), ones.data());
        EXPECT_TRUE (sameBits (y, yW));
    }
}

// Every first- and last-pass member a plan of its family may take gives the
// bits of the road it takes the place of: the complex first stage on the
// split input, the second stage interleaved.
TEST_F (Avx512PlanACodelets, FirstAndLastPassesAreTheComplexStagesOnSplitArrays)
{
    // Collects the address of every member that was run. The loop after the sizes looks up each
    // member by name, so a change in how plans choose codelets cannot quietly leave one untested.
    std::set<const void*> ran;
    for (int n = 512; n <= 262144; n *= 2)
        for (int factor : { 1, 2, 16 })
        {
            // Combinations that no plan serves are passed over; the address check at the end
            // guards against passing over too much.
            if (! wideBlockPlanServes (n, factor))
                continue;
            SCOPED_TRACE (std::to_string (n) + " pad " + std::to_string (factor));
            WideRealPlan built (n, factor);
            WideBlockRealFftPlan& p = built.plan;
            const WideTwoFactorPlan& c = p.complexPlan;
            const int N = n / 2;
            // dataLength counts packed complex points. With n = 1024 and factor 16, N is 512 and
            // dataLength 32, so the plan is padded; with factor 1 the two are equal.
            const bool padded = p.dataLength < N, late = c.lateCrossTwiddles;
            auto x = fftref::randomSignal (size_t (n), 80u + unsigned (n + factor));
            auto w = fftref::randomSignal (size_t (n), 81u + unsigned (n + factor));
            // Past the data nothing may be read.
            std::fill (x.begin() + 2 * p.dataLength, x.end(), std::nanf (""));
            // Each packed point holds two reals, hence the 2. For n = 1024 and factor 16, 64
            // samples stay and 960 become NaN, which would spread into the output if read. With
            // factor 1 the range is empty.
            std::fill (w.begin() + 2 * p.dataLength, w.end(), std::nanf (""));

            // The plan's own pair comes first, then the general pair of the same family and
            // padding. Where the plan already uses the general pair it simply runs twice.
            std::vector<std::pair<Forward, ForwardWindowed>> firsts { { p.forwardFirstPass, p.forwardFirstPassWindowed } };
            // A general pair may only come from the plan's own family, because the plan's second
            // stage follows it: a late one applies the cross twiddles itself, the other expects
            // them already applied.
            if (late)
                firsts.push_back ({ padded ? wideForwardPassPadded : wideForwardPass,
                                    padded ? wideForwardPassPaddedWindowed : wideForwardPassWindowed });
            else
                firsts.push_back ({ padded ? wideForwardPreTwiddledPassPadded : wideForwardPreTwiddledPass,
                                    padded ? wideForwardPreTwiddledPassPaddedWindowed
                                           : wideForwardPreTwiddledPassWindowed });
            std::vector<float> roadRe ((size_t) N), roadIm ((size_t) N), re ((size_t) N), im ((size_t) N);
            for (const float* window : { (const float*) nullptr, (const float*) w.data() })
            {
                // The reference road applies packing, window and padding ahead of the transform,
                // while the first passes under test do this work in one go with the first stage.
                const auto split = passroad::splitPackedInput (x, window, p.dataLength, N);
                c.firstStage (&c, split.re.data(), split.im.data());
                c.secondStage (&c, roadRe.data(), roadIm.data());
                for (const auto& [plain, windowed] : firsts)
                {
                    if (window != nullptr)
                        windowed (&p, x.data(), window);
                    else
                        plain (&p, x.data());
                    // Every first pass overwrites the same scratch, so the second stage must run
                    // before the next member does. Using the same second stage as the reference
                    // leaves the first pass as the only difference.
                    c.secondStage (&c, re.data(), im.data());
                    EXPECT_TRUE (sameBits (re, roadRe) && sameBits (im, roadIm))
                        << (window != nullptr ? "windowed" : "plain") << " first pass";
                    ran.insert (window != nullptr ? (const void*) windowed : (const void*) plain);
                }
            }

            std::vector<std::pair<WideInversePassCodelet, WideInversePassWindowedCodelet>> lasts {
                { p.inverseLastPass, p.inverseLastPassWindowed }
            };
            // Only the late family has last passes fixed to an m beside the general one. The
            // pre-twiddled family has a single pair, already in the plan's slots.
            if (late)
                lasts.push_back ({ wideInversePass, wideInversePassWindowed });
            const auto zr = fftref::randomSignal (size_t (N), 82u + unsigned (n));
            const auto zi = fftref::randomSignal (size_t (N), 83u + unsigned (n));
            const auto window = fftref::randomSignal (size_t (n), 84u + unsigned (n));
            for (const float* wnd : { (const float*) nullptr, window.data() })
            {
                // The parts are handed over swapped on purpose. A forward transform of swapped
                // parts, swapped again at the output, is the unscaled inverse transform, so the
                // forward stages serve both directions.
                c.firstStage (&c, zi.data(), zr.data());
                c.secondStage (&c, roadRe.data(), roadIm.data());
                // Undoes the swap while joining the two split arrays into n reals, with the window
                // applied if there is one.
                const auto road = passroad::interleaveSwapped (roadRe, roadIm, wnd);
                for (const auto& [plain, windowed] : lasts)
                {
                    std::vector<float> out ((size_t) n);
                    // Scratch is written afresh for each member, so that none depends on what the
                    // one before it left there.
                    c.firstStage (&c, zi.data(), zr.data());
                    if (wnd != nullptr)
                        windowed (&p, out.data(), wnd);
                    else
                        plain (&p, out.data());
                    EXPECT_TRUE (sameBits (out, road)) << (wnd != nullptr ? "windowed" : "plain") << " last pass";
                    ran.insert (wnd != nullptr ? (const void*) windowed : (const void*) plain);
                }
            }
        }
    // Every first- and last-pass member of the build met its road.
    for (const void* member :
         { (const void*) wideForwardPass, (const void*) wideForwardPassWindowed, (const void*) wideForwardPass16,
           (const void*) wideForwardPass16Windowed, (const void*) wideForwardPassPadded,
           (const void*) wideForwardPassPaddedWindowed, (const void*) wideForwardPassPadded16,
           (const void*) wideForwardPassPadded16Windowed, (const void*) wideForwardPreTwiddledPass,
           (const void*) wideForwardPreTwiddledPassWindowed, (const void*) wideForwardPreTwiddledPass16,
           (const void*) wideForwardPreTwiddledPass16Windowed, (const void*) wideForwardPreTwiddledPassPadded,
           (const void*) wideForwardPreTwiddledPassPaddedWindowed, (const void*) wideForwardPreTwiddledPassPadded16,
           (const void*) wideForwardPreTwiddledPassPadded16Windowed, (const void*) wideInversePass,
           (const void*) wideInversePassWindowed, (const void*) wideInversePass16,
           (const void*) wideInversePass16Windowed, (const void*) wideInversePass32,
           (const void*) wideInversePass32Windowed, (const void*) wideInversePreTwiddledPass,
           (const void*) wideInversePreTwiddledPassWindowed })
        EXPECT_EQ (ran.count (member), 1u);
}
} // namespace

// Everything a transform reads of the plan's working memory it wrote first in
// the same call: the spare blocks of scratch, stale work blocks and the gap
// in halfSpectrum, all poisoned with NaN, leave both directions' bits as
// they were.
TEST_F (Avx512PlanACodelets, StaleWorkingMemoryIsNeverRead)
{
    // Covers the fused plan, both families, padded and unpadded plans, and sizes up to 131072, as
    // each may use the working memory in its own way.
    for (const auto& [n, factor] :
         { std::pair { 512, 1 }, { 512, 2 }, { 1024, 1 }, { 2048, 1 }, { 4096, 1 }, { 8192, 2 }, { 16384, 1 }, { 32768, 4 }, { 65536, 1 }, { 131072, 1 } })
    {
        SCOPED_TRACE (std::to_string (n) + " pad " + std::to_string (factor));
        WideRealPlan p (n, factor);
        // Fills all three buffers a transform may use as working memory, and leaves twiddles and
        // other tables alone. Scratch and work buffer count in blocks of 32 floats, halfSpectrum
        // in single floats.
        const auto poison = [&]
        {
            const float nan = std::nanf ("");
            for (auto* v : { &p.plan.complexPlan.scratch, &p.plan.complexPlan.workBuffer })
                std::fill_n (v->data[0].v, v->size * 32, nan);
            std::fill_n (p.plan.halfSpectrum.data, p.plan.halfSpectrum.size, nan);
        };
        const auto x = fftref::randomSignal (size_t (n), 21), w = fftref::randomSignal (size_t (n), 22);
        for (const float* window : { (const float*) nullptr, w.data() })
        {
            std::vector<float> re (size_t (n / 2 + 1)), im (re.size()), reAgain (re.size()), imAgain (re.size());
            // The first call gives the reference bits. The second, after poisoning, must repeat
            // them: a NaN read into any sum or product would carry through to the output.
            wideBlockForwardExec (&p.plan, x.data(), re.data(), im.data(), window);
            poison();
            wideBlockForwardExec (&p.plan, x.data(), reAgain.data(), imAgain.data(), window);
            EXPECT_TRUE (sameBits (re, reAgain) && sameBits (im, imAgain)) << "forward";
            std::vector<float> y (static_cast<size_t> (n)), yAgain (static_cast<size_t> (n));
            wideBlockInverseExec (&p.plan, re.data(), im.data(), y.data(), window);
            // Poisoned again because the first inverse has just filled the buffers with valid
            // values, which would hide a stale read.
            poison();
            wideBlockInverseExec (&p.plan, re.data(), im.data(), yAgain.data(), window);
            EXPECT_TRUE (sameBits (y, yAgain)) << "inverse";
        }
    }
}
