#pragma once

#include <cstdint>
#include <random>

namespace hvk
{

// State of the velvet-noise generator: one impulse per frame of about
// rate / density samples, at a random offset within the frame and with a
// random sign whose runs are limited.
struct VelvetNoiseState
{
    double rate = 48000.0;
    float lastDensity = 3000.0f;
    float frameLength = 16.0f;
    float framePosition = 0.0f;
    std::int32_t impulseOffset = -1; // -1: none drawn
    std::int32_t samplesSinceImpulse = 0;
    float jitter = 0.5f;
    float signThreshold = 0.5f;
    std::int32_t maxRun = 5;
    bool lastSign = false;
    bool lastSignOfParity[2] = { false, false };
    std::int32_t signRun = 0;
    std::int32_t signRunOfParity[2] = { 0, 0 };
    std::int32_t lastGap = -1;
    bool parity = false;
    float lastAmplitude = 1.0f;
    float impulseAmplitude = 1.0f;
    std::mt19937 generator { 5489u };
};

struct VelvetImpulse
{
    float q0 = 0.0f;
    float q1 = 0.0f;
    bool impulse = false;
};

// Uniform integer in [0, n] by multiply-and-shift with rejection. Audio thread.
std::uint32_t drawUniformInt (std::mt19937& generator, std::uint32_t n);

// Amplitude polynomial: 0 at 0, about 1 at 1, following 10^(3(x - 1)) between
// (an envelope or level value of 0..1 spans -60..0 dB).
float amplitudePolynomial (float x);

// Density in impulses per second of the density-envelope value (0..1).
float velvetDensity (float base);

// Resets the state for a new render and reseeds the generator. Audio thread.
void startVelvetNoise (VelvetNoiseState& state, std::uint32_t seed, double sampleRate);

// Takes a new density and amplitude; draws the next offset and parity only
// when the current offset no longer fits the frame. Audio thread.
void updateVelvetFrameState (VelvetNoiseState& state, float density, float amplitude);

// Advances by one sample. Audio thread.
VelvetImpulse stepVelvetNoiseState (VelvetNoiseState& state);

} // namespace hvk
