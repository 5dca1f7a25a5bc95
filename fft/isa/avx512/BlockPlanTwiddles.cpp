// The twiddle evaluation of the large plans and their real-spectrum tables:
// every value is the wide builds' half-turn cosine and sine.

#include "fft/isa/FftBuild.h"
#include "fft/isa/avx512/BlockPlanRecords.h"

namespace hvfft
{
namespace avx512
{
void evaluateTwiddle (int64_t k, int64_t a, float* re, float* im)
{
    int64_t r = k % a;
    if (r < 0)
        r += a;
    // The angle in half turns, formed in single precision like every wide
    // build's table.
    const float t = static_cast<float> (r) * -2.0f / static_cast<float> (a);
    halfTurnSinCos (t, re, im);
}

bool buildRealPostTwiddles (int32_t n, AlignedVector<float>& forwardRe, AlignedVector<float>& forwardIm,
                            AlignedVector<float>& inverseRe, AlignedVector<float>& inverseIm)
{
    if (n < 4)
        return true;
    const uint64_t quarter = uint64_t (n / 4);
    if (! growZeroed (forwardRe, quarter) || ! growZeroed (forwardIm, quarter)
        || ! growZeroed (inverseRe, quarter) || ! growZeroed (inverseIm, quarter))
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
