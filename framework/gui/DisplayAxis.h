/*
 * Converts between values and pixels in both directions, for single numbers or arrays. The base
 * class holds the four ends and the factors derived from them and routes single conversions
 * through the array methods, which DisplayAxisLinear implements as a straight line. The factors go
 * stale when an end is changed directly, until updateScale runs.
 */
#pragma once

// The value-to-pixel mapping of one direction of a graph display.

namespace hvk
{
class DisplayAxis
{
public:
    virtual ~DisplayAxis() = default;

    // Derives scale, inverseScale and origin; call after changing the four ends.
    virtual void updateScale() = 0;
    virtual void valuesToPixels (const double* values, float* pixels, int count) const = 0;
    virtual void pixelsToValues (const float* pixels, double* values, int count) const = 0;
    virtual void valuesToPixels (const float* values, float* pixels, int count) const = 0;
    virtual void pixelsToValues (const float* pixels, float* values, int count) const = 0;

    float toPixel (double value) const
    {
        float p = 0.0f;
        valuesToPixels (&value, &p, 1);
        return p;
    }

    double toValue (float pixel) const
    {
        double v = 0.0;
        pixelsToValues (&pixel, &v, 1);
        return v;
    }

    double valueStart = 0.0;
    double valueEnd = 1.0;
    float pixelStart = 0.0f;
    float pixelEnd = 1.0f;
    // Pixels per unit of value: 0..10 over pixels 100..300 gives a scale of 20 and an inverse of
    // 0.05, so 5 lands on 200. The defaults map 0..1 to 0..1.
    double scale = 1.0;
    double inverseScale = 1.0;
    double origin = 0.0;
};

class DisplayAxisLinear : public DisplayAxis
{
public:
    DisplayAxisLinear() = default;
    DisplayAxisLinear (double vStart, double vEnd, float pStart, float pEnd)
    {
        set (vStart, vEnd, pStart, pEnd);
    }

    // Sets all four ends and updates the scale.
    void set (double vStart, double vEnd, float pStart, float pEnd);

    void updateScale() override;
    void valuesToPixels (const double* values, float* pixels, int count) const override;
    void pixelsToValues (const float* pixels, double* values, int count) const override;
    void valuesToPixels (const float* values, float* pixels, int count) const override;
    void pixelsToValues (const float* pixels, float* values, int count) const override;
};
} // namespace hvk
