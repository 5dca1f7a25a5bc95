/*
 * Reads loosely typed values as bounded numbers or text; both limiting readers take a number only
 * after the type and finiteness check.
 */
#include "framework/core/TreeValues.h"

#include <cmath>

namespace hvk
{
bool finiteNumber (const juce::var& v, double& out)
{
    if (! (v.isInt() || v.isInt64() || v.isDouble() || v.isBool()))
        return false;

    const double d = (double) v;

    if (! std::isfinite (d))
        return false;

    out = d;
    return true;
}

double limitedNumber (const juce::var& v, double lo, double hi, double fallback)
{
    double d = 0.0;

    if (! finiteNumber (v, d))
        return fallback;

    return d < lo ? lo : (d > hi ? hi : d);
}

juce::String textOf (const juce::var& v)
{
    if (v.isDouble() && ! std::isfinite ((double) v))
        return std::isnan ((double) v) ? "nan" : ((double) v > 0.0 ? "inf" : "-inf");
    return v.toString();
}

int limitedInt (const juce::var& v, int lo, int hi, int fallback)
{
    // An int fits a double exactly, so bounds and fallback survive the round trip; fractions are
    // cut toward zero, 2.9 giving 2.
    return (int) limitedNumber (v, (double) lo, (double) hi, (double) fallback);
}
} // namespace hvk
