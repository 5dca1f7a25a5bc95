/*
 * Turns analog filter sections, with roots in cycles per sample, into digital ones and fits
 * correction sections that pull their response near Nyquist back to the analog one.
 * matchedZTransform comes first: it maps the roots through exp (2 pi s) and matches the gain at
 * DC. designNyquistCorrection then reads those records, measures the analog to digital power ratio
 * at four frequencies, and factors a fitted ratio of quadratics into zeros and poles, which
 * limitCorrectionPoles keeps inside the unit circle. Both kinds of record share one array of 32.
 */
#include "reverb/engine/DigitalFilterMapping.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace hvk
{

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

double mapRealRoot (double r)
{
    if (std::isinf (r))
        return 0.0;
    const double x = kTwoPi * r;
    return x < -700.0 ? 0.0 : std::exp (x);
}

// Maps a complex s-plane pair to its z-plane pair, folding pairs above the
// Nyquist frequency onto it with their natural frequency kept.
void mapComplexPair (double re, double im, double& zre, double& zim)
{
    double r = re;
    double i = std::fabs (im);
    if (i > 0.5)
    {
        // Holds re^2 + im^2 while im drops to 0.5: -0.3 +- 0.6j gives r = -sqrt (0.45 - 0.25) =
        // -0.447. The result lies in the left half plane whatever the sign of re.
        r = -std::sqrt (std::max (0.0, re * re + im * im - 0.25));
        i = 0.5;
    }
    const double x = kTwoPi * r;
    const double mag = x < -700.0 ? 0.0 : std::exp (x);
    zre = mag * std::cos (kTwoPi * i);
    zim = mag * std::sin (kTwoPi * i);
}

// Power of one digital real root m at angle w.
double digitalRootPower (double m, double cosw2)
{
    // cosw2 is 2 cos w, not cos 2w: this is 1 - 2 m cos w + m^2, which at DC (cosw2 = 2) is (1 -
    // m)^2.
    return m * (m - cosw2) + 1.0;
}

// Takes |r^2 - 2 r cos w + 1|^2 for r = re + j im, the product of the squared distances from both
// conjugate roots to e^jw; a and b are its imaginary and real parts.
double digitalPairPower (double re, double im, double cosw2)
{
    const double a = (2.0 * re - cosw2) * im;
    const double b = re * (re - cosw2) - im * im + 1.0;
    return a * a + b * b;
}

// Powers of a record's poles and zeros at the frequency whose 2 cos(2 pi f) is c2.
double digitalPolePowerAt (const ZpkSection& s, double c2)
{
    if (s.polesComplex)
        return digitalPairPower (s.p0, s.p1, c2);
    return digitalRootPower (s.p0, c2) * digitalRootPower (s.p1, c2);
}

double digitalZeroPowerAt (const ZpkSection& s, double c2)
{
    if (s.zerosComplex)
        return digitalPairPower (s.z0, s.z1, c2);
    return digitalRootPower (s.z0, c2) * digitalRootPower (s.z1, c2);
}

double twiceCos (double f)
{
    return 2.0 * std::cos (kTwoPi * f);
}

double digitalPolePower (const ZpkSection& s, double f)
{
    return digitalPolePowerAt (s, twiceCos (f));
}

double digitalZeroPower (const ZpkSection& s, double f)
{
    return digitalZeroPowerAt (s, twiceCos (f));
}

// Analog power over digital power at f: above 1 the digital section is too weak there. A zero
// denominator gives infinity or NaN, which designNyquistCorrection tests for.
double ratioAt (const ZpkSection& analog, const ZpkSection& digital, double f, double c2)
{
    const double num = analog.gain * analog.gain * analogZeroPower (analog, f) * digitalPolePowerAt (digital, c2);
    const double den = digital.gain * digital.gain * analogPolePower (analog, f) * digitalZeroPowerAt (digital, c2);
    return num / den;
}

double ratioAt (const ZpkSection& analog, const ZpkSection& digital, double f)
{
    return ratioAt (analog, digital, f, twiceCos (f));
}

// Solves the 4x4 system in place (partial pivoting); false when singular.
bool solve4 (double m[4][5], double x[4])
{
    for (int col = 0; col < 4; ++col)
    {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs (m[r][col]) > std::fabs (m[pivot][col]))
                pivot = r;
        if (m[pivot][col] == 0.0 || ! std::isfinite (m[pivot][col]))
            return false;
        if (pivot != col)
            for (int k = 0; k < 5; ++k)
                std::swap (m[col][k], m[pivot][k]);
        for (int r = col + 1; r < 4; ++r)
        {
            const double f = m[r][col] / m[col][col];
            for (int k = col; k < 5; ++k)
                m[r][k] -= f * m[col][k];
        }
    }
    for (int r = 3; r >= 0; --r)
    {
        double s = m[r][4];
        for (int k = r + 1; k < 4; ++k)
            s -= m[r][k] * x[k];
        x[r] = s / m[r][r];
    }
    return true;
}

