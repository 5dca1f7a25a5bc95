#pragma once

// Four- and eight-point forward DFTs down a set of registers, lane by lane,
// in any lane width of the build: the wide builds' 64-point kernel runs them
// in eight-lane registers, the general split-complex stages in four-lane ones.

#include "fft/isa/FftBuild.h"

namespace hvfft
{
namespace HV_ISA_NS
{
namespace smalldft
{
constexpr float kSqrtHalf = 0.70710677f;

// y_q = sum_p a_p (-i)^(pq) over four registers, lane by lane.
template <typename L>
inline void dft4 (typename L::V* re, typename L::V* im)
{
    using V = typename L::V;
    const V sr = L::add (re[0], re[2]), si = L::add (im[0], im[2]);
    const V dr = L::sub (re[0], re[2]), di = L::sub (im[0], im[2]);
    const V tr = L::add (re[1], re[3]), ti = L::add (im[1], im[3]);
    const V ur = L::sub (re[1], re[3]), ui = L::sub (im[1], im[3]);
    re[0] = L::add (sr, tr);
    im[0] = L::add (si, ti);
    re[2] = L::sub (sr, tr);
    im[2] = L::sub (si, ti);
    re[1] = L::add (dr, ui); // (a0 - a2) - i (a1 - a3)
    im[1] = L::sub (di, ur);
    re[3] = L::sub (dr, ui); // (a0 - a2) + i (a1 - a3)
    im[3] = L::add (di, ur);
}

// Eight-point forward DFT across eight registers, lane by lane, natural
// order in place: the sums and the differences of the two halves, the
// differences turned by w_8^k, then two four-point DFTs.
template <typename L>
inline void dft8 (typename L::V* re, typename L::V* im)
{
    using V = typename L::V;
    V ar[4], ai[4], br[4], bi[4];
    for (int k = 0; k < 4; ++k)
    {
        ar[k] = L::add (re[k], re[k + 4]);
        ai[k] = L::add (im[k], im[k + 4]);
        br[k] = L::sub (re[k], re[k + 4]);
        bi[k] = L::sub (im[k], im[k + 4]);
    }
    const V h = L::set1 (kSqrtHalf), minusH = L::set1 (-kSqrtHalf);
    const V r1 = br[1], r3 = br[3], r2 = br[2];
    br[1] = L::mul (L::add (r1, bi[1]), h); // times (1 - i)/sqrt 2
    bi[1] = L::mul (L::sub (bi[1], r1), h);
    br[2] = bi[2]; // times -i
    bi[2] = L::neg (r2);
    br[3] = L::mul (L::sub (bi[3], r3), h); // times -(1 + i)/sqrt 2
    bi[3] = L::mul (L::add (r3, bi[3]), minusH);
    dft4<L> (ar, ai);
    dft4<L> (br, bi);
    for (int k = 0; k < 4; ++k)
    {
        re[2 * k] = ar[k];
        im[2 * k] = ai[k];
        re[2 * k + 1] = br[k];
        im[2 * k + 1] = bi[k];
    }
}
} // namespace smalldft
} // namespace HV_ISA_NS
} // namespace hvfft
