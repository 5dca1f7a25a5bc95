// Special functions in double precision over whole arrays: the integral of
// ln(cosh t), with its exponential and the dilogarithm in lanes; and the
// saturation's other per-sample stages (divided differences, equaliser). Every build and
// every loop stage runs the same operations in the same order, without fused
// multiply-adds, so all give the same bits (one value alone included).

#include "vector/kernels/BuildKernels.h"

#include <array>
#include <bit>
#include <cstring>

namespace hvvl
{
namespace HV_ISA_NS
{

namespace
{

using simd::D;
using simd::F;
using simd::forEachStage;

// y·2^k, where `rounded` holds 1.5·2^52 + k (k a whole number) and y and the
// product are normal: k is added to y's exponent field.
inline __m128d scaleByPowerOfTwo (__m128d y, __m128d rounded)
{
    return _mm_castsi128_pd (_mm_add_epi64 (_mm_castpd_si128 (y), _mm_slli_epi64 (_mm_castpd_si128 (rounded), 52)));
}
#if ! HV_ISA_SSE2
inline __m256d scaleByPowerOfTwo (__m256d y, __m256d rounded)
{
    return _mm256_castsi256_pd (_mm256_add_epi64 (_mm256_castpd_si256 (y), _mm256_slli_epi64 (_mm256_castpd_si256 (rounded), 52)));
}
#endif
#if HV_ISA_AVX512
inline __m512d scaleByPowerOfTwo (__m512d y, __m512d rounded)
{
    return _mm512_castsi512_pd (_mm512_add_epi64 (_mm512_castpd_si512 (y), _mm512_slli_epi64 (_mm512_castpd_si512 (rounded), 52)));
}
#endif

constexpr double ln2Hi = 6.93147180369123816490e-01; // its last 32 bits zero: k·ln2Hi is exact
constexpr double ln2Lo = 1.90821492927058770002e-10;
constexpr double roundingShift = 6755399441055744.0; // 1.5·2^52

// e^x for -54·ln 2 < x <= 0, within an ulp: x = k·ln 2 + r with |r| <= ln 2 / 2,
// e^r by the rational form of a minimax polynomial in r².
template <typename L>
typename L::V expNonPositive (typename L::V x)
{
    const auto rounded = L::add (L::mul (x, L::set1 (1.44269504088896338700e+00)), L::set1 (roundingShift));
    const auto k = L::sub (rounded, L::set1 (roundingShift));
    const auto hi = L::sub (x, L::mul (k, L::set1 (ln2Hi)));
    const auto lo = L::mul (k, L::set1 (ln2Lo));
    const auto r = L::sub (hi, lo);
    const auto t = L::mul (r, r);
    auto p = L::set1 (4.13813679705723846039e-08);
    p = L::add (L::mul (t, p), L::set1 (-1.65339022054652515390e-06));
    p = L::add (L::mul (t, p), L::set1 (6.61375632143793436117e-05));
    p = L::add (L::mul (t, p), L::set1 (-2.77777777770155933842e-03));
    p = L::add (L::mul (t, p), L::set1 (1.66666666666666019037e-01));
    const auto c = L::sub (r, L::mul (t, p));
    const auto q = L::div (L::mul (r, c), L::sub (L::set1 (2.0), c));
    const auto y = L::sub (L::set1 (1.0), L::sub (L::sub (lo, q), hi));
    return scaleByPowerOfTwo (y, rounded);
}

// Li2(-y) for 0 <= y <= 1 as a polynomial of degree 19 in t = 2y - 1 (its
// Chebyshev interpolant in powers of t, evaluated by Horner's rule): the
// truncation is below 1e-17, the rounding about one ulp of the result.
// Its singularity at y = -1 lies three half-widths away, so the powers'
// coefficients fall and the sum is well conditioned.
constexpr double dilogOfMinusCoefficients[20] = {
    -0.4484142069236462,
    -0.4054651081081644,
    0.03606588738741617,
    -0.005525406406425361,
    0.0010576350517111533,
    -0.00022882409076220613,
    5.3512531330383186e-05,
    -1.3207357359605994e-05,
    3.3913042435571176e-06,
    -8.976077098723463e-07,
    2.4335096340412484e-07,
    -6.726888735836398e-08,
    1.888149180061939e-08,
    -5.376007720852537e-09,
    1.5696660240011825e-09,
    -4.569165016482273e-10,
    1.1613162022816864e-10,
    -3.42144736428388e-11,
    1.8635479153768094e-11,
    -5.6091270858817555e-12,
};

template <typename L>
typename L::V dilogOfMinus (typename L::V y)
{
    const auto t = L::sub (L::add (y, y), L::set1 (1.0));
    const auto t2 = L::mul (t, t), t4 = L::mul (t2, t2);
    // Four chains, of the powers 4j + r for r = 0 … 3: a quarter of the length.
    typename L::V q[4];
    for (int r = 0; r < 4; ++r)
    {
        q[r] = L::set1 (dilogOfMinusCoefficients[16 + r]);
        for (int k = 12 + r; k >= 0; k -= 4)
            q[r] = L::add (L::mul (q[r], t4), L::set1 (dilogOfMinusCoefficients[k]));
    }
    return L::add (L::add (q[0], L::mul (q[1], t)), L::add (L::mul (q[2], t2), L::mul (L::mul (q[3], t2), t)));
}

// Whether a mask is set in any lane (D<1>: lane 0 alone counts).
template <typename L>
bool anyLane (typename L::Mask m)
{
    if constexpr (L::width == 1)
        return (_mm_movemask_pd (m) & 1) != 0;
    else if constexpr (L::width == 2)
        return _mm_movemask_pd (m) != 0;
#if ! HV_ISA_SSE2
    else if constexpr (L::width == 4)
        return _mm256_movemask_pd (m) != 0;
#endif
    else
        return m != 0;
}

template <typename L>
typename L::V logCoshIntegralLanes (typename L::V x)
{
    constexpr double ln2 = 0.693147180559945309417;
    constexpr double piSquaredOver24 = 0.411233516712056609118;
    const auto a = L::abs (x);
    const auto sign = L::select (L::cmplt (x, L::zero()), L::set1 (-1.0), L::set1 (1.0));
    // ln cosh t = t - ln 2 + ln(1 + e^-2t), and the integral of the last term is
    // pi^2/24 + Li2(-e^-2x)/2.
    const auto y = expNonPositive<L> (L::mul (L::set1 (-2.0), L::min (a, L::set1 (18.6))));
    const auto head = L::add (L::sub (L::mul (L::mul (a, a), L::set1 (0.5)), L::mul (L::set1 (ln2), a)),
                              L::set1 (piSquaredOver24));
    const auto li2MinusY = dilogOfMinus<L> (y);
    const auto between = L::mul (sign, L::add (head, L::mul (L::set1 (0.5), li2MinusY)));
    // From 18.6 on the asymptote; below 1e-4 the series' first term.
    const auto asymptote = L::mul (sign, head);
    const auto result = L::select (L::cmpge (a, L::set1 (18.6)), asymptote, between);
    const auto tiny = L::cmplt (a, L::set1 (1e-4));
    if (! anyLane<L> (tiny))
        return result;
    const auto small = L::div (L::mul (L::mul (L::mul (sign, a), a), a), L::set1 (6.0));
    return L::select (tiny, small, result);
}

template <typename L>
typename L::V softKneeSecondIntegralLanes (const SoftKneeCurve& k, typename L::V v)
{
    const auto t = L::set1 (k.t), tn = L::set1 (k.tn);
    const auto half = L::set1 (0.5);
    const auto cube = L::div (L::mul (L::mul (v, v), v), L::set1 (6.0));
    const auto above = L::cmpgt (v, t);
    const auto below = L::cmplt (v, L::neg (tn));
    // Values all between the knees need no special function.
    if (! anyLane<L> (L::maskOr (above, below)))
        return cube;
    const auto fromT = L::sub (v, t);
    const auto fromTn = L::sub (L::neg (v), tn);
    const auto integral = logCoshIntegralLanes<L> (L::select (above, L::mul (fromT, L::set1 (k.invC)), L::mul (fromTn, L::set1 (k.invCn))));
    const auto upper = L::add (L::add (L::mul (L::set1 (k.c3), integral), L::mul (L::mul (L::mul (fromT, v), t), half)),
                               L::set1 (k.tCube6));
    const auto lower = L::sub (L::sub (L::mul (L::mul (L::mul (fromTn, v), tn), half), L::mul (L::set1 (k.cn3), integral)),
                               L::set1 (k.tnCube6));
    return L::select (above, upper, L::select (below, lower, cube));
}

// The lanes of a mask as the low bits of an integer (D<1>: lane 0 alone).
template <typename L>
unsigned maskBits (typename L::Mask m)
{
    if constexpr (L::width == 1)
        return (unsigned) _mm_movemask_pd (m) & 1u;
    else if constexpr (L::width == 2)
        return (unsigned) _mm_movemask_pd (m);
#if ! HV_ISA_SSE2
    else if constexpr (L::width == 4)
        return (unsigned) _mm256_movemask_pd (m);
#endif
    else
        return (unsigned) m;
}

} // namespace

// Each output's sum runs over the taps in one order, lane by lane.
void symmetricFirFloat (const float* line, const float* coefficients, std::size_t half, float* out, std::size_t n)
{
    forEachStage<simd::kFloatWidth> (n, [&] (auto width, std::size_t i)
                                     {
                                         using L = F<decltype (width)::value>;
                                         auto acc = L::mul (L::set1 (coefficients[half]), L::loadu (line + half + i));
                                         for (std::size_t k = 0; k < half; ++k)
                                             acc = L::add (acc, L::mul (L::set1 (coefficients[k]),
                                                                        L::add (L::loadu (line + 2 * half + i - k), L::loadu (line + i + k))));
                                         L::storeu (out + i, acc);
                                     });
}

namespace
{
// One half-band pair's two branches for two channels: in SSE2 the two
// channels in the lanes of each branch, in wider builds both branches of both
// channels in four lanes (branch 0 of channels 0 and 1, then branch 1). The
// same operations per lane either way. States are [branch][section].
struct HalfbandLanes
{
#if HV_ISA_SSE2
    __m128d a[2][3], state[2][3];