// The z root (|r| <= 1) whose power factor vanishes at phi.
std::complex<double> zRootOfPhiRoot (std::complex<double> phi)
{
    // phi is sin^2 (w / 2) = (2 - r - 1 / r) / 4, which leads to the quadratic below. For phi =
    // -0.125, k = 2, b = 5 and disc = 3: the roots are 2 and 0.5, and 0.5 is returned.
    const std::complex<double> k = -1.0 / (4.0 * phi);
    // k r^2 - (2k + 1) r + k = 0; the roots multiply to 1.
    const std::complex<double> b = 2.0 * k + 1.0;
    const std::complex<double> disc = std::sqrt (b * b - 4.0 * k * k);
    const std::complex<double> r1 = (b + disc) / (2.0 * k);
    const std::complex<double> r2 = (b - disc) / (2.0 * k);
    return std::abs (r1) <= std::abs (r2) ? r1 : r2;
}

// Factors 1 + c1 phi + c2 phi^2 into a z-plane root pair inside or on the
// unit circle. Returns the roots as a section slot pair.
void factorPowerQuadratic (double c1, double c2, double& r0, double& r1, bool& complexPair)
{
    complexPair = false;
    r0 = r1 = 0.0;
    if (c2 == 0.0 || ! std::isfinite (c2))
    {
        // Degenerate fit without a phi^2 term: one first-order factor.
        if (c1 != 0.0 && std::isfinite (c1))
            r0 = zRootOfPhiRoot (-1.0 / c1).real();
        return;
    }
    const double disc = c1 * c1 - 4.0 * c2;
    if (disc < 0.0)
    {
        const std::complex<double> phi ((-c1) / (2.0 * c2), std::sqrt (-disc) / (2.0 * c2));
        const std::complex<double> r = zRootOfPhiRoot (phi);
        r0 = r.real();
        r1 = std::fabs (r.imag());
        complexPair = true;
        return;
    }
    const double s = std::sqrt (disc);
    const double phiA = (-c1 + s) / (2.0 * c2);
    const double phiB = (-c1 - s) / (2.0 * c2);
    // A real phi root inside the band gives a point on the unit circle; the
    // section keeps the real part of it.
    r0 = zRootOfPhiRoot (phiA).real();
    r1 = zRootOfPhiRoot (phiB).real();
}

// The pair's polynomial at z = 1, an amplitude and not a power, so the correction's gain needs no
// square root.
double dcFactor (double a, double b, bool complexPair)
{
    if (complexPair)
        return (1.0 - a) * (1.0 - a) + b * b;
    return (1.0 - a) * (1.0 - b);
}
} // namespace

// Matched records take slots 0, 1, 4, 5, 8, 9 and so on, leaving two free after each two for their
// corrections.
std::size_t matchedRecordIndex (std::size_t i) noexcept
{
    return 2 * i - (i % 2);
}

// With n = 3 the corrections go to 2, 3 and 5, beside matched records at 0, 1 and 4.
std::size_t correctionRecordIndex (std::size_t i, std::size_t n) noexcept
{
    if (i % 2 == 1)
        return 2 * i + 1; // pair (2k, 2k+1): 4k+3
    if (i + 1 < n)
        return 2 * i + 2; // 4k+2
    return 2 * i + 1;     // unpaired last section: right after its record
}

double analogPowerResponse (const ZpkSection& s, double f)
{
    return s.gain * s.gain * analogZeroPower (s, f) / analogPolePower (s, f);
}

double digitalPowerResponse (const ZpkSection& s, double f)
{
    return s.gain * s.gain * digitalZeroPower (s, f) / digitalPolePower (s, f);
}

