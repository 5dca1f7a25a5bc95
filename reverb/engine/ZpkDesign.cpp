/*
 * Builds analog filter sections from poles and zeros. computeSlopeChain finds real poles and zeros
 * whose staircase approximates a fractional slope; designCutPrototype joins them with Butterworth
 * pairs in seven sections and scales each to unity at zero frequency. lowpassToBandpass replaces
 * each root by two, in place. It copies section gains without refitting them, so the level has to
 * be set after it, with normaliseSectionGains or setGainAtFrequency.
 */
#include "reverb/engine/ZpkDesign.h"

#include <algorithm>
#include <cmath>

namespace hvk
{

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Chain lengths by Butterworth pair count (E clamped to 3).
constexpr int kChainTable[4] = { 8, 8, 6, 4 };

// Each pair takes two of the 14 roots and the table caps the rest: 2 pairs leave 10 but use 6. The
// result is even for 0 to 5 pairs, so the chain fills whole sections.
int chainLengthFor (int pairs)
{
    return std::max (0, std::min (14 - 2 * pairs, kChainTable[std::min (pairs, 3)]));
}

double realRootPower (double r, double w)
{
    return std::isinf (r) ? 1.0 : w * w + r * r;
}

double rootPairPower (double a, double b, bool complexPair, double w)
{
    if (complexPair)
    {
        // For p = a + jb the product of both root distances squared equals |w^2 + p^2|^2; t and q
        // are the real and imaginary parts of w^2 + p^2.
        const double t = a * a - b * b + w * w;
        const double q = 2.0 * a * b;
        return t * t + q * q;
    }
    return realRootPower (a, w) * realRootPower (b, w);
}

// Slope deficit u(L) for slopes of one pole or more.
double slopeDeficit (double L, double twoP, double sinA, double cosA, double a)
{
    const double w = std::exp (std::clamp (twoP * L, -700.0, 700.0));
    if (w < 1.0)
        return std::atan2 (w * sinA, 1.0 + w * cosA) / kPi;
    return a - std::atan2 (sinA, w + cosA) / kPi;
}
} // namespace

double analogPolePower (const ZpkSection& s, double w)
{
    return rootPairPower (s.p0, s.p1, s.polesComplex, w);
}

double analogZeroPower (const ZpkSection& s, double w)
{
    return rootPairPower (s.z0, s.z1, s.zerosComplex, w);
}

