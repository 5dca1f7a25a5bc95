#pragma once

// A host's play head that tells nothing until the stream runs, as a VST3 or
// LV2 host's does before its first process call, and the beat-timing cases
// the tests run against it.

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <ostream>

namespace hvk::test
{
class PlayHeadFromTheFirstBlock : public juce::AudioPlayHead
{
public:
    double bpm = 120.0;
    std::atomic<bool> running { false };
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! running)
            return {};
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (true);
        return info;
    }
};

struct BeatCase
{
    double bpm;
    int hostBlock;
    bool preDelayInBeats; // a quarter-beat pre-delay; else the reverb time in beats
};

inline void PrintTo (const BeatCase& c, std::ostream* os)
{
    *os << c.bpm << " BPM, blocks of " << c.hostBlock << (c.preDelayInBeats ? ", pre-delay" : ", reverb time") << " in beats";
}
} // namespace hvk::test
