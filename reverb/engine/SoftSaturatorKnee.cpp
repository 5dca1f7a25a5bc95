#include "reverb/engine/SoftSaturatorKnee.h"

#include "vector/hvvl.h"

#include <algorithm>

namespace hvk
{
namespace nonlinearFunctions
{

namespace
{
constexpr double ln2 = 0.693147180559945309417;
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
    double out = 0.0;
    hvvl::logCoshIntegralDouble (&x, &out, 1);
    return out;
}

void logCoshIntegral (const double* x, double* out, int n)
{
    // All values at once, in lanes: the same bits as one at a time.
    hvvl::logCoshIntegralDouble (x, out, (std::size_t) std::max (n, 0));
}

} // namespace nonlinearFunctions
} // namespace hvk
