// Sum of element-wise products of split-complex arrays. The terms go in
// passes of 4, then 2, then 1, so the running value crosses memory once per
// four terms instead of once per term.
// This is the SSE2 build's; the wide builds have ComplexMacWide.cpp.

#include "vector/kernels/BuildKernels.h"

#if HV_ISA_SSE2

namespace hvvl
{
namespace HV_ISA_NS
{

namespace
{

// Four elements per step, then single elements with the scalar forms of the
// same operations; every product is rounded.
template <int Terms, bool HasRunning>
void macPass (const ComplexMacTerm* terms, const float* runRe, const float* runIm, float* outRe, float* outIm,
              std::size_t n)
{
    simd::forEachStage<simd::kFloatWidth> (n, [&] (auto width, std::size_t i)
                                           {
                                               using L = simd::F<decltype (width)::value>;
                                               auto re = HasRunning ? L::loadu (runRe + i) : L::zero();
                                               auto im = HasRunning ? L::loadu (runIm + i) : L::zero();
                                               for (int t = 0; t < Terms; ++t)
                                               {
                                                   const auto ar = L::loadu (terms[t].aRe + i), ai = L::loadu (terms[t].aIm + i);
                                                   const auto br = L::loadu (terms[t].bRe + i), bi = L::loadu (terms[t].bIm + i);
                                                   re = L::add (re, L::sub (L::mul (ar, br), L::mul (ai, bi)));
                                                   im = L::add (im, L::add (L::mul (ar, bi), L::mul (ai, br)));
                                               }
                                               L::storeu (outRe + i, re);
                                               L::storeu (outIm + i, im);
                                           });
}

template <int Terms>
void runPass (const ComplexMacTerm* terms, const float* runRe, const float* runIm, float* outRe, float* outIm,
              std::size_t n)
{
    if (runRe != nullptr)
        macPass<Terms, true> (terms, runRe, runIm, outRe, outIm, n);
    else
        macPass<Terms, false> (terms, nullptr, nullptr, outRe, outIm, n);
}

} // namespace

void complexMultiplyAccumulate (const ComplexMacTerm* terms, std::size_t termCount, const SplitComplexPtrs* init,
                                float* outRe, float* outIm, std::size_t n)
{
    const float* runRe = init != nullptr ? init->re : nullptr;
    const float* runIm = init != nullptr ? init->im : nullptr;
    if (termCount == 0)
    {
        for (std::size_t i = 0; i < n; ++i)
        {
            outRe[i] = runRe != nullptr ? runRe[i] : 0.0f;
            outIm[i] = runIm != nullptr ? runIm[i] : 0.0f;
        }
        return;
    }
    std::size_t t = 0;
    for (; termCount - t >= 4; t += 4)
    {
        runPass<4> (terms + t, runRe, runIm, outRe, outIm, n);
        runRe = outRe;
        runIm = outIm;
    }
    if (termCount - t >= 2)
    {
        runPass<2> (terms + t, runRe, runIm, outRe, outIm, n);
        runRe = outRe;
        runIm = outIm;
        t += 2;
    }
    if (termCount - t == 1)
        runPass<1> (terms + t, runRe, runIm, outRe, outIm, n);
}

} // namespace HV_ISA_NS
} // namespace hvvl

#endif // HV_ISA_SSE2
