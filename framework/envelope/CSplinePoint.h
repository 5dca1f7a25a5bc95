#pragma once

namespace hvk
{

// One envelope point as the state tree holds it.
struct CSplinePoint
{
    double timems = 0.0;
    float target = 0.0f;
    float weight = 0.0f;
    float random = 0.0f; // percent
    bool selected = false;
};

// One point prepared for the curve builder: offset applied, value clamped.
struct CSplineKnot
{
    double timeMs = 0.0;
    double value = 0.0;
    float weight = 0.0f;
    float random = 0.0f; // fraction (percent * 0.01); travels with the knot, not used for the curve
};

} // namespace hvk
