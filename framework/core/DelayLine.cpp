/*
 * Compiles the delay line's float and double versions once, here.
 */
#include "framework/core/DelayLine.h"

namespace hvk
{
template struct DelayLine<float>;
template struct DelayLine<double>;
} // namespace hvk
