// The twiddle evaluation of the large plans.

#include "fft/isa/avx512/BlockPlanRecords.h"

#include <cmath>

namespace hvfft
{
namespace avx512
{

// The angle is reduced to the first octant in exact integer arithmetic and
// evaluated in double, so W_a^k is correctly rounded in nearly every case and
// the axis values (1, 0, -1) come out exact.
void evaluateTwiddle (int64_t k, int64_t a, float* re, float* im)
{
    int64_t r = k % a;
    if (r < 0)
        r += a;
    // 8r/a in [0, 8): octant o and the remainder as a fraction of a.
    const int64_t scaled = 8 * r;
    const int64_t octant = scaled / a;
    int64_t rest = scaled - octant * a; // angle within the octant, in units of pi/(4a)
    const bool mirrored = (octant & 1) != 0;
    if (mirrored)
        rest = a - rest;
    const double phi = M_PI / 4.0 * double (rest) / double (a);
    double c = std::cos (phi), s = std::sin (phi);
    if (mirrored)
        std::swap (c, s);
    // Rotate by octant/2 quarter turns: (c, s) is cos/sin of 2*pi*r/a.
    double cr = c, sr = s;
    switch ((octant >> 1) & 3)
    {
        case 0: break;
        case 1:
            cr = -s;
            sr = c;
            break;
        case 2:
            cr = -c;
            sr = -s;
            break;
        default:
            cr = s;
            sr = -c;
            break;
    }
    *re = float (cr);
    *im = float (-sr);
}

} // namespace avx512
} // namespace hvfft
