#pragma once

#include "reverb/engine/BiquadFilterBank.h"

namespace hvk
{

// Stereo width below and above a crossover (mid/side shelves), then balance.
class StereoWidthBalance
{
public:
    StereoWidthBalance();

    // Balance 0..1 moves the image to the left (0) or the right (1), as its
    // texts say; it is stored at every call. The shelves are redesigned when
    // the widths or the crossover change, or when forced.
    void setParameters (bool force, float widthHigh, float widthLow, float crossoverHz, float balance);
    // Stores a new rate and redesigns with the stored widths; keeps the balance.
    void setSampleRate (double rate);
    // Clears both shelves' memory. Audio thread.
    void reset();
    // In place on left and right; the left count governs. Audio thread.
    void process (float* left, float* right, int n);
    // process of `count` stages, each on its own left[g] and right[g] of n
    // samples, the shelves of all of them side by side in lanes; the same
    // bits as each alone. Audio thread.
    static void processGroup (StereoWidthBalance* const* group, float* const* left, float* const* right, int count,
                              int n);
    // Silence in gives silence out: the shelves in use hold only zeros.
    bool restsInSilence() const { return ! usesShelves() || (midShelf.restsInSilence (1) && sideShelf.restsInSilence (1)); }
    // process on n zeros while restsInSilence holds: the shelves' glides move on. Audio thread.
    void skipSilence (int n)
    {
        if (usesShelves())
        {
            midShelf.skipSilence (n, 1);
            sideShelf.skipSilence (n, 1);
        }
    }

    // Shelf coefficients (a1, a2, b0, b1, b2): gain gLow at 0 Hz, gHigh at the
    // top, quality 1/sqrt(2), corner at omega (radians per sample).
    static void designShelf (double gLow, double gHigh, double omega, double coeffs[5]);

    BiquadFilterBank<1, 1> sideShelf;
    BiquadFilterBank<1, 1> midShelf;
    double sampleRate = 48000.0;
    float widthHigh = 1.0f;
    float widthLow = 0.2f;
    float crossoverHz = 150.0f;
    float balance = 0.5f;

private:
    bool usesShelves() const { return widthHigh != widthLow && crossoverHz > 10.0f; }
    // Left and right to mid and side, in place; the balance and back.
    static void encode (float* left, float* right, int n);
    void applyGains (float* left, float* right, int n) const;
    void decode (float* left, float* right, int n) const;
    void design();
};

} // namespace hvk