void computeSlopeChain (SlopeChain& chain, double slope, double rangeOctaves)
{
    // Slopes beyond the 0..10 poles the seven sections can hold (or NaN)
    // would index past the chain tables.
    const double P = std::clamp (std::isnan (slope) ? 0.0 : slope, 1e-6, 10.0);
    // Picks the nearest pair count: slope 2.5 gives one pair and frac 0.5, slope 3.5 two pairs and
    // frac -0.5. With a positive frac the chain adds slope to the pairs, with a negative one it
    // takes slope away.
    const int E = (int) std::floor ((P + 1.0) / 2.0);
    const int c = chainLengthFor (E);

    const double frac = P - 2.0 * E;
    // a must stay above 0, or the segment areas below would be zero and moment / area undefined.
    double a = std::min (std::fabs (frac), 0.999999999);
    if (std::fabs (frac) < 1e-9)
        a = 1e-9;

    const double B = std::max (1.0, P);
    const double R = std::min ({ rangeOctaves, 11.0,
                                 std::max (15.0 * std::pow (B, -0.6), 140.0 / (6.0205999132796 * B)) });
    const double h = (P - (2.0 * E - 1.0)) / 2.0;

    double D = 7.0;
    if (E > 0)
    {
        // D, the number of steps across the range, is blended by h to stay continuous when E
        // changes: at h = 1 it reaches A, which equals V of the next pair count. Slope 2.5 has h =
        // 0.75, A = 6, V = 7 and D = 6.25.
        const int cPlus = std::min (12 - 2 * E, kChainTable[std::min (E + 1, 3)]);
        const int A = cPlus <= 0 ? c - 1 : std::min (cPlus, c - 1);
        const int cMinus = std::max (0, std::min (16 - 2 * E, kChainTable[std::min (E - 1, 3)]));
        const int V = std::min (c, cMinus - 1);
        D = (A - V) * h + V;
    }

    const double d = R * std::log (2.0) / D;
    const double twoP = 2.0 * P;
    const double sinA = std::sin (kPi * a);
    const double cosA = std::cos (kPi * a);

    // Inverse of the deficit: the log-frequency at which it reaches u.
    auto positionOf = [&] (double u)
    {
        return std::log (std::sin (kPi * u) / std::sin (kPi * (a - u))) / twoP;
    };

    static constexpr double nodes[6] = { 0.033765242898423975, 0.16939530676686776,
                                         0.38069040695840156, 0.6193095930415985,
                                         0.8306046932331322, 0.966234757101576 };
    static constexpr double weights[6] = { 0.1713244923791704, 0.3607615730481386,
                                           0.467913934572691, 0.467913934572691,
                                           0.3607615730481386, 0.1713244923791704 };

    double prevL = std::min (-h * d, -std::min (3.4657359027997265, 3.912023005428146 / twoP));
    for (int i = 0; i < c; ++i)
    {
        const double L = (i + 1 - h) * d;
        double area;
        double moment;
        if (P >= 1.0)
        {
            const double ua = slopeDeficit (prevL, twoP, sinA, cosA, a);
            const double ub = slopeDeficit (L, twoP, sinA, cosA, a);
            // Integrals of u and L * u over the segment, by parts. What remains is integrated over
            // u, with positionOf supplying L; the weights sum to 2, hence the factor half.
            area = L * ub - prevL * ua;
            moment = 0.5 * (L * L * ub - prevL * prevL * ua);
            if (ub > ua)
            {
                const double half = 0.5 * (ub - ua);
                double iL = 0.0;
                double iL2 = 0.0;
                for (int k = 0; k < 6; ++k)
                {
                    const double x = positionOf (ua + nodes[k] * (ub - ua));
                    iL += weights[k] * x;
                    iL2 += weights[k] * 0.5 * x * x;
                }
                // Where u has all but reached a (integer slopes far out) its
                // rise is below double resolution and L(u) overflows; the
                // integrals are then negligible and are dropped.
                if (std::isfinite (iL) && std::isfinite (iL2))
                {
                    area -= iL * half;
                    moment -= iL2 * half;
                }
            }
        }
        else
        {
            // Below one pole the deficit is a plain step, 0 under the corner and a above it, so
            // the part of the segment below L = 0 adds nothing.
            const double Lp = std::max (0.0, prevL);
            area = a * (L - Lp);
            moment = 0.5 * a * (L * L - Lp * Lp);
        }

        double m = moment / area;
        if (i == 0 && frac >= 0.0)
        {
            const double s = std::clamp ((a - 0.9) * 10.0, 0.0, 1.0);
            m += (L - m) * s * s * (3.0 - 2.0 * s);
        }
        // A pole and a zero whose log distance equals the area give the same total change in level
        // as the deficit. For slope 0.5 and range 11 the first area is about 0.136, with the pole
        // at 1.070 and the zero at 1.227.
        const double hw = std::fabs (area) / 2.0;
        const double lo = std::exp (m - hw);
        const double hi = std::exp (m + hw);
        chain.poles[i] = frac >= 0.0 ? lo : hi;
        chain.zeros[i] = frac >= 0.0 ? hi : lo;
        prevL = L;
    }

    int zeroCount = c;
    if (c > 0)
    {
        const double Q = std::exp (2.0 * d);
        if (frac >= 0.0)
        {
            // The last zero follows the limits of a: near 0 it lands on the pole and cancels it,
            // near 1 it moves far out and leaves the pole alone.
            const double pc = chain.poles[c - 1];
            chain.zeros[c - 1] =
                1.0 / std::sqrt (std::max (1e-300, std::expm1 (2.0 * (1.0 - a) * d) / (pc * pc * (Q - 1.0))));
        }
        else
        {
            // Taking slope away needs one zero more than there are poles. Numerator and
            // denominator below are both negative, so their quotient is positive.
            const double Z = std::exp (d) * chain.zeros[c - 1];
            chain.zeros[c] =
                1.0 / std::sqrt (std::max (1e-300, std::expm1 (-2.0 * a * d) * Q / (Z * Z * (1.0 - Q))));
            zeroCount = c + 1;
        }
    }

    chain.elementCount = c;
    chain.butterworthPairs = E;
    chain.chainLength = c;
    chain.zeroCount = zeroCount;
}

