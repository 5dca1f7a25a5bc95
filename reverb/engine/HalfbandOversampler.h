#pragma once

#include "reverb/engine/SilenceShortcuts.h"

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
        if (isAllZero (in, n) && settles (upState) && silenceShortcutsEnabled())
        {
            std::fill_n (out, 2 * std::max (n, 0), 0.0f);
            return;
        }
        for (int k = 0; k < n; ++k)
            up ((double) in[k], out[2 * k], out[2 * k + 1]);
    }

    // in holds 2n samples; out may alias in. Audio thread.
    void downsample (const float* in, float* out, int n)
    {
        if (isAllZero (in, 2 * n) && settles (downState) && silenceShortcutsEnabled())
        {
            std::fill_n (out, std::max (n, 0), 0.0f);
            return;
        }
        for (int k = 0; k < n; ++k)
            out[k] = down (in[2 * k], in[2 * k + 1]);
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
