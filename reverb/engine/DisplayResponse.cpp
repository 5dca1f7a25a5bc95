// The filter's power response at one moment of the impulse, for the editor's
// picture: closed-form cut shapes and the bands in the s-plane.

#include "reverb/engine/ReverbImpulseModel.h"

#include <cmath>

namespace hvk
{

namespace
{
// Expands the root pairs of numerator and denominator into c0 + c1 s + c2 s^2. An infinite root
// counts as absent: it lowers the degree instead of entering the product, and two of them leave
// the constant 1.
hvvl::AnalogSection toAnalogSection (const ZpkSection& s)
{
    hvvl::AnalogSection a {};
    if (s.isIdentity())
    {
        a.den0 = 1.0;
        a.num0 = 1.0;
        return a;
    }
    auto polynomial = [] (double r0, double r1, bool complexPair, double& c0, double& c1, double& c2)
    {
        if (complexPair)
        {
            // Here r0 and r1 are the real and imaginary parts, and (s - r0)^2 + r1^2 gives the
            // coefficients: -1 and 2 become 5, 2, 1.
            c0 = r0 * r0 + r1 * r1;
            c1 = -2.0 * r0;
            c2 = 1.0;
        }
        else if (! std::isinf (r0) && ! std::isinf (r1))
        {
            c0 = r0 * r1;
            c1 = -(r0 + r1);
            c2 = 1.0;
        }
        else if (! std::isinf (r0) || ! std::isinf (r1))
        {
            const double r = std::isinf (r0) ? r1 : r0;
            c0 = -r;
            c1 = 1.0;
            c2 = 0.0;
        }
        else
        {
            c0 = 1.0;
            c1 = c2 = 0.0;
        }
    };
    polynomial (s.p0, s.p1, s.polesComplex, a.den0, a.den1, a.den2);
    polynomial (s.z0, s.z1, s.zerosComplex, a.num0, a.num1, a.num2);
    // The gain goes into the numerator alone; scaling both polynomials would cancel it.
    a.num0 *= s.gain;
    a.num1 *= s.gain;
    a.num2 *= s.gain;
    return a;
}

void multiplyCut (const float* frequencies, int n, float* gains, float poles, float cornerHz, double T,
                  bool lowPass)
{
    // Written as a negated comparison so that NaN, like zero poles, leaves gains untouched.
    if (! (poles > 0.0f))
        return;
    hvvl::ShapeSpec spec {};
    if (lowPass)
        spec.type = poles >= 1.0f ? hvvl::ButterworthLowPass : hvvl::SlopeLowPass;
    else
        spec.type = poles >= 1.0f ? hvvl::ButterworthHighPass : hvvl::SlopeHighPass;
    spec.p1 = poles;
    // The corner becomes cycles per sample: 1200 Hz at 48000 Hz gives 0.025.
    spec.p2 = (float) (cornerHz * T);
    spec.p3 = 1.0f;
    spec.p4 = 1.0f;
    hvvl::shapeMagnitudeSquared (&spec, frequencies, gains, (std::size_t) n);
}
} // namespace

void ReverbImpulseModel::computeDisplayResponse (const float* frequencies, int n, float* gains, double timeMs,
                                                 double rate) const
{
    if (n <= 0 || frequencies == nullptr || gains == nullptr || ! (rate > 0.0))
        return;
    const double T = 1.0 / rate;
    ImpulseFilterValues v;
    evaluateFilterValues (v, timeMs);

    multiplyCut (frequencies, n, gains, v.highCutPoles, v.highCutHz, T, true);
    multiplyCut (frequencies, n, gains, v.lowCutPoles, v.lowCutHz, T, false);

    // Once a render has started, its own settings decide which bands are on, so the picture
    // follows the sound being rendered.
    const ReverbRenderSettings& s = renderStarted ? renderSettings : settings;
    hvvl::AnalogSection sections[2];
    std::size_t count = 0;
    // Both designs work in this one object, so each result is converted into sections before the
    // next design begins.
    ZpkDesign<4> band;
    if (s.peqAEnabled)
        sections[count++] = toAnalogSection (designBandSection (band, v.peqAFreqHz * T, v.peqAGainDb, v.peqABandwidth));
    if (s.peqBEnabled)
        sections[count++] = toAnalogSection (designBandSection (band, v.peqBFreqHz * T, v.peqBGainDb, v.peqBBandwidth));
    if (count > 0)
        hvvl::sectionMagnitudeSquared (sections, count, frequencies, gains, (std::size_t) n);
}

} // namespace hvk