    HalfbandLanes (const double* coefficients, double* const* states)
    {
        for (int b = 0; b < 2; ++b)
            for (int s = 0; s < 3; ++s)
            {
                a[b][s] = _mm_set1_pd (coefficients[3 * b + s]);
                state[b][s] = _mm_setr_pd (states[0][3 * b + s], states[1][3 * b + s]);
            }
    }

    void save (double* const* states) const
    {
        for (int b = 0; b < 2; ++b)
            for (int s = 0; s < 3; ++s)
            {
                _mm_storel_pd (&states[0][3 * b + s], state[b][s]);
                _mm_storeh_pd (&states[1][3 * b + s], state[b][s]);
            }
    }

    __m128d run (int b, __m128d x)
    {
        for (int s = 0; s < 3; ++s)
        {
            const __m128d y = _mm_add_pd (_mm_mul_pd (a[b][s], x), state[b][s]);
            state[b][s] = _mm_sub_pd (x, _mm_mul_pd (a[b][s], y));
            x = y;
        }
        return x;
    }

    // One sample of each channel up: even0 even1 odd0 odd1, rounded to float.
    __m128 up (float x0, float x1)
    {
        const __m128d x = _mm_setr_pd ((double) x0, (double) x1);
        return _mm_movelh_ps (_mm_cvtpd_ps (run (0, x)), _mm_cvtpd_ps (run (1, x)));
    }

