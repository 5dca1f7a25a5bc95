/*
 * Checks the linear mapping between values and pixels, one at a time and in arrays, including an
 * axis whose pixels run backwards. Conversions use derived fields, so changed ends take effect
 * only after updateScale.
 */
#include "framework/gui/DisplayAxis.h"

#include <gtest/gtest.h>

namespace
{
TEST (DisplayAxisLinear, MapsValuesToPixelsAndBackOnAReversedAxis)
{
    // A value axis as the envelope editor lays it out: 0 at the bottom.
    hvk::DisplayAxisLinear axis (0.0, 1.0, 296.0f, 4.0f);
    // (4 - 296) / 1: the negative scale reverses the axis, so 0.25 lands at 296 - 73 = 223.
    EXPECT_DOUBLE_EQ (axis.scale, -292.0);
    EXPECT_FLOAT_EQ (axis.toPixel (0.0), 296.0f);
    EXPECT_FLOAT_EQ (axis.toPixel (1.0), 4.0f);
    EXPECT_FLOAT_EQ (axis.toPixel (0.25), 223.0f);
    EXPECT_NEAR (axis.toValue (150.0f), 0.5, 1e-12);

    const float pixels[] = { 4.0f, 77.0f, 296.0f };
    float values[3] = {};
    axis.pixelsToValues (pixels, values, 3);
    EXPECT_FLOAT_EQ (values[0], 1.0f);
    EXPECT_FLOAT_EQ (values[1], 0.75f);
    EXPECT_FLOAT_EQ (values[2], 0.0f);
}

TEST (DisplayAxisLinear, ConversionsFollowTheEndsOnlyAfterAnUpdate)
{
    hvk::DisplayAxisLinear axis (0.0, 1000.0, 0.0f, 500.0f);
    axis.valueStart = 500.0;
    axis.valueEnd = 1500.0;
    // Still the old 0.5 pixels per unit from 0.
    EXPECT_FLOAT_EQ (axis.toPixel (500.0), 250.0f) << "the derived fields are stale until updateScale";
    axis.updateScale();
    EXPECT_FLOAT_EQ (axis.toPixel (500.0), 0.0f);
    EXPECT_DOUBLE_EQ (axis.origin, 500.0);
}

TEST (DisplayAxisLinear, NonPositiveCountsConvertNothing)
{
    hvk::DisplayAxisLinear axis (0.0, 1.0, 0.0f, 100.0f);
    const double in[] = { 0.5 };
    float out[] = { -7.0f };
    axis.valuesToPixels (in, out, 0);
    axis.valuesToPixels (in, out, -3);
    // The -7 is a marker that any write would replace.
    EXPECT_EQ (out[0], -7.0f);
}
} // namespace
