/*
 * Produces sparse noise as signed impulses, one per frame, sent in turn to two outputs.
 * startVelvetNoise opens a render; updateVelvetFrameState turns density and amplitude into frame
 * length, offset range and impulse level; stepVelvetNoiseState then emits one sample and, at the
 * end of a frame, draws the next offset. They share one state and one generator, so the order and
 * number of draws decide the sequence a seed gives.
 */
#include "reverb/engine/VelvetNoise.h"

#include <algorithm>
#include <cmath>

namespace hvk
{

std::uint32_t drawUniformInt (std::mt19937& generator, std::uint32_t n)
{
    const std::uint32_t r = n + 1u;
    std::uint32_t x = (std::uint32_t) generator();
    if (r == 0u)
        return x; // the whole 32-bit range
    std::uint64_t m = (std::uint64_t) x * r;
    std::uint32_t low = (std::uint32_t) m;
    // Products with low below t = 2^32 mod r would bias the result. As t is less than r, the
    // costly remainder is needed only here. With n = 2, r is 3 and t is 1, so only low == 0 is
    // redrawn.
    if (low < r)
    {
        const std::uint32_t t = (0u - r) % r;
        while (low < t)
        {
            x = (std::uint32_t) generator();
            m = (std::uint64_t) x * r;
            low = (std::uint32_t) m;
        }
    }
    return (std::uint32_t) (m >> 32);
}

float amplitudePolynomial (float x)
{
    return x * x * x * x * ((3.026927f * x - 4.784208f) * x * x + (3.5230207f * x - 1.0153723f))
           + ((0.23429306f * x + 0.0052235373f) * x * x + 0.010115712f * x);
}

float velvetDensity (float base)
{
    return 5.0f + (12000.0f - 5.0f) * std::pow (base, 3.0f);
}

void startVelvetNoise (VelvetNoiseState& s, std::uint32_t seed, double sampleRate)
{
    s.generator.seed (seed);
    s.framePosition = 0.0f;
    // With -1 the next updateVelvetFrameState can't keep the old frame values: it recomputes them
    // and draws an offset.
    s.impulseOffset = -1;
    s.samplesSinceImpulse = 0;
    s.lastSign = ((seed >> 5) & 1u) != 0;
    s.lastSignOfParity[0] = ((seed >> 6) & 1u) != 0;
    s.lastSignOfParity[1] = ((seed >> 7) & 1u) != 0;
    s.signRun = 0;
    s.signRunOfParity[0] = s.signRunOfParity[1] = 0;
    s.lastGap = -1;
    s.parity = false;
    s.rate = sampleRate;
    s.maxRun = 6;
}

void updateVelvetFrameState (VelvetNoiseState& s, float density, float amplitude)
{
    // A frame shorter than one sample (rates below the highest density) would
    // make the offset bound negative: no more impulses than samples.
    const float maxDensity = (float) std::max (s.rate, 1.0);
    // Negated tests, so that a NaN density fails the first and becomes the maximum.
    if (! (density <= maxDensity))
        density = maxDensity;
    if (! (density >= 1e-3f))
        density = 1e-3f;

    const float dev = (density - 6000.0f) / 6000.0f;
    s.jitter = std::clamp (0.5f + 0.5f * dev * dev, 0.0f, 1.0f);

    if (s.impulseOffset >= 0 && density == s.lastDensity && amplitude == s.lastAmplitude)
    {
        if ((float) s.impulseOffset < s.frameLength)
            return;
    }
    else
    {
        s.lastAmplitude = amplitude;
        s.lastDensity = density;
        s.frameLength = (float) (s.rate / density);
        // After the factor sqrt(2) in the step, an output gets one impulse of squared height 2 *
        // frameLength / 3 every two frames. Its mean square is thus 1/3 at amplitude 1, whatever
        // the density.
        s.impulseAmplitude = std::sqrt (0.33333334f * s.frameLength) * amplitude;
        if (s.impulseOffset >= 0 && (float) s.impulseOffset < s.frameLength)
            return;
    }

    s.impulseOffset = (std::int32_t) drawUniformInt (
        s.generator, (std::uint32_t) std::max (0.0f, std::trunc ((s.frameLength - 1.0f) * s.jitter)));
    s.parity = drawUniformInt (s.generator, 1u) == 0u;
}

VelvetImpulse stepVelvetNoiseState (VelvetNoiseState& s)
{
    VelvetImpulse out;
    if ((std::int32_t) s.framePosition == s.impulseOffset)
    {
        const float u = (float) drawUniformInt (s.generator, 1000000000u) * 1e-9f;
        const int p = s.parity ? 1 : 0;
        bool o = u > s.signThreshold;
        if (o == s.lastSign)
        {
            if (++s.signRun >= s.maxRun)
            {
                o = ! o;
                s.signRun = 0;
            }
        }
        else
        {
            s.signRun = 0;
        }
        // Works on the sign the check above may have flipped, so the limit per output has the last
        // word: with maxRun 6, the sixth repeat in a row is flipped.
        if (o == s.lastSignOfParity[p])
        {
            if (++s.signRunOfParity[p] >= s.maxRun)
            {
                o = ! o;
                s.signRunOfParity[p] = 0;
            }
        }
        else
        {
            s.signRunOfParity[p] = 0;
        }
        s.lastSignOfParity[p] = o;
        s.lastSign = o;

        const float q = s.impulseAmplitude * 1.4142135f;
        (p == 0 ? out.q0 : out.q1) = o ? q : -q;
        out.impulse = true;
        s.parity = ! s.parity;
        s.samplesSinceImpulse = 1;
    }
    else
    {
        ++s.samplesSinceImpulse;
    }

    s.framePosition += 1.0f;
    if (s.framePosition >= s.frameLength)
    {
        s.framePosition -= s.frameLength;
        const float bound = std::trunc ((s.frameLength - 1.0f) * s.jitter);
        const std::int32_t m = bound > 0.0f ? (std::int32_t) bound : 0;
        if (m == 0)
        {
            s.impulseOffset = 0;
            s.lastGap = s.samplesSinceImpulse;
        }
        else
        {
            std::int32_t r = (std::int32_t) drawUniformInt (s.generator, (std::uint32_t) (m - 1));
            std::int32_t gap = s.samplesSinceImpulse + r;
            // Steps over the offset that would repeat the last gap. With samplesSinceImpulse 4 and
            // lastGap 6, r = 1 keeps gap 5, while r = 2 becomes offset 3 with gap 7.
            if (gap >= s.lastGap)
            {
                ++r;
                ++gap;
            }
            s.impulseOffset = r;
            s.lastGap = gap;
        }
    }
    return out;
}

} // namespace hvk
