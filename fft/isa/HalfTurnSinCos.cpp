// The scalar form of the wide builds' twiddle evaluation.

#include "fft/isa/HalfTurnSinCos.h"

namespace hvfft
{
namespace HV_ISA_NS
{

void halfTurnSinCos (float t, float* cosOut, float* sinOut)
{
    using L = simd::F<1>;
    L::V c, s;
    halfTurnSinCosLanes<L> (L::set1 (t), c, s);
    *cosOut = L::lane0 (c);
    *sinOut = L::lane0 (s);
}

} // namespace HV_ISA_NS
} // namespace hvfft
