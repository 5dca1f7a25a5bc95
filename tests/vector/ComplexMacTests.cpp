/*
 * Tests the multiply-accumulate kernel for complex numbers stored as separate real and imaginary
 * arrays. Each output element is an optional initial value plus the sum of the products of all
 * terms at that index. Random data is compared with a double-precision sum within a tolerance, and
 * small chosen values are compared exactly. Other cases cover empty term lists, output written
 * over the initial values, and the public entry function.
 */
#include "VectorTestBuilds.h"

#include <gtest/gtest.h>

#include <complex>
#include <random>
#include <vector>

namespace hvvl
{
namespace
{

using test::BuildTables;

// Both vectors have the same length, and index i in each makes up one complex number.
struct SplitArray
{
    std::vector<float> re, im;
};

SplitArray randomSplit (std::size_t n, std::mt19937& rng)
{
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    SplitArray a { std::vector<float> (n), std::vector<float> (n) };
    for (std::size_t i = 0; i < n; ++i)
    {
        a.re[i] = dist (rng);
        a.im[i] = dist (rng);
    }
    return a;
}

class ComplexMac : public test::PerBuild
{
protected:
    // A null init means that the sum starts from zero. The terms and init hold borrowed pointers,
    // so their arrays must live until the call returns.
    void run (const std::vector<ComplexMacTerm>& terms, const SplitComplexPtrs* init, float* re, float* im,
              std::size_t n)
    {
        GetParam().complexMac->complexMultiplyAccumulate (terms.data(), terms.size(), init, re, im, n);
    }
};

TEST_P (ComplexMac, AgainstDoubleReference)
{
    std::mt19937 rng (42);
    // The term counts run from none to several, so a kernel that handles terms in groups is also
    // tested with leftovers.
    for (std::size_t termCount : { 0, 1, 2, 3, 4, 5, 6, 7, 9 })
    {
        for (std::size_t n : test::kernelSizes())
        {
            for (bool withInit : { false, true })
            {
                std::vector<SplitArray> a, b;
                std::vector<ComplexMacTerm> terms;
                for (std::size_t t = 0; t < termCount; ++t)
                {
                    a.push_back (randomSplit (n, rng));
                    b.push_back (randomSplit (n, rng));
                }
                for (std::size_t t = 0; t < termCount; ++t)
                    terms.push_back ({ a[t].re.data(), a[t].im.data(), b[t].re.data(), b[t].im.data() });
                const SplitArray start = randomSplit (n, rng);
                const SplitComplexPtrs init { start.re.data(), start.im.data() };
                // One extra element holds 9.0 behind the n that the kernel is told about. It must
                // survive, which shows that the kernel does not write just past the end.
                std::vector<float> re (n + 1, 9.0f), im (n + 1, 9.0f);
                run (terms, withInit ? &init : nullptr, re.data(), im.data(), n);
                for (std::size_t i = 0; i < n; ++i)
                {
                    std::complex<double> sum = withInit ? std::complex<double> (start.re[i], start.im[i]) : 0.0;
                    for (std::size_t t = 0; t < termCount; ++t)
                        sum += std::complex<double> (a[t].re[i], a[t].im[i]) * std::complex<double> (b[t].re[i], b[t].im[i]);
                    // The tolerance grows with the number of additions: 1e-6 with no terms, 1e-5
                    // with nine.
                    const double tol = 1e-6 * (termCount + 1);
                    ASSERT_NEAR (re[i], sum.real(), tol) << termCount << " terms, n " << n << ", i " << i;
                    ASSERT_NEAR (im[i], sum.imag(), tol) << termCount << " terms, n " << n << ", i " << i;
                }
                EXPECT_EQ (re[n], 9.0f);
                EXPECT_EQ (im[n], 9.0f);
            }
        }
    }
}

TEST_P (ComplexMac, NoTerms)
{
    // The outputs start at 3.0, so the zeros expected below must really be written. With an init
    // and no terms, the call must act as a plain copy.
    std::vector<float> re (5, 3.0f), im (5, 3.0f);
    run ({}, nullptr, re.data(), im.data(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE (re[i] == 0.0f && im[i] == 0.0f);
    const std::vector<float> initRe = { 1, 2, 3, 4, 5 }, initIm = { -1, -2, -3, -4, -5 };
    const SplitComplexPtrs init { initRe.data(), initIm.data() };
    run ({}, &init, re.data(), im.data(), 5);
    EXPECT_EQ (re, initRe);
    EXPECT_EQ (im, initIm);
}

TEST_P (ComplexMac, OneTermIsOneComplexProduct)
{
    // The values are small binary fractions whose products and sums fit exactly in a float, so
    // fused and separate rounding agree and equality can be required. Element 0 gives 1.5 * 2 -
    // 0.5 * -3 = 4.5 for the real part.
    const std::vector<float> ar = { 1.5f, -2.0f, 0.25f, 3.0f, 7.0f }, ai = { 0.5f, 1.0f, -4.0f, 2.0f, -1.0f };
    const std::vector<float> br = { 2.0f, 0.5f, 8.0f, -1.5f, 0.125f }, bi = { -3.0f, 6.0f, 0.5f, 2.5f, 4.0f };
    std::vector<float> re (5), im (5);
    run ({ { ar.data(), ai.data(), br.data(), bi.data() } }, nullptr, re.data(), im.data(), 5);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (re[i], ar[i] * br[i] - ai[i] * bi[i]) << i;
        EXPECT_EQ (im[i], ar[i] * bi[i] + ai[i] * br[i]) << i;
    }
}

TEST_P (ComplexMac, AccumulatesInPlace)
{
    std::mt19937 rng (7);
    const std::size_t n = 17;
    std::vector<SplitArray> a, b;
    std::vector<ComplexMacTerm> terms;
    for (int t = 0; t < 5; ++t)
    {
        a.push_back (randomSplit (n, rng));
        b.push_back (randomSplit (n, rng));
    }
    for (int t = 0; t < 5; ++t)
        terms.push_back ({ a[t].re.data(), a[t].im.data(), b[t].re.data(), b[t].im.data() });
    SplitArray acc = randomSplit (n, rng);
    // The call overwrites acc, which is both init and output, so the reference needs this copy of
    // the starting values. The kernel must read each initial element before it stores the result
    // there.
    const SplitArray before = acc;
    // Init points at the output arrays themselves, so results build up without a second buffer.
    const SplitComplexPtrs init { acc.re.data(), acc.im.data() };
    run (terms, &init, acc.re.data(), acc.im.data(), n);
    for (std::size_t i = 0; i < n; ++i)
    {
        std::complex<double> sum (before.re[i], before.im[i]);
        for (int t = 0; t < 5; ++t)
            sum += std::complex<double> (a[t].re[i], a[t].im[i]) * std::complex<double> (b[t].re[i], b[t].im[i]);
        EXPECT_NEAR (acc.re[i], sum.real(), 5e-6);
        EXPECT_NEAR (acc.im[i], sum.imag(), 5e-6);
    }
}

INSTANTIATE_TEST_SUITE_P (Builds, ComplexMac, testing::ValuesIn (test::allBuilds()), test::buildName);

TEST (ComplexMacEntry, ReachesTheChosenBuild)
{
    // Element 1 is (2 + i) * 2 = 4 + 2i and element 2 is 3 * (2 + i) = 6 + 3i, which gives the
    // imaginary parts 2 and 3 checked below.
    const float ar[3] = { 1, 2, 3 }, ai[3] = { 0, 1, 0 }, br[3] = { 2, 2, 2 }, bi[3] = { 0, 0, 1 };
    const ComplexMacTerm term { ar, ai, br, bi };
    float re[3], im[3];
    complexMultiplyAccumulate (&term, 1, nullptr, re, im, 3);
    EXPECT_EQ (re[0], 2.0f);
    EXPECT_EQ (im[1], 2.0f);
    EXPECT_EQ (im[2], 3.0f);
}

} // namespace
} // namespace hvvl