void designCutPrototype (ZpkDesign<7>& design, double slope, double rangeOctaves)
{
    design.setIdentity();
    design.rootCount = 14;

    SlopeChain chain;
    computeSlopeChain (chain, slope, rangeOctaves);
    const int E = chain.butterworthPairs;
    const int c = chain.chainLength;
    const double o = std::clamp (std::isnan (slope) ? 0.0 : slope, 1e-6, 10.0);

    for (int i = 0; i < 7; ++i)
    {
        ZpkSection& s = design.sections[i];
        s = ZpkSection::identity();
        if (i < E)
        {
            // The angles use the fractional slope rather than 2 * E, so the poles move smoothly
            // with it; slope 2.5 puts its one pair at -0.588 +- 0.809j.
            const double theta = kPi * std::max (0.0, 0.5 - (i + 0.5) / o);
            s.p0 = -std::cos (theta);
            s.p1 = std::sin (theta);
            s.polesComplex = true;
            s.z0 = s.z1 = kInf;
        }
        else if (i < E + c / 2)
        {
            s.p0 = s.p1 = -1.0;
            s.z0 = s.z1 = kInf;
        }
        else
        {
            // Spare sections cancel pole against zero. Roots at -1, not the 0 of an identity
            // section, keep the gain at w = 0 from becoming 0 / 0.
            s.p0 = s.p1 = -1.0;
            s.z0 = s.z1 = -1.0;
        }
    }

    for (int k = 0; k < c; ++k)
    {
        ZpkSection& s = design.sections[(2 * E + k) / 2];
        (k % 2 == 0 ? s.p0 : s.p1) = -chain.poles[k];
    }

    const bool ruleA = E >= 1 && chainLengthFor (E) == chainLengthFor (E - 1);
    for (int j = 0; j < chain.zeroCount; ++j)
    {
        int section = j / 2;
        int slot = j % 2;
        // Where the previous pair count has the same chain length, zeros from c - 1 on go to the
        // last chain section: with E = 1 and c = 8, zero 7 goes to section 4 instead of 3.
        if (ruleA && j >= c - 1)
        {
            section = E + c / 2 - 1;
            slot = j - (c - 1);
        }
        if (section < 0 || section >= 7 || slot > 1)
            continue;
        ZpkSection& s = design.sections[section];
        (slot == 0 ? s.z0 : s.z1) = -chain.zeros[j];
    }

    normaliseSectionGains (design, 0.0);
}

void normaliseSectionGains (ZpkSection* sections, int used, double w)
{
    for (int i = 0; i < used; ++i)
    {
        ZpkSection& s = sections[i];
        // Neither power may be zero at w, so a section must not have a root on the imaginary axis
        // there.
        s.gain = std::sqrt (analogPolePower (s, w) / analogZeroPower (s, w));
    }
}

void setGainAtFrequency (ZpkSection* sections, int used, double f0, double gain)
{
    if (used <= 0)
        return;
    const double share = std::pow (gain, 1.0 / used);
    for (int i = 0; i < used; ++i)
    {
        ZpkSection& s = sections[i];
        s.gain = share / std::sqrt (analogZeroPower (s, f0) / analogPolePower (s, f0));
    }
}

namespace
{
// Images r +- sqrt(r^2 - f0^2) of one real root, written as a root pair.
void bandpassImages (double r, double f0, double& out0, double& out1, bool& complexPair)
{
    if (std::isinf (r))
    {
        out0 = 0.0;
        out1 = kInf;
        complexPair = false;
        return;
    }
    // The images solve s^2 - 2 r s + f0^2 = 0. With f0 = 3, r = -5 gives -1 and -9; with f0 = 5, r
    // = -3 gives -3 +- 4j.
    const double disc = r * r - f0 * f0;
    if (disc >= 0.0)
    {
        const double s = std::sqrt (disc);
        out0 = r + s;
        out1 = r - s;
        complexPair = false;
    }
    else
    {
        out0 = r;
        out1 = std::sqrt (-disc);
        complexPair = true;
    }
}

// Images of a complex pair re +- j im: (re + b, im + c) and (re - b, im - c).
void bandpassPairImages (double re, double im, double f0, double& b, double& c)
{
    // b + jc is the square root of (re + j im)^2 - f0^2. With re = -3, im = 4, f0 = 5: t = -32, q
    // = -24, v = 40, so b = 2, c = -6 and the images are -1 +- 2j and -5 +- 10j.
    const double t = re * re - im * im - f0 * f0;
    const double q = 2.0 * re * im;
    const double v = std::hypot (t, q);
    b = std::sqrt ((v + t) / 2.0);
    c = std::copysign (std::sqrt (std::max (0.0, (v - t) / 2.0)), q);
}

void scaleRoot (double& r, double e)
{
    if (! std::isinf (r))
        r *= e;
}
} // namespace

