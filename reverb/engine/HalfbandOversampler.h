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
        HalfbandOversampler* ups[2] = { &up[0], &up[1] };
        HalfbandOversampler* downs[2] = { &down[0], &down[1] };
        upThenDownLanes (ups, downs, in, os, downOut, 2, n);
    }

    // downsample of each channel. Audio thread.
    static void downsampleStereo (HalfbandOversampler (&down)[2], float* const* in, float* const* out, int n)
    {
        HalfbandOversampler* downs[2] = { &down[0], &down[1] };
        downsampleLanes (downs, in, out, 2, n);
    }

    // Any number of channels side by side, each through its own pairs, in
    // the vector library's lanes (two channels: one per lane, both branches
    // in one vector): the same operations in the same order as each channel
    // alone, so the same bits.

    // upThenDownStereo of `channels` channels: channel c up through up[c]
    // from in[c] into os[c], down through down[c] into downOut[c]. Audio thread.
    static void upThenDownLanes (HalfbandOversampler* const* up, HalfbandOversampler* const* down,
                                 const float* const* in, float* const* os, float* const* downOut, int channels, int n)
    {
        n = std::max (n, 0);
        for (int first = 0; first < channels; first += maxLanes)
        {
            double* upStates[maxLanes];
            double* downStates[maxLanes];
            const float* ins[maxLanes];
            float* oss[maxLanes];
            float* outs[maxLanes];
            // What down does on zeros (let its tiny memory go, and skip them
            // when shortcuts are on) depends on what up gives: kept aside, its
            // memory can still go that road afterwards (rare: sound that comes
            // up as exact zeros).
            double kept[maxLanes][6];
            int worked[maxLanes];
            int lanes = 0;
            for (int c = first; c < std::min (channels, first + maxLanes); ++c)
            {
                if (upShortcut (*up[c], in[c], n))
                {
                    std::fill_n (os[c], 2 * n, 0.0f);
                    down[c]->downsample (os[c], downOut[c], n);
                    continue;
                }
                upStates[lanes] = &up[c]->upState[0][0];
                downStates[lanes] = &down[c]->downState[0][0];
                std::copy_n (downStates[lanes], 6, kept[lanes]);
                ins[lanes] = in[c];
                oss[lanes] = os[c];
                outs[lanes] = downOut[c];
                worked[lanes++] = c;
            }
            // Rounded to float as the oversampled signal is stored.
            if (lanes == 2)
                hvvl::halfbandUpDownStereo (&branchCoefficients[0][0], upStates, downStates, ins, oss, outs,
                                            (std::size_t) n);
            else if (lanes > 0)
                hvvl::halfbandUpDownLanes (&branchCoefficients[0][0], upStates, downStates, ins, oss, outs,
                                           (std::size_t) lanes, (std::size_t) n);
            for (int l = 0; l < lanes; ++l)
                if (isAllZero (oss[l], 2 * n))
                {
                    std::copy_n (kept[l], 6, downStates[l]);
                    down[worked[l]]->downsample (oss[l], outs[l], n);
                }
        }
    }

    // downsample of `channels` channels, in[c] through down[c] into out[c]
    // (which must not overlap in). Audio thread.
    static void downsampleLanes (HalfbandOversampler* const* down, const float* const* in, float* const* out,
                                 int channels, int n)
    {
        n = std::max (n, 0);
        for (int first = 0; first < channels; first += maxLanes)
        {
            double* states[maxLanes];
            const float* ins[maxLanes];
            float* outs[maxLanes];
            int lanes = 0;
            for (int c = first; c < std::min (channels, first + maxLanes); ++c)
            {
                if (downShortcut (*down[c], in[c], n))
                {
                    std::fill_n (out[c], n, 0.0f);
                    continue;
                }
                states[lanes] = &down[c]->downState[0][0];
                ins[lanes] = in[c];
                outs[lanes++] = out[c];
            }
            if (lanes == 2)
                hvvl::halfbandDownStereo (&branchCoefficients[0][0], states, ins, outs, (std::size_t) n);
            else if (lanes > 0)
                hvvl::halfbandDownLanes (&branchCoefficients[0][0], states, ins, outs, (std::size_t) lanes,
                                         (std::size_t) n);
        }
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
    static constexpr int maxLanes = 16;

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
