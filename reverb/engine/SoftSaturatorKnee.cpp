#include "reverb/engine/SoftSaturatorKnee.h"

namespace hvk
{
namespace nonlinearFunctions
{

namespace
{
constexpr double ln2 = 0.693147180559945309417;
constexpr double piSquaredOver24 = 0.411233516712056609118;

// Li2(w) for 0 <= w <= 0.5 by its power series (w^k / k^2 falls at least as 2^-k).
double dilogSmall (double w)
{
    double sum = 0.0, power = w;
    for (int k = 1; k <= 60 && power > 1e-18; ++k)
    {
        sum += power / ((double) k * k);
        power *= w;
    }
    return sum;
}
} // namespace

double logCosh (double x)
{
    const double a = std::fabs (x);
    if (a >= 18.6)
        return a - ln2;
    // cosh x - 1 = 2 sinh^2(x/2): keeps full relative precision near 0.
    const double s = std::sinh (0.5 * a);
    return std::log1p (2.0 * s * s);
}

double logCoshIntegral (double x)
{
    const double a = std::fabs (x);
    const double sign = x < 0.0 ? -1.0 : 1.0;
    if (a >= 18.6)
        return sign * (a * a * 0.5 - ln2 * a + piSquaredOver24);
    if (a < 1e-4)
        return sign * a * a * a / 6.0;
    // ln cosh t = t - ln 2 + ln(1 + e^-2t), and the integral of the last term is
    // pi^2/24 + Li2(-e^-2x)/2; Landen's identity brings Li2 to a fast series.
    const double y = std::exp (-2.0 * a);
    const double l = std::log1p (y);
    const double li2MinusY = -dilogSmall (y / (1.0 + y)) - 0.5 * l * l;
    return sign * (a * a * 0.5 - ln2 * a + piSquaredOver24 + 0.5 * li2MinusY);
}

} // namespace nonlinearFunctions
} // namespace hvk
