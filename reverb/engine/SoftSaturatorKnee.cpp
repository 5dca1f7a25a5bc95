#include "reverb/engine/SoftSaturatorKnee.h"

namespace hvk
{
namespace nonlinearFunctions
{

namespace
{
constexpr double ln2 = 0.693147180559945309417;
constexpr double piSquaredOver24 = 0.411233516712056609118;

// Li2(1 - e^-u) for 0 <= u <= ln 2 by its Bernoulli series: the sum of
// B_n u^(n+1) / (n+1)!. Its terms fall as (u / 2 pi)^2 per step, so ten even
// ones leave a truncation below 1e-19, under the double's own rounding.
double dilogOfLog (double u)
{
    constexpr double b[] = { 1.0 / 36.0,
                             -1.0 / 3600.0,
                             1.0 / 211680.0,
                             -1.0 / 10886400.0,
                             1.0 / 526901760.0,
                             -4.064761645144225526e-11,
                             8.921691020456452555e-13,
                             -1.993929586072107569e-14,
                             4.518980029619918192e-16,
                             -1.035651761218124701e-17 };
    // In pairs (Estrin): a shorter chain than Horner's for the same terms.
    const double u2 = u * u, u4 = u2 * u2, u8 = u4 * u4;
    const double p = (b[0] + b[1] * u2) + u4 * (b[2] + b[3] * u2)
                     + u8 * ((b[4] + b[5] * u2) + u4 * (b[6] + b[7] * u2) + u8 * (b[8] + b[9] * u2));
    return u + u2 * (-0.25 + u * p);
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
    // pi^2/24 + Li2(-e^-2x)/2; Landen's identity turns Li2(-y) into
    // Li2(y / (1 + y)), and 1 - y / (1 + y) = e^-ln(1 + y).
    const double y = std::exp (-2.0 * a);
    const double l = std::log1p (y);
    const double li2MinusY = -dilogOfLog (l) - 0.5 * l * l;
    return sign * (a * a * 0.5 - ln2 * a + piSquaredOver24 + 0.5 * li2MinusY);
}

} // namespace nonlinearFunctions
} // namespace hvk
