// Size-specialised real FFTs for 32..512 points: the general path's passes
// with the schedule fixed at compile time. They read the plan's tables and
// scratch exactly as the general entries do and give bit-identical results.

#include "fft/isa/RealFftKernels.h"

namespace hvfft
{
namespace HV_ISA_NS
{
using namespace kernels;

namespace
{
template <int R, int L>
void first(const float* in, float* dst, const float* window)
{
    if (window != nullptr)
        forwardFirstPass<R, R, true, L>(in, dst, window, L);
    else
        forwardFirstPass<R, R, false, L>(in, dst, nullptr, L);
}

template <int R0, int K0>
void last(const float* src, float* out, const float* window, int doubledUntil)
{
    if (window != nullptr)
        inverseFinalPass<R0, K0, true>(src, out, window, K0, doubledUntil);
    else
        inverseFinalPass<R0, K0, false>(src, out, nullptr, K0, doubledUntil);
}
} // namespace

void realFft32Forward(RealFftPlan* plan, const float* in, float* re, float* im,
                      const float* window)
{
    MixedRadixPlan& p = plan->mixedRadix;
    float* a = p.scratch.data;
    first<8, 1>(in, a, window);
    postPass<32>(a, re, im, p.postTwiddles.data, 32);
    finishSpectrum(re, im, 32);
}

void realFft64Forward(RealFftPlan* plan, const float* in, float* re, float* im,
                      const float* window)
{
    MixedRadixPlan& p = plan->mixedRadix;
    float* a = p.scratch.data;
    float* b = a + 64;
    first<4, 4>(in, b, window);
    forwardRadix4<4, 1>(b, a, 4, 1, PairTwiddles{p.forwardTwiddles.data});
    postPass<64>(a, re, im, p.postTwiddles.data, 64);
    finishSpectrum(re, im, 64);
}

void realFft128Forward(RealFftPlan* plan, const float* in, float* re, float* im,
                       const float* window)
{
    MixedRadixPlan& p = plan->mixedRadix;
    float* a = p.scratch.data;
    float* b = a + 128;
    first<8, 4>(in, b, window);
    forwardRadix4<8, 1>(b, a, 8, 1, PairTwiddles{p.forwardTwiddles.data});
    postPass<128>(a, re, im, p.postTwiddles.data, 128);
    finishSpectrum(re, im, 128);
}

void realFft256Forward(RealFftPlan* plan, const float* in, float* re, float* im,
                       const float* window)
{
    MixedRadixPlan& p = plan->mixedRadix;
    float* a = p.scratch.data;
    float* b = a + 256;
    first<4, 16>(in, a, window);
    forwardRadix4<4, 4>(a, b, 4, 4, BlockTwiddles{p.forwardBroadcast.data});
    forwardRadix4<16, 1>(b, a, 16, 1, PairTwiddles{p.forwardTwiddles.data + 12});
    postPass<256>(a, re, im, p.postTwiddles.data, 256);
    finishSpectrum(re, im, 256);
}

void realFft512Forward(RealFftPlan* plan, const float* in, float* re, float* im,
                       const float* window)
{
    MixedRadixPlan& p = plan->mixedRadix;
    float* a = p.scratch.data;
    float* b = a + 512;
    first<8, 16>(in, a, window);
    forwardRadix4<8, 4>(a, b, 8, 4, BlockTwiddles{p.forwardBroadcast.data});
    forwardRadix4<32, 1>(b, a, 32, 1, PairTwiddles{p.forwardTwiddles.data + 24});
    postPass<512>(a, re, im, p.postTwiddles.data, 512);
    finishSpectrum(re, im, 512);
}

void realFft32Inverse(RealFftPlan* plan, const float* re, const float* im, float* out,
                      const float* window)
{
    MixedRadixPlan& p = plan->mixedRadix;
    float* s = p.scratch.data;
    prePass<32>(re, im, re[16], s, p.postTwiddles.data, 32);
    last<8, 1>(s, out, window, 1);
}

void realFft64Inverse(RealFftPlan* plan, const float* re, const float* im, float* out,
                      const float* window)
{
    MixedRadixPlan& p = plan->mixedRadix;
    float* s = p.scratch.data;
    prePass<64>(re, im, re[32], out, p.postTwiddles.data, 64);
    inverseRadix4<4, 1>(out, s, 4, 1, PairTwiddles{p.inverseTwiddles.data});
    last<4, 4>(s, out, window, 4);
}

void realFft128Inverse(RealFftPlan* plan, const float* re, const float* im, float* out,
                       const float* window)
{
    MixedRadixPlan& p = plan->mixedRadix;
    float* s = p.scratch.data;
    prePass<128>(re, im, re[64], out, p.postTwiddles.data, 128);
    inverseRadix4<8, 1>(out, s, 8, 1, PairTwiddles{p.inverseTwiddles.data});
    last<8, 4>(s, out, window, 4);
}

void realFft256Inverse(RealFftPlan* plan, const float* re, const float* im, float* out,
                       const float* window)
{
    MixedRadixPlan& p = plan->mixedRadix;
    float* s = p.scratch.data;
    prePass<256>(re, im, re[128], s, p.postTwiddles.data, 256);
    inverseRadix4<16, 1>(s, out, 16, 1, PairTwiddles{p.inverseTwiddles.data + 12});
    inverseRadix4<4, 4>(out, s, 4, 4, BlockTwiddles{p.inverseBroadcast.data});
    last<4, 16>(s, out, window, 4);
}

void realFft512Inverse(RealFftPlan* plan, const float* re, const float* im, float* out,
                       const float* window)
{
    MixedRadixPlan& p = plan->mixedRadix;
    float* s = p.scratch.data;
    prePass<512>(re, im, re[256], s, p.postTwiddles.data, 512);
    inverseRadix4<32, 1>(s, out, 32, 1, PairTwiddles{p.inverseTwiddles.data + 24});
    inverseRadix4<8, 4>(out, s, 8, 4, BlockTwiddles{p.inverseBroadcast.data});
    last<8, 16>(s, out, window, 4);
}

} // namespace HV_ISA_NS
} // namespace hvfft