    // Each channel's pair (even0 even1 odd0 odd1) down: lanes 0 and 1.
    __m128 down (__m128 f)
    {
        const __m128d b0 = run (0, _mm_cvtps_pd (_mm_movehl_ps (f, f)));
        const __m128d b1 = run (1, _mm_cvtps_pd (f));
        return _mm_cvtpd_ps (_mm_mul_pd (_mm_set1_pd (0.5), _mm_add_pd (b0, b1)));
    }
#else
    __m256d a[3], state[3];

    HalfbandLanes (const double* coefficients, double* const* states)
    {
        for (int s = 0; s < 3; ++s)
        {
            a[s] = _mm256_setr_pd (coefficients[s], coefficients[s], coefficients[3 + s], coefficients[3 + s]);
            state[s] = _mm256_setr_pd (states[0][s], states[1][s], states[0][3 + s], states[1][3 + s]);
        }
    }

    void save (double* const* states) const
    {
        for (int s = 0; s < 3; ++s)
        {
            double v[4];
            _mm256_storeu_pd (v, state[s]);
            states[0][s] = v[0];
            states[1][s] = v[1];
            states[0][3 + s] = v[2];
            states[1][3 + s] = v[3];
        }
    }

    __m256d run (__m256d x)
    {
        for (int s = 0; s < 3; ++s)
        {
            const __m256d y = _mm256_add_pd (_mm256_mul_pd (a[s], x), state[s]);
            state[s] = _mm256_sub_pd (x, _mm256_mul_pd (a[s], y));
            x = y;
        }
        return x;
    }

    __m128 up (float x0, float x1)
    {
        const double d0 = (double) x0, d1 = (double) x1;
        return _mm256_cvtpd_ps (run (_mm256_setr_pd (d0, d1, d0, d1)));
    }

