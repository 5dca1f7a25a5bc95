#include "tools/testsignal/TestSignal.h"

#include <cmath>

namespace hvk::render
{
namespace
{
constexpr double lengthSeconds = 6.0;
constexpr float peak = 0.5f; // -6 dBFS

int at (double seconds, double rate)
{
    return (int) std::lround (seconds * rate);
}

// A decaying tone with a few harmonics, panned by the channel gains.
void addPluck (juce::AudioBuffer<float>& b, double rate, double start, double hz, float level, float left, float right)
{
    const int from = at (start, rate);
    const int n = std::min (at (1.2, rate), b.getNumSamples() - from);
    const double tau = 0.25 * rate;
    for (int i = 0; i < n; ++i)
    {
        double s = 0.0;
        for (int h = 1; h <= 4; ++h)
            s += std::sin (2.0 * juce::MathConstants<double>::pi * hz * h * i / rate) / (h * h);
        // 2 ms attack so the onset does not click.
        const double attack = std::min (1.0, i / (0.002 * rate));
        const auto v = (float) (level * attack * std::exp (-i / tau) * s);
        b.addSample (0, from + i, left * v);
        b.addSample (1, from + i, right * v);
    }
}
} // namespace

juce::AudioBuffer<float> makeTestSignal (double sampleRate)
{
    juce::AudioBuffer<float> b (2, at (lengthSeconds, sampleRate));
    b.clear();

    // A click in both channels.
    b.setSample (0, at (0.1, sampleRate), peak);
    b.setSample (1, at (0.1, sampleRate), peak);

    // 80 ms of noise with a raised-cosine envelope, left then right.
    juce::Random random (2024);
    const int burst = at (0.08, sampleRate);
    for (int c = 0; c < 2; ++c)
    {
        const int from = at (1.2 + 0.6 * c, sampleRate);
        for (int i = 0; i < burst; ++i)
        {
            const double w = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / burst);
            b.setSample (c, from + i, (float) (0.8 * peak * w * (2.0 * random.nextDouble() - 1.0)));
        }
    }

    // A plucked A and, later, an A minor chord spread across the stereo field.
    addPluck (b, sampleRate, 3.0, 220.0, 0.6f * peak, 1.0f, 1.0f);
    addPluck (b, sampleRate, 4.2, 220.0, 0.3f * peak, 1.0f, 0.4f);
    addPluck (b, sampleRate, 4.2, 261.63, 0.3f * peak, 0.7f, 0.7f);
    addPluck (b, sampleRate, 4.2, 329.63, 0.3f * peak, 0.4f, 1.0f);
    return b;
}

} // namespace hvk::render
