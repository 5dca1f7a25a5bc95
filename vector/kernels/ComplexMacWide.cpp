// Sum of element-wise products of split-complex arrays, wide builds. The
// terms go in passes of four, then pairs, then a single term, each pass
// one sweep over the elements with its own fixed order of fused operations.

#include "vector/kernels/BuildKernels.h"

#if ! HV_ISA_SSE2

#include <initializer_list>

namespace hvvl
{
namespace HV_ISA_NS
{

namespace
{

using simd::F;
using simd::forEachStage;
using simd::kFloatWidth;

// The four values of term t at element i, loaded at the stage's width.
template <typename L>
struct Term
{
    // Filled by unaligned loads, so the arrays need no alignment, but each must hold a full stage
    // width of floats from i on.
    typename L::V ar, ai, br, bi;
    Term (const ComplexMacTerm& t, std::size_t i)
        : ar (L::loadu (t.aRe + i)), ai (L::loadu (t.aIm + i)), br (L::loadu (t.bRe + i)), bi (L::loadu (t.bIm + i)) {}
};

// The First kinds are for a sum without a start value. They are not the plain kinds started from
// zero: their real parts add the products in another order, so the last bits can differ.
enum class Pass
{
    Quad,
    QuadFirst,
    Pair,
    PairFirst,
    Single,
    SingleFirst
};

// Handles one stage width of elements at i. Everything is loaded before the two stores at the end,
// so the start arrays may be the output arrays themselves, which is how later passes continue the
// sum.
template <Pass P, typename L>
void passAt (const ComplexMacTerm* terms, const float* startRe, const float* startIm, float* outRe, float* outIm,
             std::size_t i)
{
    using V = typename L::V;
    // Left unset here because exactly one branch below is compiled for each P, and it assigns
    // both.
    V re, im;
    if constexpr (P == Pass::Quad)
    {
        const Term<L> t0 (terms[0], i), t1 (terms[1], i), t2 (terms[2], i), t3 (terms[3], i);
        // The real part runs as two chains: p takes the start value plus the ar·br products, m the
        // ai·bi products.
        V p = L::loadu (startRe + i);
        p = L::fmadd (t0.ar, t0.br, p);
        p = L::fmadd (t1.ar, t1.br, p);
        p = L::fmadd (t2.ar, t2.br, p);
        p = L::fmadd (t3.ar, t3.br, p);
        V m = L::mul (t1.ai, t1.bi);
        m = L::fmadd (t0.ai, t0.bi, m);
        m = L::fmadd (t2.ai, t2.bi, m);
        // fnmsub gives −(a·b) − c, so this last step also negates the whole chain. With ai·bi
        // products 1, 2, 3, 4 for t0 to t3, m goes 2, 3, 6, then −4 − 6 = −10, and the add below
        // subtracts all four at once.
        m = L::fnmsub (t3.ai, t3.bi, m);
        re = L::add (p, m);
        im = L::loadu (startIm + i);
        // The imaginary part is one chain on the start value, ai·br before ar·bi in each term.
        // Every fused step rounds once, so reordering can change the last bits.
        for (const Term<L>* t : { &t0, &t1, &t2, &t3 })
        {
            im = L::fmadd (t->ai, t->br, im);
            im = L::fmadd (t->ar, t->bi, im);
        }
    }
    else if constexpr (P == Pass::QuadFirst)
    {
        const Term<L> t0 (terms[0], i), t1 (terms[1], i), t2 (terms[2], i), t3 (terms[3], i);
        // Without a start value the real part needs only one chain: the negated sum of the ai·bi
        // products comes first and the ar·br products are added onto it.
        V r = L::mul (t1.ai, t1.bi);
        r = L::fmadd (t0.ai, t0.bi, r);
        r = L::fmadd (t2.ai, t2.bi, r);
        r = L::fnmsub (t3.ai, t3.bi, r);
        // The order t1, t0, t2, t3 repeats the order of the ai·bi products above; it is part of
        // the rounding and not interchangeable with 0, 1, 2, 3.
        for (const Term<L>* t : { &t1, &t0, &t2, &t3 })
            r = L::fmadd (t->ar, t->br, r);
        re = r;
        im = L::mul (t0.ai, t0.br);
        im = L::fmadd (t0.ar, t0.bi, im);
        for (const Term<L>* t : { &t1, &t2, &t3 })
        {
            im = L::fmadd (t->ai, t->br, im);
            im = L::fmadd (t->ar, t->bi, im);
        }
    }
    else if constexpr (P == Pass::Pair)
    {
        const Term<L> t0 (terms[0], i), t1 (terms[1], i);
        const V p = L::fmadd (t1.ar, t1.br, L::fmadd (t0.ar, t0.br, L::loadu (startRe + i)));
#if HV_ISA_AVX512
        // Both forms give minus the sum of the two ai·bi products. They differ in which product is
        // rounded on its own before the fused step: t1's here, t0's in the other builds, so the
        // last bit may differ between them.
        const V m = L::fnmsub (t0.ai, t0.bi, L::mul (t1.ai, t1.bi));
#else
        const V m = L::fnmsub (t1.ai, t1.bi, L::mul (t0.ai, t0.bi));
#endif
        re = L::add (p, m);
        im = L::loadu (startIm + i);
        im = L::fmadd (t0.ai, t0.br, im);
        im = L::fmadd (t0.ar, t0.bi, im);
        im = L::fmadd (t1.ai, t1.br, im);
        im = L::fmadd (t1.ar, t1.bi, im);
    }
    else if constexpr (P == Pass::PairFirst)
    {
        const Term<L> t0 (terms[0], i), t1 (terms[1], i);
        // Here t0's product is the separately rounded one in every wide build, unlike the pair
        // with a start value.
        V r = L::fnmsub (t1.ai, t1.bi, L::mul (t0.ai, t0.bi));
        r = L::fmadd (t0.ar, t0.br, r);
        re = L::fmadd (t1.ar, t1.br, r);
        im = L::mul (t0.ai, t0.br);
        im = L::fmadd (t0.ar, t0.bi, im);
        im = L::fmadd (t1.ai, t1.br, im);
        im = L::fmadd (t1.ar, t1.bi, im);
    }
    else if constexpr (P == Pass::Single)
    {
        const Term<L> t (terms[0], i);
        // For a = 1 + 2i, b = 3 + 4i and start 10 + 20i, re goes 10 + 3 = 13, then 13 − 8 = 5, and
        // im goes 20 + 6 = 26, then 26 + 4 = 30.
        re = L::fnmadd (t.ai, t.bi, L::fmadd (t.ar, t.br, L::loadu (startRe + i)));
        im = L::fmadd (t.ar, t.bi, L::fmadd (t.ai, t.br, L::loadu (startIm + i)));
    }
    else
    {
        const Term<L> t (terms[0], i);
        // Only ai·bi is rounded before the subtraction; ar·br enters the fused step exact.
        re = L::fmsub (t.ar, t.br, L::mul (t.ai, t.bi));
        im = L::fmadd (t.ar, t.bi, L::mul (t.ai, t.br));
    }
    L::storeu (outRe + i, re);
    L::storeu (outIm + i, im);
}

template <Pass P>
void runPass (const ComplexMacTerm* terms, const float* startRe, const float* startIm, float* outRe, float* outIm,
              std::size_t n)
{
    // The width arrives as a compile-time constant, so passAt is instantiated once per stage width
    // with the same order of operations in each.
    forEachStage<kFloatWidth> (n, [&] (auto width, std::size_t i)
                               {
                                   passAt<P, F<decltype (width)::value>> (terms, startRe, startIm, outRe, outIm, i);
                               });
}

void complexMacQuad (const ComplexMacTerm* terms, const float* startRe, const float* startIm, float* outRe,
                     float* outIm, std::size_t n)
{
    runPass<Pass::Quad> (terms, startRe, startIm, outRe, outIm, n);
}

void complexMacQuadFirst (const ComplexMacTerm* terms, float* outRe, float* outIm, std::size_t n)
{
    // Null start pointers are fine for the First kinds, whose branches never read them.
    runPass<Pass::QuadFirst> (terms, nullptr, nullptr, outRe, outIm, n);
}

void complexMacPair (const ComplexMacTerm* terms, const float* startRe, const float* startIm, float* outRe,
                     float* outIm, std::size_t n)
{
    runPass<Pass::Pair> (terms, startRe, startIm, outRe, outIm, n);
}

// Terms one at a time, the first onto the start value, the others onto the
// output; no term copies the start value.
void complexMacSingles (const ComplexMacTerm* terms, std::size_t termCount, const float* startRe,
                        const float* startIm, float* outRe, float* outIm, std::size_t n)
{
    // With no terms the result is the start value itself, which still has to reach the output.
    // When the start already is the output, this copies it onto itself.
    if (termCount == 0)
    {
        for (std::size_t i = 0; i < n; ++i)
        {
            outRe[i] = startRe[i];
            outIm[i] = startIm[i];
        }
        return;
    }
    for (std::size_t t = 0; t < termCount; ++t)
    {
        runPass<Pass::Single> (terms + t, startRe, startIm, outRe, outIm, n);
        // From the second term on the sum lives in the output, so the start value is counted once.
        startRe = outRe;
        startIm = outIm;
    }
}

// Sums without a start value: zeros for no terms, otherwise the first term writes the output and
// the rest accumulate onto it.
void complexMacSinglesFirst (const ComplexMacTerm* terms, std::size_t termCount, float* outRe, float* outIm,
                             std::size_t n)
{
    if (termCount == 0)
    {
        for (std::size_t i = 0; i < n; ++i)
            outRe[i] = outIm[i] = 0.0f;
        return;
    }
    runPass<Pass::SingleFirst> (terms, nullptr, nullptr, outRe, outIm, n);
    complexMacSingles (terms + 1, termCount - 1, outRe, outIm, outRe, outIm, n);
}

// Pairs onto the start value (the first) or the output (the rest), an odd
// last term as a single onto the output.
void complexMacPairs (const ComplexMacTerm* terms, std::size_t termCount, const float* startRe,
                      const float* startIm, float* outRe, float* outIm, std::size_t n)
{
    // Without a full pair the output holds no sum yet, so zero or one term must go onto the real
    // start value instead of the output.
    if (termCount < 2)
    {
        complexMacSingles (terms, termCount, startRe, startIm, outRe, outIm, n);
        return;
    }
    std::size_t t = 0;
    for (; t + 2 <= termCount; t += 2)
    {
        complexMacPair (terms + t, startRe, startIm, outRe, outIm, n);
        startRe = outRe;
        startIm = outIm;
    }
    // At least one pair has run by now, so the output holds the running sum. Three terms give a
    // pair at 0 and this single at 2.
    if (t < termCount)
        complexMacSingles (terms + t, 1, outRe, outIm, outRe, outIm, n);
}

void complexMacPairsFirst (const ComplexMacTerm* terms, std::size_t termCount, float* outRe, float* outIm,
                           std::size_t n)
{
    if (termCount < 2)
    {
        complexMacSinglesFirst (terms, termCount, outRe, outIm, n);
        return;
    }
    runPass<Pass::PairFirst> (terms, nullptr, nullptr, outRe, outIm, n);
    // With exactly two terms this passes a count of 0, which ends in the self-copy in
    // complexMacSingles and leaves the sum unchanged.
    complexMacPairs (terms + 2, termCount - 2, outRe, outIm, outRe, outIm, n);
}

} // namespace

// Writes init plus the sum of the products, or the sum alone when init is null. The output must
// not overlap the arrays of terms handled after the first pass, since each pass overwrites it
// before the next reads its terms.
void complexMultiplyAccumulate (const ComplexMacTerm* terms, std::size_t termCount, const SplitComplexPtrs* init,
                                float* outRe, float* outIm, std::size_t n)
{
    // Returns before init is dereferenced or a pass starts.
    if (n == 0)
        return;
    // Too few terms for a quad; a count of 0 also ends here and yields a copy of init, or zeros
    // without it.
    if (termCount < 4)
    {
        if (init != nullptr)
            complexMacPairs (terms, termCount, init->re, init->im, outRe, outIm, n);
        else
            complexMacPairsFirst (terms, termCount, outRe, outIm, n);
        return;
    }
    if (init != nullptr)
        complexMacQuad (terms, init->re, init->im, outRe, outIm, n);
    else
        complexMacQuadFirst (terms, outRe, outIm, n);
    // The first quad is done, so the rest accumulate in the output. Eleven terms run as quads at 0
    // and 4, a pair at 8 and a single at 10.
    std::size_t t = 4;
    for (; t + 4 <= termCount; t += 4)
        complexMacQuad (terms + t, outRe, outIm, outRe, outIm, n);
    // The remainder: a pair, a single, or a pair and then a single.
    if (t < termCount)
        complexMacPairs (terms + t, termCount - t, outRe, outIm, outRe, outIm, n);
}

} // namespace HV_ISA_NS
} // namespace hvvl

#endif // !HV_ISA_SSE2
