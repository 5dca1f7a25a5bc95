/*
 * Turns left and right into mid and side in place, weights the two so that a wider side goes with
 * a quieter mid, and turns them back with the balance folded in. Each of the two gets a shelf
 * while the widths below and above the crossover differ, and a flat gain otherwise. Changes of
 * width, crossover or rate reach the shelves through design, whereas decode reads the balance
 * directly. Between encode and decode the caller's buffers hold mid and side, so the two steps
 * belong together.
 */
#include "reverb/engine/StereoWidthBalance.h"

#include "reverb/engine/FastLevelMath.h"

#include <algorithm>
#include <cmath>

namespace hvk
{

namespace
{
float clampWidth (float w)
{
    // NaN and negative widths fall to 0.
    return w > 0.0f ? std::min (w, 2.0f) : 0.0f;
}

// 2^(-0.5 * k * |L(high/low)| + k * |L(high/mean)|), k * |L(x)| = |log2 x| / 2.
double frequencyFactor (float gHigh, float gLow, float gMean)
{
    const float k = 0.0830482f;
    // Gains of 0.25 (low) and 1 (high) with a mean of 0.625 give e = -0.5 + 0.34 = -0.16, a factor
    // of about 0.89. Equal gains give 1.
    const float e = -0.5f * k * std::fabs (fastGainToDb (gHigh / gLow)) + k * std::fabs (fastGainToDb (gHigh / gMean));
    return std::exp2 ((double) e);
}
} // namespace

StereoWidthBalance::StereoWidthBalance()
    : sideShelf (1), midShelf (1)
{
    // Designed from the start: otherwise the initial settings would leave the
    // shelves at identity until some setting changed.
    design();
    reset();
}

void StereoWidthBalance::setParameters (bool force, float h, float l, float c, float v)
{
    // v follows the balance texts: 0 is "100L", 1 is "100R". NaN counts as 0.
    balance = v > 0.0f ? std::min (v, 1.0f) : 0.0f;
    const float wh = clampWidth (h), wl = clampWidth (l);
    // The balance is already stored, so this return skips only the redesign, which would restart
    // both ramps.
    if (wh == widthHigh && wl == widthLow && c == crossoverHz && ! force)
        return;
    widthHigh = wh;
    widthLow = wl;
    crossoverHz = c;
    design();
}

void StereoWidthBalance::setSampleRate (double rate)
{
    sampleRate = rate;
    // omega depends on the rate, so an unchanged crossover still needs new coefficients. reset is
    // not called here.
    design();
}

void StereoWidthBalance::designShelf (double gLow, double gHigh, double omega, double c[5])
{
    // The gain at omega is gLow * a, halfway in decibels: 0.25 and 1 give a = 2 and a gain of 0.5
    // there. gLow must be above 0, since it divides.
    const double a = std::sqrt (gHigh / gLow);
    const double alpha = 0.70710678118654746 * std::sin (omega);
    const double cs = std::cos (omega);
    const double sa = 2.0 * std::sqrt (a) * alpha;
    const double a0 = (a + 1.0) - (a - 1.0) * cs + sa;
    c[2] = gLow * a * ((a + 1.0) + (a - 1.0) * cs + sa) / a0;
    c[3] = -2.0 * gLow * a * ((a - 1.0) + (a + 1.0) * cs) / a0;
    c[4] = gLow * a * ((a + 1.0) + (a - 1.0) * cs - sa) / a0;
    c[0] = 2.0 * ((a - 1.0) - (a + 1.0) * cs) / a0;
    c[1] = ((a + 1.0) - (a - 1.0) * cs - sa) / a0;
}

void StereoWidthBalance::design()
{
    midShelf.sectionCount = 1;
    midShelf.activeListDirty = true;
    sideShelf.sectionCount = 1;
    sideShelf.activeListDirty = true;

    // A mid gain of exactly 0 (width 2) would collapse the shelf to silence at
    // every frequency; the same floor as the side widths keeps its other end.
    const float midFloor = 0.0009999996f;
    // Width 1 gives a mid gain of 1 and width 0 gives 1.414. setParameters keeps the widths within
    // 0 to 2, so the root never sees a negative number from it.
    const float midLow = std::max (std::sqrt (2.0f - widthLow), midFloor);
    const float midHigh = std::max (std::sqrt (2.0f - widthHigh), midFloor);
    // The mean is taken of the widths, before the root: 1 and 0.2 give sqrt (1.4), about 1.18.
    const float midMean = std::max (std::sqrt (2.0f - (widthHigh + widthLow) * 0.5f), midFloor);
    const double kMid = frequencyFactor (midHigh, midLow, midMean);

    const float sideLow = std::max (widthLow, 0.0009999996f);
    const float sideHigh = std::max (widthHigh, 0.0009999996f);
    const double kSide = frequencyFactor (sideHigh, sideLow, (sideHigh + sideLow) * 0.5f);

    auto omegaFor = [this] (double k)
    {
        const double phi = k * (double) crossoverHz / sampleRate;
        // A ratio of 0.5 or more, or one that is NaN, ends at pi / 2.
        return phi < 0.5 ? M_PI * phi : M_PI * 0.5;
    };

    double c[5];
    designShelf (midLow, midHigh, omegaFor (kMid), c);
    midShelf.setSectionTarget (0, c[0], c[1], c[2], c[3], c[4]);
    midShelf.rampRemaining = midShelf.rampLength;
    designShelf (sideLow, sideHigh, omegaFor (kSide), c);
    sideShelf.setSectionTarget (0, c[0], c[1], c[2], c[3], c[4]);
    sideShelf.rampRemaining = sideShelf.rampLength;
}

void StereoWidthBalance::reset()
{
    midShelf.resetToTargets();
    sideShelf.resetToTargets();
}

void StereoWidthBalance::encode (float* left, float* right, int n)
{
    for (int k = 0; k < n; ++k)
    {
        // Halving here lets decode use a plain sum and difference: 0.8 and 0.2 become 0.5 and 0.3,
        // whose sum is 0.8 again.
        const float l = left[k], r = right[k];
        left[k] = (l + r) * 0.5f;
        right[k] = (l - r) * 0.5f;
    }
}

void StereoWidthBalance::applyGains (float* left, float* right, int n) const
{
    // widthHigh alone counts here, even if the widths differ while the crossover is 10 Hz or
    // lower. Width 0 leaves only the mid, width 2 only the side.
    const float gm = std::sqrt (2.0f - widthHigh), gs = widthHigh;
    for (int k = 0; k < n; ++k)
    {
        left[k] *= gm;
        right[k] *= gs;
    }
}

void StereoWidthBalance::process (float* left, float* right, int n)
{
    if (n <= 0 || left == nullptr || right == nullptr)
        return;
    encode (left, right, n);
    if (usesShelves())
    {
        float* m[1] = { left };
        float* s[1] = { right };
        midShelf.process (m, n, 1);
        sideShelf.process (s, n, 1);
    }
    else
        applyGains (left, right, n);
    decode (left, right, n);
}

void StereoWidthBalance::processGroup (StereoWidthBalance* const* group, float* const* left, float* const* right,
                                       int count, int n)
{
    if (n <= 0)
        return;
    using Shelf = BiquadFilterBank<1, 1>;
    constexpr int most = (int) Shelf::maxLaneBanks / 2;
    Shelf* banks[2 * most];
    float* channel[2 * most];
    float* const* channels[2 * most];
    int joined[most];
    int shelves = 0;
    for (int g = 0; g < count; ++g)
    {
        StereoWidthBalance& w = *group[g];
        if (left[g] == nullptr || right[g] == nullptr)
            continue;
        // A stage on flat gains, or one that finds the lanes full, is finished alone and gets no
        // entry in joined.
        if (! w.usesShelves() || shelves == 2 * most)
        {
            w.process (left[g], right[g], n);
            continue;
        }
        encode (left[g], right[g], n);
        // Pairs of lanes can fall out of step with the stages: if stage 0 is flat and stage 1 has
        // shelves, joined[0] is 1.
        joined[shelves / 2] = g;
        banks[shelves] = &w.midShelf;
        channel[shelves] = left[g];
        banks[shelves + 1] = &w.sideShelf;
        channel[shelves + 1] = right[g];
        shelves += 2;
    }
    for (int b = 0; b < shelves; ++b)
        channels[b] = &channel[b];
    Shelf::processBanks (banks, channels, shelves, 1, n);
    for (int i = 0; i < shelves / 2; ++i)
        group[joined[i]]->decode (left[joined[i]], right[joined[i]], n);
}

void StereoWidthBalance::decode (float* left, float* right, int n) const
{
    const float b = balance;
    if (b < 0.5f)
    {
        // The right channel is folded into the left rather than just faded: balance 0.25 gives g =
        // 0.5, so left becomes L + 0.5 R and right 0.5 R.
        const float g = 1.0f - 2.0f * b;
        for (int k = 0; k < n; ++k)
        {
            const float m = left[k], s = right[k];
            left[k] = g * (m - s) + (m + s);
            right[k] = (1.0f - g) * (m - s);
        }
    }
    else if (b > 0.5f)
    {
        const float g = 2.0f * b - 1.0f;
        for (int k = 0; k < n; ++k)
        {
            const float m = left[k], s = right[k];
            right[k] = g * (m + s) + (m - s);
            left[k] = (1.0f - g) * (m + s);
        }
    }
    else
    {
        for (int k = 0; k < n; ++k)
        {
            const float m = left[k], s = right[k];
            left[k] = m + s;
            right[k] = m - s;
        }
    }
}

} // namespace hvk
