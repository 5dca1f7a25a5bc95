// The lane vocabulary of one build against plain index arithmetic and
// scalar references: every width's shuffles move each lane where its
// comment says, the scalar forms touch only the lowest lane, fused
// operations round once, and the loop stages visit every element once.

#include "tests/simd/LaneChecks.h"

#include "simd/Lanes.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>

namespace simdchecks::HV_ISA_NS
{
namespace
{

using namespace hvsimd::HV_ISA_NS;

// Gathers mismatches as text and carries on, so one run reports each wrong lane. The functions at
// the end of this file return the lines, and an empty list means that the checks passed.
struct Faults
{
    std::vector<std::string> lines;

    // T is deduced from both values, so they must have the same type; this is why callers cast
    // what they expect.
    template <typename T>
    void expectEqual (const char* what, int width, int lane, T got, T expected)
    {
        // Compares bits, not values: 0.0 and -0.0 count as different, and a NaN matches a NaN of
        // the same pattern. Results must therefore be exact to the last bit, and the expected
        // values are chosen or computed with that in mind.
        if (std::memcmp (&got, &expected, sizeof (T)) == 0)
            return;
        std::ostringstream os;
        os << what << " (width " << width << ", lane " << lane << "): " << got << ", expected " << expected;
        lines.push_back (os.str());
    }
};

// Lanes of a register, through an unaligned store.
template <typename L>
void toArray (typename L::V v, typename L::Scalar* out)
{
    // Writes L::width elements, so out needs room for that many but no particular alignment.
    L::storeu (out, v);
}

// Builds a register whose lane l holds f (l), converted to the lane type. Lane 0 is the lowest,
// the first in memory.
template <typename L>
typename L::V fromFunction (auto f)
{
    // 64 bytes is the size of a 512-bit register, the strictest alignment that an aligned load of
    // these widths can ask for.
    alignas (64) typename L::Scalar values[L::width];
    for (int l = 0; l < L::width; ++l)
        values[l] = static_cast<typename L::Scalar> (f (l));
    return L::load (values);
}

// Gives each lane its own number before moving it, so a wrong result shows which lane arrived in
// its place. The numbers are small integers, which float holds exactly.
template <typename L>
void checkMovement (Faults& faults)
{
    using T = typename L::Scalar;
    constexpr int W = L::width;
    // Room for two registers, since interleave and deinterleave each return a pair.
    T out[2 * W];

    const auto a = fromFunction<L> ([] (int l)
                                    {
                                        return l;
                                    });
    // The offset of 100 exceeds the largest width, 16, so no lane of b can be taken for one of a.
    const auto b = fromFunction<L> ([] (int l)
                                    {
                                        return 100 + l;
                                    });

    typename L::V lo, hi;
    L::interleave (a, b, lo, hi);
    toArray<L> (lo, out);
    toArray<L> (hi, out + W);
    // With W = 4, lo is 0, 100, 1, 101 and hi is 2, 102, 3, 103. Stored one after the other they
    // form a single alternating sequence, so one loop checks both.
    for (int j = 0; j < 2 * W; ++j)
        faults.expectEqual ("interleave", W, j, out[j], static_cast<T> (j % 2 == 0 ? j / 2 : 100 + j / 2));

    typename L::V even, odd;
    // The two inputs together count from 0 to 2W - 1. With W = 4 the even register must be 0, 2,
    // 4, 6 and the odd one 1, 3, 5, 7, across the border between the inputs.
    L::deinterleave (fromFunction<L> ([] (int l)
                                      {
                                          return l;
                                      }),
                     fromFunction<L> ([] (int l)
                                      {
                                          return W + l;
                                      }),
                     even, odd);
    toArray<L> (even, out);
    toArray<L> (odd, out + W);
    for (int l = 0; l < W; ++l)
    {
        faults.expectEqual ("deinterleave, even", W, l, out[l], static_cast<T> (2 * l));
        faults.expectEqual ("deinterleave, odd", W, l, out[W + l], static_cast<T> (2 * l + 1));
    }

    toArray<L> (L::reverse (a), out);
    for (int l = 0; l < W; ++l)
        faults.expectEqual ("reverse", W, l, out[l], static_cast<T> (W - 1 - l));

    // Uses b, because lane 0 of a is 0 already and clearing it would change nothing.
    toArray<L> (L::clearLane0 (b), out);
    for (int l = 0; l < W; ++l)
        faults.expectEqual ("clearLane0", W, l, out[l], static_cast<T> (l == 0 ? 0 : 100 + l));

    // Element c of row r holds r * W + c, and the transpose works in place, so afterwards it must
    // hold c * W + r. With W = 4, row 1 goes from 4, 5, 6, 7 to 1, 5, 9, 13.
    typename L::V rows[W];
    for (int r = 0; r < W; ++r)
        rows[r] = fromFunction<L> ([r] (int c)
                                   {
                                       return r * W + c;
                                   });
    L::transpose (rows);
    for (int r = 0; r < W; ++r)
    {
        toArray<L> (rows[r], out);
        for (int c = 0; c < W; ++c)
            faults.expectEqual ("transpose", W, r * W + c, out[c], static_cast<T> (c * W + r));
    }
}

// Judges masks only by what select and keepIf make of them, so nothing here depends on how a build
// represents a Mask.
template <typename L>
void checkSelection (Faults& faults)
{
    using T = typename L::Scalar;
    constexpr int W = L::width;
    T out[W];
    const T nan = std::numeric_limits<T>::quiet_NaN();
    // Lanes l % 4 = 0, 1, 2, 3 hold −3, 0, 3 and NaN: below, equal to, above
    // and unordered with 0.
    const auto x = fromFunction<L> ([nan] (int l)
                                    {
                                        return l % 4 == 3 ? nan : T (3 * (l % 4) - 3);
                                    });
    const auto zero = L::zero();
    // Neither choice is 0, so a select that merely blanks lanes cannot pass for one that picks the
    // second operand.
    const auto yes = L::set1 (T (1)), no = L::set1 (T (2));
    struct Case
    {
        const char* what;
        typename L::Mask mask;
        // A register of two lanes holds only the first two kinds, below and equal; the other two
        // take part from four lanes up.
        bool expected[4]; // by l % 4: below, equal, above, NaN
    };
    // Ordered comparisons with NaN are false, so cmpge is not the negation of cmplt: the NaN lane
    // fails both. Deriving one from the other by inverting the mask would show up in that column.
    const Case cases[] = {
        { "cmplt", L::cmplt (x, zero), { true, false, false, false } },
        { "cmple", L::cmple (x, zero), { true, true, false, false } },
        { "cmpgt", L::cmpgt (x, zero), { false, false, true, false } },
        { "cmpge", L::cmpge (x, zero), { false, true, true, false } },
        { "cmpeq", L::cmpeq (x, zero), { false, true, false, false } },
        { "cmpunord", L::cmpunord (x, zero), { false, false, false, true } },
    };
    for (const auto& c : cases)
    {
        toArray<L> (L::select (c.mask, yes, no), out);
        for (int l = 0; l < W; ++l)
            faults.expectEqual (c.what, W, l, out[l], c.expected[l % 4] ? T (1) : T (2));
        // Lanes that are not kept must be positive zero, since the comparison tells 0.0 from -0.0.
        toArray<L> (L::keepIf (c.mask, L::set1 (T (5))), out);
        for (int l = 0; l < W; ++l)
            faults.expectEqual ("keepIf", W, l, out[l], c.expected[l % 4] ? T (5) : T (0));
    }
}

#if ! HV_ISA_SSE2
// Compiled under the same condition as its calls in dataMovementFaults, which leave out the SSE2
// build.
template <typename L>
void checkSelectBySign (Faults& faults)
{
    constexpr int W = L::width;
    float out[W];
    // Only the sign bit of the selector counts.
    const auto s = fromFunction<L> ([] (int l)
                                    {
                                        // The two zeros compare equal, so an implementation that
                                        // tested for less than zero would treat all lanes alike. A
                                        // set sign bit takes the first operand, here 1, and a
                                        // clear one the second, 2.
                                        return l % 2 == 0 ? -0.0f : 0.0f;
                                    });
    toArray<L> (L::selectBySign (s, L::set1 (1.0f), L::set1 (2.0f)), out);
    for (int l = 0; l < W; ++l)
        faults.expectEqual ("selectBySign", W, l, out[l], l % 2 == 0 ? 1.0f : 2.0f);
}
#endif

// The scalar forms leave the lanes above the lowest one as the first
// operand had them.
template <typename L1, typename LW>
void checkScalarForms (Faults& faults)
{
    using T = typename L1::Scalar;
    // L1 does the arithmetic on lane 0, while LW only fills and reads the whole register. Their
    // register types must therefore be interchangeable, as F<1> and F<4> are used below.
    constexpr int W = LW::width;
    T out[W];
    const auto a = fromFunction<LW> ([] (int l)
                                     {
                                         return 4 + l;
                                     });
    const auto b = fromFunction<LW> ([] (int l)
                                     {
                                         return 2 + 3 * l;
                                     });
    struct Case
    {
        const char* what;
        typename L1::V result;
        T lane0;
    };
    const Case cases[] = {
        { "scalar add", L1::add (a, b), T (6) },
        { "scalar sub", L1::sub (a, b), T (2) },
        { "scalar mul", L1::mul (a, b), T (8) },
        { "scalar div", L1::div (a, b), T (2) },
        { "scalar min", L1::min (a, b), T (2) },
        { "scalar max", L1::max (a, b), T (4) },
    };
    for (const auto& c : cases)
    {
        toArray<LW> (c.result, out);
        // Reported as width 1, the width of the operation under test and not of the register that
        // holds it.
        faults.expectEqual (c.what, 1, 0, out[0], c.lane0);
        // These lanes must still hold a, that is 4 + l; a full-width add would leave 8 + 4l in
        // them instead.
        for (int l = 1; l < W; ++l)
            faults.expectEqual (c.what, 1, l, out[l], T (4 + l));
    }
    // The processor's min and max: an unordered pair gives the second operand.
    // (g++ folds constant NaN operands otherwise, so the NaN comes from memory.)
    volatile T opaqueNan = std::numeric_limits<T>::quiet_NaN();
    const T nan = opaqueNan;
    // One element is enough, because the one-lane store writes only the lowest lane.
    T one[1];
    // The operand order matters in both calls: the second operand wins, so min (NaN, 1) is 1 while
    // max (1, NaN) is NaN. Swapping the operands would swap these results.
    L1::storeu (one, L1::min (L1::set1 (nan), L1::set1 (T (1))));
    faults.expectEqual ("min (NaN, 1)", 1, 0, one[0], T (1));
    L1::storeu (one, L1::max (L1::set1 (T (1)), L1::set1 (nan)));
    // Asks only for some NaN, since its bits may differ from those of the constant. If the result
    // is a number, the bitwise comparison is sure to differ and records the fault.
    if (! std::isnan (one[0]))
        faults.expectEqual ("max (1, NaN)", 1, 0, one[0], nan);
}

template <typename L>
void checkArithmetic (Faults& faults)
{
    using T = typename L::Scalar;
    constexpr int W = L::width;
    T out[W];
    // Lanes run -1.5, 3.25, -3.5, 5.25 and so on, so both signs meet neg and abs. Multiples of a
    // quarter this small are exact in float and double, which lets the results be compared bit for
    // bit.
    const auto x = fromFunction<L> ([] (int l)
                                    {
                                        return l % 2 == 0 ? -1.5 - l : 2.25 + l;
                                    });
    toArray<L> (L::neg (x), out);
    for (int l = 0; l < W; ++l)
        faults.expectEqual ("neg", W, l, out[l], T (l % 2 == 0 ? 1.5 + l : -2.25 - l));
    toArray<L> (L::abs (x), out);
    for (int l = 0; l < W; ++l)
        faults.expectEqual ("abs", W, l, out[l], T (l % 2 == 0 ? 1.5 + l : 2.25 + l));
    toArray<L> (L::iota (7), out);
    for (int l = 0; l < W; ++l)
        faults.expectEqual ("iota", W, l, out[l], T (7 + l));
#if HVSIMD_HAS_FMA
    // (1 + e)² − (1 + 2e) is e² exactly when fused and 0 when the product is
    // rounded first (e = 2^−12 in float, 2^−27 in double).
    const T e = sizeof (T) == 4 ? T (1.0 / 4096.0) : T (1.0 / 134217728.0);
    // Both constants are exact. In float the square is 1 + 2^−11 + 2^−24, and the last term is
    // half a unit in the last place: a separate product rounds to even and drops it, which leaves
    // exactly c and a difference of 0.
    const auto a = L::set1 (T (1) + e), c = L::set1 (T (1) + 2 * e);
    // The four forms differ only in signs: fmsub is ab − c, fnmadd is c − ab, fmadd is ab + c and
    // fnmsub is −ab − c. Passing −c to the last two makes them equal to the first two, so again e²
    // and −e² are expected.
    toArray<L> (L::fmsub (a, a, c), out);
    for (int l = 0; l < W; ++l)
        faults.expectEqual ("fmsub rounds once", W, l, out[l], e * e);
    toArray<L> (L::fnmadd (a, a, c), out);
    for (int l = 0; l < W; ++l)
        faults.expectEqual ("fnmadd rounds once", W, l, out[l], -(e * e));
    toArray<L> (L::fmadd (a, a, L::neg (c)), out);
    for (int l = 0; l < W; ++l)
        faults.expectEqual ("fmadd rounds once", W, l, out[l], e * e);
    toArray<L> (L::fnmsub (a, a, L::neg (c)), out);
    for (int l = 0; l < W; ++l)
        faults.expectEqual ("fnmsub rounds once", W, l, out[l], -(e * e));
#endif
}

// For float lanes only: the integer register has one 32-bit lane for each float.
template <typename L>
void checkIntegerLanes (Faults& faults)
{
    constexpr int W = L::width;
    std::int32_t out[W];
    // Halves round to even; truncation goes toward zero.
    const auto x = fromFunction<L> ([] (int l)
                                    {
                                        // The lanes are 0.5, -1.5, 2.5, -3.5 and so on. Rounded
                                        // they give 0, -2, 2, -4 and truncated 0, -1, 2, -3, so
                                        // the two conversions cannot be mistaken for each other.
                                        return (l % 2 == 0 ? 1.0f : -1.0f) * (0.5f + static_cast<float> (l));
                                    });
    const auto rounded = L::toInt (x);
    // Copied as raw bytes, since W 32-bit integers fill the register exactly.
    std::memcpy (out, &rounded, sizeof (out));
    for (int l = 0; l < W; ++l)
    {
        const float v = (l % 2 == 0 ? 1.0f : -1.0f) * (0.5f + static_cast<float> (l));
        // nearbyint rounds in the current mode, which is to nearest even unless something has
        // changed it.
        faults.expectEqual ("toInt", W, l, out[l], static_cast<std::int32_t> (std::nearbyint (v)));
    }
    const auto truncated = L::truncToInt (x);
    std::memcpy (out, &truncated, sizeof (out));
    for (int l = 0; l < W; ++l)
        faults.expectEqual ("truncToInt", W, l, out[l], (l % 2 == 0 ? 1 : -1) * l);
    float f[W];
    // The second argument is a bit's index, not a mask: index 1 is the bit worth 2, set in lanes 2
    // and 3 of each four. Read as a mask, 1 would pick the odd lanes instead.
    toArray<L> (L::select (L::bitSet (L::truncToInt (L::iota (0)), 1), L::set1 (1.0f), L::zero()), f);
    for (int l = 0; l < W; ++l)
        faults.expectEqual ("bitSet", W, l, f[l], (l & 2) != 0 ? 1.0f : 0.0f);
}

// The complex product against its scalar form: the wide builds round ai·bi
// and ai·br first and fuse the rest, the SSE2 build rounds every product.
template <typename L>
void checkComplexMultiply (Faults& faults)
{
    using T = typename L::Scalar;
    constexpr int W = L::width;
    auto value = [] (int l, int k)
    {
        // Sines give full, irregular mantissas, so a different order of rounding is likely to
        // change the last bit. k picks the operand, 0 to 3 for ar, ai, br and bi, and the
        // reference below calls this again for the same numbers.
        return static_cast<T> (std::sin (1.7 * l + 2.3 * k) * (1.0 + 0.37 * k));
    };
    const auto ar = fromFunction<L> ([&] (int l)
                                     {
                                         return value (l, 0);
                                     });
    const auto ai = fromFunction<L> ([&] (int l)
                                     {
                                         return value (l, 1);
                                     });
    const auto br = fromFunction<L> ([&] (int l)
                                     {
                                         return value (l, 2);
                                     });
    const auto bi = fromFunction<L> ([&] (int l)
                                     {
                                         return value (l, 3);
                                     });
    typename L::V re, im;
    // Yields re = ar·br − ai·bi and im = ar·bi + ai·br. As the results are compared bit for bit,
    // the reference has to round at the same points as the lanes do.
    cmul (ar, ai, br, bi, re, im);
    T outRe[W], outIm[W];
    toArray<L> (re, outRe);
    toArray<L> (im, outIm);
    for (int l = 0; l < W; ++l)
    {
        const T xr = value (l, 0), xi = value (l, 1), yr = value (l, 2), yi = value (l, 3);
        const T pi = xi * yi, qi = xi * yr;
#if HVSIMD_HAS_FMA
        // The products with xi are already rounded; those with xr enter fma unrounded, so each
        // part is rounded once more and no further. Exchanging which product is fused could change
        // the last bit.
        const T expectedRe = std::fma (xr, yr, -pi), expectedIm = std::fma (xr, yi, qi);
#else
        const T pr = xr * yr, qr = xr * yi;
        const T expectedRe = pr - pi, expectedIm = qr + qi;
#endif
        faults.expectEqual ("cmul, real part", W, l, outRe[l], expectedRe);
        faults.expectEqual ("cmul, imaginary part", W, l, outIm[l], expectedIm);
    }
}

} // namespace

// The narrow widths run again in the wider builds, because HV_ISA_NS selects that build's own
// definitions of them. Each build adds the registers it brings: 256 bits beyond SSE2, 512 bits
// with AVX-512.
std::vector<std::string> dataMovementFaults()
{
    Faults faults;
    checkMovement<F<4>> (faults);
    checkSelection<F<4>> (faults);
    checkSelection<D<2>> (faults);
#if ! HV_ISA_SSE2
    checkMovement<F<8>> (faults);
    checkSelection<F<8>> (faults);
    checkSelection<D<4>> (faults);
    checkSelectBySign<F<4>> (faults);
    checkSelectBySign<F<8>> (faults);
#endif
#if HV_ISA_AVX512
    checkMovement<F<16>> (faults);
    checkSelection<F<16>> (faults);
    checkSelection<D<8>> (faults);
    checkSelectBySign<F<16>> (faults);
#endif
    return faults.lines;
}

std::vector<std::string> arithmeticFaults()
{
    Faults faults;
    // A one-lane type is paired with the narrowest full register of its scalar type, whose upper
    // lanes show whether they were left alone.
    checkScalarForms<F<1>, F<4>> (faults);
    checkScalarForms<D<1>, D<2>> (faults);
    checkArithmetic<F<4>> (faults);
    checkArithmetic<D<2>> (faults);
    checkIntegerLanes<F<4>> (faults);
    checkComplexMultiply<F<4>> (faults);
#if ! HV_ISA_SSE2
    checkArithmetic<F<8>> (faults);
    checkArithmetic<D<4>> (faults);
    checkIntegerLanes<F<8>> (faults);
    checkComplexMultiply<F<8>> (faults);
#endif
#if HV_ISA_AVX512
    checkArithmetic<F<16>> (faults);
    checkArithmetic<D<8>> (faults);
    checkIntegerLanes<F<16>> (faults);
    checkComplexMultiply<F<16>> (faults);
#endif
    return faults.lines;
}

// Every element visited once, by the widest step that still fits, in order.
std::vector<std::string> loopStageFaults()
{
    Faults faults;
    // Covers the empty range, counts below one full step, and up to three full steps with a
    // remainder. With a width of 4, n runs from 0 to 19, and 19 leaves 3 elements for narrower
    // steps.
    for (int n = 0; n <= 3 * kFloatWidth + 7; ++n)
    {
        std::vector<int> visits (static_cast<std::size_t> (n), 0);
        std::size_t next = 0;
        // Starts at the full width for each n, so the first step may have that width or a smaller
        // one.
        int lastWidth = kFloatWidth;
        forEachStage<kFloatWidth> (static_cast<std::size_t> (n), [&] (auto width, std::size_t i)
                                   {
                                       // The width arrives as a type that carries a constant, so
                                       // each stage is compiled with its own fixed w.
                                       constexpr int w = decltype (width)::value;
                                       // Each step must begin where the last one ended, which
                                       // rules out both gaps and overlaps.
                                       faults.expectEqual ("stage order", w, static_cast<int> (i), i, next);
                                       if (w > lastWidth)
                                           faults.expectEqual ("stage widths fall", w, static_cast<int> (i), w, lastWidth);
                                       lastWidth = w;
                                       for (int k = 0; k < w; ++k)
                                           ++visits[i + static_cast<std::size_t> (k)];
                                       next = i + w;
                                   });
        // Also catches a loop that stops early, which the order check cannot see because no
        // further step is reported.
        for (int i = 0; i < n; ++i)
            faults.expectEqual ("stage visits", n, i, visits[static_cast<std::size_t> (i)], 1);
    }
    return faults.lines;
}

} // namespace simdchecks::HV_ISA_NS