void matchedZTransform (const ZpkSection* analog, std::size_t n, ZpkDesign<32>& digital)
{
    for (std::size_t i = 0; i < n; ++i)
    {
        const std::size_t index = matchedRecordIndex (i);
        if (index >= 32)
            break;
        const ZpkSection& s = analog[i];
        ZpkSection& z = digital.sections[index];
        if (s.isIdentity())
        {
            z = ZpkSection::identity();
            continue;
        }

        z = ZpkSection::identity();
        // d / c becomes the analog power at DC over the digital one, gathered root by root: d
        // takes digital poles and analog zeros, c analog poles and digital zeros. Infinite roots
        // count as 1.
        double d = 1.0;
        double c = 1.0;

        if (s.polesComplex)
        {
            mapComplexPair (s.p0, s.p1, z.p0, z.p1);
            z.polesComplex = true;
            const double q = (1.0 - z.p0) * (1.0 - z.p0) + z.p1 * z.p1;
            d *= q * q;
            const double m = s.p0 * s.p0 + s.p1 * s.p1;
            c *= m * m;
        }
        else
        {
            z.p0 = mapRealRoot (s.p0);
            z.p1 = mapRealRoot (s.p1);
            const double q = (1.0 - z.p0) * (1.0 - z.p1);
            d *= q * q;
            if (! std::isinf (s.p0))
                c *= s.p0 * s.p0;
            if (! std::isinf (s.p1))
                c *= s.p1 * s.p1;
        }

        if (s.zerosComplex)
        {
            mapComplexPair (s.z0, s.z1, z.z0, z.z1);
            z.zerosComplex = true;
            const double m = s.z0 * s.z0 + s.z1 * s.z1;
            d *= m * m;
            const double q = (1.0 - z.z0) * (1.0 - z.z0) + z.z1 * z.z1;
            c *= q * q;
        }
        else
        {
            const double roots[2] = { s.z0, s.z1 };
            double* outs[2] = { &z.z0, &z.z1 };
            for (int k = 0; k < 2; ++k)
            {
                const double r = roots[k];
                *outs[k] = mapRealRoot (r);
                // Near zero, (1 - z root)^2 would vanish in c and make the gain infinite. Towards
                // DC f^2 stands against (2 pi f)^2 instead, so d takes 1 / (4 pi^2).
                if (std::fabs (r) < 1e-9)
                {
                    // A zero at DC: match the slope of s against 1 - z^-1.
                    d *= 0.025330295910584444;
                }
                else
                {
                    d *= std::isinf (r) ? 1.0 : r * r;
                    c *= (1.0 - *outs[k]) * (1.0 - *outs[k]);
                }
            }
        }
        // A lone real pole at -0.1 maps to 0.5335: d = 0.2176 and c = 0.01, so the gain is 4.665
        // times s.gain, and at DC 4.665 / 0.4665 = 10 = 1 / 0.1. The square root is positive, so
        // the sign stays that of s.gain.
        z.gain = s.gain * std::sqrt (d / c);
    }
}

double analogDigitalPowerRatio (const ZpkSection& analog, const ZpkSection& digital, double f)
{
    // Bounded: a section cannot vanish at more than a few frequencies.
    for (int guard = 0; guard < 10000; ++guard)
    {
        if (analogPolePower (analog, f) * digitalZeroPower (digital, f) != 0.0)
            break;
        // Slides down from a frequency where the denominator is zero, such as 0.5 with a digital
        // zero at z = -1.
        f -= 1e-4;
    }
    return ratioAt (analog, digital, f);
}

