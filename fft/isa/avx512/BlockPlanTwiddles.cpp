// The twiddle evaluation of the large plans and their real-spectrum tables:
// every value is the wide builds' half-turn cosine and sine.

#include "fft/isa/FftBuild.h"
#include "fft/isa/avx512/BlockPlanRecords.h"

namespace hvfft
{
namespace avx512
{
// The library's half-turn cosine and sine of the angle -2r/a (r = k mod a)
// rounded to single precision: the axes come out exact and W_a^0 is (1, -0).
void evaluateTwiddle (int64_t k, int64_t a, float* re, float* im)
{
    int64_t r = k % a;
    if (r < 0)
        r += a;
    halfTurnSinCos (float (r) * -2.0f / float (a), re, im);
}

bool buildRealPostTwiddles (int32_t n, AlignedVector<float>& forwardRe, AlignedVector<float>& forwardIm,
                            AlignedVector<float>& inverseRe, AlignedVector<float>& inverseIm)
{
    const uint64_t quarter = n >= 4 ? uint64_t (n / 4) : 0;
    if (! growZeroed (forwardRe, quarter) || ! growZeroed (forwardIm, quarter) || ! growZeroed (inverseRe, quarter)
        || ! growZeroed (inverseIm, quarter))
        return false;
    for (uint64_t k = 0; k < quarter; ++k)
    {
        float c, s;
        evaluateTwiddle (int64_t (k), n, &c, &s);
        inverseRe.data[k] = c;
        inverseIm.data[k] = s;
        forwardRe.data[k] = 0.5f * c;
        forwardIm.data[k] = 0.5f * s;
    }
    return true;
}

} // namespace avx512
} // namespace hvfft
