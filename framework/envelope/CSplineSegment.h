#pragma once

namespace hvk
{

// The cubic of one segment in its parameter s in 0..1, time measured from the start:
// time(s) = a.t s^3 + b.t s^2 + c.t s + d.t, value(s) likewise.
struct CSplineCoefficients
{
    struct Pair
    {
        float t = 0.0f;
        float v = 0.0f;
    };

    Pair a, b, c, d;
    double startTime = 0.0; // ms
    bool linear = false;
};

// One cubic piece of a rendered envelope, with a piecewise-linear first guess of s
// for a given time so that evaluation needs only three Newton steps.
class CSplineSegment
{
public:
    void setControlPoints (const CSplineCoefficients& record);

    // Value at `offset` ms from the segment's start (clamped to the segment). Audio thread.
    float valueAtOffset (float offset) const noexcept;

    float timeAt (float s) const noexcept { return ((at * s + bt) * s + ct) * s + dt; }
    float valueAt (float s) const noexcept { return ((av * s + bv) * s + cv) * s + dv; }

    double getStartTime() const noexcept { return startTime; }
    double getEndTime() const noexcept { return endTime; }
    void setEndTime (double t) noexcept { endTime = t; }
    bool isLinear() const noexcept { return linear; }
    const CSplineCoefficients& getCoefficients() const noexcept { return record; }

private:
    // The value at `offset` inside the segment, by three Newton steps on time(s).
    float solveAt (float offset) const noexcept;

    float at = 0, bt = 0, ct = 0, dt = 0;
    float at3 = 0, bt2 = 0; // derivative coefficients 3a.t, 2b.t
    float av = 0, bv = 0, cv = 0, dv = 0;
    float breakpoints[4] = {};
    float slopes[5] = {};
    float intercepts[5] = {};
    double startTime = 0.0;
    double endTime = 0.0;
    bool linear = false;
    float endValue = 0.0f; // valueAtOffset at the end and beyond, worked out once
    CSplineCoefficients record;
};

} // namespace hvk
