#pragma once

#include "reverb/engine/SilenceShortcuts.h"
#include "vector/hvvl.h"

#include <algorithm>
#include <cmath>

namespace hvk
{

// Two-times up- and down-sampler: polyphase IIR half-band filters of two
// branches with three first-order all-pass sections each, states in double.
// Up then down without anything in between is an all-pass at the base rate.
class HalfbandOversampler
{
public:
    static constexpr double branchCoefficients[2][3] = {
        { 0.0602973909571244, 0.412590720361056, 0.772715653742923 },
        { 0.215971444560929, 0.604358626465836, 0.923886138653291 },
    };

    // One input sample gives the oversampled pair (even, odd). Audio thread.
    void up (double x, float& even, float& odd)
    {
        even = (float) runBranch (upState[0], 0, x);
        odd = (float) runBranch (upState[1], 1, x);
    }

    // One oversampled pair gives one output sample. Audio thread.
    float down (float even, float odd)
    {
        const double b0 = runBranch (downState[0], 0, (double) odd);
        const double b1 = runBranch (downState[1], 1, (double) even);
        return (float) (0.5 * (b0 + b1));
    }

    // Audio thread.
    void upsample (const float* in, float* out, int n)
    {
        if (upShortcut (*this, in, n))
        {
            std::fill_n (out, 2 * std::max (n, 0), 0.0f);
            return;
        }
        upsampleWorked (in, out, n);
    }

    // in holds 2n samples; out may alias in. Audio thread.
    void downsample (const float* in, float* out, int n)
    {
        if (downShortcut (*this, in, n))
        {
            std::fill_n (out, std::max (n, 0), 0.0f);
            return;
        }
        for (int k = 0; k < n; ++k)
            out[k] = down (in[2 * k], in[2 * k + 1]);
    }

    // Two channels side by side, one per lane: the same operations in the
    // same order as each channel alone, so the same bits.

    // upsample of each channel, then downsample of what it gave through the
    // second pair: `down` takes up's output into downOut (which may alias in).
    // Audio thread.
    static void upThenDownStereo (HalfbandOversampler (&up)[2], HalfbandOversampler (&down)[2], float* const* in,
                                  float* const* os, float* const* downOut, int n)
    {
        const bool upShort[2] = { upShortcut (up[0], in[0], n), upShortcut (up[1], in[1], n) };
        if (upShort[0] || upShort[1])
        {
            for (int c = 0; c < 2; ++c)
            {
                if (upShort[c])
                    std::fill_n (os[c], 2 * std::max (n, 0), 0.0f);
                else
                    up[c].upsampleWorked (in[c], os[c], n);
                down[c].downsample (os[c], downOut[c], n);
            }
            return;
        }
        // What down does on zeros (let its tiny memory go, and skip them when
        // shortcuts are on) depends on what up gives: kept aside, its memory
        // can still go that road afterwards (rare: sound that comes up as
        // exact zeros).
        double kept[2][2][3];
        for (int c = 0; c < 2; ++c)
            std::copy_n (&down[c].downState[0][0], 6, &kept[c][0][0]);
        // Rounded to float as the oversampled signal is stored; in the vector
        // library's lanes.
        double* upStates[2] = { &up[0].upState[0][0], &up[1].upState[0][0] };
        double* downStates[2] = { &down[0].downState[0][0], &down[1].downState[0][0] };
        hvvl::halfbandUpDownStereo (&branchCoefficients[0][0], upStates, downStates, in, os, downOut,
                                    (std::size_t) std::max (n, 0));
        for (int c = 0; c < 2; ++c)
            if (isAllZero (os[c], 2 * n))
            {
                std::copy_n (&kept[c][0][0], 6, &down[c].downState[0][0]);
                down[c].downsample (os[c], downOut[c], n);
            }
    }

    // downsample of each channel. Audio thread.
    static void downsampleStereo (HalfbandOversampler (&down)[2], float* const* in, float* const* out, int n)
    {
        if (downShortcut (down[0], in[0], n) || downShortcut (down[1], in[1], n))
        {
            for (int c = 0; c < 2; ++c)
                down[c].downsample (in[c], out[c], n);
            return;
        }
        double* states[2] = { &down[0].downState[0][0], &down[1].downState[0][0] };
        hvvl::halfbandDownStereo (&branchCoefficients[0][0], states, in, out, (std::size_t) std::max (n, 0));
    }

    // Both directions' memories are zero.
    bool isAtRest() const
    {
        for (int b = 0; b < 2; ++b)
            for (int s = 0; s < 3; ++s)
                if (upState[b][s] != 0.0 || downState[b][s] != 0.0)
                    return false;
        return true;
    }

    void reset()
    {
        for (int b = 0; b < 2; ++b)
            for (int s = 0; s < 3; ++s)
                upState[b][s] = downState[b][s] = 0.0;
    }

private:
    void upsampleWorked (const float* in, float* out, int n)
    {
        for (int k = 0; k < n; ++k)
            up ((double) in[k], out[2 * k], out[2 * k + 1]);
    }

    // Silence through a memory that settles: the output is zeros (and the
    // memory let go).
    static bool upShortcut (HalfbandOversampler& o, const float* in, int n)
    {
        return isAllZero (in, n) && settles (o.upState) && silenceShortcutsEnabled();
    }

    static bool downShortcut (HalfbandOversampler& o, const float* in, int n)
    {
        return isAllZero (in, 2 * n) && settles (o.downState) && silenceShortcutsEnabled();
    }

    // In silence, memories below 1e-30 are let go (far below hearing; else
    // the decay would take tens of seconds in double precision). True when
    // the memory is then all zeros.
    static bool settles (double (&state)[2][3])
    {
        for (const auto& branch : state)
            for (double v : branch)
                if (! (std::fabs (v) < 1e-30))
                    return false;
        for (auto& branch : state)
            for (double& v : branch)
                v = 0.0;
        return true;
    }

    static double runBranch (double* state, int branch, double in)
    {
        for (int s = 0; s < 3; ++s)
        {
            const double a = branchCoefficients[branch][s];
            const double out = a * in + state[s];
            state[s] = in - a * out;
            in = out;
        }
        return in;
    }

    double upState[2][3] {};
    double downState[2][3] {};
};

} // namespace hvk
