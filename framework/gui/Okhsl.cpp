/*
 * Finds how much chroma the sRGB gamut allows for a hue and lightness, then lets saturation choose
 * a share of it. The hue becomes a unit vector (a, b), from which findCusp() gets the most
 * colourful point and findGamutIntersection() the chroma limit at the wanted lightness.
 * okhslToSrgb() bends saturation along a curve through three chroma marks and converts the result
 * by way of linear sRGB. The helpers hold no state, and those that take a and b rely on the vector
 * having length one.
 */
#include "framework/gui/Okhsl.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace hvk
{
namespace
{
struct Lab
{
    float L, a, b;
};
struct LC
{
    float L, C;
};
struct ST
{
    float S, T;
};

constexpr float pi = 3.14159265358979323846f;

float srgbTransfer (float x)
{
    // Values below the threshold, negative ones included, take the linear branch; pow() of a
    // negative base would give NaN here.
    return 0.0031308f >= x ? 12.92f * x : 1.055f * std::pow (x, 0.4166666666666667f) - 0.055f;
}

SrgbFloat oklabToLinearSrgb (Lab c)
{
    const float l_ = c.L + 0.3963377774f * c.a + 0.2158037573f * c.b;
    const float m_ = c.L - 0.1055613458f * c.a - 0.0638541728f * c.b;
    const float s_ = c.L - 0.0894841775f * c.a - 1.2914855480f * c.b;
    const float l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
    return { +4.0767416621f * l - 3.3077115913f * m + 0.2309699292f * s,
             -1.2684380046f * l + 2.6097574011f * m - 0.3413193965f * s,
             -0.0041960863f * l - 0.7034186147f * m + 1.7076147010f * s };
}

// Largest saturation of the hue (a, b) inside sRGB: a polynomial guess per
// limiting component, refined by one Halley step.
float computeMaxSaturation (float a, float b)
{
    float k0, k1, k2, k3, k4, wl, wm, ws;

    // Picks the channel that reaches zero first as saturation grows: red, green or blue. The
    // weights wl, wm and ws are that channel's row of the matrix in oklabToLinearSrgb(), so the
    // two sets of numbers must stay equal.
    if (-1.88170328f * a - 0.80936493f * b > 1)
    {
        k0 = 1.19086277f;
        k1 = 1.76576728f;
        k2 = 0.59662641f;
        k3 = 0.75515197f;
        k4 = 0.56771245f;
        wl = 4.0767416621f;
        wm = -3.3077115913f;
        ws = 0.2309699292f;
    }
    else if (1.81444104f * a - 1.19445276f * b > 1)
    {
        k0 = 0.73956515f;
        k1 = -0.45954404f;
        k2 = 0.08285427f;
        k3 = 0.12541070f;
        k4 = 0.14503204f;
        wl = -1.2684380046f;
        wm = 2.6097574011f;
        ws = -0.3413193965f;
    }
    else
    {
        k0 = 1.35733652f;
        k1 = -0.00915799f;
        k2 = -1.15130210f;
        k3 = -0.50559606f;
        k4 = 0.00692167f;
        wl = -0.0041960863f;
        wm = -0.7034186147f;
        ws = 1.7076147010f;
    }

    float S = k0 + k1 * a + k2 * b + k3 * a * a + k4 * a * b;

    const float kl = 0.3963377774f * a + 0.2158037573f * b;
    const float km = -0.1055613458f * a - 0.0638541728f * b;
    const float ks = -0.0894841775f * a - 1.2914855480f * b;

    // Lightness can be fixed at 1 because scaling L and C together scales all three channels
    // alike, so the zero depends on C / L only. f is the channel's value, f1 and f2 its
    // derivatives by S.
    const float l_ = 1.f + S * kl, m_ = 1.f + S * km, s_ = 1.f + S * ks;
    const float l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
    const float ldS = 3.f * kl * l_ * l_, mdS = 3.f * km * m_ * m_, sdS = 3.f * ks * s_ * s_;
    const float ldS2 = 6.f * kl * kl * l_, mdS2 = 6.f * km * km * m_, sdS2 = 6.f * ks * ks * s_;
    const float f = wl * l + wm * m + ws * s;
    const float f1 = wl * ldS + wm * mdS + ws * sdS;
    const float f2 = wl * ldS2 + wm * mdS2 + ws * sdS2;
    S = S - f * f1 / (f1 * f1 - 0.5f * f * f2);
    return S;
}

LC findCusp (float a, float b)
{
    const float sCusp = computeMaxSaturation (a, b);
    const SrgbFloat rgb = oklabToLinearSrgb ({ 1, sCusp * a, sCusp * b });
    // With C / L fixed, linear channels grow with the cube of L. The cube root therefore scales
    // the brightest channel to exactly 1: a largest value of 8 would give a lightness of 0.5.
    const float lCusp = std::cbrt (1.f / std::max (std::max (rgb.r, rgb.g), rgb.b));
    return { lCusp, lCusp * sCusp };
}

// Returns the fraction t at which the line from (L0, 0) to (L1, C1) leaves the gamut. The caller
// passes L1 = L0 and C1 = 1, so t is the chroma limit itself. For a cusp at L 0.6, C 0.2 and a
// lightness of 0.3, the lower branch gives 0.2 * 0.3 / 0.6 = 0.1.
float findGamutIntersection (float a, float b, float L1, float C1, float L0, LC cusp)
{
    float t;

    if (((L1 - L0) * cusp.C - (cusp.L - L0) * C1) <= 0.f)
    {
        t = cusp.C * L0 / (C1 * cusp.L + cusp.C * (L0 - L1));
    }
    else
    {
        // Above the cusp the edge is curved, so the straight line from cusp to white is only a
        // first guess. One Halley step per channel towards the value 1 corrects it.
        t = cusp.C * (L0 - 1.f) / (C1 * (cusp.L - 1.f) + cusp.C * (L0 - L1));

        const float dL = L1 - L0, dC = C1;
        const float kl = 0.3963377774f * a + 0.2158037573f * b;
        const float km = -0.1055613458f * a - 0.0638541728f * b;
        const float ks = -0.0894841775f * a - 1.2914855480f * b;
        const float ldt = dL + dC * kl, mdt = dL + dC * km, sdt = dL + dC * ks;

        const float L = L0 * (1.f - t) + t * L1;
        const float C = t * C1;
        const float l_ = L + C * kl, m_ = L + C * km, s_ = L + C * ks;
        const float l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
        const float l1 = 3 * ldt * l_ * l_, m1 = 3 * mdt * m_ * m_, s1 = 3 * sdt * s_ * s_;
        const float l2 = 6 * ldt * ldt * l_, m2 = 6 * mdt * mdt * m_, s2 = 6 * sdt * sdt * s_;

        auto halley = [&] (float wl, float wm, float ws)
        {
            const float f = wl * l + wm * m + ws * s - 1;
            const float f1 = wl * l1 + wm * m1 + ws * s1;
            const float f2 = wl * l2 + wm * m2 + ws * s2;
            const float u = f1 / (f1 * f1 - 0.5f * f * f2);
            // FLT_MAX takes a channel with a negative u out of the minimum below, so the nearest
            // remaining limit wins.
            return u >= 0.f ? -f * u : FLT_MAX;
        };

        const float tr = halley (4.0767416621f, -3.3077115913f, 0.2309699292f);
        const float tg = halley (-1.2684380046f, 2.6097574011f, -0.3413193965f);
        const float tb = halley (-0.0041960863f, -0.7034186147f, 1.7076147010f);
        t += std::min (tr, std::min (tg, tb));
    }

    return t;
}

float toeInverse (float x)
{
    // k3 is chosen so that 1 maps to 1, and 0 maps to 0; in between, 0.5 becomes about 0.569.
    const float k1 = 0.206f, k2 = 0.03f, k3 = (1.f + k1) / (1.f + k2);
    return (x * x + k1 * x) / (k3 * (x + k2));
}

ST getStMid (float a, float b)
{
    const float S = 0.11516993f + 1.f / (7.44778970f + 4.15901240f * b + a * (-2.19557347f + 1.75198401f * b + a * (-2.13704948f - 10.02301043f * b + a * (-4.24894561f + 5.38770819f * b + 4.69891013f * a))));
    const float T = 0.11239642f + 1.f / (1.61320320f - 0.68124379f * b + a * (0.40370612f + 0.90148123f * b + a * (-0.27087943f + 0.61223990f * b + a * (0.00299215f - 0.45399568f * b - 0.14661872f * a))));
    return { S, T };
}
} // namespace

SrgbFloat okhslToSrgb (float h, float s, float l)
{
    // Black and white return early because the chroma limits shrink to zero there and the
    // divisions below would have a zero divisor.
    if (l == 1.0f)
        return { 1.f, 1.f, 1.f };
    if (l == 0.0f)
        return { 0.f, 0.f, 0.f };

    const float a = std::cos (2.f * pi * h);
    const float b = std::sin (2.f * pi * h);
    const float L = toeInverse (l);

    const LC cusp = findCusp (a, b);
    const float cMax = findGamutIntersection (a, b, L, 1, L, cusp);
    const ST stMax { cusp.C / cusp.L, cusp.C / (1 - cusp.L) };
    // The gamut approximated as a triangle gives min (L * S, (1 - L) * T); k is the ratio of the
    // real limit to that and carries the correction over to cMid.
    const float k = cMax / std::min (L * stMax.S, (1 - L) * stMax.T);

    const ST stMid = getStMid (a, b);
    float ca = L * stMid.S, cb = (1.f - L) * stMid.T;
    // A smooth minimum of the two triangle sides, which avoids a crease where they meet.
    const float cMid = 0.9f * k * std::sqrt (std::sqrt (1.f / (1.f / (ca * ca * ca * ca) + 1.f / (cb * cb * cb * cb))));

    ca = L * 0.4f;
    cb = (1.f - L) * 0.8f;
    const float c0 = std::sqrt (1.f / (1.f / (ca * ca) + 1.f / (cb * cb)));

    const float mid = 0.8f, midInv = 1.25f;
    float C;

    // Runs from chroma 0 at s = 0 to cMid at s = 0.8, with an initial slope of c0. At t = 1 the
    // divisor is k1 / cMid, which leaves exactly cMid.
    if (s < mid)
    {
        const float t = midInv * s;
        const float k1 = mid * c0;
        const float k2 = 1.f - k1 / cMid;
        C = t * k1 / (1.f - k2 * t);
    }
    else
    {
        const float t = (s - mid) / (1 - mid);
        const float k0 = cMid;
        // This k1 makes the slope at s = 0.8 equal to that of the lower curve, so there is no
        // kink; k2 makes the curve end at cMax for s = 1.
        const float k1 = (1.f - mid) * cMid * cMid * midInv * midInv / c0;
        const float k2 = 1.f - k1 / (cMax - cMid);
        C = k0 + t * k1 / (1.f - k2 * t);
    }

    const SrgbFloat rgb = oklabToLinearSrgb ({ L, C * a, C * b });
    return { srgbTransfer (rgb.r), srgbTransfer (rgb.g), srgbTransfer (rgb.b) };
}
} // namespace hvk