// Needs matchedZTransform to have filled `digital` from the same analog sections, since the ratio
// is taken against those records, gain included.
void designNyquistCorrection (const ZpkSection* analog, std::size_t n, ZpkDesign<32>& digital,
                              std::size_t recordCount)
{
    static constexpr double freqs[4] = { 0.5, 0.42, 1.0 / 3.0, 0.25 };
    // sin^2 (pi f) of the frequencies above, in the same order: 1/3 gives 0.75, 0.25 gives 0.5. A
    // change to one table needs the other changed too.
    static constexpr double phis[4] = { 1.0, 0.9381533400219317, 0.75, 0.5 };
    // Fixed for every section: taken once.
    static const double lo = std::pow (10.0, -0.001);
    static const double hi = std::pow (10.0, 0.001);
    static const double cosines[4] = { twiceCos (freqs[0]), twiceCos (freqs[1]), twiceCos (freqs[2]), twiceCos (freqs[3]) };

    for (std::size_t i = 0; i < n; ++i)
    {
        const std::size_t slot = correctionRecordIndex (i, n);
        const std::size_t matched = matchedRecordIndex (i);
        if (slot >= recordCount || slot >= 32 || matched >= 32)
            continue;
        ZpkSection& C = digital.sections[slot];
        // Written first, so that each early continue below leaves a section that passes the signal
        // unchanged.
        C = ZpkSection::identity();
        const ZpkSection& s = analog[i];
        if (s.isIdentity())
            continue;
        const ZpkSection& M = digital.sections[matched];

        double R[4];
        for (int k = 0; k < 2; ++k)
        {
            R[k] = ratioAt (s, M, freqs[k], cosines[k]);
            if (! std::isfinite (R[k]))
                R[k] = analogDigitalPowerRatio (s, M, freqs[k]);
        }
        // Within 0.01 dB at Nyquist no correction is fitted, and the last two ratios are not
        // evaluated.
        if (R[0] >= lo && R[0] <= hi)
            continue;
        for (int k = 2; k < 4; ++k)
        {
            R[k] = ratioAt (s, M, freqs[k], cosines[k]);
            if (! std::isfinite (R[k]))
                R[k] = analogDigitalPowerRatio (s, M, freqs[k]);
        }
        bool finite = true;
        for (double r : R)
            finite = finite && std::isfinite (r);
        if (! finite)
            continue;

        // alpha1 phi + alpha2 phi^2 - R beta1 phi - R beta2 phi^2 = R - 1
        double m[4][5];
        // Each row asks the fitted (1 + alpha1 phi + alpha2 phi^2) / (1 + beta1 phi + beta2 phi^2)
        // to equal R at one phi. Both constants are 1, so the fit is 1 at DC, where phi is 0.
        for (int k = 0; k < 4; ++k)
        {
            const double p = phis[k];
            m[k][0] = p;
            m[k][1] = p * p;
            m[k][2] = -R[k] * p;
            m[k][3] = -R[k] * p * p;
            m[k][4] = R[k] - 1.0;
        }
        double x[4];
        if (! solve4 (m, x))
            continue;

        ZpkSection corr = ZpkSection::identity();
        factorPowerQuadratic (x[0], x[1], corr.z0, corr.z1, corr.zerosComplex);
        factorPowerQuadratic (x[2], x[3], corr.p0, corr.p1, corr.polesComplex);
        const double g = dcFactor (corr.p0, corr.p1, corr.polesComplex)
                         / dcFactor (corr.z0, corr.z1, corr.zerosComplex);
        if (! std::isfinite (g))
            continue;
        corr.gain = g;
        limitCorrectionPoles (corr);
        C = corr;
    }
}

void limitCorrectionPoles (ZpkSection& c)
{
    constexpr double eps = 9e-4;
    constexpr double limit = 0.999;

    // The pull falls off with distance from the old pole: a zero on it moves by the full delta,
    // one 0.03 away by half, one 0.3 away by about a hundredth. Of a complex pair only the real
    // part moves.
    auto dragZeros = [&] (double oldRe, double oldIm, double delta)
    {
        if (c.zerosComplex)
        {
            const double dr = c.z0 - oldRe;
            const double di = c.z1 - oldIm;
            c.z0 += delta * eps / (dr * dr + di * di + eps);
            return;
        }
        double* zs[2] = { &c.z0, &c.z1 };
        for (double* z : zs)
        {
            if (! std::isfinite (*z))
                continue;
            const double dr = *z - oldRe;
            *z += delta * eps / (dr * dr + oldIm * oldIm + eps);
        }
    };

    if (c.polesComplex)
    {
        const double r2 = c.p0 * c.p0 + c.p1 * c.p1;
        if (r2 > 0.998001)
        {
            const double scale = limit / std::sqrt (r2);
            const double oldRe = c.p0;
            const double oldIm = c.p1;
            c.p0 *= scale;
            c.p1 *= scale;
            dragZeros (oldRe, oldIm, c.p0 - oldRe);
        }
        // In a complex pair p0 and p1 are real and imaginary part, so the loop for real poles must
        // not clamp them one by one.
        return;
    }

    double* ps[2] = { &c.p0, &c.p1 };
    for (double* p : ps)
    {
        if (std::fabs (*p) > limit)
        {
            // Distances are measured from where the pole was, so its old value is kept; the second
            // pole meets zeros the first may have moved.
            const double old = *p;
            *p = std::copysign (limit, old);
            dragZeros (old, 0.0, *p - old);
        }
    }
}

} // namespace hvk
