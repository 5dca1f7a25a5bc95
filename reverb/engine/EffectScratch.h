#pragma once

#include "reverb/engine/AlignedBuffer.h"

#include <algorithm>

namespace hvk
{

// Arrays the effects of a slot use only within one call (band split, the
// saturation's oversampled signal and levels, the phase distortion's copies).
// An engine runs its slots one after another, so one set, sized to its
// block, serves every slot's effects; an effect given none keeps its own.
struct EffectScratch
{
    AlignedBuffer band[4];        // low bands of channels 0 and 1, then their high bands
    AlignedBuffer oversampled[2]; // two samples for each of the block's
    AlignedBuffer level[2];       // input and output levels
    AlignedBuffer channel[6];     // a channel's dry copy, low band and middle band; then the other channel's of a pair
    int blockSize = 0;            // every array holds at least this many samples (oversampled twice)

    // Grows to hold a block of `samples`, allocating only to grow; false
    // (and room for no block) when memory ran out.
    bool prepare (int samples)
    {
        auto grow = [] (AlignedBuffer& b, int n)
        {
            return b.size >= n || b.resize (n);
        };
        bool ok = true;
        for (auto& b : band)
            ok = grow (b, samples) && ok;
        for (auto& b : oversampled)
            ok = grow (b, 2 * samples) && ok;
        for (auto& b : level)
            ok = grow (b, samples) && ok;
        for (auto& b : channel)
            ok = grow (b, samples) && ok;
        blockSize = ok ? std::max (blockSize, samples) : 0;
        return ok;
    }
};

} // namespace hvk
