#pragma once
// Plain double-precision models of the filter banks for the tests: the
// direct-form difference equations with the grouping and ramp rules of the
// library written out sample by sample.

#include "vector/VectorRecords.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace hvvl::test
{

// rampedTriples: the build ends a ramped chain with a triple, as its static
// chains (the AVX-512 build).
inline int groupSize (std::size_t left, bool ramped, bool rampedTriples = false)
{
    if (ramped && ! rampedTriples)
        return left >= 2 ? 2 : 1;
    return left == 3 ? 3 : (left == 1 ? 1 : 2);
}

// One section's output in a build's order of rounding: SSE2 rounds every
// step of ((b0·x + (b1·x1 + b2·x2)) − a2·y2) − a1·y1; the wide builds (fused)
// round b2·x2 and fuse each further term, ramped kernels with the partial sum
// negated.
inline double sectionStep (double b0, double b1, double b2, double a1, double a2, double x, double x1, double x2,
                           double y1, double y2, bool ramped, bool fused)
{
    if (! fused)
        return ((b0 * x + (b1 * x1 + b2 * x2)) - a2 * y2) - a1 * y1;
    double p = b2 * x2;
    p = std::fma (b1, x1, p);
    p = std::fma (b0, x, p);
    if (ramped)
        return std::fma (-a1, y1, -std::fma (a2, y2, -p));
    return std::fma (-a1, y1, std::fma (-a2, y2, p));
}

// A ramped coefficient at a kernel's first sample.
inline double rampStartValue (double base, double increment, std::size_t start, bool fused)
{
    if (start == 0)
        return base;
    return fused ? std::fma (increment, static_cast<double> (start), base) : base + increment * static_cast<double> (start);
}

inline std::size_t sectionAt (const std::vector<std::uint16_t>& active, std::size_t k)
{
    return active.empty() ? k : active[k];
}

// A stable random section: poles of radius ≤ 0.95, any zeros.
inline BiquadCoeffs randomSection (std::mt19937& rng, bool withRamp)
{
    std::uniform_real_distribution<double> u (-1.0, 1.0);
    const double radius = 0.3 + 0.65 * (0.5 + 0.5 * u (rng));
    const double angle = 3.14159 * (0.5 + 0.5 * u (rng));
    BiquadCoeffs c {};
    c.a1 = -2.0 * radius * std::cos (angle);
    c.a2 = radius * radius;
    c.b0 = 0.5 + 0.5 * u (rng);
    c.b1 = u (rng);
    c.b2 = 0.5 * u (rng);
    if (withRamp)
    {
        c.da1 = 1e-5 * u (rng);
        c.da2 = -1e-5 * (0.5 + 0.5 * u (rng)); // radius only shrinks
        c.db0 = 1e-4 * u (rng);
        c.db1 = 1e-4 * u (rng);
        c.db2 = 1e-4 * u (rng);
    }
    return c;
}

// One kernel call of a group of consecutive chain sections on one channel,
// in place on a double signal.
inline void referenceSectionGroup (const std::vector<const BiquadCoeffs*>& coeffs, const std::vector<BiquadState*>& states,
                                   double* signal, std::size_t count, bool ramped, std::size_t rampStart,
                                   bool fused = false)
{
    const std::size_t n = coeffs.size();
    std::vector<double> a1 (n), a2 (n), b0 (n), b1 (n), b2 (n), y1 (n), y2 (n);
    for (std::size_t s = 0; s < n; ++s)
    {
        const BiquadCoeffs& c = *coeffs[s];
        auto start = [&] (double base, double inc)
        {
            return ramped ? rampStartValue (base, inc, rampStart, fused) : base;
        };
        a1[s] = start (c.a1, c.da1);
        a2[s] = start (c.a2, c.da2);
        b0[s] = start (c.b0, c.db0);
        b1[s] = start (c.b1, c.db1);
        b2[s] = start (c.b2, c.db2);
        y1[s] = states[s]->y1;
        y2[s] = states[s]->y2;
    }
    double x1 = states[0]->x1, x2 = states[0]->x2;
    for (std::size_t i = 0; i < count; ++i)
    {
        double in = signal[i], in1 = x1, in2 = x2;
        x2 = x1;
        x1 = in;
        for (std::size_t s = 0; s < n; ++s)
        {
            const double y = sectionStep (b0[s], b1[s], b2[s], a1[s], a2[s], in, in1, in2, y1[s], y2[s], ramped, fused);
            in1 = y1[s];
            in2 = y2[s];
            y2[s] = y1[s];
            y1[s] = y;
            in = y;
        }
        signal[i] = in;
        if (ramped)
        {
            for (std::size_t s = 0; s < n; ++s)
            {
                a1[s] += coeffs[s]->da1;
                a2[s] += coeffs[s]->da2;
                b0[s] += coeffs[s]->db0;
                b1[s] += coeffs[s]->db1;
                b2[s] += coeffs[s]->db2;
            }
        }
    }
    double hx1 = x1, hx2 = x2;
    for (std::size_t s = 0; s < n; ++s)
    {
        states[s]->x1 = hx1;
        states[s]->x2 = hx2;
        states[s]->y1 = y1[s];
        states[s]->y2 = y2[s];
        hx1 = y1[s];
        hx2 = y2[s];
    }
}

// The cascade of one channel: groups per the path's rule, cut into chunks of
// `chunk` samples (0: the whole block) with the ramp restarted per chunk.
inline void referenceCascadeChannel (const std::vector<BiquadCoeffs>& coeffs, std::vector<BiquadState>& states,
                                     std::size_t stride, const std::vector<std::uint16_t>& active, std::size_t count,
                                     std::size_t channel, double* signal, std::size_t sampleCount, bool ramped,
                                     std::size_t chunk, bool rampedTriples = false, bool fused = false)
{
    if (chunk == 0)
        chunk = sampleCount;
    for (std::size_t start = 0; start < sampleCount; start += chunk)
    {
        const std::size_t len = std::min (chunk, sampleCount - start);
        for (std::size_t k = 0; k < count;)
        {
            const int size = groupSize (count - k, ramped, rampedTriples);
            std::vector<const BiquadCoeffs*> c;
            std::vector<BiquadState*> s;
            for (int j = 0; j < size; ++j)
            {
                const std::size_t sec = sectionAt (active, k + static_cast<std::size_t> (j));
                c.push_back (&coeffs[sec]);
                s.push_back (&states[channel * stride + sec]);
            }
            referenceSectionGroup (c, s, signal + start, len, ramped, chunk == sampleCount ? 0 : start, fused);
            k += static_cast<std::size_t> (size);
        }
    }
}

} // namespace hvvl::test
