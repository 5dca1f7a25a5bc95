#include "reverb/engine/SoftSaturatorKnee.h"

#include <algorithm>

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

namespace
{
// logCoshIntegral where |x| lies between 1e-4 and 18.6, from l = ln(1 + e^-2|x|).
double logCoshIntegralBetween (double x, double l)
{
    const double a = std::fabs (x);
    const double sign = x < 0.0 ? -1.0 : 1.0;
    const double li2MinusY = -dilogOfLog (l) - 0.5 * l * l;
    return sign * (a * a * 0.5 - ln2 * a + piSquaredOver24 + 0.5 * li2MinusY);
}

bool isBetween (double a)
{
    return ! (a >= 18.6) && ! (a < 1e-4);
}

double logCoshIntegralOutside (double x)
{
    const double a = std::fabs (x);
    const double sign = x < 0.0 ? -1.0 : 1.0;
    if (a >= 18.6)
        return sign * (a * a * 0.5 - ln2 * a + piSquaredOver24);
    return sign * a * a * a / 6.0;
}
} // namespace

double logCoshIntegral (double x)
{
    const double a = std::fabs (x);
    if (! isBetween (a))
        return logCoshIntegralOutside (x);
    // ln cosh t = t - ln 2 + ln(1 + e^-2t), and the integral of the last term is
    // pi^2/24 + Li2(-e^-2x)/2; Landen's identity turns Li2(-y) into
    // Li2(y / (1 + y)), and 1 - y / (1 + y) = e^-ln(1 + y).
    return logCoshIntegralBetween (x, std::log1p (std::exp (-2.0 * a)));
}

void logCoshIntegral (const double* x, double* out, int n)
{
    // Each special function over the whole run before the next: the values
    // are independent, so their long chains overlap instead of following
    // one another.
    constexpr int chunk = 256;
    double l[chunk];
    for (int start = 0; start < n; start += chunk)
    {
        const int m = std::min (chunk, n - start);
        const double* xs = x + start;
        for (int i = 0; i < m; ++i)
        {
            const double a = std::fabs (xs[i]);
            l[i] = std::exp (-2.0 * (a < 18.6 ? a : 18.6));
        }
        for (int i = 0; i < m; ++i)
            l[i] = std::log1p (l[i]);
        // Every form for every value, then the one that applies: the same
        // arithmetic as one value at a time, in a loop without branches.
        for (int i = 0; i < m; ++i)
        {
            const double a = std::fabs (xs[i]);
            const double sign = xs[i] < 0.0 ? -1.0 : 1.0;
            const double head = a * a * 0.5 - ln2 * a + piSquaredOver24;
            const double li2MinusY = -dilogOfLog (l[i]) - 0.5 * l[i] * l[i];
            const double between = sign * (head + 0.5 * li2MinusY);
            const double asymptote = sign * head;
            const double small = sign * a * a * a / 6.0;
            out[start + i] = a >= 18.6 ? asymptote : a < 1e-4 ? small
                                                              : between;
        }
    }
}

} // namespace nonlinearFunctions
} // namespace hvk