    // Branch 0 takes the odd samples, branch 1 the even.
    __m128 down (__m128 f)
    {
        const __m256d b = run (_mm256_cvtps_pd (_mm_shuffle_ps (f, f, _MM_SHUFFLE (1, 0, 3, 2))));
        const __m128d sum = _mm_add_pd (_mm256_castpd256_pd128 (b), _mm256_extractf128_pd (b, 1));
        return _mm_cvtpd_ps (_mm_mul_pd (_mm_set1_pd (0.5), sum));
    }
#endif
};

void storeLanes (__m128 y, float* const* out, std::size_t k)
{
    _mm_store_ss (out[0] + k, y);
    _mm_store_ss (out[1] + k, _mm_shuffle_ps (y, y, 1));
}
} // namespace

void halfbandUpDownStereo (const double* coefficients, double* const* up, double* const* down, const float* const* in,
                           float* const* os, float* const* out, std::size_t n)
{
    HalfbandLanes u (coefficients, up), d (coefficients, down);
    for (std::size_t k = 0; k < n; ++k)
    {
        const __m128 f = u.up (in[0][k], in[1][k]);                     // even0 even1 odd0 odd1
        const __m128 pairs = _mm_unpacklo_ps (f, _mm_movehl_ps (f, f)); // even0 odd0 even1 odd1
        _mm_storel_pi (reinterpret_cast<__m64*> (os[0] + 2 * k), pairs);
        _mm_storeh_pi (reinterpret_cast<__m64*> (os[1] + 2 * k), pairs);
        storeLanes (d.down (f), out, k);
    }
    u.save (up);
    d.save (down);
}

void halfbandDownStereo (const double* coefficients, double* const* down, const float* const* in, float* const* out,
                         std::size_t n)
{
    HalfbandLanes d (coefficients, down);
    for (std::size_t k = 0; k < n; ++k)
        storeLanes (d.down (_mm_setr_ps (in[0][2 * k], in[1][2 * k], in[0][2 * k + 1], in[1][2 * k + 1])), out, k);
    d.save (down);
}

namespace
{
// The eight low bits of an index as eight bytes of 0 or 1, bit 0 first in
// memory (x86 is little-endian): a vector's mask becomes its flags in one store.
constexpr std::array<std::uint64_t, 256> laneFlagBytes = []
{
    std::array<std::uint64_t, 256> table {};
    for (unsigned bits = 0; bits < 256; ++bits)
        for (unsigned lane = 0; lane < 8; ++lane)
            table[bits] |= (std::uint64_t) ((bits >> lane) & 1u) << (8 * lane);
    return table;
}();
} // namespace

std::size_t dividedDifferenceDouble (const double* f, const double* x, std::size_t lag, double scale, double tolerance,
                                     double* out, std::uint8_t* ok, std::size_t n)
{
    std::size_t failed = 0;
    forEachStage<simd::kDoubleWidth> (n, [&] (auto width, std::size_t i)
                                      {
                                          using L = D<decltype (width)::value>;
                                          const auto fNext = L::loadu (f + i + 1);
                                          const auto dx = L::mul (L::sub (L::loadu (x + i + lag), L::loadu (x + i)), L::set1 (scale));
                                          const auto df = L::sub (fNext, L::loadu (f + i));
                                          const auto tol = L::set1 (tolerance);
                                          const auto good = L::maskAnd (L::cmpgt (L::abs (dx), tol),
                                                                        L::cmpgt (L::abs (df), L::abs (L::mul (tol, fNext))));
                                          L::storeu (out + i, L::div (df, dx));
                                          const unsigned bits = maskBits<L> (good);
                                          std::memcpy (ok + i, &laneFlagBytes[bits], (std::size_t) L::width);
                                          failed += (std::size_t) (L::width - std::popcount (bits));
                                      });
    return failed;
}

void softKneeSecondIntegralDouble (const SoftKneeCurve* curve, const double* x, double* out, std::size_t n)
{
    const SoftKneeCurve k = *curve;
    forEachStage<simd::kDoubleWidth> (n, [&] (auto width, std::size_t i)
                                      {
                                          using L = D<decltype (width)::value>;
                                          L::storeu (out + i, softKneeSecondIntegralLanes<L> (k, L::loadu (x + i)));
                                      });
}

void logCoshIntegralDouble (const double* x, double* out, std::size_t n)
{
    forEachStage<simd::kDoubleWidth> (n, [&] (auto width, std::size_t i)
                                      {
                                          using L = D<decltype (width)::value>;
                                          L::storeu (out + i, logCoshIntegralLanes<L> (L::loadu (x + i)));
                                      });
}

} // namespace HV_ISA_NS
} // namespace hvvl
