#pragma once

// Stereo signals through the processor, and the measures a listener's ear
// would use on them: steps from one sample to the next, the high band.

#include "reverb/processor/TarvexAudioProcessor.h"
#include "tests/reverb/processor/MemoryWorkerWait.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace measure
{
struct Stereo
{
    std::vector<float> l, r;
};

// Runs a stereo signal through the processor in host blocks of `hostBlock`,
// at the pace of a real-time host as far as the memory worker sees it.
inline Stereo process (TarvexAudioProcessor& proc, const Stereo& in, int hostBlock)
{
    Stereo out { std::vector<float> (in.l.size()), std::vector<float> (in.r.size()) };
    juce::AudioBuffer<float> b (2, hostBlock);
    juce::MidiBuffer midi;
    for (size_t start = 0; start < in.l.size(); start += (size_t) hostBlock)
    {
        const int n = (int) std::min<size_t> ((size_t) hostBlock, in.l.size() - start);
        b.setSize (2, n, false, false, true);
        std::copy_n (in.l.data() + start, n, b.getWritePointer (0));
        std::copy_n (in.r.data() + start, n, b.getWritePointer (1));
        proc.processBlock (b, midi);
        testwait::waitForMemoryWorker (proc);
        std::copy_n (b.getReadPointer (0), n, out.l.data() + start);
        std::copy_n (b.getReadPointer (1), n, out.r.data() + start);
    }
    return out;
}

// Butterworth high-pass in double, of order 4 or 8: the band where a click
// shows. The eighth order leaves a tone an octave and a half below its
// cutoff 140 dB down, so a steady sine shows nothing there.
struct HighBand
{
    struct Section
    {
        double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        double tick (double x)
        {
            const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
    };
    Section sections[4];
    int count;

    HighBand (double cutoff, double rate, int order = 4)
        : count (order == 8 ? 4 : 2)
    {
        const double q4[2] = { 0.54119610, 1.30656296 };
        const double q8[4] = { 0.50979558, 0.60134489, 0.89997622, 2.56291545 };
        const double w = 2.0 * M_PI * cutoff / rate, cw = std::cos (w);
        for (int s = 0; s < count; ++s)
        {
            const double alpha = std::sin (w) / (2.0 * (count == 4 ? q8[s] : q4[s])), a0 = 1.0 + alpha;
            sections[s] = { (1.0 + cw) / 2.0 / a0, -(1.0 + cw) / a0, (1.0 + cw) / 2.0 / a0, -2.0 * cw / a0,
                            (1.0 - alpha) / a0 };
        }
    }
    double tick (double x)
    {
        for (int s = 0; s < count; ++s)
            x = sections[s].tick (x);
        return x;
    }
};

// Largest 10 ms high-band energy (above `cutoff`) of both channels between two positions.
inline double highBandPeak (const Stereo& y, size_t from, size_t to, double rate, double cutoff = 5000.0, int order = 4)
{
    const auto window = (size_t) (0.01 * rate);
    double peak = 0.0;
    for (const auto* ch : { &y.l, &y.r })
    {
        HighBand hp (cutoff, rate, order);
        double e = 0.0;
        for (size_t i = 0; i < to && i < ch->size(); ++i)
        {
            const double h = hp.tick ((*ch)[i]);
            if (i < from)
                continue;
            e += h * h;
            if ((i - from) % window == window - 1)
            {
                peak = std::max (peak, e);
                e = 0.0;
            }
        }
    }
    return peak;
}

// Largest sample-to-sample step of both channels between two positions.
inline double largestStep (const Stereo& y, size_t from, size_t to)
{
    double step = 0.0;
    for (const auto* ch : { &y.l, &y.r })
        for (size_t i = std::max<size_t> (from, 1); i < to && i < ch->size(); ++i)
            step = std::max (step, (double) std::abs ((*ch)[i] - (*ch)[i - 1]));
    return step;
}
} // namespace measure
