#pragma once

// Cosine and sine at compile time, for twiddle tables that a wide build must
// hold as constants (its objects may run no code at load). g++ alone folds
// __builtin_cos in constant expressions, correctly rounded; these give the
// same doubles with any compiler: the argument is reduced exactly against a
// two-part pi/2 and the series summed in long double (64-bit mantissa), so
// the result is off the correctly rounded double only when the exact value
// lies within about 1e-19 of a rounding boundary. Where both compilers see
// a table, g++ checks it against its own fold (static_assert).

namespace hvfft::constexpr_trig
{
// pi/2 as a double (small multiples of it stay exact in long double) and
// the rest of it.
inline constexpr long double halfPiHigh = 1.5707963267948965579989817342720925807952880859375L;
inline constexpr long double halfPiLow = 6.12323399573676603586882014729198302312846e-17L;

// sin(r) and cos(r) for |r| <= pi/4 (past 27 terms the series is below 1e-34).
constexpr long double sinSeries (long double r)
{
    const long double r2 = r * r;
    long double term = r, sum = r;

    for (int k = 1; k <= 13; ++k)
    {
        term *= -r2 / (long double) ((2 * k) * (2 * k + 1));
        sum += term;
    }

    return sum;
}

constexpr long double cosSeries (long double r)
{
    const long double r2 = r * r;
    long double term = 1.0L, sum = 1.0L;

    for (int k = 1; k <= 13; ++k)
    {
        term *= -r2 / (long double) ((2 * k - 1) * (2 * k));
        sum += term;
    }

    return sum;
}

// Not defined: reached in a constant expression, it stops the compilation.
void argumentOutOfRange();

// x = q pi/2 + r with |r| <= pi/4, for 0 <= x <= 64 (q <= 41).
struct Reduced
{
    int quadrant;
    long double r;
};

constexpr Reduced reduce (double x)
{
    if (! (x >= 0 && x <= 64))
        argumentOutOfRange();

    int q = 0;

    while ((long double) x - (q + 0.5L) * halfPiHigh > 0)
        ++q;

    // q times the high part needs at most 59 bits: exact, and so is x minus it.
    return { q & 3, ((long double) x - q * halfPiHigh) - q * halfPiLow };
}

constexpr double cos (double x)
{
    const auto [q, r] = reduce (x);
    const long double v = q == 0 ? cosSeries (r) : q == 1 ? -sinSeries (r)
                                               : q == 2   ? -cosSeries (r)
                                                          : sinSeries (r);
    return (double) v;
}

constexpr double sin (double x)
{
    const auto [q, r] = reduce (x);
    const long double v = q == 0 ? sinSeries (r) : q == 1 ? cosSeries (r)
                                               : q == 2   ? -sinSeries (r)
                                                          : -cosSeries (r);
    return (double) v;
}
} // namespace hvfft::constexpr_trig