void lowpassToBandpass (ZpkSection* sections, int capacity, int& rootCount, double f0, double fl)
{
    // Half the width between fl and its mirror f0^2 / fl: f0 = 4 and fl = 2 give 3, and the
    // prototype's corner 1 lands on 2 and 8. With fl at or above f0, e is not positive and left
    // half-plane roots would leave it.
    const double e = (f0 * f0 / fl - fl) / 2.0;
    const int used = (rootCount + 1) / 2;
    // Doubled roots need rootCount sections, so a cut prototype with 14 roots needs a capacity of
    // 14. If they don't fit, the design stays untouched.
    if (used <= 0 || rootCount > capacity)
        return;

    for (int i = 0; i < used; ++i)
    {
        ZpkSection& s = sections[i];
        scaleRoot (s.p0, e);
        scaleRoot (s.p1, e);
        scaleRoot (s.z0, e);
        scaleRoot (s.z1, e);
    }

    const bool oddLast = rootCount % 2 == 1;
    const int originalRoots = rootCount;
    rootCount *= 2;

    int k = used - 1;
    if (oddLast)
    {
        // First-order last section: one second-order section holding the
        // images of its pole and of its zero.
        const ZpkSection src = sections[k];
        ZpkSection& dst = sections[originalRoots - 1];
        dst = src;
        bandpassImages (src.p0, f0, dst.p0, dst.p1, dst.polesComplex);
        bandpassImages (src.z0, f0, dst.z0, dst.z1, dst.zerosComplex);
        --k;
    }

    // Runs downwards because sections 2k and 2k + 1 overwrite sources that must already have been
    // read; going up, k = 0 would destroy section 1.
    for (; k >= 0; --k)
    {
        const ZpkSection src = sections[k];
        ZpkSection& a = sections[2 * k];
        ZpkSection& b = sections[2 * k + 1];
        ZpkSection outA = src;
        ZpkSection outB = src;
        outA.polePairFlag = outA.zeroPairFlag = outB.polePairFlag = outB.zeroPairFlag = 0;

        if (src.polesComplex)
        {
            double bb, cc;
            bandpassPairImages (src.p0, src.p1, f0, bb, cc);
            outA.p0 = src.p0 + bb;
            outA.p1 = std::fabs (src.p1 + cc);
            outB.p0 = src.p0 - bb;
            outB.p1 = std::fabs (src.p1 - cc);
            outA.polesComplex = outB.polesComplex = true;
            outA.polePairFlag = outB.polePairFlag = 1;
        }
        else
        {
            bandpassImages (src.p0, f0, outA.p0, outA.p1, outA.polesComplex);
            bandpassImages (src.p1, f0, outB.p0, outB.p1, outB.polesComplex);
        }

        if (src.zerosComplex)
        {
            double bb, cc;
            bandpassPairImages (src.z0, src.z1, f0, bb, cc);
            // Section 2k takes the image whose imaginary part is im - |c|.
            const double sb = cc >= 0.0 ? -bb : bb;
            // b and c change sign together, since (-b, -c) is the other square root; flipping one
            // alone would not give an image.
            const double sc = cc >= 0.0 ? -cc : cc;
            outA.z0 = src.z0 + sb;
            outA.z1 = std::fabs (src.z1 + sc);
            outB.z0 = src.z0 - sb;
            outB.z1 = std::fabs (src.z1 - sc);
            outA.zerosComplex = outB.zerosComplex = true;
            outA.zeroPairFlag = outB.zeroPairFlag = 1;
        }
        else
        {
            bandpassImages (src.z0, f0, outA.z0, outA.z1, outA.zerosComplex);
            bandpassImages (src.z1, f0, outB.z0, outB.z1, outB.zerosComplex);
        }
        a = outA;
        b = outB;
    }
}

} // namespace hvk
