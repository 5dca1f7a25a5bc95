// Sum of element-wise products of split-complex arrays. The terms go in
// passes of 4, then 2, then 1, so the running value crosses memory once per
// four terms instead of once per term.
// This is the SSE2 build's; the wide builds have ComplexMacWide.cpp.

#include "vector/kernels/BuildKernels.h"

#include <immintrin.h>

#if HV_ISA_SSE2

namespace hvvl
{
namespace HV_ISA_NS
{

namespace
{

template <int Terms, bool HasRunning>
void macPass (const ComplexMacTerm* terms, const float* runRe, const float* runIm, float* outRe, float* outIm,
              std::size_t n)
{
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        __m128 re = HasRunning ? _mm_loadu_ps (runRe + i) : _mm_setzero_ps();
        __m128 im = HasRunning ? _mm_loadu_ps (runIm + i) : _mm_setzero_ps();
        for (int t = 0; t < Terms; ++t)
        {
            const __m128 ar = _mm_loadu_ps (terms[t].aRe + i), ai = _mm_loadu_ps (terms[t].aIm + i);
            const __m128 br = _mm_loadu_ps (terms[t].bRe + i), bi = _mm_loadu_ps (terms[t].bIm + i);
            re = _mm_add_ps (re, _mm_sub_ps (_mm_mul_ps (ar, br), _mm_mul_ps (ai, bi)));
            im = _mm_add_ps (im, _mm_add_ps (_mm_mul_ps (ar, bi), _mm_mul_ps (ai, br)));
        }
        _mm_storeu_ps (outRe + i, re);
        _mm_storeu_ps (outIm + i, im);
    }
    for (; i < n; ++i)
    {
        float re = HasRunning ? runRe[i] : 0.0f;
        float im = HasRunning ? runIm[i] : 0.0f;
        for (int t = 0; t < Terms; ++t)
        {
            const float ar = terms[t].aRe[i], ai = terms[t].aIm[i], br = terms[t].bRe[i], bi = terms[t].bIm[i];
            re = re + (ar * br - ai * bi);
            im = im + (ar * bi + ai * br);
        }
        outRe[i] = re;
        outIm[i] = im;
    }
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
