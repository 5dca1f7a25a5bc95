#include "framework/envelope/CSplineSegment.h"

namespace hvk
{

void CSplineSegment::setControlPoints (const CSplineCoefficients& r)
{
    record = r;
    at = r.a.t;
    bt = r.b.t;
    ct = r.c.t;
    dt = r.d.t;
    av = r.a.v;
    bv = r.b.v;
    cv = r.c.v;
    dv = r.d.v;
    at3 = 3.0f * at;
    bt2 = 2.0f * bt;
    linear = r.linear;
    startTime = r.startTime + (double) dt;
    endTime = r.startTime + (double) dt + (double) at + (double) bt + (double) ct;

    // Sample the inverse of time(s); when time is monotonic, place the samples
    // evenly in time rather than in s, which keeps the first guess close.
    float u[6] = { 0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f };
    const float t0 = timeAt (0.0f);
    float x[6];
    for (int i = 0; i < 6; ++i)
        x[i] = timeAt (u[i]) - t0;
    const bool monotonic = x[1] <= x[2] && x[2] <= x[3] && x[3] <= x[4] && x[4] <= x[5];
    if (monotonic && x[5] > 0.0f)
        for (int i = 1; i <= 4; ++i)
            u[i] = x[i] / x[5];

    float t[6];
    for (int i = 0; i < 6; ++i)
        t[i] = timeAt (u[i]);
    for (int i = 0; i < 4; ++i)
        breakpoints[i] = t[i + 1];
    for (int k = 0; k < 5; ++k)
    {
        const float width = t[k + 1] - t[k];
        if (width != 0.0f)
        {
            slopes[k] = (u[k + 1] - u[k]) / width;
            intercepts[k] = (u[k] * t[k + 1] - u[k + 1] * t[k]) / width;
        }
        else
        {
            // A piece without duration: the guess is its start, Newton does the rest.
            slopes[k] = 0.0f;
            intercepts[k] = u[k];
        }
    }
    // Envelopes are read past their last point for most of a long tail.
    endValue = endTime > startTime ? solveAt ((float) (endTime - startTime)) : valueAt (1.0f);
}

float CSplineSegment::valueAtOffset (float d) const noexcept
{
    if (! (endTime > startTime))
        return valueAt (1.0f); // no duration: the segment is its end point

    const float length = (float) (endTime - startTime);
    if (! (d < length))
        return endValue; // the end, also for NaN
    if (! (d >= 0.0f))
        d = 0.0f;
    return solveAt (d);
}

float CSplineSegment::solveAt (float d) const noexcept
{
    int k = 0;
    for (float b : breakpoints)
        k += b < d ? 1 : 0;
    float s = slopes[k] * d + intercepts[k];
    for (int i = 0; i < 3; ++i)
    {
        const float deriv = (at3 * s + bt2) * s + ct;
        if (deriv != 0.0f)
            s -= (timeAt (s) - d) / deriv;
    }
    return valueAt (s);
}

} // namespace hvk
